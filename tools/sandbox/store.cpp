/*
 * Builds the data a sandbox serves from memory: two brokers, three templates, a numbered run of
 * offerings and a catalog tree of services, plans and deployments. BuildStore drives it all and
 * returns the filled Store by value. Catalog data flows from Service descriptions through
 * addService and makeEntry into AddEntry, which links each child to its parent, so parents have to
 * go in first. Catalog entries and offerings carry their JSON text beside their plain fields,
 * rendered once those fields are set. Nothing reads the clock or a random source: times derive
 * from one constant and guids from a counter in the store.
 */
#include "tools/sandbox/store.h"

#include <cstdio>
#include <ctime>

namespace sandbox {

using sdk::json::Array;
using sdk::json::Object;
using sdk::json::Value;

namespace {

constexpr int64_t kEpoch = 1704067200;  // 2024-01-01T00:00:00Z: when the fixed content was made

// Keeps the order of the list; an empty list becomes an empty JSON array rather than null.
Value strings(const std::vector<std::string>& list) {
  Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return Value(std::move(a));
}

// Zeros go in front up to the width, and a longer number is left whole: pad(7, 3) gives "007" and
// pad(1234, 3) gives "1234".
std::string pad(int n, int width) {
  std::string s = std::to_string(n);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

// When Encode yields no text the result is the literal null, so callers get a string in either
// case and no error is reported.
std::string encode(const Value& v) { return sdk::json::Encode(v, false).value_or("null"); }

// Built on the first call and shared by the catalog entries, which copy it into their own JSON.
const Object& provider() {
  static const Object p{{"name", "Sandbox Provider"}, {"email", "provider@sandbox.example.com"}};
  return p;
}

// One catalog node as the resource catalog answers it (without children).
struct EntrySpec {
  std::string id;
  std::string name;
  std::string kind;
  bool rc_compatible = false;
  std::string location;  // deployments only
  std::string original_name;
  std::vector<std::string> tags;
  std::string display_en;
  std::string description_en;
  std::string description_de;
};

// Fills the entry's plain fields and its JSON from the same spec, so the two agree when it
// returns. The JSON is text from then on: a later change to a field, or a child added by AddEntry,
// does not show in it. An empty parent_id marks a root.
CatalogEntry makeEntry(const EntrySpec& s, const std::string& parent_id) {
  CatalogEntry e;
  e.id = s.id;
  e.name = s.name;
  e.kind = s.kind;
  e.parent_id = parent_id;
  e.original_name = s.original_name;
  e.tags = s.tags;
  e.rc_compatible = s.rc_compatible;
  // The block added next depends on the kind: service and iaas share "service", plan and favor
  // share "plan", and a deployment has its own. Another kind would keep just rc_compatible and, if
  // set, original_name.
  Object metadata{{"rc_compatible", s.rc_compatible}};
  if (s.kind == "service" || s.kind == "iaas") {
    metadata.Set("service", Object{{"active", true},
                                   {"bindable", s.kind == "service"},
                                   {"provisionable", true},
                                   {"state", "ACTIVE"}});
  } else if (s.kind == "plan" || s.kind == "favor") {
    metadata.Set("plan", Object{{"active", true}, {"bindable", true}});
  } else if (s.kind == "deployment") {
    metadata.Set("deployment", Object{{"deployment_id", s.id}, {"location", s.location}});
  }
  if (!s.original_name.empty()) metadata.Set("original_name", s.original_name);
  Object overview;
  std::string display = s.display_en.empty() ? s.name : s.display_en;
  std::string description =
      s.description_en.empty() ? "The " + s.kind + " " + s.name + "." : s.description_en;
  overview.Set("en", Object{{"display_name", display},
                            {"description", description},
                            {"long_description", description + " Served by the sandbox."}});
  // The German block appears only when there is a German description. It reuses the display name
  // chosen above, and its long description is the short one unchanged.
  if (!s.description_de.empty()) {
    overview.Set("de", Object{{"display_name", display},
                              {"description", s.description_de},
                              {"long_description", s.description_de}});
  }
  Object value =
      Object{{"id", s.id},
             {"name", s.name},
             {"kind", s.kind},
             {"provider", provider()},
             {"group", false},
             {"tags", strings(s.tags)},
             {"metadata", std::move(metadata)},
             {"overview_ui", std::move(overview)},
             {"images", Object{{"image", "https://sandbox.example.com/images/" + s.name + ".svg"}}},
             {"created", FormatTime(kEpoch)},
             {"updated", FormatTime(kEpoch)}};
  // Roots have no parent_id key at all, rather than an empty one.
  if (!parent_id.empty()) value.Set("parent_id", parent_id);
  e.json = encode(Value(std::move(value)));
  return e;
}

// The suffix makes the id unique within a plan, while the location may repeat: dal-a and dal-b of
// split-storage both lie in us-south.
struct Deployment {
  std::string suffix;
  std::string location;
  bool rc;
};
// The kind is "plan" or "favor" in the data below; makeEntry treats the two alike. The rc flag is
// separate from that of the service and of the deployments, so they can disagree on purpose.
struct Plan {
  std::string name;
  std::string kind;
  bool rc;
  std::vector<Deployment> deployments;
};
struct Service {
  EntrySpec spec;
  std::vector<Plan> plans;
};

// Walks the tree from the top down, because AddEntry links a child only to a parent that is
// already stored. Ids join the levels with colons and deployment names with hyphens:
// consistent-db, standard and eu-de give the id "consistent-db:standard:eu-de" and the name
// "consistent-db-standard-eu-de".
void addService(Store& store, const Service& s) {
  store.AddEntry(makeEntry(s.spec, ""));
  for (const Plan& p : s.plans) {
    std::string plan_id = s.spec.id + ":" + p.name;
    EntrySpec ps;
    ps.id = plan_id;
    ps.name = p.name;
    ps.kind = p.kind;
    ps.rc_compatible = p.rc;
    // A plan is tagged with the name of its service; its deployments get no tags.
    ps.tags = {s.spec.name};
    store.AddEntry(makeEntry(ps, s.spec.id));
    for (const Deployment& d : p.deployments) {
      EntrySpec ds;
      ds.id = plan_id + ":" + d.suffix;
      ds.name = s.spec.name + "-" + p.name + "-" + d.suffix;
      ds.kind = "deployment";
      ds.rc_compatible = d.rc;
      ds.location = d.location;
      store.AddEntry(makeEntry(ds, plan_id));
    }
  }
}

// Services that between them give every outcome of a metadata verification.
std::vector<Service> fixedServices() {
  auto svc = [](std::string name, std::string kind, bool rc, std::string en, std::string de) {
    EntrySpec s;
    // The id takes its copy before the next line moves the name away; swapped, the id could end up
    // empty.
    s.id = name;
    s.name = std::move(name);
    s.kind = std::move(kind);
    s.rc_compatible = rc;
    s.tags = {"sandbox"};
    s.description_en = std::move(en);
    s.description_de = std::move(de);
    return s;
  };
  std::vector<Service> out;
  // Consistent: compatible throughout; two plans share a location.
  out.push_back(
      {svc("consistent-db", "service", true, "A database whose metadata is consistent.",
           "Eine Datenbank mit stimmigen Metadaten."),
       {{"standard", "plan", true, {{"us-south", "us-south", true}, {"eu-de", "eu-de", true}}},
        {"lite", "plan", true, {{"us-south", "us-south", true}}}}});
  // Hybrid: one deployment, in a location of its own, is not compatible.
  Service hybrid{
      svc("hybrid-cache", "service", true, "A cache served by brokers of both types.",
          "Ein Cache, den Broker beider Typen bedienen."),
      {{"standard", "plan", true, {{"us-south", "us-south", true}, {"eu-gb", "eu-gb", false}}}}};
  // svc has no parameter for the original name or for extra tags, so this service is a named
  // variable that is completed before it is added.
  hybrid.spec.original_name = "hybrid-cache-cf";
  hybrid.spec.tags.push_back("cf");
  out.push_back(hybrid);
  // A compatible plan under a service that is not.
  out.push_back({svc("legacy-mq", "service", false, "A message queue with an inconsistent plan.",
                     "Eine Warteschlange mit einem unstimmigen Tarif."),
                 {{"basic", "plan", false, {{"us-east", "us-east", false}}},
                  {"premium", "plan", true, {{"us-east", "us-east", true}}}}});
  // Two deployments of different types in one location.
  out.push_back(
      {svc("split-storage", "service", true,
           "Storage with conflicting deployments in one location.",
           "Speicher mit widersprüchlichen Bereitstellungen an einem Ort."),
       {{"standard", "plan", true, {{"dal-a", "us-south", true}, {"dal-b", "us-south", false}}}}});
  // A compatible deployment under a plan that is not.
  out.push_back(
      {svc("strict-queue", "service", false, "A queue whose deployment contradicts its plan.",
           "Eine Warteschlange, deren Bereitstellung ihrem Tarif widerspricht."),
       {{"basic", "plan", false, {{"us-south", "us-south", true}}}}});
  // No children at all.
  out.push_back({svc("bare-service", "service", false, "A service without plans.",
                     "Ein Service ohne Tarife."),
                 {}});
  // Infrastructure, with a plan and a flavor.
  out.push_back({svc("virtual-server", "iaas", false, "Virtual servers by the hour.",
                     "Virtuelle Server stundenweise."),
                 {{"small", "plan", false, {{"dal10", "dal10", false}}},
                  {"gpu", "favor", false, {{"dal12", "dal12", false}}}}});
  // A Cloud Foundry service with an original name, for reloads.
  Service mailer{svc("cf-mailer", "service", false, "Mail delivery from a Cloud Foundry broker.",
                     "Mailversand über einen Cloud-Foundry-Broker."),
                 {{"free", "plan", false, {{"us-south", "us-south", false}}}}};
  mailer.spec.original_name = "mailer";
  mailer.spec.tags.push_back("cf");
  out.push_back(mailer);
  return out;
}

}  // namespace

// One shared identity that lives as long as the program. BuildStore copies its organization and
// user into the first broker, so a change here carries over to that broker's owner and creator.
const Identity& SandboxUser() {
  static const Identity user{
      .user_name = "sandbox.user@example.com",
      .email = "sandbox.user@example.com",
      .user_id = "5a4d0b0c-0000-4000-8000-000000000001",
      .iam_id = "iam-sandbox-0001",
      .account_id = "sandboxaccount0001",
      .ims_account_id = "1000001",
      .account_name = "Sandbox Account",
      .org_name = "sandbox-org",
      .org_id = "5a4d0b0c-0000-4000-8000-0000000000a1",
  };
  return user;
}

std::string FormatTime(int64_t unix_seconds) {
  time_t t = time_t(unix_seconds);
  // gmtime_r breaks the time down in UTC, which the literal Z in the format promises, and writes
  // to a local struct instead of a shared one. The result has 20 characters for four-digit years,
  // well within the buffer.
  tm parts{};
  gmtime_r(&t, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return buf;
}

// Joins at most eight characters of the prefix, a fixed middle and the counter as twelve hex
// digits, then advances the counter. With next_guid at 26 the text ends in "00000000001a".
// Uniqueness rests on the counter, not the prefix, and a shorter prefix is not padded.
std::string Store::NewGuid(std::string_view prefix) {
  char buf[64];
  // The prefix is copied to a string first because a string_view need not end in a null character,
  // which c_str() supplies.
  std::snprintf(buf, sizeof buf, "%.8s-0000-4000-8000-%012llx", std::string(prefix).c_str(),
                static_cast<unsigned long long>(next_guid++));
  return buf;
}

// Returns null for an unknown id. The pointer leads into entries, so don't keep it across
// AddEntry, which may move the elements.
const CatalogEntry* Store::FindEntry(const std::string& id) const {
  auto it = entry_index.find(id);
  return it == entry_index.end() ? nullptr : &entries[it->second];
}

CatalogEntry* Store::FindEntry(const std::string& id) {
  auto it = entry_index.find(id);
  return it == entry_index.end() ? nullptr : &entries[it->second];
}

// Returns the position of the new entry, which is also what the index and the parent's children
// list hold; positions stay valid as entries grows, and pointers may not. A parent id that is not
// found leaves the entry stored but linked to no parent.
size_t Store::AddEntry(CatalogEntry entry) {
  size_t index = entries.size();
  entry_index.emplace(entry.id, index);
  if (!entry.parent_id.empty()) {
    // The parent pointer is used up here, before the push_back below can move the elements it
    // points into.
    if (CatalogEntry* parent = FindEntry(entry.parent_id)) parent->children.push_back(index);
  }
  entries.push_back(std::move(entry));
  return index;
}

// Rebuilds o.json from the current fields, so it has to run again after a field changes. The guid
// goes into the metadata, its url and the plans url.
void RenderOffering(Offering& o) {
  Object entity{{"label", o.label},
                {"provider", o.provider},
                {"url", o.url},
                {"info_url", o.info_url},
                {"documentation_url", o.documentation_url},
                {"tags", strings(o.tags)},
                {"requires", strings(o.requires_)},
                {"version", o.version},
                {"active", o.active},
                {"bindable", o.bindable},
                {"plan_updateable", o.plan_updateable},
                {"description", o.description},
                {"ace_longDescription", o.long_description},
                {"service_broker_guid", o.broker_guid},
                {"service_plans_url", "/v2/services/" + o.guid + "/service_plans"}};
  Object metadata{{"guid", o.guid},
                  {"url", "/v2/services/" + o.guid},
                  {"created_at", o.created},
                  {"updated_at", o.updated}};
  o.json = encode(Value(Object{{"metadata", std::move(metadata)}, {"entity", std::move(entity)}}));
}

// The same offering under a second set of key names, in one flat object. It reads the fields and
// not o.json, so it shows their present state even if RenderOffering has not run since a change.
// The plans url is composed in both functions and has to stay the same in each.
Value OfferingRecord(const Offering& o) {
  return Value(Object{{"GUID", o.guid},
                      {"Created", o.created},
                      {"Updated", o.updated},
                      {"Label", o.label},
                      {"Provider", o.provider},
                      {"Version", o.version},
                      {"URL", o.url},
                      {"InfoURL", o.info_url},
                      {"DocumentURL", o.documentation_url},
                      {"ServiceBrokerGUID", o.broker_guid},
                      {"ServicePlansURL", "/v2/services/" + o.guid + "/service_plans"},
                      {"Tags", strings(o.tags)},
                      {"Requires", strings(o.requires_)},
                      {"IsActive", o.active},
                      {"IsBindable", o.bindable},
                      {"IsPlanUpdateable", o.plan_updateable},
                      {"Description", o.description},
                      {"LongDescription", o.long_description}});
}

// Equal options give equal contents. The options size only the offerings and the generated
// services; brokers, templates and the fixed services are there even when the counts are zero.
Store BuildStore(const Options& options) {
  Store store;
  const Identity& user = SandboxUser();

  // Brokers: one made by a user for an organization (Cloud Foundry style),
  // one made by an automation client for no organization (resource
  // controller style).
  Broker cf;
  // Guids come from the store's counter in call order: this broker, the other one, then the
  // offerings. A NewGuid call put in between shifts the ones after it.
  cf.guid = store.NewGuid("b0c0ffee");
  cf.name = "sandbox-cf-broker";
  cf.url = "https://brokers.sandbox.example.com/cf";
  cf.org_name = user.org_name;
  cf.org_id = user.org_id;
  cf.creator_user_name = user.user_name;
  cf.creator_user_id = user.user_id;
  cf.creator_client_id = "cf";
  // Copies the fields set above, so it has to follow them.
  cf.description =
      Object{{"name", cf.name},
             {"broker_url", cf.url},
             {"owningOrganization", cf.org_name},
             {"visibilities", Array{Value(Object{{"organization_name", cf.org_name}})}}};
  Broker rc;
  rc.guid = store.NewGuid("b0c0ffee");
  rc.name = "sandbox-rc-broker";
  rc.url = "https://brokers.sandbox.example.com/rc";
  rc.creator_client_id = "sandbox-automation";
  rc.description = Object{{"name", rc.name}, {"broker_url", rc.url}, {"ignoreVisibilities", true}};
  // Copied out before the brokers are moved into the store, since the offerings below still need
  // both guids.
  std::string broker_guids[2] = {cf.guid, rc.guid};
  store.brokers.emplace(cf.name, std::move(cf));
  store.brokers.emplace(rc.name, std::move(rc));

  store.templates = {
      {"sandbox-java-liberty", "https://templates.sandbox.example.com/java-liberty/metadata.json"},
      {"sandbox-node-starter", "https://templates.sandbox.example.com/node-starter/metadata.json"},
      {"sandbox-python-flask", "https://templates.sandbox.example.com/python-flask/metadata.json"},
  };

  // At least three digits, and more when the largest number needs them, so that labels sort as
  // text in number order: 1000 offerings run from "0001" to "1000".
  int width = std::max<int>(3, int(std::to_string(options.offerings).size()));
  // The count has to be zero or more, as a negative one would turn into a huge size here.
  store.offerings.reserve(size_t(options.offerings));
  for (int i = 1; i <= options.offerings; ++i) {
    Offering o;
    o.guid = store.NewGuid("0ff3a1a0");
    o.label = "sandbox-offering-" + pad(i, width);
    // Creation times are an hour apart, and each update comes a day after creation: offering 1 is
    // created at 2024-01-01T01:00:00Z and updated at 2024-01-02T01:00:00Z.
    o.created = FormatTime(kEpoch + int64_t(i) * 3600);
    o.updated = FormatTime(kEpoch + int64_t(i) * 3600 + 86400);
    // The remainders below spread the variants over the run, so each offering's traits follow from
    // its number. Number 30 comes from Sandbox Partners with version 1.0.0 and the messaging tag,
    // is inactive and not bindable, and has neither a documentation url nor a long description.
    o.provider = i % 3 == 0 ? "Sandbox Partners" : "sandbox";
    o.version = "1." + std::to_string(i % 5) + ".0";
    o.url = "https://sandbox.example.com/offerings/" + o.label;
    o.info_url = o.url + "/info";
    if (i % 2 == 1) o.documentation_url = o.url + "/docs";
    // Multiples of four set no tags, other even numbers are messaging and odd ones database.
    if (i % 4 != 0) o.tags = {"sandbox", i % 2 == 0 ? "messaging" : "database"};
    if (i % 7 == 0) o.requires_ = {"syslog_drain"};
    o.active = i % 10 != 0;
    o.bindable = i % 6 != 0;
    o.plan_updateable = i % 2 == 0;
    // Number 3 alone has a percent sign in its text, so that case needs at least three offerings.
    o.description =
        i == 3 ? "Keeps 100% of your messages" : "Sandbox offering number " + std::to_string(i);
    if (i % 5 != 0)
      o.long_description =
          "A generated public offering of the sandbox, number " + std::to_string(i) + ".";
    // Even numbers belong to the Cloud Foundry style broker at index 0, odd ones to the other.
    o.broker_guid = broker_guids[i % 2];
    // Comes after the last field is set and before the move, so that the stored JSON is complete.
    RenderOffering(o);
    store.offerings.push_back(std::move(o));
  }

  // The fixed services go in first, so their positions in the catalog do not depend on the
  // options.
  for (const Service& s : fixedServices()) addService(store, s);
  int service_width = std::max<int>(3, int(std::to_string(options.services).size()));
  for (int i = 1; i <= options.services; ++i) {
    Service s;
    s.spec.id = s.spec.name = "gen-service-" + pad(i, service_width);
    s.spec.kind = "service";
    s.spec.rc_compatible = true;
    s.spec.tags = {"generated"};
    // Each generated service adds itself, its plans and the deployments of each plan: 3 plans with
    // 4 deployments make 1 + 3 + 12 = 16 entries. All are compatible, and a full id reads
    // "gen-service-001:plan-01:location-01". With no plans asked for, the deployment count has no
    // effect.
    for (int p = 1; p <= options.plans; ++p) {
      Plan plan{"plan-" + pad(p, 2), "plan", true, {}};
      for (int d = 1; d <= options.deployments; ++d) {
        plan.deployments.push_back({"location-" + pad(d, 2), "region-" + pad(d, 2), true});
      }
      s.plans.push_back(std::move(plan));
    }
    addService(store, s);
  }
  return store;
}

}  // namespace sandbox
