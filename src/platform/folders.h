// The user's base folders and the program's fixed folders, from the environment.
//
// On Linux: the per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config), the
// per-user data folder ($XDG_DATA_HOME, else ~/.local/share) and the home folder ($HOME).
// An unset variable gives an empty text, which callers' path joins turn into a relative
// path. Read on every call; safe from any thread.
#pragma once

#include <string>

namespace pultwacht {

std::string appDataDir();
std::string localAppDataDir();
std::string homeDir();

// The desktop folder: XDG_DESKTOP_DIR from <config>/user-dirs.dirs, else ~/Desktop.
std::string desktopDir();
// The web view's data folder of the main window: <data>/Pultwacht/WebView. The setup
// window uses the same path with "-Setup" appended.
std::string webviewDataDir();
// Where the single-instance lock lives: $XDG_RUNTIME_DIR, else <config>/Pultwacht.
std::string runtimeDir();

// Paths compared exactly after lexical cleaning (Linux paths are case-sensitive); no file
// system access, so links are not resolved.
bool samePath(const std::string& a, const std::string& b);

}  // namespace pultwacht
