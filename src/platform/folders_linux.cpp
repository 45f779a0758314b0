#include <cstdlib>

#include "platform/folders.h"
#include "util/files.h"

namespace pultwacht {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG says a relative value is invalid and must be ignored.
std::string xdgOr(const char* name, const char* fallbackUnderHome) {
  std::string v = env(name);
  if (!v.empty() && v[0] == '/') return v;
  std::string home = homeDir();
  if (home.empty()) return std::string();
  return joinPath(home, fallbackUnderHome);
}

}  // namespace

std::string homeDir() { return env("HOME"); }
std::string appDataDir() { return xdgOr("XDG_CONFIG_HOME", ".config"); }
std::string localAppDataDir() { return xdgOr("XDG_DATA_HOME", ".local/share"); }

}  // namespace pultwacht
