// The program's entry in the system's list of installed programs, through which the user
// uninstalls it: on Windows the key UninstallKey below HKEY_CURRENT_USER
// (program_entry_win.cpp); Linux keeps no such list, the menu entry's own action uninstalls
// there (program_entry_linux.cpp does nothing).
//
// Both are best effort and silent: the program runs and uninstalls from the command line
// without the entry. Safe from any thread; no state.
#pragma once

#include "install/install_place.h"

namespace pultwacht {

// Writes the entry for the installation at `place`, values in this order: DisplayName,
// DisplayVersion, Publisher, DisplayIcon ("<Program>,0"), InstallLocation, UninstallString
// ("\"<Program>\" --uninstall"), NoModify 1, NoRepair 1, and EstimatedSize (the program
// file's size in KiB, rounded down) when the size can be read. A value that cannot be
// written is left out, the others are still written.
void registerProgram(const InstallPlace& place);

// Removes the entry when it is ours: its UninstallString starts our program. Someone else's
// entry of the same name stays.
void unregisterProgram(const InstallPlace& place);

}  // namespace pultwacht
