// Installing the program for the current user, updating an installation, and uninstalling.
//
// An installation is: the program and its window module in InstallPlace::Dir with the
// version file, the command link, the icons, the menu entry (with its uninstall action) and,
// as chosen, the desktop entry and the start at login. An update is the same sequence over an
// existing installation; it never touches the settings. Uninstalling removes all of it and
// the settings and the web view data, never the downloads nor anything of Stapelo's.
//
// doInstall blocks for the copying and for ending running copies (a few seconds at most);
// call it from a background task. One install or uninstall at a time per user.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "install/install_place.h"
#include "install/shortcuts.h"
#include "util/error.h"

namespace pultwacht {

// The choices of the setup page.
struct InstallOptions {
  bool Desktop = true;
  bool Autostart = true;
};

// A PNG of the icon at one size; the bytes belong to the caller and must outlive the call.
struct IconFile {
  int Size = 0;  // pixels, width and height
  std::span<const unsigned char> Png;
};

// What gets installed.
struct InstallSource {
  std::string Program;  // the running program file
  std::string Module;   // the window module beside it
  std::vector<IconFile> Icons;
};

// The trimmed content of the version file; "?" when there is no readable version file but
// the program file exists; empty text when neither (a blank version file also gives "").
std::string installedVersion(const InstallPlace& place);

// The whole install or update, in this order: end the running copies of the installed
// program, create the folder, put program and module in place (both or neither), drop the
// ".old" files, write the version file, the command link and the icons (these three
// silently), the menu entry, then set the desktop entry and the start at login as chosen (an
// unticked choice removes an existing one). The first failure ends it and leaves what was
// done before; messages:
//   - "Installationsordner kann nicht angelegt werden: <reason>"
//   - "Programm kann nicht kopiert werden: <reason>"
//   - the entries' own ("Verknüpfung konnte nicht angelegt werden: …", "Verknüpfung kann
//     nicht gelöscht werden: …")
//   - "Autostart konnte nicht eingerichtet werden: <reason>"
// `trust` marks the desktop entry as trusted (shortcuts.h); empty: not marked.
Status doInstall(const InstallPlace& place, const InstallSource& source, const InstallOptions& options,
                 const TrustMarker& trust = {});

// Removes the start at login, the desktop and menu entries, our icons, the command link (only
// while it is our link), and the settings folder at once; the program folder and the web view
// data after `removalDelay`, from a separate process, so the caller can end first and free
// its files. A download folder kept inside one of these folders stays. Failures are silent.
void doUninstall(const InstallPlace& place, std::chrono::seconds removalDelay);

}  // namespace pultwacht
