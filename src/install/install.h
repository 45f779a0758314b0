// Installing the program for the current user, updating an installation, and uninstalling.
//
// An installation is: the program and its window module in InstallPlace::Dir with the
// version file, the command link, the icons, the menu entry (with its uninstall action) and,
// as chosen, the desktop entry and the start at login. On Windows: the program (the window
// is inside it) and the version file, the Start menu's link, as chosen the desktop's link
// and the Run value, and the entry in the list of installed programs (program_entry.h). An update is the same
// sequence over an existing installation; it never touches the settings. Uninstalling removes all of it and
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
#include "install/processes.h"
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
// unticked choice removes an existing one), and last register the program (silently). The first failure ends
// it and leaves what was done before; messages:
//   - "Installationsordner kann nicht angelegt werden: <reason>"
//   - "Programm kann nicht kopiert werden: <reason>"
//   - the entries' own ("Verknüpfung konnte nicht angelegt werden: …", "Verknüpfung kann
//     nicht gelöscht werden: …")
//   - "Autostart konnte nicht eingerichtet werden: <reason>"
// `trust` marks the desktop entry as trusted (shortcuts.h); empty: not marked.
Status doInstall(const InstallPlace& place, const InstallSource& source, const InstallOptions& options,
                 const TrustMarker& trust = {});

// Removes the start at login, the desktop and menu entries, our icons, the command link (only
// while it is our link), the program's registration, and the settings folder at once; the program's files and
// the web view data after `removalDelay`, from a separate process, so the caller can end first and free its
// files (programRemoval). Nothing is removed that the install or the program did not make: the program folder
// loses our files by name and goes only when it is empty then, so a download folder kept inside or beside it
// stays, whatever links lie on the way. When the settings folder holds the download folder (as it really is,
// links resolved) only the settings file goes from it. Refuses with placeKnown's error, changing nothing,
// when the place is not whole (no home). Otherwise every step is tried; the error lists the steps that failed
// (one line each).
Status doUninstall(const InstallPlace& place, std::chrono::seconds removalDelay);

// What the delayed removal takes: the program, the window module and the version file with
// their ".new", ".old" and leftover temporary names; the web view's data folders WebView
// and WebView-Setup whole, unless one holds `downloads` (the download folder, links
// resolved); then the program folder and its parent, each only when empty by then.
DelayedRemoval programRemoval(const InstallPlace& place, const std::string& downloads);

}  // namespace pultwacht
