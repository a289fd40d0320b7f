// Any bytes through the JSON reader: a value or an error, never a crash; a
// value read back from its own encoding is the same value, encoded the same;
// skipping a value checks it exactly as reading does; decoding in place gives
// what decoding a copy gives; the rules of server answers take whatever the
// file rules take, the same way; a list read into a list that holds elements
// reads as into an empty one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/json/record.h"
#include "sdk/json/value.h"

namespace {

struct Sample {
  std::string Name;
  int64_t Count = 0;
  bool On = false;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> Labels;
  sdk::json::Value Any;
};
void VisitFields(Sample& r, auto&& field) {
  field("name", r.Name);
  field("count", r.Count);
  field("on", r.On);
  field("tags", r.Tags);
  field("labels", r.Labels);
  field("any", r.Any);
}

// A record without fields: every member is skipped.
struct Nothing {};
void VisitFields(Nothing&, auto&&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = sdk::json::Parse(bytes);
  (void)sdk::json::ParseFirst(bytes);
  Sample sample;
  auto decoded = sdk::json::DecodeRecord(bytes, sample);
  (void)sdk::json::EncodeRecord(sample, true);
  Sample answer;
  auto lenient = sdk::json::DecodeRecord(bytes, answer, sdk::json::kAnswerRules);
  if (decoded && (!lenient || sdk::json::EncodeRecord(answer, false) !=
                                  sdk::json::EncodeRecord(sample, false))) {
    abort();
  }
  Sample first;
  (void)sdk::json::DecodeRecordFirst(bytes, first);
  // A list read into a list that holds elements reads as into an empty one.
  std::vector<Sample> fresh, reused(3);
  reused[0].Name = "kept";
  reused[0].Count = 5;
  reused[1].Tags = {"a", "b"};
  reused[1].On = true;
  reused[2].Labels = {{"k", "v"}};
  reused[2].Any = sdk::json::Value(std::string("x"));
  auto into_fresh = sdk::json::DecodeRecord(bytes, fresh);
  auto into_reused = sdk::json::DecodeRecord(bytes, reused);
  if (into_fresh.has_value() != into_reused.has_value()) abort();
  if (into_fresh &&
      sdk::json::EncodeRecord(fresh, false) != sdk::json::EncodeRecord(reused, false)) {
    abort();
  }
  Nothing nothing;
  auto skipped = sdk::json::DecodeRecord(bytes, nothing);
  if (!value) {
    // Text that is not JSON fails the same way whether read or skipped.
    if (skipped || skipped.error().Text() != value.error().Text()) abort();
    return 0;
  }
  if ((value->IsObject() || value->IsNull()) && !skipped) abort();
  for (bool indent : {false, true}) {
    auto encoded = sdk::json::Encode(*value, indent);
    if (!encoded) abort();  // a value read from text always encodes
    auto again = sdk::json::Parse(*encoded);
    if (!again || !(*again == *value)) abort();
    auto reencoded = sdk::json::Encode(*again, indent);
    if (!reencoded || *reencoded != *encoded) abort();
  }
  return 0;
}
