/*
 * Checks column alignment, the rendered command help and the parser's exit statuses and output.
 * The parser tests go through runApp, which builds a fresh application with one command, runs it
 * on string streams and records what the action saw. The expected texts are compared in full where
 * the layout matters, so a change in spacing or headings shows up here.
 */
#include "sdk/cli/app.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/cli/tabwriter.h"

namespace sdk::cli {
namespace {

TEST(AlignColumns, PadsEachColumnBlockToItsWidestCell) {
  // The widest cell "bbb" plus two spaces puts the second column at offset 5, so "a" is followed
  // by four spaces.
  EXPECT_EQ(AlignColumns("a\tx\nbbb\ty\nplain\n"), "a    x\nbbb  y\nplain\n");
  // A line without a cell ends the block; the next block has its own width.
  EXPECT_EQ(AlignColumns("a\tx\nbreak\nlonger\ty\n"), "a  x\nbreak\nlonger  y\n");
  // Widths count characters, not bytes.
  EXPECT_EQ(AlignColumns("\xc3\xa4\tx\nab\ty\n"), "\xc3\xa4   x\nab  y\n");
  // Terminal columns, as tables count them: a CJK ideograph takes two, a
  // typographic apostrophe one.
  EXPECT_EQ(AlignColumns("\u4e00\tx\n\u2019\ty\nabc\tz\n"), "\u4e00   x\n\u2019    y\nabc  z\n");
  EXPECT_EQ(AlignColumns(""), "");
  // Text without a tab comes back unchanged, and no newline is added to a last line that lacks
  // one.
  EXPECT_EQ(AlignColumns("no tabs"), "no tabs");
}

// The action is left empty for the help texts; runApp sets one on its own copy.
Command deleteCommand() {
  return Command{.name = "service-broker-delete",
                 .description = "Delete the specified service broker",
                 .usage = "cirrova catalog service-broker-delete SERVICE_BROKER_NAME [-f]",
                 .flags = {Flag::Bool("f", "Force deletion without confirmation")},
                 .action = nullptr};
}

TEST(RenderCommandHelp, CommandWithFlags) {
  Command c{.name = "console-api",
            .description = "Set or view targeted console API endpoint",
            .usage = "cirrova catalog console-api [API_ENDPOINT]",
            .flags = {Flag::Bool("unset", "Remove"), Flag::Bool("skip-ssl-validation", "Skip"),
                      Flag::String("service", "Target")},
            .action = nullptr};
  // The widest cell is "--skip-ssl-validation" with its indent, 3 + 21 = 24 characters, so
  // descriptions start at offset 26. The " value" of the string flag counts towards its cell's
  // width.
  EXPECT_EQ(RenderCommandHelp(c, {}),
            "NAME:\n   console-api - Set or view targeted console API endpoint\n\n"
            "USAGE:\n   cirrova catalog console-api [API_ENDPOINT]\n\n"
            "OPTIONS:\n"
            "   --unset                Remove\n"
            "   --skip-ssl-validation  Skip\n"
            "   --service value        Target\n\n");
}

TEST(RenderCommandHelp, CommandWithoutFlagsAndTranslatedHeadings) {
  Command c{.name = "t",
            .description = "d",
            .usage = "line one\n\nline two",
            .flags = {},
            .action = nullptr};
  HelpHeadings de{
      .name = "NAME:", .alias = "ALIAS:", .usage = "VERWENDUNG:", .options = "Optionen:"};
  // Neither "Optionen:" nor "ALIAS:" is expected: the first needs flags, and the second is not
  // printed by the help.
  EXPECT_EQ(RenderCommandHelp(c, de),
            "NAME:\n   t - d\n\nVERWENDUNG:\n   line one\n\nline two\n\n");
}

struct AppRun {
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> args;
  bool force = false;
  std::string service;
  bool ran = false;
};

AppRun runApp(std::vector<std::string> args) {
  std::ostringstream out, err;
  AppRun run{};
  App app("cirrova catalog", "0.2.8", out, err);
  Command del = deleteCommand();
  del.flags.push_back(Flag::String("service", "Target"));
  // The lambda writes into run by reference, which works because the action is called inside
  // app.Run, before runApp returns.
  del.action = [&](const Context& c) {
    run.ran = true;
    run.args = c.Args();
    run.force = c.Bool("f");
    run.service = c.String("service");
    // 7 differs from the parser's own statuses 0, 2 and 3, so seeing it proves that the action's
    // result was passed through.
    return 7;
  };
  // AddCommand receives a copy, so the extra flag and the action have to be in place before this
  // call.
  app.AddCommand(del);
  // Run skips the first word as the program name; inserting it here lets the tests list just what
  // follows it.
  args.insert(args.begin(), "catalog");
  run.status = app.Run(args);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(App, ParsesFlagsAnywhereWithOneOrTwoDashes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    bool force;
    std::string service;
  };
  // The rows cover a flag after and before the argument, an explicit false, a value in the next
  // word and one after "=", where the second "=" belongs to the value. After "--" the word "-f" is
  // positional and force stays false.
  const Case cases[] = {
      {{"service-broker-delete", "b1", "-f"}, {"b1"}, true, ""},
      {{"service-broker-delete", "--f", "b1"}, {"b1"}, true, ""},
      {{"service-broker-delete", "-f=false", "b1"}, {"b1"}, false, ""},
      {{"service-broker-delete", "--service", "s", "b1"}, {"b1"}, false, "s"},
      {{"service-broker-delete", "b1", "-service=x=y"}, {"b1"}, false, "x=y"},
      {{"service-broker-delete", "--", "-f"}, {"-f"}, false, ""},
      {{"service-broker-delete", "-"}, {"-"}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    AppRun r = runApp(c.args);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.args, c.positional);
    EXPECT_EQ(r.force, c.force);
    EXPECT_EQ(r.service, c.service);
  }
}

TEST(App, RejectedFlagsPrintIncorrectUsageAndHelpWithoutRunning) {
  // The expected help needs the same "service" flag that runApp adds, or its options would not
  // match.
  const std::string help = RenderCommandHelp(
      [] {
        Command c = deleteCommand();
        c.flags.push_back(Flag::String("service", "Target"));
        return c;
      }(),
      {});
  // The rows are an undeclared flag, a string flag without its value, a value that is no boolean
  // word, and three dashes. The first one spells out its type because the loop deduces the list's
  // element type from it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"service-broker-delete", "b", "--unknown"},
        {"service-broker-delete", "--service"},
        {"service-broker-delete", "-f=maybe"},
        {"service-broker-delete", "---f"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    AppRun r = runApp(args);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "Incorrect Usage.\n\n" + help);
  }
}

TEST(App, HelpSwitchHelpCommandAndUnknownNames) {
  AppRun r = runApp({"service-broker-delete", "b", "-h"});
  EXPECT_FALSE(r.ran);
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match at the start alone, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("NAME:\n   service-broker-delete - ", 0), 0u);

  r = runApp({"help", "service-broker-delete"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("NAME:\n   service-broker-delete - ", 0), 0u);

  r = runApp({"help", "nope"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "No help topic for 'nope'\n");

  // The command is looked up before its flags are parsed, so the unknown name decides the status:
  // 3, not 2.
  r = runApp({"nope", "-f"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No help topic for 'nope'\n");

  r = runApp({});
  EXPECT_EQ(r.status, 0);
  // Two spaces are enough here, because this name is the widest cell in the command list.
  EXPECT_NE(r.out.find("service-broker-delete  Delete the specified service broker"),
            std::string::npos)
      << r.out;

  r = runApp({"--version"});
  EXPECT_EQ(r.out, "cirrova catalog version 0.2.8\n");
}

}  // namespace
}  // namespace sdk::cli
