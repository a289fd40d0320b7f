// The walk of a paginated list of a platform service: each page is fetched,
// decoded straight from its bytes into records, and its resources handed on
// in order; then the page's link names the next one. A list whose first page
// says how many pages follow (the console's "total_pages", the catalog's
// "resource_count" and "limit") has the following pages fetched side by
// side (FetchAhead, OFFERWRIGHT_MAX_IN_FLIGHT at a time) from addresses that
// differ from the first page's link only in their page number (console) or
// offset (catalog). Each page's own link is still checked against the
// address fetched for the page after it: on the first difference, what was
// fetched on a guess is dropped and the walk follows the links one by one
// from there. So what the caller gets is exactly what the one-by-one walk
// gives, whatever the server does.
//
// Threads: a walk runs on its caller's thread and uses the caller's client
// there; its fetching ahead is FetchAhead's, with worker clients of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/client/client.h"
#include "plugin/client/fetch_ahead.h"
#include "plugin/i18n/i18n.h"
#include "sdk/common/error.h"
#include "sdk/http/url.h"
#include "sdk/json/record.h"

namespace plugin::client {

// What a page says of the list's length (0 when it says nothing).
struct Extent {
  int64_t total_pages = 0;  // console
  int64_t limit = 0;        // catalog
  int64_t resource_count = 0;
};

// One page as the walk reads it.
template <class R>
struct Page {
  // The page's exchange; an error (the exchange's, or a page that cannot be
  // decoded) ends the walk with it.
  Outcome outcome;
  std::vector<R> resources;
  // The link to the next page as the server wrote it; empty on the last.
  std::string next;
  Extent extent;
};

// The addresses of the pages after the first, for a list whose first page
// says how many follow: page i (from 0) of the plan is `address` with the
// number at [at, at + size) replaced by first + i * step.
struct Plan {
  std::string address;
  size_t at = 0, size = 0;
  int64_t first = 0, step = 1;
  size_t count = 0;

  std::string Address(size_t i) const;
};

// The addresses a walk has fetched.
class Fetched {
 public:
  // `address`, now fetched; fails on an address already fetched: an honest
  // server never names a page twice, and the walk would never end.
  sdk::Result<std::string> Add(std::string address);

 private:
  std::set<std::string> addresses_;
};

// How many pages a walk may fetch: what its first page announced (see the
// shapes' Announced) and a tenth more, rounded up, as a list may grow while
// it is walked; kMostPages when the page announced nothing, and never more
// than that. A server whose "next" links go on for ever cannot hold a run,
// nor fill its memory.
inline constexpr size_t kMostPages = 100000;
struct PageLimit {
  size_t most = kMostPages;
  bool announced = false;
};
PageLimit WalkLimit(uint64_t announced);
// The error of a walk stopped at its limit; `address` is where the list began.
sdk::Error WalkTooLong(const std::string& address, const PageLimit& limit);

// The width of a walk's fetching ahead for `client`: 1 for a worker's
// client, else OFFERWRIGHT_MAX_IN_FLIGHT (an error for a bad value).
sdk::Result<size_t> AheadWidth(const PlatformClient& client);

// "Error parsing JSON: <cause>" (translated).
sdk::Error ParsingError(const sdk::Error& cause);

// The shapes of pages: how a page of a service is read (Record, Read), where
// its walk goes (Trail), how the pages after the first are planned
// (PlanAhead), how many pages its first page announces (Announced), and
// whether a page without elements ends the list. WalkPages takes the shape
// of the client's service (Service::pages) once per walk.

// The console's: "resources", "next_url" (a path under the endpoint) and
// "total_pages".
struct ConsolePages {
  template <class R>
  struct Record {
    std::string NextURL;
    sdk::json::Captured<int64_t> TotalPages;  // a hint: any other value is passed over
    sdk::json::Captured<std::vector<R>> Resources;

    friend void VisitFields(Record& r, auto&& field) {
      field("next_url", r.NextURL);
      field("total_pages", r.TotalPages);
      field("resources", r.Resources);
    }
  };
  // A page without "resources" fails ("Error parsing JSON: the answer has no
  // "resources""), as does one whose resources are not a list of R ("Error
  // parsing JSON: " and the reader's message); "resources": null is a page
  // without resources.
  template <class R>
  static void Read(Record<R>& record, Page<R>& page) {
    if (!record.Resources.seen) {
      page.outcome.error = ParsingError(sdk::Error(i18n::T("the answer has no \"resources\"")));
    } else if (record.Resources.error) {
      page.outcome.error = ParsingError(*record.Resources.error);
    } else {
      page.resources = std::move(record.Resources.value);
    }
    page.next = std::move(record.NextURL);
    if (record.TotalPages.seen && !record.TotalPages.error) {
      page.extent.total_pages = record.TotalPages.value;
    }
  }

  // Where a walk is: paths under the client's endpoint.
  class Trail {
   public:
    explicit Trail(const PlatformClient& client) : client_(client) {}
    // The first page's address, the path under the endpoint. Empty: no walk.
    sdk::Result<std::string> Begin(std::string_view start);
    // The address of the page after the current one, from the current
    // page's link ("" when there is none). Fails on an address already
    // fetched.
    sdk::Result<std::string> Follow(const std::string& link);

   private:
    const PlatformClient& client_;
    Fetched fetched_;
  };

  // `next` (the first page's link, as an address) names its page as
  // "page=P" in its query, and the list has `total_pages` pages: pages P to
  // total_pages.
  static std::optional<Plan> PlanAhead(const std::string& next, const Extent& extent);
  // "total_pages".
  static uint64_t Announced(const Extent& extent, size_t first_page_size);
  static constexpr bool kEmptyPageEnds = false;
};

// The resource catalog's: "resources", "next" (resolved against the page's
// own address and never followed off the list's origin), "limit" and
// "resource_count"; a page without elements ends the list.
struct CatalogPages {
  template <class R>
  struct Record {
    int64_t Offset = 0;
    sdk::json::Captured<std::vector<R>> Resources;
    int64_t Limit = 0;
    std::string Next;
    int64_t ResourceCount = 0;

    friend void VisitFields(Record& r, auto&& field) {
      field("offset", r.Offset);
      field("resources", r.Resources);
      field("limit", r.Limit);
      field("next", r.Next);
      field("resource_count", r.ResourceCount);
    }
  };
  // A page whose resources are not a list of R fails with the reader's
  // message.
  template <class R>
  static void Read(Record<R>& record, Page<R>& page) {
    if (record.Resources.error) {
      page.outcome.error = std::move(*record.Resources.error);
    } else {
      page.resources = std::move(record.Resources.value);
    }
    page.next = std::move(record.Next);
    page.extent.limit = record.Limit;
    page.extent.resource_count = record.ResourceCount;
  }

  // Where a walk is: the list's origin and the page's own address.
  class Trail {
   public:
    explicit Trail(const PlatformClient&) {}
    // The first page's address: the full address as given, which must
    // parse. Empty: no walk.
    sdk::Result<std::string> Begin(std::string_view start);
    // The address of the page after the current one, from the current
    // page's link ("" when there is none), and the walk moves there. Fails
    // on a link that cannot be parsed or leaves the scheme, host and port
    // where the list began (every request carries the user's token), and on
    // an address already fetched.
    sdk::Result<std::string> Follow(const std::string& link);

   private:
    sdk::http::Url origin_, current_;
    Fetched fetched_;
  };

  // `next` names its offset as "offset=O" in its query; pages of `limit`
  // elements from O while below `resource_count`.
  static std::optional<Plan> PlanAhead(const std::string& next, const Extent& extent);
  // "resource_count" over "limit", or over the first page's size.
  static uint64_t Announced(const Extent& extent, size_t first_page_size);
  static constexpr bool kEmptyPageEnds = true;
};

// Fetches the page at `address` and reads it in `Shape`. The page's text is
// released once decoded.
template <class Shape, class R>
Page<R> ReadPage(PlatformClient& client, const std::string& address) {
  Page<R> page;
  auto request = sdk::rest::GetRequest(address);
  typename Shape::template Record<R> record;
  page.outcome = client.Send(request, record);
  if (page.outcome) Shape::Read(record, page);
  if (page.outcome.response) std::string().swap(page.outcome.response->body);
  return page;
}

namespace detail {

// WalkPages in the pages of `Shape`.
template <class Shape, class R, class Take, class Done>
Outcome WalkPages(PlatformClient& client, std::string_view start, Take&& take, Done&& page_done) {
  typename Shape::Trail trail(client);
  auto first = trail.Begin(start);
  if (!first) return {std::nullopt, first.error()};
  if (first->empty()) return {};
  auto width = AheadWidth(client);
  if (!width) return {std::nullopt, width.error()};

  std::optional<Plan> plan;
  std::optional<FetchAhead<Page<R>>> ahead;
  Page<R> page = ReadPage<Shape, R>(client, *first);
  size_t fetched = 1;
  PageLimit most;
  for (bool first_page = true;; first_page = false) {
    if (!page.outcome) return std::move(page.outcome);
    if (Shape::kEmptyPageEnds && page.resources.empty()) return std::move(page.outcome);
    if (first_page) most = WalkLimit(Shape::Announced(page.extent, page.resources.size()));
    for (R& resource : page.resources) {
      if (!take(std::move(resource))) return std::move(page.outcome);
    }
    page_done();
    auto next = trail.Follow(page.next);
    if (!next) {
      page.outcome.error = next.error();
      return std::move(page.outcome);
    }
    if (next->empty()) return std::move(page.outcome);
    if (fetched++ >= most.most) {
      page.outcome.error = WalkTooLong(*first, most);
      return std::move(page.outcome);
    }
    if (first_page) {
      plan = Shape::PlanAhead(*next, page.extent);
      if (plan) {
        ahead.emplace(plan->count, *width, [&client, &plan](Cancel cancel) {
          std::shared_ptr<PlatformClient> worker = client.Worker(std::move(cancel));
          return [worker, plan = *plan](size_t i) {
            return ReadPage<Shape, R>(*worker, plan.Address(i));
          };
        });
      }
    }
    const bool on_plan =
        ahead && ahead->Handed() < plan->count && plan->Address(ahead->Handed()) == *next;
    // The links left the plan: what was fetched on a guess goes, and the
    // walk follows the links from here.
    if (ahead && !on_plan) ahead.reset();
    page = on_plan ? *ahead->Next() : ReadPage<Shape, R>(client, *next);
  }
}

}  // namespace detail

// Walks the list at `start` (see the shapes' Trail::Begin) in the page shape
// of the client's service: each resource goes to `take(R&&)`, which answers
// whether to go on; `page_done()` is called after each page whose resources
// all went to it. The walk ends after the last page (an empty link, or a
// page without elements where that ends the list), when `take` answers
// false, or with the first error. Gives the last page's exchange (its body
// released) and the error, if any; an empty start sends nothing.
template <class R, class Take, class Done>
Outcome WalkPages(PlatformClient& client, std::string_view start, Take&& take, Done&& page_done) {
  // The one place the shape is chosen.
  switch (client.GetService().pages) {
    case Pages::kConsole:
      return detail::WalkPages<ConsolePages, R>(client, start, take, page_done);
    case Pages::kCatalog:
      return detail::WalkPages<CatalogPages, R>(client, start, take, page_done);
  }
  return {};
}

// The same for a walk without progress.
template <class R, class Take>
Outcome WalkPages(PlatformClient& client, std::string_view start, Take&& take) {
  return WalkPages<R>(client, start, std::forward<Take>(take), [] {});
}

}  // namespace plugin::client
