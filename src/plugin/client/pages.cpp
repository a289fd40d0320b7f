/*
 * Works out where the walk of a paginated list goes next and how far it may go; the fetching
 * itself is done by the templates in pages.h. The first page's link and Extent give the guessed
 * addresses of the later pages and the page limit. A Trail turns each page's own link into a full
 * address and records it in Fetched, so it needs Begin first and then Follow in page order. A
 * missing plan is no error: the walk then goes link by link.
 */
#include "plugin/client/pages.h"

#include <algorithm>
#include <charconv>

#include "plugin/helpers/settings.h"
#include "plugin/i18n/i18n.h"
#include "sdk/common/strings.h"

namespace plugin::client {
namespace {

// The number a query parameter holds in an address.
struct QueryNumber {
  // Position and length of the digits alone, without the name and '=', so that Plan can replace
  // just them.
  size_t at = 0, size = 0;
  int64_t value = 0;
};

// The one parameter `name` of the address's query, when its value is a
// number written plainly (no sign, no leading zero); nullopt when the
// address has no query, has a fragment, or names the parameter more than
// once.
std::optional<QueryNumber> queryNumber(std::string_view address, std::string_view name) {
  size_t query = address.find('?');
  if (query == std::string_view::npos || address.find('#') != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<QueryNumber> found;
  for (size_t start = query + 1; start <= address.size();) {
    size_t end = address.find('&', start);
    if (end == std::string_view::npos) end = address.size();
    std::string_view pair = address.substr(start, end - start);
    // The '=' right after the name keeps a longer name such as "pages" from matching "page"; the
    // size test comes first so that the index stays in range.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      if (found) return std::nullopt;
      std::string_view digits = pair.substr(name.size() + 1);
      QueryNumber number{start + name.size() + 1, digits.size(), 0};
      auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number.value);
      // Empty digits already fail in from_chars, so digits[0] is read only when it exists.
      // Plan::Address writes numbers with std::to_string, so "02" would come back as "2" and no
      // longer match the server's link.
      if (ec != std::errc() || stop != digits.data() + digits.size() || digits[0] == '-' ||
          digits[0] == '+' || (digits.size() > 1 && digits[0] == '0')) {
        return std::nullopt;
      }
      found = number;
    }
    start = end + 1;
  }
  return found;
}

}  // namespace

std::string Plan::Address(size_t i) const {
  // With "page=9", first 9 and step 1, i = 1 gives "page=10": the number may grow, since at and
  // size describe the old digits.
  return address.substr(0, at) + std::to_string(first + static_cast<int64_t>(i) * step) +
         address.substr(at + size);
}

std::optional<Plan> ConsolePages::PlanAhead(const std::string& next, const Extent& extent) {
  auto page = queryNumber(next, "page");
  // A page of at least 1 also keeps the count below from overflowing when total_pages is
  // INT64_MAX.
  if (!page || page->value < 1 || extent.total_pages < page->value) return std::nullopt;
  return Plan{next,        page->at, page->size,
              page->value, 1,        static_cast<size_t>(extent.total_pages - page->value + 1)};
}

std::optional<Plan> CatalogPages::PlanAhead(const std::string& next, const Extent& extent) {
  auto offset = queryNumber(next, "offset");
  if (!offset || extent.limit < 1 || extent.resource_count <= offset->value) return std::nullopt;
  // Offset 10, limit 10 and 35 resources: 24 / 10 + 1 = 3 pages, at 10, 20 and 30. With 30
  // resources it is 19 / 10 + 1 = 2, so no empty page is planned.
  return Plan{next,
              offset->at,
              offset->size,
              offset->value,
              extent.limit,
              static_cast<size_t>((extent.resource_count - offset->value - 1) / extent.limit + 1)};
}

uint64_t ConsolePages::Announced(const Extent& extent, size_t) {
  // A negative total would become a huge number in the cast, so it counts as nothing announced.
  return extent.total_pages > 0 ? static_cast<uint64_t>(extent.total_pages) : 0;
}

uint64_t CatalogPages::Announced(const Extent& extent, size_t first_page_size) {
  if (extent.resource_count <= 0) return 0;
  uint64_t size = extent.limit > 0 ? static_cast<uint64_t>(extent.limit) : first_page_size;
  if (size == 0) return 0;
  // Rounds up without an addition that could overflow: 250 resources at 100 a page give 249 / 100
  // + 1 = 3.
  return (static_cast<uint64_t>(extent.resource_count) - 1) / size + 1;
}

sdk::Result<std::string> Fetched::Add(std::string address) {
  if (addresses_.insert(address).second) return address;
  return sdk::Fail(i18n::T(
      "The list's next page is {{.URL}}, a page already fetched: stopped to avoid an endless "
      "walk.",
      {{"URL", address}}));
}

sdk::Result<std::string> ConsolePages::Trail::Begin(std::string_view start) {
  // Going through Follow lets an empty start come back empty, with nothing recorded.
  return Follow(std::string(start));
}

sdk::Result<std::string> ConsolePages::Trail::Follow(const std::string& link) {
  if (link.empty()) return std::string();
  return fetched_.Add(client_.URL(link));
}

sdk::Result<std::string> CatalogPages::Trail::Begin(std::string_view start) {
  // Its first address is where the list began.
  auto origin = sdk::http::ParseUrl(start);
  if (!origin) return sdk::Fail(origin.error());
  origin_ = current_ = *origin;
  return fetched_.Add(std::string(start));
}

sdk::Result<std::string> CatalogPages::Trail::Follow(const std::string& link) {
  if (link.empty()) return std::string();
  auto reference = sdk::http::ParseUrl(link);
  if (!reference) return sdk::Fail(reference.error());
  sdk::http::Url next = sdk::http::ResolveReference(current_, *reference);
  // Checked before current_ moves, and on the resolved address, so a relative link passes and an
  // absolute one to another host fails.
  if (!sdk::http::SameOrigin(origin_, next)) {
    return sdk::Fail(i18n::T(
        "The list's next page is on {{.Next}}, not on {{.Origin}} where the list "
        "began: not followed.",
        {{"Next", sdk::http::OriginText(next)}, {"Origin", sdk::http::OriginText(origin_)}}));
  }
  // `next` is moved from here, so the address is read from current_.
  current_ = std::move(next);
  return fetched_.Add(current_.String());
}

PageLimit WalkLimit(uint64_t announced) {
  // An announcement at or past the cap is treated as none, which also keeps the sum below from
  // overflowing.
  if (announced == 0 || announced >= kMostPages) return {};
  // 3 pages give 3 + 12 / 10 = 4; 95000 give 104500, which the cap cuts to 100000 while announced
  // stays true.
  uint64_t most = announced + (announced + 9) / 10;
  return {static_cast<size_t>(std::min<uint64_t>(most, kMostPages)), true};
}

sdk::Error WalkTooLong(const std::string& address, const PageLimit& limit) {
  if (limit.announced) {
    return sdk::Error(
        i18n::T("The list at {{.URL}} goes on past {{.Limit}} pages, more than its first page "
                "announced: stopped.",
                {{"URL", address}, {"Limit", limit.most}}));
  }
  return sdk::Error(i18n::T("The list at {{.URL}} goes on past {{.Limit}} pages: stopped.",
                            {{"URL", address}, {"Limit", limit.most}}));
}

sdk::Result<size_t> AheadWidth(const PlatformClient& client) {
  // Returns before the setting is read, so a bad value cannot fail a walk that does not fetch
  // ahead.
  if (!client.MayFetchAhead()) return size_t{1};
  return settings::MaxInFlight();
}

sdk::Error ParsingError(const sdk::Error& cause) {
  return sdk::Error(i18n::T("Error parsing JSON") + ": " + cause.Text());
}

}  // namespace plugin::client
