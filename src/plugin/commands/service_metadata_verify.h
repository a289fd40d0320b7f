// The service metadata verification in three separate steps, so that each
// can be used and tested alone: fetching a service's children (plans with
// their deployments), the consistency rules over that in-memory tree (pure
// functions), and the printing of the outcome with the service table.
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

// The deployments of a parent whose rc_compatible is `parent_rc`: fails on a
// deployment marked rc_compatible under a parent that is not, or on a
// location already registered with the other rc_compatible value; otherwise
// their combined broker type.
sdk::Result<int> verifyDeployments(const std::vector<Entry>& deployments, bool parent_rc,
                                   LocationRegister& locations);
// The children of a service whose rc_compatible is `parent_rc`: fails on a
// plan or favor marked rc_compatible under a service that is not, or on a
// failure among their deployments; otherwise their combined broker type (3
// also when a child's deployments differ from the types seen so far).
sdk::Result<int> verifyChildren(const std::vector<Entry>& children, bool parent_rc);

// The verdict on one service whose children are filled in.
struct Verdict {
  enum Outcome { kPassed, kHybrid, kFailed };
  Outcome outcome = kPassed;
  std::string problem;  // kFailed: the failed check's message
};
Verdict verifyService(const Entry& service);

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
