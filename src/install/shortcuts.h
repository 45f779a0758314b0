// The program's entries in the user's desktop session: the application menu's entry, the
// entry on the desktop, and the start at login, each a Desktop Entry file (desktop_entry.h)
// at the place InstallPlace names (shortcuts.cpp). On Windows (shortcuts_win.cpp) the menu's
// and the desktop's entries are shell links (.lnk, made through the shell's own link object:
// target, no arguments, the program's folder to start in, the program's icon 0, description
// "Pultwacht"), and the start at login is the value "Pultwacht" of RunKey, holding
// "\"<Program>\" --autostart".
//
// The state lives only in those files (and that value) and is read afresh on every call;
// nothing is kept.
// The functions are safe from any thread; two callers switching the same entry at once end
// with one of their wishes (each file is replaced whole, never half written).
#pragma once

#include <functional>
#include <string>

#include "install/desktop_entry.h"
#include "install/install_place.h"
#include "util/error.h"
#include "util/on_off.h"

namespace pultwacht {

// Marks a freshly written desktop entry as one the file manager may start without asking
// first. Best effort: its outcome is not looked at. An empty marker marks nothing.
using TrustMarker = std::function<void(const std::string& entryPath)>;

// The marker of GNOME and its relatives: `gio set -t string <file> metadata::trusted true`,
// with gio looked up in `searchPath` (the PATH value) when marking, run without a shell and
// given a few seconds. Without a gio nothing happens.
TrustMarker gioTrustMarker(std::string searchPath);

// Writes the entry of `kind` starting `program` to `entryPath`, creating its folders; an
// existing file (or a link at the name, which is not followed) is replaced whole. On Windows
// the entry is a shell link whatever the kind, and `trust` is not used. Menu and
// desktop entries get permission bits 0755 (desktops start only executable ones), the
// autostart entry 0644, both less the umask. A desktop entry is then handed to `trust`.
// Failure: "Verknüpfung konnte nicht angelegt werden: <reason>".
Status createShortcut(const std::string& entryPath, const std::string& program, EntryKind kind,
                      const TrustMarker& trust = {});

// Whether the desktop entry exists.
bool desktopEnabled(const InstallPlace& place);

// On: createShortcut(DesktopEntry, Program, Desktop). Off: removes the desktop entry; one
// that is not there is success, any other failure "Verknüpfung kann nicht gelöscht werden:
// <reason>".
Status setDesktop(const InstallPlace& place, OnOff want, const TrustMarker& trust = {});

// Whether the autostart entry exists and is not switched off inside (the desktop's own
// start-up settings keep a switched-off entry as Hidden=true or
// X-GNOME-Autostart-enabled=false). Where it points is not compared.
bool autostartEnabled(const InstallPlace& place);

// On: writes the autostart entry (program with "--autostart"). Off: removes it; one that is
// not there is success. The error is the bare reason; callers put their sentence in front.
Status setAutostart(const InstallPlace& place, OnOff want);

// Whether the entry file at `entryPath` is one of ours: a regular file (not a link; we never
// write one) whose [Desktop Entry] starts `program`, alone or with arguments, exactly as
// execLine writes it (on Windows: a shell link whose target is `program`). An entry we
// cannot read is not ours.
bool entryIsOurs(const std::string& entryPath, const std::string& program);

// Removes the entry at `entryPath` when it is ours; someone else's (another program's entry
// of the same name, a link of the user's) stays, and that is success. One that is not there
// is success; another failure is the bare reason.
Status removeOurEntry(const std::string& entryPath, const std::string& program);

// Removes the start at login when it starts our program; someone else's stays. One that is
// not there is success; another failure is the bare reason.
Status removeOurAutostart(const InstallPlace& place);

}  // namespace pultwacht
