// Where an installation of the program lives for the current user: the program folder, the
// desktop's entries (links on Windows), the start at login, and the folders the program
// fills while it runs (web view data, settings).
//
// Worked out once from the user's folders, with no file-system access
// (install_place_linux.cpp, install_place_win.cpp); a plain value, safe to copy between
// threads. A path whose folder is unknown (no home) is empty text, never a relative path;
// placeKnown says whether the place is whole. What a system does not have (the window module
// and the command link on Windows, the registry on Linux) is empty text too, and the install
// leaves it out.
#pragma once

#include <string>

#include "app/version.h"
#include "platform/folders.h"
#include "util/error.h"

namespace pultwacht {

struct InstallPlace {
  // Linux                                 Windows
  std::string Dir;             // <data>/Pultwacht/bin        <LOCALAPPDATA>\Programs\Pultwacht
  std::string Program;         // <Dir>/pultwacht              <Dir>\Pultwacht.exe
  std::string Module;          // <Dir>/kGuiModuleName         none: the window is inside the program
  std::string VersionFile;     // <Dir>/version.txt
  std::string CommandLink;     // ~/.local/bin/pultwacht, a symbolic link to Program; none on Windows
  std::string MenuEntry;       // <data>/applications/pultwacht.desktop   <Start menu>\Pultwacht.lnk
  std::string DesktopEntry;    // <desktop folder>/pultwacht.desktop       <desktop>\Pultwacht.lnk
  std::string AutostartEntry;  // <config>/autostart/pultwacht.desktop; none on Windows (RunKey)
  std::string IconsDir;        // <data>/icons/hicolor, icons at <n>x<n>/apps/pultwacht.png; none on
                               // Windows (the icons are the program's resources)
  std::string WebViewData;     // <data>/Pultwacht, parent of the web views' WebView and WebView-Setup
  std::string SettingsFile;    // the settings file (settings/config.h, configPlace)
  std::string SettingsDir;     // its folder
  // Windows only, keys below HKEY_CURRENT_USER: the one whose value "Pultwacht" starts the
  // program at logon, and the program's entry in the list of installed programs.
  std::string RunKey;
  std::string UninstallKey;
};

InstallPlace installPlace(const Folders& dirs);

inline constexpr const char* kNoHomeMessage =
    "Der persönliche Ordner ist nicht bekannt: HOME ist nicht gesetzt oder kein absoluter Pfad. Ohne ihn "
    "lägen die Dateien im gerade aktuellen Ordner.";

// Success when every path the system uses is absolute (and none is the root); otherwise
// ErrorKind::NotConfigured with kNoHomeMessage. Install and uninstall change nothing then.
Status placeKnown(const InstallPlace& place);

// The text written to the version file: exactly these bytes, no line end.
inline constexpr const char* kVersionText = kAppVersion;

// The name of the icon files below IconsDir, and of the icon the entries ask for.
inline constexpr const char* kIconName = "pultwacht";

// <IconsDir>/<size>x<size>/apps/pultwacht.png
std::string iconPath(const InstallPlace& place, int size);

}  // namespace pultwacht
