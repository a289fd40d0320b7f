// The public service offering commands: service-offerings (list),
// service-offering (show) and service-offering-delete.

#include "plugin/api/service_offerings.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/api/seam.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/checks.h"
#include "plugin/commands/list_progress.h"
#include "plugin/commands/output.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/json/record.h"
#include "sdk/terminal/colors.h"
#include "sdk/terminal/table.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::EntityNameColor;

namespace {

// The translation of "Yes" or "No".
std::string boolString(bool value) { return value ? T("Yes") : T("No"); }

// The list table's header, with the two description columns when asked for.
std::unique_ptr<sdk::terminal::Table> newListTable(sdk::terminal::UI& ui, bool with_descriptions) {
  std::vector<std::string> headers = {T("Label"),   T("Provider"), T("Version"),
                                      T("Active"),  T("Bindable"), T("Plan Updateable"),
                                      T("Created"), T("Updated")};
  if (!with_descriptions) return ui.Table(std::move(headers));
  headers.push_back(T("Description"));
  headers.push_back(T("Long Description"));
  const size_t description = headers.size() - 2;
  auto table = ui.Table(std::move(headers));
  // On a narrow terminal the descriptions give way, never the other columns.
  table->SetFreeText({description, description + 1});
  return table;
}

// Prints the list table once every row is in, then an empty line.
void printServiceOfferings(sdk::terminal::UI& ui, sdk::terminal::Table& table) {
  table.Print();
  ui.Say("");
}

// What the text output shows of a field the console did not say: nothing,
// and No for a flag.
std::string text(std::optional<std::string>&& value) { return std::move(value).value_or(""); }
const std::string& text(const std::optional<std::string>& value) {
  static const std::string kNothing;
  return value ? *value : kNothing;
}
bool flag(const std::optional<bool>& value) { return value.value_or(false); }

// Adds the offering's row to the list table. `yes` and `no` are the
// translations of "Yes" and "No".
void addListRow(sdk::terminal::Table& table, models::ServiceOffering&& o, bool with_descriptions,
                const std::string& yes, const std::string& no) {
  std::vector<std::string> row = {
      text(std::move(o.Label)),      text(std::move(o.Provider)),
      text(std::move(o.Version)),    flag(o.IsActive) ? yes : no,
      flag(o.IsBindable) ? yes : no, flag(o.IsPlanUpdateable) ? yes : no,
      text(std::move(o.Created)),    text(std::move(o.Updated)),
  };
  if (with_descriptions) {
    row.push_back(text(std::move(o.Description)));
    row.push_back(text(std::move(o.LongDescription)));
  }
  table.Add(std::move(row));
}

// Adds one row of the detail table, or none: lists and strings only when
// not empty, booleans always (Yes or No).
void addFieldToTable(sdk::terminal::Table& table, const std::string& label,
                     const std::optional<std::vector<std::string>>& value) {
  if (!value || value->empty()) return;
  std::string joined = value->front();
  for (size_t i = 1; i < value->size(); ++i) joined += ", " + (*value)[i];
  table.Add({label, std::move(joined)});
}
void addFieldToTable(sdk::terminal::Table& table, const std::string& label,
                     const std::optional<bool>& value) {
  table.Add({label, boolString(flag(value))});
}
void addFieldToTable(sdk::terminal::Table& table, const std::string& label,
                     const std::optional<std::string>& value) {
  if (text(value).empty()) return;
  table.Add({label, *value});
}

void printServiceOffering(sdk::terminal::UI& ui, const models::ServiceOffering& o) {
  auto table = ui.Table({"", ""});
  addFieldToTable(*table, T("Label:"), o.Label);
  addFieldToTable(*table, T("Provider:"), o.Provider);
  addFieldToTable(*table, T("Version:"), o.Version);
  addFieldToTable(*table, T("GUID:"), o.GUID);
  addFieldToTable(*table, T("URL:"), o.URL);
  addFieldToTable(*table, T("Info URL:"), o.InfoURL);
  addFieldToTable(*table, T("Documentation URL:"), o.DocumentURL);
  addFieldToTable(*table, T("Service Broker GUID:"), o.ServiceBrokerGUID);
  addFieldToTable(*table, T("Service Plans URL:"), o.ServicePlansURL);
  addFieldToTable(*table, T("Created:"), o.Created);
  addFieldToTable(*table, T("Updated:"), o.Updated);
  addFieldToTable(*table, T("Tags:"), o.Tags);
  addFieldToTable(*table, T("Requires:"), o.Requires);
  addFieldToTable(*table, T("Active:"), o.IsActive);
  addFieldToTable(*table, T("Bindable:"), o.IsBindable);
  addFieldToTable(*table, T("Plan Updateable:"), o.IsPlanUpdateable);
  addFieldToTable(*table, T("Description:"), o.Description);
  addFieldToTable(*table, T("Long Description:"), o.LongDescription);
  table->Print();
  ui.Say("");
}

// An offering as the JSON output shows it: every field of the record, named
// as it reads, in the record's order; null where the console said nothing.
struct OfferingDocument {
  models::ServiceOffering& o;
};
void VisitFields(OfferingDocument& r, auto&& field) {
  field("guid", r.o.GUID);
  field("created", r.o.Created);
  field("updated", r.o.Updated);
  field("label", r.o.Label);
  field("provider", r.o.Provider);
  field("version", r.o.Version);
  field("url", r.o.URL);
  field("info_url", r.o.InfoURL);
  field("document_url", r.o.DocumentURL);
  field("service_broker_guid", r.o.ServiceBrokerGUID);
  field("service_plans_url", r.o.ServicePlansURL);
  field("tags", r.o.Tags);
  field("requires", r.o.Requires);
  field("is_active", r.o.IsActive);
  field("is_bindable", r.o.IsBindable);
  field("is_plan_updateable", r.o.IsPlanUpdateable);
  field("description", r.o.Description);
  field("long_description", r.o.LongDescription);
}

std::string offeringJSON(models::ServiceOffering& offering) {
  return sdk::json::EncodeRecord(OfferingDocument{offering}, /*indent=*/true);
}

// The base of the three commands: the offering operations, made in makeOperations.
class OfferingCommand : public BaseCommand {
 protected:
  void makeOperations() override {
    offerings_ = api::Make<api::ServiceOfferings>(context(), &api::NewServiceOfferings);
  }
  api::ServiceOfferings& offerings() { return *offerings_; }

 private:
  std::unique_ptr<api::ServiceOfferings> offerings_;
};

class ServiceOfferings final : public OfferingCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& parsed) override;

 private:
  sdk::Result<> listJSON();
};

class ServiceOffering final : public OfferingCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& parsed) override;
};

class ServiceOfferingDelete final : public OfferingCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& parsed) override;
};

CommandMetadata ServiceOfferings::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offerings",
      .Description = T("View public service offerings on Cirrova"),
      .Usage = "cirrova catalog service-offerings [-d]" + std::string(kOutputUsage),
      .Flags = {sdk::cli::Flag::Bool("d",
                                     T("Show the description for each public service offering")),
                OutputFlag()},
  };
}

sdk::Result<> ServiceOfferings::Run(const sdk::cli::Context& parsed) {
  // Positional arguments are ignored.
  if (auto r = requireOutput(); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  if (json()) return listJSON();
  ui().Say(T("Listing Cirrova public service offerings..."));

  auto progress = ListProgressLine::OnStandardError();
  // Rows are laid out as their pages arrive, so the offerings are never all
  // held as such; the table prints only once the walk has succeeded.
  const bool with_descriptions = parsed.Bool("d");
  auto table = newListTable(ui(), with_descriptions);
  const std::string yes = T("Yes"), no = T("No");
  size_t rows = 0;
  auto walked = offerings().Walk(
      [&](models::ServiceOffering&& offering) {
        addListRow(*table, std::move(offering), with_descriptions, yes, no);
        ++rows;
      },
      [&](size_t pages, size_t count) { progress.Update(pages, count, ProgressClock::now()); });
  progress.Erase();
  if (!walked) return sdk::Fail(walked.error());

  if (rows == 0) {
    ui().Say(T("No public service offerings were found.") + "\n");
    return {};
  }
  ui().Ok();
  printServiceOfferings(ui(), *table);
  return {};
}

// The list as a JSON array of offerings (descriptions included), built as
// the pages arrive and printed only once the walk has succeeded.
sdk::Result<> ServiceOfferings::listJSON() {
  sdk::json::ArrayWriter document(/*indent=*/true);
  auto walked = offerings().Walk(
      [&](models::ServiceOffering&& offering) { document.Add(OfferingDocument{offering}); },
      nullptr);
  if (!walked) return sdk::Fail(walked.error());
  ui().Say(std::move(document).Finish());
  return {};
}

CommandMetadata ServiceOffering::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offering",
      .Description = T("View the information of a service offering on Cirrova"),
      .Usage =
          T("cirrova catalog service-offering SERVICE_OFFERING_LABEL") + std::string(kOutputUsage),
      .Flags = {OutputFlag()},
  };
}

sdk::Result<> ServiceOffering::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 1); !r) return r;
  const std::string& label = parsed.Args()[0];
  if (auto r = requireOutput(); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  if (!json()) {
    ui().Say(T("Getting the info of service offering '{{.ServiceOfferingLabel}}'...",
               {{"ServiceOfferingLabel", EntityNameColor(label)}}));
  }
  auto offering = offerings().FindByName(label);
  if (!offering) return sdk::Fail(offering.error());
  if (json()) {
    ui().Say(offeringJSON(*offering));
    return {};
  }
  ui().Ok();
  printServiceOffering(ui(), *offering);
  return {};
}

CommandMetadata ServiceOfferingDelete::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-offering-delete",
      .Description = T("Delete the specified service offering"),
      .Usage = T("cirrova catalog service-offering-delete SERVICE_OFFERING_LABEL [-f]"),
      .Flags = {sdk::cli::Flag::Bool("f", T("Force deletion without confirmation"))},
  };
}

sdk::Result<> ServiceOfferingDelete::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 1); !r) return r;
  const std::string& label = parsed.Args()[0];
  if (auto r = checkLogin(context()); !r) return r;
  if (!parsed.Bool("f")) {
    auto confirmed =
        ui().Confirm(T("Are you sure you want to delete the service offering '{{.OfferingLabel}}'?",
                       {{"OfferingLabel", EntityNameColor(label)}}) +
                     " (yes/no) ");
    if (!confirmed) return sdk::Fail(confirmed.error());
    if (!*confirmed) return {};
  }
  ui().Say(T("Deleting service offering '{{.OfferingLabel}}'...",
             {{"OfferingLabel", EntityNameColor(label)}}));
  if (auto r = offerings().DeleteByName(label); !r) {
    if (!r.error().Is(errors::kModelNotFoundError)) return r;
    ui().Say(r.error().Text());
    return {};
  }
  ui().Ok();
  ui().Say(T("Service offering '{{.OfferingLabel}}' was deleted.",
             {{"OfferingLabel", EntityNameColor(label)}}));
  return {};
}

}  // namespace

std::unique_ptr<Command> NewServiceOfferings() { return std::make_unique<ServiceOfferings>(); }
std::unique_ptr<Command> NewServiceOffering() { return std::make_unique<ServiceOffering>(); }
std::unique_ptr<Command> NewServiceOfferingDelete() {
  return std::make_unique<ServiceOfferingDelete>();
}

}  // namespace plugin::commands
