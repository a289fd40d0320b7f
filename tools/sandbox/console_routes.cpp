// The console and BSS sides of the sandbox: service brokers (both APIs share
// one set), the public offering list with its pages, and the template
// registry.
#include <algorithm>
#include <charconv>
#include <mutex>
#include <variant>

#include "sdk/common/strings.h"
#include "tools/sandbox/platform.h"

namespace sandbox {

using sdk::json::Array;
using sdk::json::Object;
using sdk::json::Value;

namespace {

// The path of the broker collection in the BSS API. One segment more names a single broker.
const std::vector<std::string> kBrokerPath = {"crv", "provisioning", "catalog", "v2",
                                              "serviceBrokers"};

// The same list goes into the message and the Allow header, which HTTP requires with a 405.
// Callers must therefore name every method the path serves.
Reply methodNotAllowed(Service service, std::string_view allowed) {
  Reply r = ErrorReply(service, 405, "Method not allowed here; use " + std::string(allowed) + ".");
  r.response.headers.push_back({"Allow", std::string(allowed)});
  return r;
}

Reply notFound(Service service, const Request& req) {
  return ErrorReply(service, 404, "No such resource: " + req.path);
}

// The body as a JSON object, or the error answer.
std::variant<Object, Reply> objectBody(Service service, const Request& req) {
  auto parsed = sdk::json::Parse(req.body);
  if (!parsed) {
    return ErrorReply(service, 400, "The request body is not JSON: " + parsed.error().Text());
  }
  if (!parsed->IsObject())
    return ErrorReply(service, 400, "The request body must be a JSON object.");
  // The object is moved out of the local parse result. Callers test the variant for a Reply first
  // and return it, and only then take the Object.
  return std::move(parsed->AsObject());
}

// A member by key: an exact match first, else one that differs only in
// letter case, as the CLI's own reader matches keys.
const Value* member(const Object& o, std::string_view key) {
  if (const Value* v = o.Find(key)) return v;
  for (const auto& m : o) {
    if (sdk::EqualFold(m.key, key)) return &m.value;
  }
  return nullptr;
}

// A missing member, a null and a value of another type all come back as an empty string. Code that
// must tell these apart has to look at the member itself first, as brokerProblem does.
std::string stringMember(const Object& o, std::string_view key) {
  const Value* v = member(o, key);
  return v != nullptr && v->IsString() ? v->AsString() : "";
}

bool isHttpUrl(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

// Why a broker description is refused, or nothing.
std::optional<std::string> brokerProblem(const Object& d) {
  // Types are checked before content, because stringMember would make a name of 5 look like a
  // missing one and give the wrong message. Null passes here and then counts as absent.
  for (std::string_view key :
       {"name", "broker_url", "auth_username", "auth_password", "owningOrganization"}) {
    if (const Value* v = member(d, key); v != nullptr && !v->IsString() && !v->IsNull()) {
      return "'" + std::string(key) + "' must be a string.";
    }
  }
  if (stringMember(d, "name").empty()) return "Service broker's name is required.";
  std::string url = stringMember(d, "broker_url");
  if (url.empty()) return "Service broker's URL is required.";
  if (!isHttpUrl(url)) return "Service broker's URL must be an http or https URL.";
  // Credentials are optional, but a user name can't come without a password.
  if (!stringMember(d, "auth_username").empty() && stringMember(d, "auth_password").empty()) {
    return "'auth_password' is required.";
  }
  const Value* ignore = member(d, "ignoreVisibilities");
  if (ignore != nullptr && !ignore->IsBool() && !ignore->IsNull()) {
    return "'ignoreVisibilities' must be true or false.";
  }
  // Only a plain true for ignoreVisibilities lifts the demand for a list. When it is absent, null
  // or false, there must be at least one visibility, and each must name its organization.
  if (ignore == nullptr || !ignore->IsBool() || !ignore->AsBool()) {
    const Value* vis = member(d, "visibilities");
    if (vis == nullptr || !vis->IsArray() || vis->AsArray().empty()) {
      return "Service broker's visibilities are required.";
    }
    for (const Value& v : vis->AsArray()) {
      if (!v.IsObject() || stringMember(v.AsObject(), "organization_name").empty()) {
        return "Organization name in service broker's visibility is required.";
      }
    }
  }
  return std::nullopt;
}

// An absent parameter is not set to anything, so this is false for it. Callers pick the default by
// the value they ask for: testing for "false" and negating, as updateBroker does with syndication,
// makes the flag on by default.
bool flagSet(const Params& params, std::string_view key, std::string_view value) {
  auto v = FindParam(params, key);
  return v && sdk::EqualFold(*v, value);
}

// Three outcomes: nothing when the parameter is absent, -1 when it is malformed or out of range,
// else the number. -1 can't be mistaken for a real value, since anything below 1 is refused. Empty
// text counts as malformed.
std::optional<int64_t> positive(const std::optional<std::string>& text, int64_t max) {
  if (!text) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size() || n < 1 || n > max) return -1;
  return n;
}

// Encoding adds the surrounding quotes and escapes, so the result can be pasted into JSON text
// built by hand.
std::string quoted(std::string_view s) {
  return sdk::json::Encode(Value(s), false).value_or("\"\"");
}

}  // namespace

// Routes by the number of segments and by the second and third of them. Bodies are parsed here and
// handed on as objects, so createBroker, updateBroker and deleteBroker serve this API and the BSS
// one alike. A known path with the wrong method gets a 405, and whatever matches no branch falls
// through to the 404 at the end.
Reply Platform::console(Call& call) {
  if (auto denied = authorize(call)) return *denied;
  const auto& s = call.segments;
  const std::string& method = call.req.method;
  size_t n = s.size();
  Service svc = Service::kConsole;

  if (n == 3 && s[1] == "v2" && s[2] == "services") {
    return method == "GET" ? listOfferings(call) : methodNotAllowed(svc, "GET");
  }
  if (n >= 3 && s[1] == "services") {
    const std::string& op = s[2];
    if (op == "getServiceBrokerInfo" && n == 4) {
      if (method != "GET") return methodNotAllowed(svc, "GET");
      // `b` refers into the store, so the lock is held until the reply has copied its fields.
      std::shared_lock lock(mu_);
      auto it = store_.brokers.find(s[3]);
      if (it == store_.brokers.end()) {
        return ErrorReply(svc, 404, "Service broker '" + s[3] + "' was not found.");
      }
      const Broker& b = it->second;
      // A broker created with a token that carries no user name is reported under its client id
      // instead.
      return JsonReply(200, Object{{"name", b.name},
                                   {"creatorId", b.creator_user_name.empty() ? b.creator_client_id
                                                                             : b.creator_user_name},
                                   {"owningOrg", b.org_name},
                                   {"broker_url", b.url},
                                   {"guid", b.guid},
                                   {"broker_exists", true}});
    }
    if (op == "newServiceOffering" && n == 3) {
      return method == "POST" ? createOffering(call) : methodNotAllowed(svc, "POST");
    }
    if (op == "deleteServiceOffering" && n == 4) {
      return method == "DELETE" ? deleteOffering(call, s[3]) : methodNotAllowed(svc, "DELETE");
    }
    // The three broker operations share a path shape and a JSON body that names the broker.
    // Creating takes POST; updating and deleting both take PUT.
    bool create = op == "newServiceBroker", update = op == "updateServiceBroker",
         remove = op == "deleteServiceBroker";
    if (n == 3 && (create || update || remove)) {
      if (method != (create ? "POST" : "PUT"))
        return methodNotAllowed(svc, create ? "POST" : "PUT");
      auto body = objectBody(svc, call.req);
      if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
      Object& d = std::get<Object>(body);
      if (create) return createBroker(call, d);
      if (remove) {
        std::string name = stringMember(d, "name");
        if (name.empty()) return ErrorReply(svc, 400, "The broker's 'name' is required.");
        return deleteBroker(call, name);
      }
      const Value* original = d.Find("originalName");
      if (original == nullptr || !original->IsString() || original->AsString().empty()) {
        return ErrorReply(svc, 400, "'originalName' naming the broker to update is required.");
      }
      // Copied before the member is erased, since `original` points into the object that Erase
      // changes.
      std::string current = original->AsString();
      // originalName only says which broker is meant. Taken out here, it doesn't end up in the
      // description that updateBroker stores.
      d.Erase("originalName");
      return updateBroker(call, current, std::move(d));
    }
  }
  if (n == 3 && s[1] == "templates") {
    if (s[2] == "registry") {
      if (method != "GET") return methodNotAllowed(svc, "GET");
      std::shared_lock lock(mu_);
      Object registry;
      for (const auto& [id, url] : store_.templates) registry.Set(id, url);
      return JsonReply(200, registry);
    }
    const std::string& id = s[2];
    if (method == "PUT") {
      auto body = objectBody(svc, call.req);
      if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
      std::string url = stringMember(std::get<Object>(body), "templateMetadataUrl");
      if (!isHttpUrl(url)) {
        return ErrorReply(svc, 400, "'templateMetadataUrl' must be an http or https URL.");
      }
      std::unique_lock lock(mu_);
      // Asked before the assignment, which would make the answer true in every case. It decides
      // between 200 for a replaced template and 201 for a new one, and one exclusive lock covers
      // both steps.
      bool replaced = store_.templates.contains(id);
      store_.templates[id] = url;
      return JsonReply(replaced ? 200 : 201,
                       Object{{"templateId", id}, {"templateMetadataUrl", url}});
    }
    if (method == "DELETE") {
      std::unique_lock lock(mu_);
      if (store_.templates.erase(id) == 0) {
        return ErrorReply(svc, 404, "Template '" + id + "' was not found.");
      }
      return NoContent();
    }
    return methodNotAllowed(svc, "PUT, DELETE");
  }
  return notFound(svc, call.req);
}

// Serves the brokers from the same store as the console, so a broker made through one API is
// visible in the other. Here the path names the broker, where the console takes the name from the
// body for changes.
Reply Platform::bss(Call& call) {
  if (auto denied = authorize(call)) return *denied;
  const auto& s = call.segments;
  const std::string& method = call.req.method;
  Service svc = Service::kBss;
  if (s.size() == 1 && s[0] == "info") {
    if (method != "GET") return methodNotAllowed(svc, "GET");
    // The info answer is given even with no_bss set, and then says false, so a client can learn
    // that it must use the console for brokers.
    return JsonReply(200, Object{{"name", "provisioning catalog (sandbox)"},
                                 {"supports", Object{{"service_broker_cli", !options_.no_bss}}}});
  }
  // The size test must come first: std::equal reads five segments from `s` without checking that
  // they are there. Five segments are the collection, six name one broker.
  bool brokers = s.size() >= kBrokerPath.size() && s.size() <= kBrokerPath.size() + 1 &&
                 std::equal(kBrokerPath.begin(), kBrokerPath.end(), s.begin());
  if (!brokers) return notFound(svc, call.req);
  // Checked only once the path is known to be a broker path, so other unknown paths still get a
  // 404 and not this 501.
  if (options_.no_bss) {
    return ErrorReply(svc, 501,
                      "This provisioning catalog does not serve service brokers; use the console.");
  }
  if (s.size() == kBrokerPath.size()) {
    if (method != "POST") return methodNotAllowed(svc, "POST");
    auto body = objectBody(svc, call.req);
    if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
    return createBroker(call, std::get<Object>(body));
  }
  const std::string& name = s.back();
  if (method == "GET") {
    std::shared_lock lock(mu_);
    auto it = store_.brokers.find(name);
    if (it == store_.brokers.end()) {
      return ErrorReply(svc, 404, "Service broker '" + name + "' was not found.");
    }
    const Broker& b = it->second;
    Object answer{{"guid", b.guid},
                  {"name", b.name},
                  {"broker_url", b.url},
                  {"created_by", Object{{"user_name", b.creator_user_name},
                                        {"user_id", b.creator_user_id},
                                        {"client_id", b.creator_client_id}}},
                  {"owningOrganization", b.org_name},
                  {"owningOrgId", b.org_id},
                  {"billing", b.billing},
                  {"syndication", b.syndication}};
    // Visibilities have no field of their own in the answer's source record; they are copied from
    // the description as the client sent it, and left out when it had none.
    if (const Value* vis = member(b.description, "visibilities")) answer.Set("visibilities", *vis);
    return JsonReply(200, answer);
  }
  if (method == "PUT") {
    auto body = objectBody(svc, call.req);
    if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
    return updateBroker(call, name, std::move(std::get<Object>(body)));
  }
  if (method == "DELETE") {
    // A DELETE may come without a body, or with one that has no name. A name that is given must be
    // a string equal to the one in the path, which stops a request that contradicts itself from
    // deleting anything.
    if (!call.req.body.empty()) {
      auto body = objectBody(svc, call.req);
      if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
      if (const Value* v = member(std::get<Object>(body), "name");
          v != nullptr && (!v->IsString() || v->AsString() != name)) {
        return ErrorReply(svc, 400,
                          "The 'name' in the body does not match the broker in the path.");
      }
    }
    return deleteBroker(call, name);
  }
  return methodNotAllowed(svc, "GET, PUT, DELETE");
}

// Checks the description and fills in the broker before taking the lock, so only the duplicate
// check, the new ids and the insertion hold up other requests. Warnings don't stop the creation;
// they go back in the 201 answer.
Reply Platform::createBroker(Call& call, const Object& d) {
  if (auto problem = brokerProblem(d)) return ErrorReply(call.service, 400, *problem);
  std::string name = stringMember(d, "name");
  Broker b;
  b.name = name;
  b.url = stringMember(d, "broker_url");
  b.org_name = stringMember(d, "owningOrganization");
  // The creator comes from the claims of the call, not from the body, so the description can't set
  // it. A claim that is absent leaves its field empty.
  b.creator_user_name = stringMember(call.claims, "user_name");
  b.creator_user_id = stringMember(call.claims, "user_id");
  b.creator_client_id = stringMember(call.claims, "client_id");
  // Billing is on unless the request says noBSSProxy=true, in any letter case.
  b.billing = !flagSet(call.params, "noBSSProxy", "true");
  b.description = d;
  Array warnings;
  if (b.url.starts_with("http://")) {
    warnings.emplace_back("The broker URL " + b.url +
                          " uses plain HTTP: broker credentials travel unencrypted.");
  }
  if (!b.billing) warnings.emplace_back("Billing is off for service broker '" + name + "'.");
  // The test for an existing name and the insertion must share this lock, or two requests for the
  // same name could both pass the test.
  std::unique_lock lock(mu_);
  if (store_.brokers.contains(name)) {
    return ErrorReply(call.service, 409, "Service broker '" + name + "' already exists.");
  }
  // Drawn after the duplicate check, so a refused request uses up no id.
  b.guid = store_.NewGuid("b0c0ffee");
  if (!b.org_name.empty()) {
    // The sandbox user's own organization has a fixed id that must be reused here; another name
    // gets a new id. Without an organization the id is left as it was.
    b.org_id =
        b.org_name == SandboxUser().org_name ? SandboxUser().org_id : store_.NewGuid("0c0ffee0");
  }
  store_.brokers.emplace(name, std::move(b));
  return JsonReply(201, Object{{"warnings", std::move(warnings)}});
}

// Replaces the whole description instead of merging it, so `d` must be complete and passes the
// same check as for a new broker. The guid, the creator and the billing flag stay with the broker,
// even through a rename.
Reply Platform::updateBroker(Call& call, const std::string& current, Object d) {
  if (auto problem = brokerProblem(d)) return ErrorReply(call.service, 400, *problem);
  std::string name = stringMember(d, "name");
  bool allow_rename = flagSet(call.params, "allowRename", "true");
  // Set afresh by each update: leaving the parameter out turns syndication back on, whatever an
  // earlier update chose.
  bool syndication = !flagSet(call.params, "syndication", "false");
  std::unique_lock lock(mu_);
  auto it = store_.brokers.find(current);
  if (it == store_.brokers.end()) {
    return ErrorReply(call.service, 404, "Service broker '" + current + "' was not found.");
  }
  // These tests come before the broker is taken out of the map, so a refused rename leaves the
  // store as it was. The test for a taken name is made only on a rename, since otherwise the
  // broker would collide with itself.
  if (name != current) {
    if (!allow_rename) {
      return ErrorReply(
          call.service, 400,
          "Renaming service broker '" + current + "' to '" + name + "' needs allowRename=true.");
    }
    if (store_.brokers.contains(name)) {
      return ErrorReply(call.service, 409, "Service broker '" + name + "' already exists.");
    }
  }
  // The map is keyed by name, so the broker is moved out, its old entry erased and the broker put
  // back under its new name at the end. `it` must not be used after the erase. The lock is held
  // throughout, so no reader sees the broker missing.
  Broker b = std::move(it->second);
  store_.brokers.erase(it);
  b.name = name;
  b.url = stringMember(d, "broker_url");
  std::string org = stringMember(d, "owningOrganization");
  // An unchanged organization keeps its id. Asking for an id on each update would give the same
  // organization a new one every time.
  if (org != b.org_name) {
    b.org_name = org;
    b.org_id = org.empty()                     ? ""
               : org == SandboxUser().org_name ? SandboxUser().org_id
                                               : store_.NewGuid("0c0ffee0");
  }
  b.syndication = syndication;
  // Moved only after the name, URL and organization have been read from it.
  b.description = std::move(d);
  Array warnings;
  if (b.url.starts_with("http://")) {
    warnings.emplace_back("The broker URL " + b.url +
                          " uses plain HTTP: broker credentials travel unencrypted.");
  }
  if (!syndication) {
    warnings.emplace_back("Syndication is off: the changes to service broker '" + name +
                          "' are not passed on to other regions.");
  }
  store_.brokers.emplace(name, std::move(b));
  return JsonReply(200, Object{{"warnings", std::move(warnings)}});
}

Reply Platform::deleteBroker(Call& call, const std::string& name) {
  std::unique_lock lock(mu_);
  // erase returns how many entries went, so the test for existence and the removal are one step
  // under the lock.
  if (store_.brokers.erase(name) == 0) {
    return ErrorReply(call.service, 404, "Service broker '" + name + "' was not found.");
  }
  return NoContent();
}

// Checks the page, size and filter first, then cuts one page out of the offerings under a shared
// lock. The text is put together from each offering's ready-made JSON, so the cost of a page is
// mostly copying.
Reply Platform::listOfferings(Call& call) {
  auto page_param = positive(FindParam(call.params, "page"), 1000000000);
  auto size_param = positive(FindParam(call.params, "results-per-page"), 10000);
  // An absent parameter doesn't compare equal to -1, so only a bad value is refused; value_or
  // supplies the default further down.
  if (page_param == -1)
    return ErrorReply(call.service, 400, "'page' must be a whole number from 1.");
  if (size_param == -1) {
    return ErrorReply(call.service, 400,
                      "'results-per-page' must be a whole number from 1 to 10000.");
  }
  int64_t page = page_param.value_or(1);
  int64_t per_page = size_param.value_or(options_.page_size);
  std::optional<std::string> label;
  // Every `q` is looked at, so one unsupported filter refuses the request even beside a good one.
  // With several labels the last one counts.
  for (const auto& [key, value] : call.params) {
    if (key != "q") continue;
    if (!value.starts_with("label:")) {
      return ErrorReply(call.service, 400,
                        "Unsupported filter '" + value + "'; only label:LABEL is served.");
    }
    label = value.substr(6);
  }

  // The next and previous links repeat the query, without the page and the
  // region (the console adds the region to every request anyway).
  Params link_params;
  for (const auto& p : call.params) {
    if (p.first != "page" && p.first != "env_id") link_params.push_back(p);
  }
  auto link = [&](int64_t to) {
    Params q = link_params;
    q.emplace_back("page", std::to_string(to));
    return quoted("/v2/services?" + EncodeForm(q));
  };

  std::shared_lock lock(mu_);
  const auto& all = store_.offerings;
  // Filled only when there is a label. Without one, the code below indexes the store's own list
  // and needs no list of pointers.
  std::vector<const Offering*> filtered;
  if (label) {
    for (const Offering& o : all) {
      if (o.label == *label) filtered.push_back(&o);
    }
  }
  int64_t total = label ? int64_t(filtered.size()) : int64_t(all.size());
  // Rounds up: 101 offerings at 50 a page give (101 + 49) / 50 = 3 pages, and no offerings give 0.
  int64_t pages = (total + per_page - 1) / per_page;
  // Page 3 of those 101 runs from 100 to 101, a single offering. A page past the end starts at the
  // total and is empty. The limits on page and size keep the product near 10^13, well inside 64
  // bits.
  int64_t first = std::min(total, (page - 1) * per_page);
  int64_t last = std::min(total, first + per_page);

  std::string body;
  size_t estimate = 200;
  for (int64_t i = first; i < last; ++i) {
    // Adds up the sizes of the texts to come, with one byte each for the comma, so the string is
    // reserved once instead of growing in steps. The starting 200 is an allowance for the opening
    // members.
    estimate += (label ? filtered[size_t(i)] : &all[size_t(i)])->json.size() + 1;
  }
  body.reserve(estimate);
  body +=
      "{\"total_results\":" + std::to_string(total) + ",\"total_pages\":" + std::to_string(pages);
  // The page just past the end still links back, to the last real page; pages beyond that get
  // null. With 3 pages, page 4 links to 3 and page 5 to nothing.
  body += ",\"prev_url\":" + (page > 1 && page <= pages + 1 ? link(page - 1) : std::string("null"));
  body += ",\"next_url\":" + (page < pages ? link(page + 1) : std::string("null"));
  body += ",\"resources\":[";
  for (int64_t i = first; i < last; ++i) {
    if (i > first) body += ',';
    body += (label ? filtered[size_t(i)] : &all[size_t(i)])->json;
  }
  body += "]}";
  return JsonText(std::move(body));
}

// Reads the body into a new Offering through three small helpers, one for each type of member.
// They note a problem instead of returning, so the type errors are answered at one place after all
// members are read; if there are several, the last one is reported.
Reply Platform::createOffering(Call& call) {
  auto body = objectBody(call.service, call.req);
  if (auto* error = std::get_if<Reply>(&body)) return std::move(*error);
  const Object& d = std::get<Object>(body);
  Offering o;
  std::optional<std::string> problem;
  // A member that is absent or null leaves the field at its default; only a value of the wrong
  // type is a problem. The same holds for the other two helpers.
  auto text = [&](std::string_view key, std::string& out) {
    if (const Value* v = member(d, key); v != nullptr && !v->IsNull()) {
      if (v->IsString())
        out = v->AsString();
      else
        problem = "'" + std::string(key) + "' must be a string.";
    }
  };
  auto flag = [&](std::string_view key, bool& out) {
    if (const Value* v = member(d, key); v != nullptr && !v->IsNull()) {
      if (v->IsBool())
        out = v->AsBool();
      else
        problem = "'" + std::string(key) + "' must be true or false.";
    }
  };
  auto list = [&](std::string_view key, std::vector<std::string>& out) {
    if (const Value* v = member(d, key); v != nullptr && !v->IsNull()) {
      if (!v->IsArray()) {
        problem = "'" + std::string(key) + "' must be a list of strings.";
        return;
      }
      for (const Value& item : v->AsArray()) {
        // Strings before the bad item are already in `out`, which does no harm: the problem set
        // here makes createOffering return before the offering is stored.
        if (!item.IsString()) {
          problem = "'" + std::string(key) + "' must be a list of strings.";
          return;
        }
        out.push_back(item.AsString());
      }
    }
  };
  text("label", o.label);
  text("provider", o.provider);
  text("version", o.version);
  text("url", o.url);
  text("info_url", o.info_url);
  text("documentation_url", o.documentation_url);
  text("description", o.description);
  text("ace_longDescription", o.long_description);
  text("service_broker_guid", o.broker_guid);
  list("tags", o.tags);
  list("requires", o.requires_);
  flag("active", o.active);
  flag("bindable", o.bindable);
  flag("plan_updateable", o.plan_updateable);
  // Checked ahead of the label, so a label of the wrong type is reported as such and not as
  // missing.
  if (problem) return ErrorReply(call.service, 400, *problem);
  if (o.label.empty()) return ErrorReply(call.service, 400, "The offering's 'label' is required.");
  o.created = o.updated = FormatTime(NowSeconds());
  // Held from the search for the same label to the insertion, so two requests can't both add it.
  std::unique_lock lock(mu_);
  for (const Offering& existing : store_.offerings) {
    if (existing.label == o.label) {
      return ErrorReply(call.service, 409, "Service offering '" + o.label + "' already exists.");
    }
  }
  o.guid = store_.NewGuid("0ff3a1a0");
  // Rendered after the guid and the times are set and before the offering is stored, since
  // listOfferings copies the stored JSON as it stands.
  RenderOffering(o);
  // The answer is built before `o` is moved into the store and its contents are gone.
  Reply r = JsonReply(201, OfferingRecord(o));
  store_.offerings.push_back(std::move(o));
  return r;
}

Reply Platform::deleteOffering(Call& call, const std::string& label) {
  std::unique_lock lock(mu_);
  auto& all = store_.offerings;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->label == label) {
      // Erasing makes `it` invalid, so the method returns at once instead of going on with the
      // loop. Only the first offering with the label is removed, and the rest keep their order, on
      // which the pages depend.
      all.erase(it);
      return NoContent();
    }
  }
  return ErrorReply(call.service, 404, "Service offering '" + label + "' was not found.");
}

}  // namespace sandbox
