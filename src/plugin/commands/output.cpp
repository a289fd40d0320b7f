/*
 * Declares the --output flag and maps its parsed value to an output kind or a usage error.
 */
#include "plugin/commands/output.h"

#include "plugin/errors/errors.h"
#include "plugin/i18n/i18n.h"
#include "sdk/common/strings.h"

namespace plugin::commands {

sdk::cli::Flag OutputFlag() {
  return sdk::cli::Flag::String(
      "output", i18n::T("Print the result as one JSON document for scripts (value: json)"));
}

sdk::Result<Output> ChooseOutput(const sdk::cli::Context& parsed) {
  // Text is chosen only by leaving the flag out; no value names it, so "--output text" ends in the
  // error below.
  if (!parsed.IsSet("output")) return Output::kText;
  // Case is ignored, so "JSON" works too.
  if (sdk::EqualFold(parsed.String("output"), "json")) return Output::kJSON;
  return sdk::Fail(
      errors::NewInvalidUsage(i18n::T("The value of --output must be json, not '{{.Value}}'.",
                                      {{"Value", parsed.String("output")}})));
}

}  // namespace plugin::commands
