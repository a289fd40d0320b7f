// The resource catalog side of the sandbox: search with its query syntax,
// entries with their subtree, children by kind, all paged, and the reload
// of a Cloud Foundry service.
#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "tools/sandbox/platform.h"

namespace sandbox {

using sdk::json::Object;
using sdk::json::Value;

namespace {

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through unchanged and
// the locale plays no part.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// Only the haystack is folded here. The needle must already be in lower case, as search makes its
// words; an upper-case letter in it could never match.
bool containsFolded(std::string_view haystack, const std::string& folded_needle) {
  return lower(haystack).find(folded_needle) != std::string::npos;
}

// Reads "offset" and "limit"; nothing on success, else the message.
std::optional<std::string> window(const Params& params, int default_limit, int64_t& offset,
                                  int64_t& limit) {
  // The defaults go in first, so a parameter that is absent simply leaves its value as it is.
  offset = 0;
  limit = default_limit;
  // Each tuple is a parameter's name, its largest allowed value and where to store it. The bounds
  // also keep the sum of offset and limit in page far from overflow.
  for (auto [key, max, out] : {std::tuple{"offset", int64_t(1) << 40, &offset},
                               std::tuple{"limit", int64_t(10000), &limit}}) {
    auto text = FindParam(params, key);
    if (!text) continue;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
    int64_t min = std::string_view(key) == "limit" ? 1 : 0;
    // from_chars stops at the first character it can't use, so "12x" would read as 12; comparing
    // `end` with the end of the text refuses it. "-1" does parse and is caught by the minimum,
    // which is 0 for offset and 1 for limit.
    if (text->empty() || ec != std::errc() || end != text->data() + text->size() || n < min ||
        n > max) {
      return "'" + std::string(key) + "' must be a whole number from " + std::to_string(min) +
             " to " + std::to_string(max) + ".";
    }
    *out = n;
  }
  return std::nullopt;
}

// One page of a list: the entries' JSON, and a "next" link (path and query,
// the query repeated with the next offset) while more remain.
std::string page(const std::vector<const CatalogEntry*>& items, const Request& req,
                 const Params& params, int64_t offset, int64_t limit) {
  // Both ends are clamped to the list, so an offset past the end gives an empty page, not an
  // error. With 45 items and limit 20, offset 20 gives items 20 to 39 and a next offset of 40;
  // offset 40 gives the last five and no link.
  int64_t total = int64_t(items.size());
  int64_t first = std::min(offset, total);
  int64_t last = std::min(total, first + limit);
  std::string body = "{\"offset\":" + std::to_string(offset) +
                     ",\"limit\":" + std::to_string(limit) +
                     ",\"resource_count\":" + std::to_string(total);
  if (last < total) {
    Params q;
    // The old paging parameters are dropped before the new ones are added. FindParam returns the
    // first match, so an old offset left in front would win and the link would lead back to the
    // same page.
    for (const auto& p : params) {
      if (p.first != "offset" && p.first != "limit") q.push_back(p);
    }
    q.emplace_back("limit", std::to_string(limit));
    q.emplace_back("offset", std::to_string(last));
    body += ",\"next\":" +
            sdk::json::Encode(Value(req.path + "?" + EncodeForm(q)), false).value_or("\"\"");
  }
  body += ",\"resources\":[";
  for (int64_t i = first; i < last; ++i) {
    if (i > first) body += ',';
    // An entry's `json` is already encoded text, so it is pasted in without parsing or escaping.
    body += items[size_t(i)]->json;
  }
  body += "]}";
  return body;
}

}  // namespace

// Authorization comes before routing, so a refused caller gets the same refusal whether or not the
// path exists. What follows picks the handler by the number of path segments, then by method.
Reply Platform::catalog(Call& call) {
  if (auto denied = authorize(call)) return *denied;
  const auto& s = call.segments;
  const std::string& method = call.req.method;
  auto onlyGet = [&] {
    Reply r = ErrorReply(Service::kCatalog, 405, "Only GET is served here.");
    r.response.headers.push_back({"Allow", "GET"});
    return r;
  };
  if (s.size() == 1 && s[0] == "reload") {
    if (method == "POST") return reload(call);
    Reply r = ErrorReply(Service::kCatalog, 405, "Only POST is served here.");
    r.response.headers.push_back({"Allow", "POST"});
    return r;
  }
  // Below api/v1, no further segment means a search, one is an entry's id, and two are an id and
  // the kind of children wanted.
  if (s.size() >= 2 && s.size() <= 4 && s[0] == "api" && s[1] == "v1") {
    if (method != "GET") return onlyGet();
    if (s.size() == 2) return search(call);
    if (s.size() == 3) return drillDown(call, s[2]);
    return children(call, s[2], s[3]);
  }
  return ErrorReply(Service::kCatalog, 404, "No such resource: " + call.req.path);
}

// The query and paging parameters are read and checked before the lock is taken, so a bad request
// never touches the store. Matching, sorting and rendering then share one lock, because the
// results are pointers into the store's entries.
Reply Platform::search(Call& call) {
  // The query: blank-separated words; "key:value" words with a known key
  // filter on that field (values of one key are alternatives), other words
  // must each occur in the name, id, tags or display name.
  static const std::vector<std::string> kFields = {"kind",      "name", "id",
                                                   "parent_id", "tag",  "rc_compatible"};
  std::map<std::string, std::vector<std::string>> filters;
  std::vector<std::string> words;
  std::string_view q = "";
  auto q_param = FindParam(call.params, "q");
  if (q_param) q = *q_param;
  while (!q.empty()) {
    size_t start = q.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    q.remove_prefix(start);
    size_t end = q.find_first_of(" \t");
    std::string_view word = q.substr(0, end);
    q = end == std::string_view::npos ? std::string_view() : q.substr(end);
    // "kind:service" becomes a filter on kind, while "foo:bar" has no known key and stays one
    // whole search word. A word without a colon gets an empty key, which is not in the list
    // either.
    size_t colon = word.find(':');
    std::string key(colon == std::string_view::npos ? "" : word.substr(0, colon));
    if (std::find(kFields.begin(), kFields.end(), key) != kFields.end()) {
      // The colon exists here, since an empty key matches no field. Only the first colon splits,
      // so "id:a:b" asks for the id "a:b". Filter values keep their letter case and must match
      // exactly, unlike plain words.
      filters[key].emplace_back(word.substr(colon + 1));
    } else {
      words.push_back(lower(word));
    }
  }
  std::string sort_by = FindParam(call.params, "sort-by").value_or("");
  if (!sort_by.empty() && sort_by != "name" && sort_by != "id" && sort_by != "kind") {
    return ErrorReply(Service::kCatalog, 400,
                      "'sort-by' must be name, id or kind, not '" + sort_by + "'.");
  }
  bool descending = FindParam(call.params, "descending").value_or("") == "true";
  int64_t offset, limit;
  if (auto problem = window(call.params, options_.page_size, offset, limit)) {
    return ErrorReply(Service::kCatalog, 400, *problem);
  }

  // Held until the reply text is built: reload rewrites an entry's text under the exclusive lock,
  // and `found` points at those entries.
  std::shared_lock lock(mu_);
  std::vector<const CatalogEntry*> found;
  for (const CatalogEntry& e : store_.entries) {
    // A field without a filter passes. Otherwise one of the values given for that key must equal
    // the entry's, so "kind:a kind:b" accepts both kinds, while different keys must all hold.
    auto is = [&](const std::string& key, const std::string& actual) {
      auto it = filters.find(key);
      return it == filters.end() ||
             std::find(it->second.begin(), it->second.end(), actual) != it->second.end();
    };
    if (!is("kind", e.kind) || !is("name", e.name) || !is("id", e.id) ||
        !is("parent_id", e.parent_id) || !is("rc_compatible", e.rc_compatible ? "true" : "false")) {
      continue;
    }
    // An entry can have several tags, so it passes when at least one of them is among the values
    // asked for.
    if (auto it = filters.find("tag"); it != filters.end()) {
      bool any = false;
      for (const auto& t : e.tags) {
        any = any || std::find(it->second.begin(), it->second.end(), t) != it->second.end();
      }
      if (!any) continue;
    }
    bool all_words = true;
    for (const std::string& w : words) {
      // Each word may be found in a different field, but a single word found nowhere rules the
      // entry out.
      bool hit = containsFolded(e.name, w) || containsFolded(e.id, w);
      for (const auto& t : e.tags) hit = hit || containsFolded(t, w);
      all_words = all_words && hit;
    }
    if (all_words) found.push_back(&e);
  }
  if (!sort_by.empty()) {
    auto key = [&](const CatalogEntry* e) -> const std::string& {
      return sort_by == "name" ? e->name : sort_by == "id" ? e->id : e->kind;
    };
    // Descending order swaps the operands instead of reversing the result, so entries with equal
    // keys keep their store order in both directions.
    std::stable_sort(found.begin(), found.end(), [&](const CatalogEntry* a, const CatalogEntry* b) {
      return descending ? key(b) < key(a) : key(a) < key(b);
    });
  } else if (descending) {
    // Without a sort key there is only the store's own order to turn round.
    std::reverse(found.begin(), found.end());
  }
  return JsonText(page(found, call.req, call.params, offset, limit));
}

// Returns one entry with as many levels of descendants as `depth` asks for. The default of 0 gives
// the entry alone, 1 adds its children, and "*" takes the whole subtree.
Reply Platform::drillDown(Call& call, const std::string& id) {
  int64_t depth = 0;  // negative: the whole subtree
  if (auto text = FindParam(call.params, "depth")) {
    if (*text == "*") {
      depth = -1;
    } else {
      auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), depth);
      if (text->empty() || ec != std::errc() || end != text->data() + text->size() || depth < 0) {
        return ErrorReply(Service::kCatalog, 400, "'depth' must be '*' or a whole number from 0.");
      }
    }
  }
  // Covers the recursion below as well, which follows child indexes through the store's entries.
  std::shared_lock lock(mu_);
  const CatalogEntry* entry = store_.FindEntry(id);
  if (entry == nullptr)
    return ErrorReply(Service::kCatalog, 404, "Entry '" + id + "' was not found.");
  // An entry's text with its children put in before the closing brace.
  auto render = [&](auto&& self, const CatalogEntry& e, int64_t levels) -> std::string {
    // A depth of -1 only moves further from zero with each level, so the recursion then ends at
    // entries without children.
    if (levels == 0 || e.children.empty()) return e.json;
    // The last character must be the object's closing brace, and the object must have a member
    // before it: {"id":"a"} becomes {"id":"a","children":[...]}.
    std::string out = e.json.substr(0, e.json.size() - 1) + ",\"children\":[";
    for (size_t i = 0; i < e.children.size(); ++i) {
      if (i > 0) out += ',';
      // A lambda can't name itself, so it is handed along as its own first argument.
      out += self(self, store_.entries[e.children[i]], levels - 1);
    }
    return out + "]}";
  };
  return JsonText(render(render, *entry, depth));
}

// Lists direct children only, in the order the entry holds them, and pages them as search does. A
// kind of "*" takes them all; a kind that matches none gives an empty page, while an unknown id is
// a 404.
Reply Platform::children(Call& call, const std::string& id, const std::string& kind) {
  int64_t offset, limit;
  if (auto problem = window(call.params, options_.page_size, offset, limit)) {
    return ErrorReply(Service::kCatalog, 400, *problem);
  }
  std::shared_lock lock(mu_);
  const CatalogEntry* entry = store_.FindEntry(id);
  if (entry == nullptr)
    return ErrorReply(Service::kCatalog, 404, "Entry '" + id + "' was not found.");
  std::vector<const CatalogEntry*> found;
  for (size_t index : entry->children) {
    const CatalogEntry& child = store_.entries[index];
    if (kind == "*" || child.kind == kind) found.push_back(&child);
  }
  return JsonText(page(found, call.req, call.params, offset, limit));
}

Reply Platform::reload(Call& call) {
  auto parsed = sdk::json::Parse(call.req.body);
  if (!parsed || !parsed->IsObject()) {
    return ErrorReply(Service::kCatalog, 400, "The request body must be a JSON object.");
  }
  const Object& body = parsed->AsObject();
  // A missing member and one of another type both give an empty string, so the check below refuses
  // them alike.
  auto text = [&](std::string_view key) {
    const Value* v = body.Find(key);
    return v != nullptr && v->IsString() ? v->AsString() : std::string();
  };
  std::string id = text("service_id");
  std::string name = text("service_name");
  if (id.empty() || name.empty()) {
    return ErrorReply(Service::kCatalog, 400, "'service_id' and 'service_name' are required.");
  }
  // Exclusive, since the entry's text is replaced below while searches may be copying it. The
  // lookup is done under the same lock, so the pointer stays valid until the change is made.
  std::unique_lock lock(mu_);
  CatalogEntry* entry = store_.FindEntry(id);
  if (entry == nullptr)
    return ErrorReply(Service::kCatalog, 404, "Entry '" + id + "' was not found.");
  if (entry->kind != "service") {
    return ErrorReply(Service::kCatalog, 400, "Entry '" + id + "' is not a Cloud Foundry service.");
  }
  // A service goes by its present name or its original one, and either is accepted.
  if (name != entry->name && name != entry->original_name) {
    return ErrorReply(Service::kCatalog, 400,
                      "Service name '" + name + "' does not belong to entry '" + id + "'.");
  }
  // Entries are kept as text; a reload is rare enough to parse one again.
  if (auto value = sdk::json::Parse(entry->json); value && value->IsObject()) {
    value->AsObject().Set("updated", FormatTime(NowSeconds()));
    // If encoding fails, the entry keeps the text it had.
    entry->json = sdk::json::Encode(*value, false).value_or(entry->json);
  }
  return JsonReply(200, Object{{"service_id", id},
                               {"service_name", name},
                               {"message", "The service's catalog was read again."}});
}

}  // namespace sandbox
