// Where an installation of the program lives for the current user: the program folder, the
// desktop's entries, the icons, the command link, and the folders the program fills while it
// runs (web view data, settings).
//
// Worked out once from the user's folders, with no file-system access; a plain value, safe
// to copy between threads. A path whose folder is unknown (no home) is empty text, never a
// relative path; placeKnown says whether the place is whole.
#pragma once

#include <string>

#include "app/version.h"
#include "platform/folders.h"
#include "util/error.h"

namespace pultwacht {

struct InstallPlace {
  std::string Dir;             // <data>/Pultwacht/bin
  std::string Program;         // <Dir>/pultwacht
  std::string Module;          // <Dir>/kGuiModuleName, the window module loaded from beside the program
  std::string VersionFile;     // <Dir>/version.txt
  std::string CommandLink;     // <home>/.local/bin/pultwacht, a symbolic link to Program
  std::string MenuEntry;       // <data>/applications/pultwacht.desktop
  std::string DesktopEntry;    // <desktop folder>/pultwacht.desktop
  std::string AutostartEntry;  // <config>/autostart/pultwacht.desktop
  std::string IconsDir;        // <data>/icons/hicolor; icons at <IconsDir>/<n>x<n>/apps/pultwacht.png
  std::string WebViewData;     // <data>/Pultwacht, parent of the web views' WebView and WebView-Setup
  std::string SettingsFile;    // the settings file (settings/config.h, configPlace)
  std::string SettingsDir;     // its folder
};

InstallPlace installPlace(const Folders& dirs);

inline constexpr const char* kNoHomeMessage =
    "Der persönliche Ordner ist nicht bekannt: HOME ist nicht gesetzt oder kein absoluter Pfad. Ohne ihn "
    "lägen die Dateien im gerade aktuellen Ordner.";

// Success when every path of the place is absolute (and none is the root); otherwise
// ErrorKind::NotConfigured with kNoHomeMessage. Install and uninstall change nothing then.
Status placeKnown(const InstallPlace& place);

// The text written to the version file: exactly these bytes, no line end.
inline constexpr const char* kVersionText = kAppVersion;

// The name of the icon files below IconsDir, and of the icon the entries ask for.
inline constexpr const char* kIconName = "pultwacht";

// <IconsDir>/<size>x<size>/apps/pultwacht.png
std::string iconPath(const InstallPlace& place, int size);

}  // namespace pultwacht
