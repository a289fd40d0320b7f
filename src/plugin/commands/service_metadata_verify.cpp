// service-metadata-verify: checks the metadata tree of one catalog service or
// of all of them.

#include "plugin/commands/service_metadata_verify.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "plugin/api/seam.h"
#include "plugin/client/fetch_ahead.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/checks.h"
#include "plugin/commands/output.h"
#include "plugin/errors/errors.h"
#include "plugin/helpers/settings.h"
#include "plugin/i18n/i18n.h"
#include "plugin/ui/tree_table.h"
#include "sdk/json/record.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/table.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::EntityNameColor;
namespace rc = api::resource_catalog;

namespace {

// The languages the catalog has service descriptions in.
constexpr std::array<std::string_view, 9> kDescriptionLanguages = {"de", "en", "es", "fr", "it",
                                                                   "ja", "ko", "pt", "zh"};

// Matches the two kind keywords that searchServices adds; its callers test the entries with this
// again.
bool isService(const Entry& entry) { return entry.Kind == "service" || entry.Kind == "iaas"; }

// Decides two things: whose deployments fetchServiceChildren reads, and which children
// verifyChildren holds to the rc_compatible rule.
bool isPlan(const Entry& entry) { return entry.Kind == "plan" || entry.Kind == "favor"; }
std::string boolText(bool value) { return value ? "true" : "false"; }

// The part of an id after its last ":", as the children tree shows it.
std::string_view lastIDPart(std::string_view id) {
  // An id without ":" is returned whole; "a:b:c" gives "c", and an id that ends in ":" gives an
  // empty view. The view points into the caller's text and must not outlive it.
  if (size_t colon = id.rfind(':'); colon != std::string_view::npos) id.remove_prefix(colon + 1);
  return id;
}

// The locations of a plan's deployments, each once, in order.
std::vector<std::string> deploymentLocations(const Entry& plan) {
  std::vector<std::string> locations;
  for (const Entry& deployment : plan.Children) {
    const std::string& location = deployment.Metadata.Deployment.Location;
    // The linear search keeps the order of first appearance: locations x, y, x give x, y. A
    // deployment without a location adds nothing.
    if (!location.empty() && std::ranges::find(locations, location) == locations.end()) {
      locations.push_back(location);
    }
  }
  return locations;
}

// One row of the children tree: name, kind, the last part of the ID and
// rc_compatible.
class EntryNode final : public ui::TreeNode {
 public:
  explicit EntryNode(const Entry& entry) : entry_(entry) {}

  // Makes nodes for one level only; deeper levels are made when those nodes are asked for their
  // children in turn.
  std::vector<std::shared_ptr<const ui::TreeNode>> Children() const override {
    std::vector<std::shared_ptr<const ui::TreeNode>> children;
    for (const Entry& child : entry_.Children)
      children.push_back(std::make_shared<EntryNode>(child));
    return children;
  }
  std::vector<std::string> Data() const override {
    return {entry_.Name, entry_.Kind, std::string(lastIDPart(entry_.ID)),
            boolText(entry_.Metadata.RCCompatible)};
  }

 private:
  // A reference, not a copy: the entry must outlive the node. childrenTree keeps to this, since
  // its tree ends with the call while the service belongs to the caller.
  const Entry& entry_;
};

// The children tree as text, without its final line feed.
std::string childrenTree(const Entry& service) {
  std::ostringstream out;
  // The table and the tree are given the same stream, so that the whole text gathers in `out`.
  ui::TreeTable tree(
      std::make_unique<sdk::terminal::PrintableTable>(
          out, std::vector<std::string>{T("Name"), T("Kind"), T("ID"), T("RC Compatible")}),
      out);
  // The service itself gets no row; the tree starts at its children.
  for (const Entry& child : service.Children) tree.Add(std::make_shared<EntryNode>(child));
  tree.Print();
  std::string text = out.str();
  // Drops one line feed at most; serviceTable puts the text into a table cell.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Folds broker types into one. An accumulated 0 means that nothing was seen yet and gives way to
// the next type; after that any different type, 0 included, gives kMixedBrokerTypes. From 0, the
// types 1, 1 give 1, and 1, 2 give kMixedBrokerTypes.
int combineBrokerTypes(int accumulated, int type) {
  if (accumulated == 0) return type;
  if (accumulated == type) return accumulated;
  return kMixedBrokerTypes;
}

// Any rule but the location one gets the parent text below, so a new rule needs a branch of its
// own. This wording is for the text output; the JSON report carries the problem's fields instead.
std::string problemText(const Problem& problem) {
  if (problem.Rule == kRuleOneBrokerTypePerLocation) {
    // A problem of this rule always names its one location.
    return T(
        "Inconsistent broker types found in location {{.Name}}. For same "
        "location, only one type of service broker is allowed.",
        {{"Name", EntityNameColor(problem.Locations.front())}});
  }
  return T(
      "Inconsistent 'rc_compatible' properties found between {{.Type}} {{.Name}} "
      "and its parent.",
      {{"Type", sdk::terminal::HeaderColor(problem.Kind)},
       {"Name", EntityNameColor(problem.Name)}});
}

// Checks the deployments of one child and returns their combined broker type, 0 for an empty list.
// The register belongs to verifyChildren and is shared by all children of the service, so a clash
// between deployments of two different plans is found too.
int verifyDeployments(const std::vector<Entry>& deployments, bool parent_rc,
                      LocationRegister& locations, Problems& problems) {
  int combined = 0;
  for (const Entry& deployment : deployments) {
    const bool rc = deployment.Metadata.RCCompatible;
    const std::string& location = deployment.Metadata.Deployment.Location;
    // Both rules record the same fields. A missing location gives an empty list, not a list with
    // an empty text in it.
    auto broke = [&](std::string_view rule) {
      problems.push_back({.Rule = std::string(rule),
                          .Kind = "deployment",
                          .Name = deployment.Name,
                          .ID = deployment.ID,
                          .Locations = location.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{location}});
    };
    // The rule works one way: a compatible deployment under an incompatible parent breaks it, the
    // reverse does not. The location rule below is tested regardless, so one deployment can add
    // two problems.
    if (rc && !parent_rc) broke(kRuleRCCompatibleParent);
    if (!location.empty()) {
      // emplace leaves an existing entry alone, so the first deployment at a location sets the
      // value that the later ones are compared with. With true, true, false at one location, only
      // the third is a problem.
      auto [it, added] = locations.emplace(location, rc);
      if (!added && it->second != rc) broke(kRuleOneBrokerTypePerLocation);
    }
    combined = combineBrokerTypes(combined, deployment.GetBrokerType());
  }
  return combined;
}

// Applies the parent rule to plans only, but checks the deployments of any child that has
// children. Problems are added in the order of the tree, which decides the one verifyService tells
// first.
int verifyChildren(const std::vector<Entry>& children, bool parent_rc, Problems& problems) {
  // One register for the whole service: made anew for each child, it would miss clashes between
  // plans.
  LocationRegister locations;
  int combined = 0;
  for (const Entry& child : children) {
    const bool rc = child.Metadata.RCCompatible;
    if (isPlan(child) && rc && !parent_rc) {
      problems.push_back({.Rule = std::string(kRuleRCCompatibleParent),
                          .Kind = child.Kind,
                          .Name = child.Name,
                          .ID = child.ID,
                          .Locations = deploymentLocations(child)});
    }
    // The type so far combined with this child's own, and the deployments are compared with that,
    // not with the child's type alone. After a child of type 1, a child of type 2 is already mixed
    // before its deployments count.
    int type = combineBrokerTypes(combined, child.GetBrokerType());
    // The test for children comes first because an empty list would return 0 and pass for a
    // mismatch. The call also records problems and locations, so it has to run for each child that
    // has children, even when the type is already mixed.
    if (!child.Children.empty() &&
        verifyDeployments(child.Children, rc, locations, problems) != type) {
      type = kMixedBrokerTypes;
    }
    combined = type;
  }
  return combined;
}

// A service without children keeps the default verdict. Broken rules outweigh a type mismatch:
// hybrid is given only when no problem was found and the combined type differs from the service's
// own.
Verdict verifyService(const Entry& service) {
  Verdict verdict;
  if (service.Children.empty()) return verdict;
  const int combined =
      verifyChildren(service.Children, service.Metadata.RCCompatible, verdict.problems);
  if (!verdict.problems.empty()) {
    verdict.outcome = Verdict::kFailed;
    // The text output tells the first problem only; the JSON report lists them all.
    verdict.problem = problemText(verdict.problems.front());
  } else if (combined != service.GetBrokerType()) {
    verdict.outcome = Verdict::kHybrid;
  }
  return verdict;
}

// The JSON report's keys, in the order written.
void VisitFields(Problem& r, auto&& field) {
  field("rule", r.Rule);
  field("kind", r.Kind);
  field("name", r.Name);
  // The same key and value as in the children documents, so a reader can match a problem to its
  // entry.
  field("full_id", r.ID);
  field("locations", r.Locations);
}
void VisitFields(ChildDocument& r, auto&& field) {
  field("name", r.Name);
  field("kind", r.Kind);
  // The last part of the id only, as in the text tree; full_id holds the whole.
  field("id", r.ID);
  field("full_id", r.FullID);
  field("rc_compatible", r.RCCompatible);
  field("location", r.Location);
  field("children", r.Children);
}
void VisitFields(ServiceDocument& r, auto&& field) {
  field("name", r.Name);
  // Whole here, unlike the shortened id of a child.
  field("id", r.ID);
  field("kind", r.Kind);
  field("rc_compatible", r.RCCompatible);
  field("verdict", r.Outcome);
  field("problems", r.Problems);
  field("children", r.Children);
}

namespace {

// Copies the tree level by level; the recursion ends at an entry without children, which gets an
// empty list.
std::vector<ChildDocument> childDocuments(const std::vector<Entry>& children) {
  std::vector<ChildDocument> documents;
  documents.reserve(children.size());
  for (const Entry& child : children) {
    documents.push_back({.Name = child.Name,
                         .Kind = child.Kind,
                         .ID = std::string(lastIDPart(child.ID)),
                         .FullID = child.ID,
                         .RCCompatible = child.Metadata.RCCompatible,
                         .Location = child.Metadata.Deployment.Location,
                         .Children = childDocuments(child.Children)});
  }
  return documents;
}

}  // namespace

ServiceDocument serviceDocument(const Entry& service, Verdict verdict) {
  // Indexed by the outcome's value, so the order must follow Verdict's enumerators. printReport
  // looks for the word "failed", so that spelling must change in both places.
  static constexpr std::array<std::string_view, 3> kOutcomes = {"passed", "hybrid", "failed"};
  return {.Name = service.Name,
          .ID = service.ID,
          .Kind = service.Kind,
          .RCCompatible = service.Metadata.RCCompatible,
          .Outcome = std::string(kOutcomes[verdict.outcome]),
          .Problems = std::move(verdict.problems),
          .Children = childDocuments(service.Children)};
}

std::string reportJSON(const std::vector<ServiceDocument>& services) {
  return sdk::json::EncodeRecord(services, /*indent=*/true);
}

// Takes the service by value and gives it back with its tree filled in. It makes one call for the
// service and one for each plan: 3 plans and 2 other children take 4 calls. The first failure ends
// it, and the partly filled service is dropped.
sdk::Result<Entry> fetchServiceChildren(rc::ResourceCatalogRepository& repository, Entry service) {
  auto children = repository.GetChildren(service.ID, "*");
  if (!children) return sdk::Fail(children.error());
  for (Entry& child : *children) {
    if (!isPlan(child)) continue;
    auto deployments = repository.GetChildren(child.ID, "deployment");
    if (!deployments) return sdk::Fail(deployments.error());
    child.Children = std::move(*deployments);
  }
  // Moved only after the loop, which still writes the deployments into these children.
  service.Children = std::move(*children);
  return service;
}

// Takes the part before "_", or the whole text when there is none: "pt_BR" gives "pt" and "de"
// stays "de". A language outside the list, such as "sv_SE", and an empty locale give "en".
std::string descriptionLanguage(std::string_view locale) {
  std::string_view language = locale.substr(0, locale.find('_'));
  if (std::find(kDescriptionLanguages.begin(), kDescriptionLanguages.end(), language) !=
      kDescriptionLanguages.end()) {
    return std::string(language);
  }
  return "en";
}

std::string serviceTable(const Entry& service, std::string_view locale) {
  std::string tags;
  for (const std::string& tag : service.Tags) {
    if (!tags.empty()) tags += ", ";
    tags += tag;
  }
  std::string description;
  // The description stays empty when the service has no overview in the chosen language.
  if (auto it = service.OverviewUI.find(descriptionLanguage(locale));
      it != service.OverviewUI.end()) {
    description = it->second.Description;
  }
  const auto& meta = service.Metadata;
  std::ostringstream out;
  sdk::terminal::PrintableTable table(out, {"", ""});
  table.Add({T("ID"), service.ID});
  table.Add({T("Name"), service.Name});
  table.Add({T("Kind"), service.Kind});
  table.Add({T("Provider"), service.Provider.Name});
  table.Add({T("Tags"), tags});
  table.Add({T("Description"), description});
  table.Add({T("Active"), boolText(meta.Service.Active)});
  table.Add({T("Bindable"), boolText(meta.Service.Bindable)});
  table.Add({T("RC Compatible"), boolText(meta.RCCompatible)});
  table.Add({T("RC Provisionable"), boolText(meta.Service.Provisionable)});
  // The tree is rendered to text beforehand and goes in as a single cell.
  table.Add(
      {T("Children"), service.Children.empty() ? T("No children found") : childrenTree(service)});
  table.Print();
  return out.str();
}

// A failed service writes nothing to `ui`: its problem and table travel in the error, which
// verifyOne returns and reportAll prints between the other services. A hybrid service counts as
// passed, with a note and its table added.
sdk::Result<> reportService(sdk::terminal::UI& ui, const Entry& service, std::string_view locale) {
  Verdict verdict = verifyService(service);
  if (verdict.outcome == Verdict::kFailed) {
    return sdk::Fail(verdict.problem + "\n" + serviceTable(service, locale));
  }
  const std::string name = EntityNameColor(service.Name);
  ui.Say(T("Verification passed for service {{.Name}}", {{"Name", name}}));
  if (verdict.outcome == Verdict::kHybrid) {
    ui.Say(T("Service {{.Name}} is hybrid.", {{"Name", name}}));
    ui.Say(serviceTable(service, locale));
  }
  return {};
}

namespace {

class ServiceMetadataVerify final : public BaseCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;

 private:
  void makeOperations() override {
    // Has to be made before Run, which uses it without a test for null.
    catalogRepository_ = api::Make<rc::ResourceCatalogRepository>(
        context(),
        [](sdk::plugin::PluginContext& c) { return rc::NewResourceCatalogRepository(c); });
  }
  sdk::Result<> verifyOne(const std::string& name);
  sdk::Result<> verifyAll();
  // Reports each service in turn; `fetch()` gives the next service with its
  // children (fetched on the spot or ahead).
  sdk::Result<> reportAll(const std::vector<std::string>& names,
                          const std::function<sdk::Result<Entry>()>& fetch);
  // Services matching the keywords (and "kind:service", "kind:iaas").
  sdk::Result<std::vector<Entry>> searchServices(std::vector<std::string> keywords);
  // Prints the JSON report; fails when a service failed.
  sdk::Result<> printReport(const std::vector<ServiceDocument>& services);

  // Does the searches and the fetch for a single service; verifyAll fetches through workers made
  // from it.
  std::unique_ptr<rc::ResourceCatalogRepository> catalogRepository_;
  // How many services are fetched at a time (OFFERWRIGHT_MAX_IN_FLIGHT).
  size_t width_ = 1;
};

CommandMetadata ServiceMetadataVerify::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-metadata-verify",
      .Description = T("Verify the service metadata in catalog. If '--service' is not provided, "
                       "verify all services in catalog."),
      // The host replaces nothing here: the placeholder is shown as written.
      .Usage = "${BINARY_NAME} service-metadata-verify [--service SERVICE_NAME]" +
               std::string(kOutputUsage),
      .Flags = {sdk::cli::Flag::String("service", T("Target service to verify")), OutputFlag()},
  };
}

sdk::Result<> ServiceMetadataVerify::Run(const sdk::cli::Context& parsed) {
  if (!parsed.Args().empty()) return std::unexpected(errors::ErrInvalidUsage());
  // Arguments and output form are settled before the availability check, so a usage error is the
  // one told first, and before json() is first asked.
  if (auto r = requireOutput(); !r) return r;
  if (auto r = checkRCAvailability(context()); !r) return r;
  // A bad setting is refused before anything is sent.
  auto width = settings::MaxInFlight();
  if (!width) return sdk::Fail(width.error());
  width_ = *width;
  // Whether the flag was set decides, not what its value is.
  if (parsed.IsSet("service")) return verifyOne(parsed.String("service"));
  if (!json()) ui().Say(T("Verifying all services..."));
  return verifyAll();
}

// Takes the words by value so that they can move into the query. The answer is only a first
// choice: both callers filter it again with isService.
sdk::Result<std::vector<Entry>> ServiceMetadataVerify::searchServices(
    std::vector<std::string> keywords) {
  rc::Query query;
  for (std::string& word : keywords) query.Keyword(std::move(word));
  query.Keyword("kind:service").Keyword("kind:iaas");
  rc::SearchOption option;
  option.Query = std::move(query);
  return catalogRepository_->Search(option, /*global=*/false, /*keep_tree=*/false);
}

sdk::Result<> ServiceMetadataVerify::verifyOne(const std::string& name) {
  if (!json()) ui().Say(T("Verifying service {{.Name}}...", {{"Name", EntityNameColor(name)}}));
  auto found = searchServices({name});
  if (!found) return sdk::Fail(found.error());
  // A keyword search can bring other entries too, so the name must match exactly. Of several
  // services with that name, the first counts.
  auto service = std::find_if(found->begin(), found->end(), [&](const Entry& entry) {
    return entry.Name == name && isService(entry);
  });
  if (service == found->end()) {
    return sdk::Fail(errors::NewModelNotFoundError(
        T("Service {{.Name}} is not found", {{"Name", EntityNameColor(name)}})));
  }
  auto full = fetchServiceChildren(*catalogRepository_, std::move(*service));
  if (!full) return sdk::Fail(full.error());
  // A list of one, so that the JSON has the same shape as for all services.
  if (json()) return printReport({serviceDocument(*full, verifyService(*full))});
  return reportService(ui(), *full, context().Locale());
}

sdk::Result<> ServiceMetadataVerify::verifyAll() {
  auto found = searchServices({});
  if (!found) return sdk::Fail(found.error());
  std::vector<Entry> services;
  std::vector<std::string> names;
  for (Entry& entry : *found) {
    if (!isService(entry)) continue;
    // Copied before the entry is moved away, since reportAll needs the name after the service has
    // gone to a fetch. Both vectors grow together, so names[i] belongs to services[i].
    names.push_back(entry.Name);
    services.push_back(std::move(entry));
  }
  // Lets go of what the search result still holds, entries of other kinds included, before the
  // trees are fetched.
  found->clear();

  // Above a width of one, the services after the one being reported are
  // fetched meanwhile, each worker with a repository and a connection of its
  // own; the report is the same as one service at a time.
  client::FetchAhead<sdk::Result<Entry>> ahead(services.size(), width_, [&](client::Cancel cancel) {
    std::shared_ptr<rc::ResourceCatalogRepository> worker =
        catalogRepository_->Worker(std::move(cancel));
    // The shared pointer keeps the repository alive as long as this function exists. Each service
    // is moved out, so an index must be fetched no more than once. `services` is declared before
    // `ahead` and therefore outlives it.
    return [worker, &services](size_t i) {
      return fetchServiceChildren(*worker, std::move(services[i]));
    };
  });
  // One call per name: there is always a next service.
  return reportAll(names, [&] {
    sdk::Result<Entry> full = *ahead.Next();
    // The report ends here: nothing new starts, and no stalled request for a
    // later service holds the command up.
    if (!full) ahead.Stop();
    return full;
  });
}

// Takes names and fetched services in step: the i-th call of `fetch` must give the service named
// names[i]. A service that fails its checks does not stop the others, but a failed fetch does.
sdk::Result<> ServiceMetadataVerify::reportAll(const std::vector<std::string>& names,
                                               const std::function<sdk::Result<Entry>()>& fetch) {
  const std::string locale = context().Locale();
  bool failed = false;
  std::vector<ServiceDocument> report;  // with --output json
  for (size_t i = 0; i < names.size(); ++i) {
    if (!json())
      ui().Say(T("Verifying service {{.Name}}...", {{"Name", EntityNameColor(names[i])}}));
    auto full = fetch();
    // With JSON output the documents gathered so far are dropped, so that no partial list is
    // printed.
    if (!full) return sdk::Fail(full.error());
    if (json()) {
      report.push_back(serviceDocument(*full, verifyService(*full)));
      continue;
    }
    // The error is shown on the spot, next to its service, and only remembered for the final
    // result.
    if (auto r = reportService(ui(), *full, locale); !r) {
      ui().Say(sdk::terminal::CrashedColor(T("Error")));
      ui().Say(r.error().Text());
      failed = true;
    }
  }
  // With no services found, this still prints a report from the empty list and succeeds.
  if (json()) return printReport(report);
  if (failed) return sdk::Fail(T("Error is detected. Check the messages above."));
  return {};
}

sdk::Result<> ServiceMetadataVerify::printReport(const std::vector<ServiceDocument>& services) {
  // A report of thousands of services is tens of megabytes: Say writes a
  // text that long without a copy.
  ui().Say(reportJSON(services));
  // The failure is told on standard error, where "the messages above" are
  // not: the report on standard output holds them.
  if (std::ranges::any_of(services,
                          [](const ServiceDocument& s) { return s.Outcome == "failed"; })) {
    // Hybrid services do not lead here; only a broken rule makes the run fail.
    return sdk::Fail(
        T("Error is detected. Check the failed services in the report on standard output."));
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> NewServiceMetadataVerify() {
  return std::make_unique<ServiceMetadataVerify>();
}

}  // namespace plugin::commands
