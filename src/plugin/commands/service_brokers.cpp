// The service broker commands: service-broker (show), service-broker-create,
// service-broker-update and service-broker-delete. Create and update take the
// broker description as JSON text or as the path of a JSON file, check it
// before anything is sent, and forward it as the user wrote it (keys in
// ascending order, numbers with their digits).

#include "plugin/api/service_brokers.h"

#include "plugin/api/seam.h"
#include "plugin/commands/base_command.h"
#include "plugin/commands/checks.h"
#include "plugin/commands/output.h"
#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/models.h"
#include "sdk/common/read_file.h"
#include "sdk/common/strings.h"
#include "sdk/common/utf8.h"
#include "sdk/configuration/persistor.h"
#include "sdk/json/record.h"
#include "sdk/json/value.h"
#include "sdk/terminal/colors.h"

namespace plugin::commands {

using i18n::T;
using sdk::terminal::EntityNameColor;

namespace {

// "read /x/broker.json: is a directory"
sdk::Error fileError(std::string_view op, const std::string& path, int err) {
  return sdk::Error(std::string(op) + " " + path + ": " + sdk::SystemReason(err));
}

// The largest description file read: far above any real description, far
// below what would strain the memory of the machine.
constexpr size_t kMaxDescriptionFile = size_t{16} << 20;

// The whole content of the description file at `path`, without a leading
// byte-order mark. A regular file larger than 16 MiB is refused before it is
// read; anything else readable (a pipe, process substitution, /dev/stdin, a
// device) is read as it fills, up to 16 MiB, and one byte more is refused, so
// that an endless source such as /dev/zero ends in the same error.
sdk::Result<std::string> readDescriptionFile(const std::string& path) {
  auto content = sdk::ReadBounded(path, kMaxDescriptionFile, /*streams=*/true);
  if (!content) {
    const sdk::ReadFailure& failure = content.error();
    if (failure.cause == sdk::ReadFailure::Cause::kSystem) {
      return sdk::Fail(fileError(failure.step, path, failure.error));
    }
    return sdk::Fail(
        T("File '{{.FileName}}' is larger than 16 MiB.", {{"FileName", EntityNameColor(path)}}));
  }
  // A byte-order mark, as some editors write one, is not part of the JSON.
  if (content->starts_with("\xEF\xBB\xBF")) content->erase(0, 3);
  return std::move(*content);
}

// The JSON text of a create or update argument: the argument itself when,
// trimmed, it starts with "{"; otherwise the whole content of the file it
// names (untrimmed).
sdk::Result<std::string> getServiceBrokerJSON(const std::string& argument) {
  std::string trimmed(sdk::TrimSpace(argument));
  if (trimmed.starts_with('{')) return trimmed;
  if (sdk::configuration::FileExists(trimmed)) return readDescriptionFile(trimmed);
  return sdk::Fail(
      T("File '{{.FileName}}' does not exist.", {{"FileName", EntityNameColor(trimmed)}}));
}

// Fails when `text` holds a byte that is not UTF-8, naming the first and
// where it stands as the JSON reader's errors do (lines and columns counted
// from 1, columns in bytes). The JSON reader takes such a byte for U+FFFD, as
// it must in a server's answer; a description the user wrote is refused
// instead, so that no broker gets a name other than the one written.
sdk::Result<> checkUTF8(std::string_view text) {
  size_t at = sdk::FirstInvalidByte(text);
  if (at == std::string_view::npos) return {};
  size_t line = 1, column = 1;
  for (size_t k = 0; k < at; ++k) {
    if (text[k] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char byte = static_cast<unsigned char>(text[at]);
  return sdk::Fail(T("invalid UTF-8 byte '{{.Byte}}' at line {{.Line}}, column {{.Column}}",
                     {{"Byte", std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15]},
                      {"Line", line},
                      {"Column", column}}));
}

// The checks of a broker description `text`, already read as `document`, in
// order; the first that fails gives the error. A text that is not JSON, or
// JSON of the wrong shape, fails with the reader's message, which says what
// is wrong and where. The fields are read from the text itself, member by
// member as written, so that of two keys differing only in letter case the
// later one counts.
sdk::Result<models::ServiceBrokerParams> validateBrokerJSON(
    std::string_view text, const sdk::Result<sdk::json::Value>& document) {
  models::ServiceBrokerParams params;
  sdk::Result<> decoded = checkUTF8(text);
  if (decoded) {
    decoded = document ? sdk::json::DecodeRecord(text, params) : sdk::Fail(document.error());
  }
  if (!decoded) {
    // No translation matches such a text: it reads the same in every language.
    return sdk::Fail(T("Invalid service broker JSON: " + decoded.error().Text()));
  }
  if (params.Name.empty()) return sdk::Fail(T("Service broker's name is required."));
  if (params.URL.empty()) return sdk::Fail(T("Service broker's URL is required."));
  if (!params.AuthUsername.empty() && params.AuthPassword.empty()) {
    return sdk::Fail(T("'auth_password' is required."));
  }
  if (!params.IgnoreVisibilities) {
    if (params.Visibilities.empty()) {
      return sdk::Fail(T("Service broker's visibilities are required."));
    }
    for (const auto& visibility : params.Visibilities) {
      if (visibility.Orgnization.empty()) {
        return sdk::Fail(T("Organization name in service broker's visibility is required."));
      }
    }
  }
  return params;
}

// A checked broker description: its name and the object as the user wrote it.
struct BrokerDescription {
  std::string name;
  sdk::json::Object object;
};

sdk::Result<BrokerDescription> getServiceBrokerParams(const std::string& argument) {
  auto text = getServiceBrokerJSON(argument);
  if (!text) return sdk::Fail(text.error());
  // Read once: the checks and the request see the same document, and every
  // number keeps the digits it was written with.
  auto document = sdk::json::Parse(*text);
  auto params = validateBrokerJSON(*text, document);
  if (!params) return sdk::Fail(params.error());
  // A description with a name can only be an object; the test keeps it so.
  if (!document->IsObject()) {
    return sdk::Fail("Invalid service broker JSON: the description is not a JSON object");
  }
  return BrokerDescription{std::move(params->Name), std::move(document->AsObject())};
}

// A broker as the JSON output shows it, the same keys through either
// service: names and ids apart, null where the service said nothing.
struct BrokerDocument {
  const models::ServiceBroker& b;
};
void VisitFields(BrokerDocument& r, auto&& field) {
  const auto& a = r.b.Answered;
  field("name", a.Name);
  field("creator", a.Creator);
  field("creator_user_id", a.CreatorUserID);
  field("creator_client_id", a.CreatorClientID);
  field("organization", a.Organization);
  field("organization_id", a.OrganizationID);
}

// The commands' shared parts: the broker operations, made at Setup (which
// may probe the BSS service), and the output of results.
class BrokerCommand : public BaseCommand {
 protected:
  void makeOperations() override {
    brokers_ = api::Make<api::ServiceBrokers>(context(), &api::NewServiceBrokers);
  }
  api::ServiceBrokers& brokers() const { return *brokers_; }

  // The broker table: name, creator and organization ("Not defined" when
  // there is none), then an empty line.
  void printServiceBroker(const models::ServiceBroker& broker) const {
    auto table = ui().Table({"", ""});
    table->Add({T("Service Broker Name:"), broker.Name});
    table->Add({T("Creator:"), broker.Creator});
    table->Add({T("Owning Organization:"),
                broker.Organization.empty() ? std::string("Not defined") : broker.Organization});
    table->Print();
    ui().Say("");
  }

  // `done` alone, or an empty line, `with_warnings` and each warning as
  // received on a line of its own; an empty line ends the output either way.
  void printOutcome(const std::vector<std::string>& warnings, const std::string& done,
                    const std::string& with_warnings) const {
    if (warnings.empty()) {
      ui().Say(done);
    } else {
      ui().Say("\n" + with_warnings);
      for (const auto& warning : warnings) ui().Say(warning);
    }
    ui().Say("");
  }

 private:
  std::unique_ptr<api::ServiceBrokers> brokers_;
};

class ServiceBroker final : public BrokerCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerCreate final : public BrokerCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerUpdate final : public BrokerCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

class ServiceBrokerDelete final : public BrokerCommand {
 public:
  CommandMetadata GetMetadata() const override;
  sdk::Result<> Run(const sdk::cli::Context& context) override;
};

CommandMetadata ServiceBroker::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker",
      .Description = T("View the specified service broker info"),
      .Usage = T("cirrova catalog service-broker SERVICE_BROKER_NAME") + std::string(kOutputUsage),
      .Flags = {OutputFlag()},
  };
}

sdk::Result<> ServiceBroker::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 1); !r) return r;
  if (auto r = requireOutput(); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  const std::string& name = parsed.Args()[0];
  if (!json()) {
    ui().Say(T("Getting the info of service broker '{{.ServiceBrokerName}}'...",
               {{"ServiceBrokerName", EntityNameColor(name)}}));
  }
  auto broker = brokers().FindByName(name);
  if (!broker) return sdk::Fail(broker.error());
  if (json()) {
    ui().Say(sdk::json::EncodeRecord(BrokerDocument{*broker}, /*indent=*/true));
    return {};
  }
  ui().Ok();
  printServiceBroker(*broker);
  return {};
}

CommandMetadata ServiceBrokerCreate::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-create",
      .Description = T("Create a new service broker"),
      .Usage = T("cirrova catalog service-broker-create SERVICE_BROKER_JSON_TEXT | "
                 "SERVICE_BROKER_JSON_FILE [--no-billing]"),
      .Flags = {sdk::cli::Flag::Bool("no-billing", T("No billing for this service broker"))},
  };
}

sdk::Result<> ServiceBrokerCreate::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireArgs(parsed, 1); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  auto description = getServiceBrokerParams(parsed.Args()[0]);
  if (!description) return sdk::Fail(description.error());
  const i18n::Values named = {{"ServiceBrokerName", EntityNameColor(description->name)}};
  ui().Say(T("Creating service broker '{{.ServiceBrokerName}}'...", named));
  auto warnings = brokers().Create(description->object, parsed.Bool("no-billing"));
  if (!warnings) return sdk::Fail(warnings.error());
  ui().Ok();
  printOutcome(
      *warnings, T("Service broker '{{.ServiceBrokerName}}' was created.", named),
      T("Service broker '{{.ServiceBrokerName}}' was created with the following warnings:", named));
  return {};
}

CommandMetadata ServiceBrokerUpdate::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-update",
      .Description = T("Update an existing service broker"),
      .Usage = T("cirrova catalog service-broker-update ORIGINAL_BROKER_NAME "
                 "SERVICE_BROKER_JSON_TEXT | SERVICE_BROKER_JSON_FILE [--allow-rename] "
                 "[--no-syndication]"),
      .Flags = {sdk::cli::Flag::Bool("allow-rename",
                                     T("If set, in the JSON playload, a new servic broker name can "
                                       "be set through 'name' property.")),
                sdk::cli::Flag::Bool(
                    "no-syndication",
                    T("Specifies if disable syndication when update a service broker."))},
  };
}

sdk::Result<> ServiceBrokerUpdate::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 2); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  const std::string& name = parsed.Args()[0];
  auto description = getServiceBrokerParams(parsed.Args()[1]);
  if (!description) return sdk::Fail(description.error());
  bool allow_rename = parsed.Bool("allow-rename");
  if (!allow_rename && description->name != name) {
    return sdk::Fail(
        T("Cannot rename the service broker. Please check the 'name' property or "
          "specify --allow-rename flag."));
  }
  const i18n::Values named = {{"ServiceBrokerName", EntityNameColor(name)}};
  ui().Say(T("Updating service broker '{{.ServiceBrokerName}}'...", named));
  auto warnings =
      brokers().Update(name, description->object, parsed.Bool("no-syndication"), allow_rename);
  if (!warnings) return sdk::Fail(warnings.error());
  ui().Ok();
  printOutcome(
      *warnings, T("Service broker '{{.ServiceBrokerName}}' was updated.", named),
      T("Service broker '{{.ServiceBrokerName}}' was updated with the following warnings:", named));
  return {};
}

CommandMetadata ServiceBrokerDelete::GetMetadata() const {
  return {
      .Namespace = "catalog",
      .Name = "service-broker-delete",
      .Description = T("Delete the specified service broker"),
      .Usage = T("cirrova catalog service-broker-delete SERVICE_BROKER_NAME [-f]"),
      .Flags = {sdk::cli::Flag::Bool("f", T("Force deletion without confirmation"))},
  };
}

sdk::Result<> ServiceBrokerDelete::Run(const sdk::cli::Context& parsed) {
  if (auto r = requireName(parsed, 1); !r) return r;
  if (auto r = checkLogin(context()); !r) return r;
  const std::string& name = parsed.Args()[0];
  const i18n::Values named = {{"ServiceBrokerName", EntityNameColor(name)}};
  if (!parsed.Bool("f")) {
    auto confirmed = ui().Confirm(
        T("Are you sure you want to delete the service broker '{{.ServiceBrokerName}}'?", named) +
        " (yes/no) ");
    if (!confirmed) return sdk::Fail(confirmed.error());
    if (!*confirmed) return {};
  }
  ui().Say(T("Deleting service broker '{{.ServiceBrokerName}}'...", named));
  auto deleted = brokers().DeleteByName(name);
  if (!deleted) {
    if (deleted.error().Is(errors::kModelNotFoundError)) {
      ui().Say(deleted.error().Text());
      return {};
    }
    return deleted;
  }
  ui().Ok();
  ui().Say(T("Service broker '{{.ServiceBrokerName}}' was deleted.", named));
  return {};
}

}  // namespace

std::unique_ptr<Command> NewServiceBroker() { return std::make_unique<ServiceBroker>(); }
std::unique_ptr<Command> NewServiceBrokerCreate() {
  return std::make_unique<ServiceBrokerCreate>();
}
std::unique_ptr<Command> NewServiceBrokerUpdate() {
  return std::make_unique<ServiceBrokerUpdate>();
}
std::unique_ptr<Command> NewServiceBrokerDelete() {
  return std::make_unique<ServiceBrokerDelete>();
}

}  // namespace plugin::commands
