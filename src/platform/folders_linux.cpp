#include <string_view>

#include "platform/folders.h"
#include "util/files.h"

namespace pultwacht {
namespace {

bool absolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// The folder below `base`, or empty text when `base` is unknown: a path joined onto an empty
// base would be relative and land in whatever the current folder is.
std::string below(const std::string& base, const char* name) {
  return base.empty() ? std::string() : joinPath(base, name);
}

// XDG says a relative value is invalid and must be ignored.
std::string xdgOr(const EnvLookup& env, const char* name, const std::string& home,
                  const char* fallbackUnderHome) {
  std::string v = env(name).value_or("");
  if (absolute(v)) return cleanPath(v);
  return below(home, fallbackUnderHome);
}

// One line of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Schreibtisch". The file is written by
// xdg-user-dirs-update in exactly this shell-quoted form; only $HOME is expanded there.
std::string userDirFromLine(std::string_view line, std::string_view key, const std::string& home) {
  if (!line.starts_with(key)) return {};
  line.remove_prefix(key.size());
  if (!line.starts_with("=\"")) return {};
  line.remove_prefix(2);
  const size_t close = line.find('"');
  if (close == std::string_view::npos) return {};
  std::string_view value = line.substr(0, close);
  if (value.starts_with("$HOME")) {
    std::string_view rest = value.substr(5);
    if (home.empty()) return {};
    if (!rest.empty() && rest[0] != '/') return {};
    return cleanPath(home + std::string(rest));
  }
  if (value.starts_with("/")) return cleanPath(value);
  return {};
}

std::string userDir(const std::string& text, std::string_view key, const std::string& home) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string dir = userDirFromLine(std::string_view(text).substr(start, end - start), key, home);
    if (!dir.empty()) return dir;
    start = end + 1;
  }
  return {};
}

}  // namespace

Folders foldersFrom(const EnvLookup& env) {
  Folders f;
  // A home that is not absolute ("", "~", "home/x") is no home: everything below it would
  // depend on the current folder.
  const std::string home = env("HOME").value_or("");
  if (absolute(home)) f.Home = cleanPath(home);
  f.Config = xdgOr(env, "XDG_CONFIG_HOME", f.Home, ".config");
  f.Data = xdgOr(env, "XDG_DATA_HOME", f.Home, ".local/share");
  // Dotfile managers often keep this file as a link into their own tree.
  const std::string dirs = f.Config.empty()
                               ? std::string()
                               : readFile(joinPath(f.Config, "user-dirs.dirs"), Links::Follow).value_or("");
  f.Desktop = userDir(dirs, "XDG_DESKTOP_DIR", f.Home);
  if (f.Desktop.empty()) f.Desktop = below(f.Home, "Desktop");
  f.Documents = userDir(dirs, "XDG_DOCUMENTS_DIR", f.Home);
  if (f.Documents.empty()) f.Documents = below(f.Home, "Documents");
  const std::string runtime = env("XDG_RUNTIME_DIR").value_or("");
  f.Runtime = absolute(runtime) ? cleanPath(runtime) : below(f.Config, "Pultwacht");
  return f;
}

bool samePath(const std::string& a, const std::string& b) {
  return cleanPath(a) == cleanPath(b);
}

}  // namespace pultwacht
