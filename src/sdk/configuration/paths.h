// Where the host CLI and its plug-ins keep their configuration: the
// configuration directory, the two host files, the plug-in directories, and
// the "tmp" directory made at start-up.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sdk::configuration {

// The user's home: the value of HOME (may be empty). HOMEDRIVE, HOMEPATH and
// USERPROFILE are not read.
std::string UserHomeDir();
// CIRROVA_HOME joined with ".cirrova" when CIRROVA_HOME is set and not empty,
// else UserHomeDir() joined with ".cirrova". CIRROVA_HOME names the parent.
std::string ConfigDir();
std::string ConfigFilePath();                  // ConfigDir()/config.json
std::string PluginRepoDir();                   // ConfigDir()/plugins
std::string PluginDir(std::string_view name);  // PluginRepoDir()/name
std::string CFHome();                          // same as ConfigDir()
std::string CFConfigDir();                     // CFHome()/.cf
std::string CFConfigFilePath();                // CFConfigDir()/config.json

// Joins path elements with '/' and cleans the result lexically: repeated
// separators collapse, "." elements vanish, ".." removes the element before
// it, empty elements are skipped. Empty result: "." when nothing remains of a
// relative path.
std::string JoinPath(std::initializer_list<std::string_view> elements);
// Lexical cleaning of one path (as JoinPath does).
std::string CleanPath(std::string_view path);

// Start-up step, called once by the start routine before any other work:
// creates ConfigDir()/tmp with any missing parents (mode 0700), ignoring
// failures, and remembers the path. Returns that path.
std::string InitCirrovaTmpDir();
// The path remembered by InitCirrovaTmpDir (empty before it ran).
const std::string& CirrovaTmpDir();

}  // namespace sdk::configuration
