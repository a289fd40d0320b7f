// The rules of a list walk that fetches pages ahead, against a loopback
// server, for both shapes of pages: whatever the server's links do, the walk
// hands over exactly what following them one by one gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin/client/client.h"
#include "plugin/client/pages.h"
#include "sdk/configuration/core_config.h"
#include "sdk/configuration/persistor.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/trace/logger.h"
#include "tests/support/fake_server.h"
#include "tests/support/gate.h"
#include "tests/support/temp_home.h"

namespace plugin::client {
namespace {

using testsupport::RecordedRequest;
using testsupport::Reply;

struct Item {
  std::string id;
};
void VisitFields(Item& r, auto&& field) { field("id", r.id); }

// A host file whose saves are counted.
class CountingPersistor final : public sdk::configuration::Persistor {
 public:
  CountingPersistor(std::string path, std::shared_ptr<int> saves)
      : disk_(std::move(path)), saves_(std::move(saves)) {}
  bool Exists() const override { return disk_.Exists(); }
  sdk::Result<> Load(sdk::configuration::DataInterface& record) override {
    return disk_.Load(record);
  }
  sdk::Result<> Save(sdk::configuration::DataInterface& record) override {
    ++*saves_;
    return disk_.Save(record);
  }

 private:
  sdk::configuration::DiskPersistor disk_;
  std::shared_ptr<int> saves_;
};

// A page in a list: its path ("l" for the list's own, another name for a
// differently shaped address) and its number, from 1.
struct PageKey {
  std::string path = "l";
  int number = 1;
};

// What a walk gave: the IDs handed over, the pages told done, the error.
struct Walked {
  std::vector<std::string> ids;
  size_t pages = 0;
  std::string error;
  bool operator==(const Walked&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Walked& w) {
  out << "{ids:";
  for (const auto& id : w.ids) out << " " << id;
  return out << ", pages: " << w.pages << ", error: \"" << w.error << "\"}";
}

// A console list (pages under "/rest", "next_url", "total_pages", "page=N")
// or a catalog list ("next", "limit" 2, "resource_count", "offset=N") served
// from a table of pages, on a console endpoint with UAA renewals or a catalog
// endpoint with IAM renewals at the same server.
class Walk : public testing::TestWithParam<Pages> {
 protected:
  static constexpr int kPerPage = 2;

  Walk() {
    dir_.Write("cf.json", R"({"ConfigVersion":3,"Target":"https://api.example","APIVersion":"2",)"
                          R"("AuthorizationEndpoint":")" +
                              server_.URL() +
                              R"(","AccessToken":"bearer old","RefreshToken":"r1"})");
    dir_.Write("cv.json", R"({"IAMEndpoint":")" + server_.URL() +
                              R"(","IAMToken":"Bearer old","IAMRefreshToken":"r1"})");
    auto core = sdk::configuration::NewCoreConfigFromPersistor(
        std::make_unique<CountingPersistor>((dir_.Path() / "cf.json").string(), cf_saves_),
        std::make_unique<CountingPersistor>((dir_.Path() / "cv.json").string(), cv_saves_),
        [](const sdk::Error& e) { ADD_FAILURE() << e.Text(); });
    context_ = sdk::plugin::CreatePluginContext((dir_.Path() / "plugin").string(), std::move(core));
    Service service;
    service.pages = GetParam();
    if (console()) {
      service.endpoint = server_.URL() + "/rest";
      service.token = Token::kUAA;
      service.headers.Set("Authorization", context_->UAAToken());
    } else {
      service.endpoint = server_.URL();
      service.token = Token::kIAM;
      service.headers.Set("Authorization", context_->IAMToken());
    }
    service.on_error = [](const ErrorAnswer& r) {
      return sdk::Error("[" + std::to_string(r.StatusCode) + "] " + r.ResponseText);
    };
    client_ = std::make_unique<PlatformClient>(std::move(service), *context_);
    server_.Fallback([this](const RecordedRequest& r) {
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(r.target);
        if (it == answers_.end()) return Reply{404, {}, "no page " + r.target};
        answer = it->second;
      }
      return answer(r);
    });
  }
  ~Walk() override { gate_->Open(); }

  bool console() const { return GetParam() == Pages::kConsole; }

  // The link a page writes to `page`, the target the server sees for it,
  // and the address a walk starts from.
  std::string Link(const PageKey& page) const {
    if (console()) {
      std::string link = "/v2/" + page.path + tag_ + "?a=1";
      return page.number == 1 ? link : link + "&page=" + std::to_string(page.number);
    }
    std::string link = "/api/v1/" + page.path + tag_ + "?limit=" + std::to_string(kPerPage);
    if (page.number == 1) return link;
    return link + "&offset=" + std::to_string((page.number - 1) * kPerPage);
  }
  std::string Target(const PageKey& page) const { return (console() ? "/rest" : "") + Link(page); }
  std::string Start() const { return console() ? Link({}) : server_.URL() + Link({}); }

  // The IDs of a page's resources.
  static std::vector<std::string> Ids(const PageKey& page) {
    std::vector<std::string> ids;
    for (int i = 0; i < kPerPage; ++i) {
      ids.push_back(page.path + std::to_string(page.number) + "-" + std::to_string(i));
    }
    return ids;
  }
  // A page's body: its resources, the link `next`, and a list length of
  // `claimed` pages.
  std::string Body(const std::vector<std::string>& ids, const std::string& next,
                   int claimed) const {
    std::string resources;
    for (const auto& id : ids) {
      resources += (resources.empty() ? "" : ",") + std::string(R"({"id":")") + id + R"("})";
    }
    if (console()) {
      return R"({"next_url":")" + next + R"(","total_pages":)" + std::to_string(claimed) +
             R"(,"resources":[)" + resources + "]}";
    }
    return R"({"offset":0,"limit":)" + std::to_string(kPerPage) + R"(,"resource_count":)" +
           std::to_string(claimed * kPerPage) + R"(,"resources":[)" + resources + R"(],"next":")" +
           next + R"("})";
  }

  using Answer = std::function<Reply(const RecordedRequest&)>;
  void Serve(const PageKey& page, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[Target(page)] = std::move(answer);
  }
  void Serve(const PageKey& page, Reply reply) {
    Serve(page, [reply](const RecordedRequest&) { return reply; });
  }
  // The pages of `chain`, each linking to the one after it, of a list that
  // says it has `claimed` pages; and, as decoys a walk must never hand over,
  // every page of the list's own pattern up to `claimed` that the chain
  // leaves out. Gives what the one-by-one walk hands over.
  Walked ServeChain(const std::vector<PageKey>& chain, int claimed) {
    std::set<std::string> served;
    Walked want;
    for (size_t i = 0; i < chain.size(); ++i) {
      std::string next = i + 1 < chain.size() ? Link(chain[i + 1]) : "";
      Serve(chain[i], Reply{200, {}, Body(Ids(chain[i]), next, claimed)});
      served.insert(Target(chain[i]));
      for (auto& id : Ids(chain[i])) want.ids.push_back(id);
    }
    for (int k = 2; k <= claimed; ++k) {
      if (served.contains(Target({"l", k}))) continue;
      std::string next = k < claimed ? Link({"l", k + 1}) : "";
      Serve({"l", k}, Reply{200, {}, Body({"decoy" + std::to_string(k)}, next, claimed)});
    }
    want.pages = chain.size();
    return want;
  }
  static std::vector<PageKey> Pattern(int from, int to, const std::string& path = "l") {
    std::vector<PageKey> pages;
    for (int k = from; k <= to; ++k) pages.push_back({path, k});
    return pages;
  }
  std::vector<std::string> Targets(const std::vector<PageKey>& chain) const {
    std::vector<std::string> targets;
    for (const auto& page : chain) targets.push_back(Target(page));
    return targets;
  }

  // Walks the list from its start, `width` pages in flight.
  Walked Run(const char* width) {
    testsupport::ScopedEnv in_flight("OFFERWRIGHT_MAX_IN_FLIGHT", width);
    server_.ClearRequests();
    Walked got;
    auto outcome = WalkPages<Item>(
        *client_, Start(),
        [&](Item&& item) {
          got.ids.push_back(item.id);
          return true;
        },
        [&] { ++got.pages; });
    if (!outcome) got.error = outcome.error->Text();
    return got;
  }
  // The targets of the page requests the server received, in order.
  // Only those of the current case's lists: a request that an earlier case
  // sent just before its walk ended may reach the server later.
  std::vector<std::string> Requested() const {
    std::vector<std::string> targets;
    for (const auto& r : server_.Requests()) {
      if (r.method == "GET" && r.target.find(tag_ + "?") != std::string::npos) {
        targets.push_back(r.target);
      }
    }
    return targets;
  }
  // Set per case: every list path of the case ends with it.
  std::string tag_;

  // Declared before the server, so that they outlive the server's threads.
  std::shared_ptr<testsupport::Gate> gate_ = std::make_shared<testsupport::Gate>();
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  testsupport::FakeServer server_;
  testsupport::TempDir dir_;
  std::shared_ptr<int> cf_saves_ = std::make_shared<int>(0);
  std::shared_ptr<int> cv_saves_ = std::make_shared<int>(0);
  std::unique_ptr<sdk::plugin::PluginContext> context_;
  std::unique_ptr<PlatformClient> client_;
};

INSTANTIATE_TEST_SUITE_P(Shapes, Walk, testing::Values(Pages::kConsole, Pages::kCatalog),
                         [](const auto& info) {
                           return info.param == Pages::kConsole ? "Console" : "Catalog";
                         });

// Links that follow the pattern: every resource in order, every page
// fetched once, whatever the width; one at a time, in the links' order.
TEST_P(Walk, LinksOnThePatternGiveEveryPageOnce) {
  const auto chain = Pattern(1, 12);
  const Walked want = ServeChain(chain, 12);
  std::vector<std::string> each = Targets(chain);
  std::sort(each.begin(), each.end());
  for (const char* width : {"1", "2", "8"}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(Run(width), want);
    std::vector<std::string> requested = Requested();
    if (std::string(width) == "1") {
      EXPECT_EQ(requested, Targets(chain));
    }
    std::sort(requested.begin(), requested.end());
    EXPECT_EQ(requested, each);
  }
}

// Links that leave the pattern, a list that shrinks or grows while it is
// walked: the walk follows the real links and gives what one by one gives;
// one at a time, it asks for exactly the pages the links name.
TEST_P(Walk, LinksOffThePatternAreFollowedAsOneByOne) {
  struct Case {
    const char* name;
    std::vector<PageKey> chain;
    int claimed;
  };
  auto joined = [](std::vector<PageKey> a, const std::vector<PageKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"page 3 links to another address, which goes on", joined(Pattern(1, 3), Pattern(4, 6, "m")),
       6},
      {"page 2 skips page 3", joined(Pattern(1, 2), Pattern(4, 6)), 6},
      {"pages out of order", {{"l", 1}, {"l", 3}, {"l", 2}, {"l", 4}}, 4},
      {"the first link leaves the pattern", joined({{"l", 1}}, Pattern(2, 5, "m")), 5},
      {"shrinks: page 2 of 5 is the last", Pattern(1, 2), 5},
      // Growing by up to a tenth of the count, rounded up (WalkLimit).
      {"grows: the last planned page has a next", Pattern(1, 4), 3},
      {"grows from the second page on", Pattern(1, 2), 1},
      {"grows by a tenth", Pattern(1, 22), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tag_ = "-" + std::to_string(&c - cases);
    const Walked want = ServeChain(c.chain, c.claimed);
    EXPECT_EQ(Run("1"), want);
    EXPECT_EQ(Requested(), Targets(c.chain));
    EXPECT_EQ(Run("2"), want);
    EXPECT_EQ(Run("8"), want);
    std::lock_guard lock(mutex_);
    answers_.clear();
  }
}

// A list that goes on past what its first page announced and a tenth more
// is stopped there, whatever the width: a server cannot hold a run.
TEST_P(Walk, AListThatGrowsPastATenthMoreStops) {
  const Walked all = ServeChain(Pattern(1, 30), 20);
  for (const char* width : {"1", "8"}) {
    SCOPED_TRACE(width);
    Walked got = Run(width);
    EXPECT_EQ(got.pages, 22u);
    EXPECT_EQ(got.ids, std::vector<std::string>(all.ids.begin(), all.ids.begin() + 44));
    EXPECT_NE(got.error.find(" goes on past 22 pages, more than its first page announced: "
                             "stopped."),
              std::string::npos)
        << got.error;
  }
}

// A page without resources ends a catalog list, even with a next link, and
// nothing guessed after it is handed over; a console list goes on past it.
TEST_P(Walk, AnEmptyPageEndsOnlyACatalogList) {
  Walked want = ServeChain(Pattern(1, 6), 6);
  Serve({"l", 3}, Reply{200, {}, Body({}, Link({"l", 4}), 6)});
  const auto read = console() ? Pattern(1, 6) : Pattern(1, 3);
  if (console()) {
    want.ids.erase(want.ids.begin() + 2 * kPerPage, want.ids.begin() + 3 * kPerPage);
  } else {
    want.ids.resize(2 * kPerPage);
    want.pages = 2;
  }
  EXPECT_EQ(Run("1"), want);
  EXPECT_EQ(Requested(), Targets(read));
  EXPECT_EQ(Run("8"), want);
}

// A page that fails ends the walk with its error, nothing of the pages after
// it handed over, and the fetches still under way abandoned, not waited for.
TEST_P(Walk, AFailedPageEndsTheWalkAndAbandonsWhatIsAhead) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;  // console, catalog
    std::string catalog_error;
  };
  const std::string undecodable =
      console()
          ? R"({"next_url":")" + Link({"l", 4}) + R"(","total_pages":6,"resources":[{"id":5}]})"
          : R"({"limit":2,"resource_count":12,"resources":[{"id":5}],"next":")" + Link({"l", 4}) +
                R"("})";
  const Case cases[] = {
      {"an error answer", {500, {}, "boom"}, "[500] boom", "[500] boom"},
      {"a page that does not decode",
       {200, {}, undecodable},
       "Error parsing JSON: cannot unmarshal number into field id of type string",
       "cannot unmarshal number into field id of type string"},
      {"a page that is not JSON", {200, {}, "<html>"}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tag_ = "-" + std::to_string(&c - cases);
    Walked want = ServeChain(Pattern(1, 3), 6);
    want.ids.resize(2 * kPerPage);
    want.pages = 2;
    Serve({"l", 3}, c.reply);
    for (int k = 4; k <= 6; ++k) {
      Serve({"l", k}, [this, k](const RecordedRequest&) {
        return gate_->Hold({200, {}, Body({"late"}, k < 6 ? Link({"l", k + 1}) : "", 6)});
      });
    }
    const Walked one_by_one = Run("1");
    ASSERT_FALSE(one_by_one.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(one_by_one.error, console() ? c.error : c.catalog_error);
    }
    want.error = one_by_one.error;
    EXPECT_EQ(one_by_one, want);
    EXPECT_EQ(Requested(), Targets(Pattern(1, 3)));

    EXPECT_EQ(Run("8"), want);
    // The walk ended while the pages after the failed one were still held.
    EXPECT_EQ(gate_->Answered(), 0);
  }
}

// A 401 on a page fetched ahead: one renewal, one write of the host file
// (an answer without a new refresh token writes only the access token), and
// the new token on every request after it, the walk's own client's too.
TEST_P(Walk, AnExpiredTokenIsRenewedOnceForTheWholeWalk) {
  const std::string fresh = console() ? "bearer new" : "Bearer new";
  server_.Route(
      "POST", console() ? "/oauth/token" : "/identity/token",
      {200, {}, R"({"access_token":"new","token_type":")" + fresh.substr(0, 6) + R"("})"});
  const auto chain = Pattern(1, 8);
  const Walked want = ServeChain(chain, 8);
  // The first page still takes the old token; every other one wants the new.
  for (const auto& page : Pattern(2, 8)) {
    Serve(page, [&, page,
                 reply = Reply{200,
                               {},
                               Body(Ids(page), page.number < 8 ? Link({"l", page.number + 1}) : "",
                                    8)}](const RecordedRequest& r) {
      return r.Header("Authorization") == fresh ? reply : Reply{401, {}, "expired"};
    });
  }
  EXPECT_EQ(Run("4"), want);
  auto requests = server_.Requests();
  size_t renewals = 0, stale = 0;
  for (const auto& r : requests) {
    if (r.method == "POST") ++renewals;
    if (r.method == "GET" && r.Header("Authorization") != fresh) ++stale;
  }
  EXPECT_EQ(renewals, 1u);
  EXPECT_EQ(*(console() ? cf_saves_ : cv_saves_), 1);
  // Page 1, and at most one refused request of each of the four workers,
  // which may have sent theirs before the renewal was done.
  EXPECT_LE(stale, 1u + 4u);

  server_.ClearRequests();
  auto after = client_->Get(Link({"l", 2}));
  ASSERT_TRUE(after) << after.error->Text();
  requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), fresh);
}

// A renewal under way on a worker is carried to its end when the walk
// stops: its request may already have spent the refresh token, and only its
// answer holds the new one. The renewed token is kept, so the walk's own
// client sends it without renewing again.
TEST_P(Walk, ARenewalUnderWayOnAWorkerIsCarriedToItsEndWhenTheWalkStops) {
  const std::string fresh = console() ? "bearer new" : "Bearer new";
  const Reply renewed{
      200, {}, R"({"access_token":"new","token_type":")" + fresh.substr(0, 6) + R"("})"};
  // The first renewal is held until page 2 has failed the walk.
  auto renewals = std::make_shared<std::atomic<int>>(0);
  server_.Handle("POST", console() ? "/oauth/token" : "/identity/token",
                 [gate = gate_, renewals, renewed](const RecordedRequest&) {
                   return (*renewals)++ == 0 ? gate->Hold(renewed) : renewed;
                 });
  ServeChain(Pattern(1, 4), 4);
  // The worker of page 3 renews; page 2 fails once that renewal is under way.
  auto refused_unless_fresh = [fresh](const RecordedRequest& r) {
    return r.Header("Authorization") == fresh ? Reply{200, {}, "{}"} : Reply{401, {}, "expired"};
  };
  Serve({"l", 3}, refused_unless_fresh);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  Serve({"l", 2}, [gate = gate_, failed](const RecordedRequest&) {
    for (int i = 0; i < 10'000 && gate->Held() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *failed = true;
    return Reply{500, {}, "boom"};
  });
  // The token service answers once page 2 has failed: the walk is stopping
  // (or has stopped) with the renewal still under way.
  std::thread opener([gate = gate_, failed] {
    for (int i = 0; i < 10'000 && !*failed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate->Open();
  });
  EXPECT_EQ(Run("4").error, "[500] boom");
  opener.join();
  EXPECT_EQ(gate_->Held(), 1);
  EXPECT_EQ(gate_->Answered(), 1);

  auto after = client_->Get(Link({"l", 3}));
  ASSERT_TRUE(after) << after.error->Text();
  EXPECT_EQ(renewals->load(), 1);
}

// With the trace on, each exchange is written whole, in the order the pages
// are read, whichever worker fetched it and whenever it finished.
TEST_P(Walk, TheTraceReadsAsTheOneByOneWalk) {
  struct Collect final : sdk::trace::Printer {
    void Print(std::string_view text) override {
      std::lock_guard lock(mutex);
      all += text;
    }
    void Println(std::string_view text) override { Print(text); }
    std::mutex mutex;
    std::string all;
  };
  const auto chain = Pattern(1, 6);
  const Walked want = ServeChain(chain, 6);
  // Later pages answer first.
  for (const auto& page : Pattern(2, 5)) {
    Serve(page, [&, page,
                 body = Body(Ids(page), Link({"l", page.number + 1}), 6)](const RecordedRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - page.number)));
      return Reply{200, {}, body};
    });
  }
  auto owned = std::make_unique<Collect>();
  Collect* trace = owned.get();
  sdk::trace::SetLogger(std::move(owned));
  const Walked got = Run("8");
  const std::string text = trace->all;
  sdk::trace::SetLogger(nullptr);
  EXPECT_EQ(got, want);

  // Each REQUEST by its request line, each RESPONSE by its first ID.
  std::vector<std::string> read, expected;
  for (size_t at = 0;;) {
    size_t request = text.find("REQUEST:", at), response = text.find("RESPONSE:", at);
    if (request == std::string::npos && response == std::string::npos) break;
    if (request < response) {
      size_t line = text.find('\n', request) + 1;
      read.push_back(text.substr(line, text.find(" HTTP/1.1", line) - line));
      at = line;
    } else {
      size_t id = text.find(R"("id":")", response) + 6;
      read.push_back(text.substr(id, text.find('"', id) - id));
      at = id;
    }
  }
  for (const auto& page : chain) {
    expected.push_back("GET " + Target(page));
    expected.push_back(Ids(page)[0]);
  }
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace plugin::client
