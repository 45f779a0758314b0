// Saving the settings dialog: the requested record applied step by step, each step that
// fails reported by its own line while the others still run, and the state reached read
// back afresh.
//
// Blocks while an entry is written or an archive is copied into Stapelo's group, so
// goSaveSettings runs it on a page task, one save at a time. It does not wait for a running job: a download
// may record itself meanwhile, which the settings store merges. No lock of ours is held
// while the store, the desktop entries or the hand-off are called.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "app/hand_off_switches.h"
#include "app/view.h"
#include "settings_dialog/settings_record.h"
#include "util/error.h"

namespace pultwacht {

inline constexpr const char* kSettingsNotSavedPrefix = "Einstellungen konnten nicht gespeichert werden: ";
inline constexpr const char* kAutostartPrefix = "Autostart: ";
inline constexpr const char* kStapeloPrefix = "Stapelo-Updatestick: ";
inline constexpr const char* kVielfaltoPrefix = "Vielfalto: ";
inline constexpr const char* kDesktopPrefix = "Desktop-Verknüpfung: ";

struct SavedSettings {
  Settings Reached;  // read afresh after every step
  View PageView;     // the view with the new package list and download folder
  // One line per failed step, in the order autostart, Stapelo, Vielfalto, desktop entry.
  std::vector<std::string> Messages;
};

// A download folder (after trimming) that util/folder_check.h refuses (not absolute, a
// control character, on Windows a device name, a stream or a device path) is refused before
// anything changes: InvalidInput, kSettingsNotSavedPrefix + refusedFolderMessage. Otherwise, in this
// order:
//  1. the package list (only the keys sent; keys outside the catalogue stored as sent) and
//     the download folder (trimmed; blank keeps the old one) go into the settings, which
//     are saved; this also ends the first run. When that save fails, nothing else is
//     tried and the error is kSettingsNotSavedPrefix + the store's message;
//  2. autostart, when the request differs from what exists;
//  3. the Stapelo option, when it differs from the stored one: switching on prepares the
//     group through the hand-off and stays off when that fails; switching off touches no
//     files; the outcome is stored;
//  4. the Vielfalto option likewise: on prepares both groups (stays off on failure), off
//     removes the Vielfalto group (stays on on failure); the outcome is stored;
//  5. the desktop entry, when the request differs from what exists.
// Saves after step 1 that fail are not reported: the store keeps the change and writes it
// with its next save. `wanted.StapeloOK` is ignored.
// `handOff` is the Stapelo hand-off's switches (noHandOffSwitches() without one).
// "Der Downloadordner „<folder>“ <reason>; <what to do instead>", the folder's control
// characters written out, naming the folder `kept` that stays in use (none when empty).
// For a folder that folderProblem refuses.
std::string refusedFolderMessage(const std::string& folder, const std::string& kept);

Expected<SavedSettings> saveSettings(App& app, HandOffSwitches& handOff, const Settings& wanted);

}  // namespace pultwacht
