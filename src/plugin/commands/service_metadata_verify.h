// The service metadata verification in three separate steps, so that each
// can be used and tested alone: fetching a service's children (plans with
// their deployments), the consistency rules over that in-memory tree (pure
// functions), and the printing of the outcome with the service table, or
// as a JSON document for scripts.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/api/resource_catalog.h"
#include "sdk/common/error.h"
#include "sdk/terminal/ui.h"

namespace plugin::commands {

using api::resource_catalog::Entry;

// Broker types: 1 and 2 as Entry::GetBrokerType gives them, 3 for a mixture,
// 0 while nothing has been seen.
inline constexpr int kMixedBrokerTypes = 3;
// Combining `type` into `accumulated`: the type when nothing was seen, the
// same type, or 3 when they differ.
int combineBrokerTypes(int accumulated, int type);

// Deployment location -> rc_compatible of the first deployment seen there;
// one per service, shared by all its plans.
using LocationRegister = std::map<std::string, bool>;

// The words of the rules in the JSON report.
// A plan, favor or deployment marked rc_compatible under a parent that is not.
inline constexpr std::string_view kRuleRCCompatibleParent = "rc_compatible_parent";
// Deployments of both broker types in one location.
inline constexpr std::string_view kRuleOneBrokerTypePerLocation = "one_broker_type_per_location";

// A rule that an entry of a service's tree breaks.
struct Problem {
  std::string Rule;                    // one of the kRule words
  std::string Kind;                    // the entry's kind; "deployment" for a deployment
  std::string Name;                    // the entry's name
  std::string ID;                      // the entry's whole id
  std::vector<std::string> Locations;  // the deployment locations involved
};
using Problems = std::vector<Problem>;
// The problem as the text report tells it.
std::string problemText(const Problem& problem);

// The rules look at every entry and add each problem they find to
// `problems`, in the order of the tree; the text report tells the first one,
// which is where a walk that stopped at the first problem would have stopped.

// The deployments of a parent whose rc_compatible is `parent_rc`: a
// deployment marked rc_compatible under a parent that is not, and one in a
// location already registered with the other rc_compatible value, are
// problems. Gives their combined broker type.
int verifyDeployments(const std::vector<Entry>& deployments, bool parent_rc,
                      LocationRegister& locations, Problems& problems);
// The children of a service whose rc_compatible is `parent_rc`: a plan or
// favor marked rc_compatible under a service that is not is a problem, and
// so are those among their deployments. Gives their combined broker type (3
// also when a child's deployments differ from the types seen so far).
int verifyChildren(const std::vector<Entry>& children, bool parent_rc, Problems& problems);

// The verdict on one service whose children are filled in.
struct Verdict {
  enum Outcome { kPassed, kHybrid, kFailed };
  Outcome outcome = kPassed;
  std::string problem;  // kFailed: the text of the first problem
  Problems problems;    // kFailed: every problem, in the order of the tree
};
Verdict verifyService(const Entry& service);

// One entry of a service's children tree as the JSON report shows it.
struct ChildDocument {
  std::string Name;
  std::string Kind;
  std::string ID;      // as the text's tree shows it: the part after the last ":"
  std::string FullID;  // the whole id
  bool RCCompatible = false;
  std::string Location;  // the deployment location; empty for other entries
  std::vector<ChildDocument> Children;
};
// One verified service as the JSON report shows it.
struct ServiceDocument {
  std::string Name;
  std::string ID;
  std::string Kind;
  bool RCCompatible = false;
  std::string Outcome;  // the verdict: "passed", "hybrid" or "failed"
  std::vector<Problem> Problems;
  std::vector<ChildDocument> Children;
};
// The service (children filled in) and its verdict as a document.
ServiceDocument serviceDocument(const Entry& service, Verdict verdict);
// The JSON report: an array of the services, indented, without a final line
// feed.
std::string reportJSON(const std::vector<ServiceDocument>& services);

// The service with its children filled in: all its children, plans and
// favors with their deployments. The first failure ends the fetch.
sdk::Result<Entry> fetchServiceChildren(
    api::resource_catalog::ResourceCatalogRepository& repository, Entry service);

// The language of the service description for a locale: the part before the
// first "_" when the catalog has descriptions in it, else "en".
std::string descriptionLanguage(std::string_view locale);

// The service's fields and its children tree as a two-column table text.
std::string serviceTable(const Entry& service, std::string_view locale);

// Prints the verdict on the service (children filled in): the pass line, and
// for a hybrid service the notice and the service table. A failed service
// gives an error whose text is the problem, a line feed and the table.
sdk::Result<> reportService(sdk::terminal::UI& ui, const Entry& service, std::string_view locale);

}  // namespace plugin::commands
