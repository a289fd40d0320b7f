/*
 * Parses a command line, picks the command and either runs its action or prints help. Run handles
 * the application switches in front of the command name, then hands the remaining words to
 * helpCommand or runCommand. runCommand collects flags and positional arguments in a Context and
 * calls the action after the whole line has been accepted. Flag values are kept there as text and
 * converted when the action asks for them. The help texts are built with tabs between columns and
 * go through AlignColumns before they are written.
 */
#include "sdk/cli/app.h"

#include <optional>

#include "sdk/cli/tabwriter.h"
#include "sdk/common/parse.h"

namespace sdk::cli {
namespace {

bool isHelpFlag(std::string_view name) { return name == "h" || name == "help"; }

// Splits "-name", "--name" or "--name=value"; nullopt for bad flag syntax
// ("---x", "-=x").
struct FlagWord {
  std::string name;
  // Unset when the word has no "=", but an empty string for "--name="; runCommand relies on the
  // difference to decide whether to take the next word.
  std::optional<std::string> value;
};
std::optional<FlagWord> splitFlag(std::string_view arg) {
  // The first character is dropped unseen, so callers must pass a word that starts with "-"; both
  // check for that and for a length of at least two.
  arg.remove_prefix(1);
  if (!arg.empty() && arg.front() == '-') arg.remove_prefix(1);
  if (arg.empty() || arg.front() == '-' || arg.front() == '=') return std::nullopt;
  FlagWord word;
  // The first "=" separates, so "-service=x=y" gives the name "service" and the value "x=y".
  size_t eq = arg.find('=');
  if (eq == std::string_view::npos) {
    word.name = std::string(arg);
  } else {
    word.name = std::string(arg.substr(0, eq));
    word.value = std::string(arg.substr(eq + 1));
  }
  return word;
}

}  // namespace

std::string Flag::Rendering() const {
  std::string out = name.size() == 1 ? "-" + name : "--" + name;
  if (kind == Kind::kString) out += " value";
  return out;
}

bool Context::Bool(std::string_view name) const {
  auto it = values_.find(name);
  return it != values_.end() && sdk::ParseBoolWord(it->second).value_or(false);
}

std::string Context::String(std::string_view name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

// Differs from Bool for "-f=false": the flag is set, yet Bool returns false.
bool Context::IsSet(std::string_view name) const { return values_.contains(name); }

std::string RenderCommandHelp(const Command& command, const HelpHeadings& headings) {
  std::string text = headings.name + "\n   " + command.name + " - " + command.description + "\n\n" +
                     headings.usage + "\n   " + command.usage + "\n";
  if (!command.flags.empty()) {
    text += "\n" + headings.options + "\n";
    for (const Flag& flag : command.flags)
      text += "   " + flag.Rendering() + "\t" + flag.description + "\n";
  }
  text += "\n";
  return AlignColumns(text);
}

const Command* App::find(std::string_view name) const {
  for (const Command& c : commands_) {
    // The first command of that name wins. The pointer refers into commands_, so adding a command
    // may invalidate it.
    if (c.name == name) return &c;
  }
  return nullptr;
}

bool App::ShowCommandHelp(std::string_view name) { return ShowCommandHelp(name, out_); }

bool App::ShowCommandHelp(std::string_view name, std::ostream& out) {
  const Command* command = find(name);
  if (!command) return false;
  out << RenderCommandHelp(*command, headings_);
  out.flush();
  return true;
}

void App::ShowAppHelp() {
  std::string text = "NAME:\n   " + name_ + "\n\nUSAGE:\n   " + name_ +
                     " [global options] command [command options] [arguments...]\n\nVERSION:\n   " +
                     version_ + "\n\nCOMMANDS:\n";
  for (const Command& c : commands_) text += "     " + c.name + "\t" + c.description + "\n";
  text += "     help, h\tShows a list of commands or help for one command\n";
  text += "\nGLOBAL OPTIONS:\n   --help, -h\tshow help\n   --version, -v\tprint the version\n";
  out_ << AlignColumns(text);
  out_.flush();
}

int App::unknownTopic(std::string_view name) {
  err_ << "No help topic for '" << name << "'\n";
  err_.flush();
  return 3;
}

int App::helpCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    ShowAppHelp();
    return 0;
  }
  return ShowCommandHelp(args.front()) ? 0 : unknownTopic(args.front());
}

int App::Run(const std::vector<std::string>& args) {
  size_t i = 1;
  // Application switches before the command name.
  for (; i < args.size() && args[i].size() > 1 && args[i].front() == '-'; ++i) {
    auto word = splitFlag(args[i]);
    bool is_help = word && isHelpFlag(word->name);
    bool is_version = word && (word->name == "v" || word->name == "version");
    // A bare switch counts as true, and a value that is no boolean word gives nullopt, which is
    // rejected below together with unknown switches.
    auto value = word && word->value ? sdk::ParseBoolWord(*word->value) : std::optional<bool>(true);
    if (!(is_help || is_version) || !value) {
      out_ << "Incorrect Usage.\n\n";
      ShowAppHelp();
      return 2;
    }
    // A switch turned off, as in "--help=false", is skipped and parsing goes on with the next
    // word.
    if (!*value) continue;
    if (is_help) {
      ShowAppHelp();
    } else {
      out_ << name_ << " version " << version_ << "\n";
      out_.flush();
    }
    return 0;
  }
  if (i >= args.size()) {
    ShowAppHelp();
    return 0;
  }
  const std::string& name = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (name == "help" || name == "h") return helpCommand(rest);
  const Command* command = find(name);
  if (!command) return unknownTopic(name);
  return runCommand(*command, rest);
}

int App::runCommand(const Command& command, const std::vector<std::string>& args) {
  Context context;
  context.app_ = this;
  context.command_name_ = command.name;
  bool ok = true;
  bool help = false;
  for (size_t i = 0; i < args.size() && ok; ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      context.args_.insert(context.args_.end(), args.begin() + static_cast<long>(i) + 1,
                           args.end());
      break;
    }
    // A lone "-" and an empty word are positional arguments. This check also keeps them away from
    // splitFlag.
    if (arg.size() < 2 || arg.front() != '-') {
      context.args_.push_back(arg);
      continue;
    }
    auto word = splitFlag(arg);
    if (!word) {
      ok = false;
      break;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : command.flags) {
      if (f.name == word->name) flag = &f;
    }
    // Declared flags are looked up first, so a command with its own "h" flag replaces the built-in
    // help switch.
    if (!flag && isHelpFlag(word->name)) {
      auto value = word->value ? sdk::ParseBoolWord(*word->value) : std::optional<bool>(true);
      if (!value) ok = false;
      // Help stays on once asked for: "-h -h=false" still shows it. Parsing continues, so a later
      // bad flag can still turn the call into a usage error.
      help = help || value.value_or(false);
      continue;
    }
    if (!flag) {
      ok = false;
    } else if (flag->kind == Flag::Kind::kBool) {
      // A bare boolean flag is stored as "true", so Context::Bool can parse it like a written
      // value.
      std::string value = word->value.value_or("true");
      if (!sdk::ParseBoolWord(value)) ok = false;
      context.values_[flag->name] = value;
    } else if (word->value) {
      context.values_[flag->name] = *word->value;
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like: "--service -f" sets service to "-f" and
      // leaves f unset. Advancing i keeps the word from being parsed again.
      context.values_[flag->name] = args[++i];
    } else {
      ok = false;  // a string flag without its value
    }
  }
  // Tested before help, so "-h --unknown" ends with status 2, not 0.
  if (!ok) {
    // The command does not run; unlike the help switch this is a usage error.
    out_ << "Incorrect Usage.\n\n";
    ShowCommandHelp(command.name);
    return 2;
  }
  if (help) {
    ShowCommandHelp(command.name);
    return 0;
  }
  // A command without an action succeeds with 0. The Context lives on this stack frame, so an
  // action must not keep a reference to it.
  return command.action ? command.action(context) : 0;
}

}  // namespace sdk::cli
