// In-process parts of listing 10,000 offerings, without the network: the
// decoding of the 100 pages into resources and models, and the list table
// laid out for 10,000 rows. Google Benchmark; run by bench/service_offerings.sh
// or directly.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "offerings_pages.h"
#include "plugin/api/service_offerings.h"
#include "sdk/json/record.h"
#include "sdk/terminal/table.h"

namespace {

// A page as the paginated walk reads it.
template <class R>
struct Page {
  std::string NextURL;
  sdk::json::Captured<std::vector<R>> Resources;
};
template <class R>
void VisitFields(Page<R>& r, auto&& field) {
  field("next_url", r.NextURL);
  field("resources", r.Resources);
}

const std::vector<std::string>& pages() {
  static const std::vector<std::string> bodies = bench::OfferingPages(10000, 100);
  return bodies;
}

// Each page decoded whole into a page record of its own (a fresh one: the
// copy the decoding takes of it is empty), its resources handed on one by one.
template <class R, class Take>
void decodePages(benchmark::State& state, Take take) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& body : pages()) {
      Page<R> page;
      if (!sdk::json::DecodeRecord(body, page, sdk::json::kAnswerRules)) {
        state.SkipWithError("decode failed");
      }
      for (auto& resource : page.Resources.value) take(std::move(resource));
      bytes += body.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Every field kept, into models.
void DecodePages(benchmark::State& state) {
  std::vector<plugin::models::ServiceOffering> offerings;
  decodePages<plugin::api::ServiceOfferingResource>(
      state, [&](plugin::api::ServiceOfferingResource&& resource) {
        offerings.push_back(plugin::api::ToModel(std::move(resource)));
        if (offerings.size() == 10000) offerings.clear();
      });
}
BENCHMARK(DecodePages)->Unit(benchmark::kMillisecond);

// The same pages read as a document tree, for comparison.
void TreePages(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& body : pages()) {
      sdk::json::Value tree;
      auto r = sdk::json::DecodeRecord(body, tree);
      benchmark::DoNotOptimize(r);
      bytes += body.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(TreePages)->Unit(benchmark::kMillisecond);

// Only checked: a record with no fields skips every member.
struct Nothing {};
void VisitFields(Nothing&, auto&&) {}
void SkipPages(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& body : pages()) {
      Nothing nothing;
      auto r = sdk::json::DecodeRecord(body, nothing);
      benchmark::DoNotOptimize(r);
      bytes += body.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(SkipPages)->Unit(benchmark::kMillisecond);

void ListTable(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream out;
    sdk::terminal::PrintableTable table(out, {"Label", "Provider", "Version", "Active", "Bindable",
                                              "Plan Updateable", "Created", "Updated"});
    for (int n = 0; n < 10000; ++n) {
      table.Add({"offering-" + std::to_string(n), "", "", "Yes", "Yes", "No",
                 "2019-04-12T08:15:31Z", "2023-11-02T17:45:09Z"});
    }
    table.Print();
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(ListTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
