#include <cstdlib>
#include <string_view>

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

// One line of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Schreibtisch". The file is written by
// xdg-user-dirs-update in exactly this shell-quoted form; only $HOME is expanded there.
std::string userDirFromLine(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return {};
  line.remove_prefix(key.size());
  if (!line.starts_with("=\"")) return {};
  line.remove_prefix(2);
  const size_t close = line.find('"');
  if (close == std::string_view::npos) return {};
  std::string_view value = line.substr(0, close);
  if (value.starts_with("$HOME")) {
    std::string_view rest = value.substr(5);
    if (!rest.empty() && rest[0] != '/') return {};
    return cleanPath(homeDir() + std::string(rest));
  }
  if (value.starts_with("/")) return cleanPath(value);
  return {};
}

}  // namespace

std::string homeDir() {
  return env("HOME");
}
std::string appDataDir() {
  return xdgOr("XDG_CONFIG_HOME", ".config");
}
std::string localAppDataDir() {
  return xdgOr("XDG_DATA_HOME", ".local/share");
}

std::string desktopDir() {
  if (auto text = readFile(joinPath(appDataDir(), "user-dirs.dirs"))) {
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string dir =
          userDirFromLine(std::string_view(*text).substr(start, end - start), "XDG_DESKTOP_DIR");
      if (!dir.empty()) return dir;
      start = end + 1;
    }
  }
  return joinPath(homeDir(), "Desktop");
}

std::string webviewDataDir() {
  return joinPath(joinPath(localAppDataDir(), "Pultwacht"), "WebView");
}

std::string runtimeDir() {
  std::string v = env("XDG_RUNTIME_DIR");
  if (!v.empty() && v[0] == '/') return v;
  return joinPath(appDataDir(), "Pultwacht");
}

bool samePath(const std::string& a, const std::string& b) {
  return cleanPath(a) == cleanPath(b);
}

}  // namespace pultwacht
