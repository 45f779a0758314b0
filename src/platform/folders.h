// The user's base folders and the program's fixed folders.
//
// A Folders value is worked out once at start-up from the process environment (see
// environment.h) and then passed down; nothing here reads the environment again. On
// Linux: the configuration folder ($XDG_CONFIG_HOME, else ~/.config), the data folder
// ($XDG_DATA_HOME, else ~/.local/share), the home folder, the desktop and documents
// folders (user-dirs.dirs) and the runtime folder. On Windows: %APPDATA%, %LOCALAPPDATA% and
// %USERPROFILE%, each taken from the shell's known folder when the variable is missing or
// not an absolute path, and the desktop and documents folders from the shell (documents,
// when the shell has none, %USERPROFILE%\Documents). Every folder
// is an absolute path or empty text: a HOME that is missing or not absolute counts as
// unknown, and so does every folder that would lie below it (a relative XDG_* value is
// ignored, as the XDG rules say), so no path of ours ever depends on the current folder.
// Users of a folder check for empty text. Plain value; safe to copy between threads.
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
  std::string StartMenu;  // Windows: the Start menu's Programs folder; empty elsewhere

  // The web view's data folder of the main window: <data>/Pultwacht/<kWebViewFolder>. The
  // setup window uses the same path with "-Setup" appended. Empty when the data folder is
  // unknown.
  std::string webviewDataDir() const;
};

// The web view's data folder's name below <data>/Pultwacht, after the engine: WebKit's on
// Linux, WebView2's on Windows.
#if defined(_WIN32)
inline constexpr const char* kWebViewFolder = "WebView2";
#else
inline constexpr const char* kWebViewFolder = "WebView";
#endif

// How a variable is looked up: its value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Works the folders out from the variables (and user-dirs.dirs below the config folder).
Folders foldersFrom(const EnvLookup& env);

#if defined(_WIN32)
// The shell's known folders the program asks for.
enum class KnownFolder { Profile, RoamingAppData, LocalAppData, Desktop, Documents, Programs };
// How a known folder is asked for: its path, or empty text when the shell cannot give one.
using KnownFolderLookup = std::function<std::string(KnownFolder)>;
// foldersFrom with the shell's answers from `known` (tests stand in for a shell that fails).
// Without a known documents folder, <home>\Documents stands in for it, where Windows
// keeps it unless the user moved it.
Folders foldersFrom(const EnvLookup& env, const KnownFolderLookup& known);
#endif

// Paths compared after lexical cleaning, exactly on Linux (its names are case-sensitive),
// without regard to letter case on Windows; no file system access, so links are not resolved.
bool samePath(const std::string& a, const std::string& b);

}  // namespace pultwacht
