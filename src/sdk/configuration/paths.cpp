/*
 * Derives the configuration paths from environment variables and brings them to one cleaned,
 * lexical form. The path functions build on one another, from ConfigDir outwards, by way of
 * JoinPath and CleanPath, and read the environment again on each call, so a changed variable shows
 * at once. Only InitCirrovaTmpDir touches the disk; the path it stores is the one shared state,
 * and CirrovaTmpDir reads it back.
 */
#include "sdk/configuration/paths.h"

#include <sys/stat.h>

#include <cstdlib>

namespace sdk::configuration {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string& tmpDirValue() {
  static std::string value;
  return value;
}

// Creates `path` and its missing parents with `mode`; failures are ignored.
void mkdirAllQuiet(const std::string& path, mode_t mode) {
  // Starts at 1 so that a leading slash never yields an empty prefix: "/a/b" makes "/a", then
  // "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      ::mkdir(path.substr(0, i).c_str(), mode);
    }
  }
}

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  // dotdot is the length of out that ".." may not cut: the root slash, or leading ".." elements
  // already kept.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out = "/";
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Drops the last element together with its slash: "a/b" shrinks to "a".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  // CleanPath would turn an empty string into ".", so a join of nothing returns early and stays
  // empty.
  return joined.empty() ? std::string() : CleanPath(joined);
}

std::string UserHomeDir() { return env("HOME"); }

std::string ConfigDir() {
  std::string home = env("CIRROVA_HOME");
  if (home.empty()) home = UserHomeDir();
  return JoinPath({home, ".cirrova"});
}

std::string ConfigFilePath() { return JoinPath({ConfigDir(), "config.json"}); }
std::string PluginRepoDir() { return JoinPath({ConfigDir(), "plugins"}); }
std::string PluginDir(std::string_view name) { return JoinPath({PluginRepoDir(), name}); }
std::string CFHome() { return ConfigDir(); }
std::string CFConfigDir() { return JoinPath({CFHome(), ".cf"}); }
std::string CFConfigFilePath() { return JoinPath({CFConfigDir(), "config.json"}); }

std::string InitCirrovaTmpDir() {
  std::string dir = JoinPath({ConfigDir(), "tmp"});
  // The host keeps its configuration private: what this creates is for the
  // user alone. Directories that exist keep their mode.
  mkdirAllQuiet(dir, 0700);
  tmpDirValue() = dir;
  return dir;
}

const std::string& CirrovaTmpDir() { return tmpDirValue(); }

}  // namespace sdk::configuration
