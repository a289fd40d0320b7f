// The man pages are written by hand: these tests keep them in step with what
// the executables say of themselves and with the README's settings.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sdk/json/value.h"
#include "tests/e2e/binary.h"

namespace e2e {
namespace {

// The roff source with the escapes it uses turned back into plain text.
std::string manualText(const std::string& page) {
  std::string source = testsupport::ReadFile(std::string(OFFER_SOURCE_DIR) + "/doc/" + page);
  std::string text;
  for (size_t i = 0; i < source.size(); ++i) {
    // Only two escapes are undone: `\-` becomes a hyphen and `\&` vanishes, so `\-\-output` reads
    // `--output`. Any other backslash is copied as it stands, as is one that ends the file, where
    // there is no next character to look at.
    if (source[i] == '\\' && i + 1 < source.size() &&
        (source[i + 1] == '-' || source[i + 1] == '&')) {
      if (source[++i] == '-') text += '-';
    } else {
      text += source[i];
    }
  }
  return text;
}

TEST(Manual, ListsEveryCommandWithItsUsage) {
  std::string manual = manualText("offerwright.1");
  Binary bin;
  auto r = bin.Run({"SendMetadata"});
  ASSERT_EQ(r.status, 0);
  auto metadata = sdk::json::Parse(r.out);
  ASSERT_TRUE(metadata);
  const auto& commands = (*metadata)["Commands"].AsArray();
  // An exact count, so adding or removing a command fails here until the number is changed too.
  ASSERT_EQ(commands.size(), 13u);
  for (const auto& command : commands) {
    const std::string& name = command["Name"].AsString();
    // The closing line feed keeps a longer name from standing in for a shorter one:
    // `service-offerings` does not satisfy `service-offering`.
    EXPECT_NE(manual.find(".B " + name + "\n"), std::string::npos) << name;
    // Every line of the usage but a coloured one, as the help prints it.
    std::string usage = command["Usage"].AsString();
    size_t start = 0;
    // For "a\nb" (size 3) start goes 0, 2, 4 and the loop ends. After a trailing line feed start
    // equals the size, which gives one empty line, skipped below.
    while (start <= usage.size()) {
      size_t end = usage.find('\n', start);
      if (end == std::string::npos) end = usage.size();
      std::string line = usage.substr(start, end - start);
      if (!line.empty()) {
        EXPECT_NE(manual.find(line + "\n"), std::string::npos) << line;
      }
      start = end + 1;
    }
  }
  EXPECT_NE(manual.find("offerwright " + std::string("0.2.8")), std::string::npos);
}

TEST(Manual, ListsEveryVariableOfTheReadmeSettings) {
  std::string manual = manualText("offerwright.1");
  std::string readme = testsupport::ReadFile(std::string(OFFER_SOURCE_DIR) + "/README.md");
  std::string settings = readme.substr(readme.find("## Settings"));
  // The space after ## keeps ### subsections inside. With no later heading, find gives npos and
  // the rest of the file is kept.
  settings = settings.substr(0, settings.find("\n## "));
  std::regex variable("`([A-Z][A-Z_]+)`");
  int seen = 0;
  for (std::sregex_iterator it(settings.begin(), settings.end(), variable), end; it != end; ++it) {
    std::string name = (*it)[1];
    if (name == "HOME") continue;  // a default, not a setting
    ++seen;
    EXPECT_NE(manual.find(name), std::string::npos) << name;
  }
  // Counts mentions, repeats included, so that a pattern matching next to nothing cannot pass.
  EXPECT_GT(seen, 15);
}

TEST(Manual, SandboxPageListsEveryOption) {
  std::string manual = manualText("offerwright-sandbox.1");
  auto r = testsupport::RunProcess(OFFERWRIGHT_SANDBOX_BIN, {"--help"}, {});
  ASSERT_EQ(r.status, 0);
  auto options = [](const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      found.insert((*it)[1]);
    }
    return found;
  };
  // Only an option right after a two-space indent counts, not one named within a description.
  auto in_help = options(r.out, std::regex(R"(\n  (--[a-z-]+))"));
  auto in_manual = options(manual, std::regex(R"(\n\.BI? (--[a-z-]+))"));
  // Two empty sets would compare equal below.
  EXPECT_GT(in_help.size(), 15u);
  EXPECT_EQ(in_manual, in_help);

  auto version = testsupport::RunProcess(OFFERWRIGHT_SANDBOX_BIN, {"--version"}, {});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "offerwright-sandbox 0.2.8\n");
}

}  // namespace
}  // namespace e2e
