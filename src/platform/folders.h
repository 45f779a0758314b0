// The user's base folders and the program's fixed folders.
//
// A Folders value is worked out once at start-up from the process environment (see
// environment.h) and then passed down; nothing here reads the environment again. On
// Linux: the configuration folder ($XDG_CONFIG_HOME, else ~/.config), the data folder
// ($XDG_DATA_HOME, else ~/.local/share), the home folder, the desktop and documents
// folders (user-dirs.dirs) and the runtime folder. A missing HOME gives empty texts, which
// path joins turn into relative paths. Plain value; safe to copy between threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pultwacht {

struct Folders {
  std::string Home;
  std::string Config;     // "%APPDATA%"
  std::string Data;       // "%LOCALAPPDATA%"
  std::string Desktop;    // XDG_DESKTOP_DIR from <config>/user-dirs.dirs, else ~/Desktop
  std::string Documents;  // XDG_DOCUMENTS_DIR from <config>/user-dirs.dirs, else ~/Documents
  std::string Runtime;    // $XDG_RUNTIME_DIR, else <config>/Pultwacht

  // The web view's data folder of the main window: <data>/Pultwacht/WebView. The setup
  // window uses the same path with "-Setup" appended.
  std::string webviewDataDir() const;
};

// How a variable is looked up: its value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Works the folders out from the variables (and user-dirs.dirs below the config folder).
Folders foldersFrom(const EnvLookup& env);

// Paths compared exactly after lexical cleaning (Linux paths are case-sensitive); no file
// system access, so links are not resolved.
bool samePath(const std::string& a, const std::string& b);

}  // namespace pultwacht
