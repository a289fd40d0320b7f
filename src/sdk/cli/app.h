// The command-line parser: an application with commands, boolean and string
// flags, the built-in "help" command, help and version switches, and the help
// texts rendered from the command help template.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli {

struct Flag {
  enum class Kind { kBool, kString };
  Kind kind = Kind::kBool;
  std::string name;         // as declared, without dashes ("f", "skip-ssl-validation")
  std::string description;  // what the flag does, as help lists it

  static Flag Bool(std::string name, std::string description) {
    return Flag{Kind::kBool, std::move(name), std::move(description)};
  }
  static Flag String(std::string name, std::string description) {
    return Flag{Kind::kString, std::move(name), std::move(description)};
  }
  // The flag as help lists it: "-f" for a one-letter name, "--name" otherwise,
  // followed by " value" for a string flag.
  std::string Rendering() const;
};

class App;

// The parsed command line of the selected command.
class Context {
 public:
  const std::vector<std::string>& Args() const { return args_; }
  // True when the boolean flag is present (and not given as false).
  bool Bool(std::string_view name) const;
  // The string flag's value; empty when absent.
  std::string String(std::string_view name) const;
  // True when the flag appears on the command line at all.
  bool IsSet(std::string_view name) const;
  const std::string& CommandName() const { return command_name_; }
  App& Application() const { return *app_; }

 private:
  friend class App;
  App* app_ = nullptr;
  std::string command_name_;
  std::vector<std::string> args_;
  std::map<std::string, std::string, std::less<>> values_;  // flag name -> value as given
};

// What an action returns: the exit status of the process.
using Action = std::function<int(const Context&)>;

struct Command {
  std::string name;
  std::string description;  // the one line the command list and the help show
  std::string usage;        // the usage line(s)
  std::vector<Flag> flags;
  Action action;
};

// The four translated headings of the command help.
struct HelpHeadings {
  std::string name = "NAME:";
  std::string alias = "ALIAS:";
  std::string usage = "USAGE:";
  std::string options = "OPTIONS:";
};

// The command help: heading, name and description; usage text; the options
// when the command has flags; aligned in columns, ending with an empty line.
std::string RenderCommandHelp(const Command& command, const HelpHeadings& headings);

class App {
 public:
  App(std::string name, std::string version, std::ostream& out, std::ostream& err)
      : name_(std::move(name)), version_(std::move(version)), out_(out), err_(err) {}

  void SetHelpHeadings(HelpHeadings headings) { headings_ = std::move(headings); }
  void AddCommand(Command command) { commands_.push_back(std::move(command)); }

  // Runs the parser on `args`, whose first element is the program name, and
  // returns the exit status: the action's, 0 for help and version, 2 for
  // rejected flags, 3 for an unknown command or help topic.
  int Run(const std::vector<std::string>& args);

  // Prints the help of the named command; false when there is no such command.
  bool ShowCommandHelp(std::string_view name);
  // The same on `out`.
  bool ShowCommandHelp(std::string_view name, std::ostream& out);
  void ShowAppHelp();

 private:
  const Command* find(std::string_view name) const;
  int runCommand(const Command& command, const std::vector<std::string>& args);
  int helpCommand(const std::vector<std::string>& args);
  int unknownTopic(std::string_view name);

  std::string name_;
  std::string version_;
  std::ostream& out_;
  std::ostream& err_;
  HelpHeadings headings_;
  std::vector<Command> commands_;
};

}  // namespace sdk::cli
