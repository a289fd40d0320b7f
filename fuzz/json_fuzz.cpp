// Any bytes through the JSON reader: a value or an error, never a crash; a
// value read back from its own encoding is the same value, encoded the same.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = sdk::json::Parse(bytes);
  (void)sdk::json::ParseFirst(bytes);
  Sample sample;
  (void)sdk::json::DecodeRecord(bytes, sample);
  (void)sdk::json::EncodeRecord(sample, true);
  if (!value) return 0;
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
