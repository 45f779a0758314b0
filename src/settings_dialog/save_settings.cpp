#include "settings_dialog/save_settings.h"

#include "util/folder_check.h"
#include "util/text.h"

namespace pultwacht {
namespace {

// Stores the outcome of switching a hand-off option. A failed save stays pending in the
// store, which writes it with its next save; nobody is told.
void storeOption(Config& cfg, bool ConfigData::*option, bool value) {
  (void)cfg.apply([option, value](ConfigData& d) { d.*option = value; });
}

// What a switch catches up with, read just before it: the package list and folder are
// saved by then.
HandOffState presentState(const App& app) {
  return HandOffState{app.result(), app.config().snapshot()};
}

// The Stapelo option, when `wanted` differs from the stored one. Switching it off calls
// nothing: what was handed over stays.
void switchStapelo(App& app, HandOffSwitches& handOff, bool wanted, std::vector<std::string>& messages) {
  Config& cfg = app.config();
  if (wanted == cfg.stapeloOn()) return;
  bool outcome = wanted;
  if (wanted) {
    if (Status on = handOff.enableHandOff(presentState(app)); !on) {
      messages.push_back(kStapeloPrefix + on.error().Message);
      outcome = false;
    }
  }
  storeOption(cfg, &ConfigData::Stapelo, outcome);
}

// The Vielfalto group, when `wanted` differs from the stored option. Switching it on leaves
// the Stapelo option as it is: the hand-off after downloads runs when either is on.
void switchVielfalto(App& app, HandOffSwitches& handOff, bool wanted, std::vector<std::string>& messages) {
  Config& cfg = app.config();
  const bool stored = cfg.vielfaltoOn();
  if (wanted == stored) return;
  Status switched = wanted ? handOff.enableExtraGroup(presentState(app)) : handOff.disableExtraGroup();
  bool outcome = wanted;
  if (!switched) {
    messages.push_back(kVielfaltoPrefix + switched.error().Message);
    outcome = stored;
  }
  storeOption(cfg, &ConfigData::Vielfalto, outcome);
}

}  // namespace

std::string refusedFolderMessage(const std::string& folder, const std::string& kept) {
  const FolderProblem problem = folderProblem(folder);
  std::string text = "Der Downloadordner „" + shownPath(folder) + "“ " + problem.Reason + "; ";
  if (problem.Fault == FolderFault::Relative) {
#ifdef _WIN32
    text += "bitte einen vollständigen Pfad angeben, der mit einem Laufwerk wie „C:\\“ beginnt.";
#else
    text += "bitte einen vollständigen Pfad angeben, der mit „/“ beginnt.";
#endif
  } else {
    text += "bitte einen anderen Ordner angeben.";
  }
  if (!kept.empty()) text += " Der bisherige Ordner „" + kept + "“ bleibt.";
  return text;
}

Expected<SavedSettings> saveSettings(App& app, HandOffSwitches& handOff, const Settings& wanted) {
  Config& cfg = app.config();

  // A relative folder would mean whatever the current folder is at each download, a NUL
  // would cut it short where the system reads it, and on Windows "CON" or "x:stream" are no
  // folders; such a folder is refused before anything changes, and the old folder stays.
  const std::string folder(trimSpace(wanted.DownloadDir));
  if (!folder.empty() && folderProblem(folder))
    return fail(ErrorKind::InvalidInput,
                kSettingsNotSavedPrefix + refusedFolderMessage(folder, cfg.snapshot().DownloadDir));

  // 1. The store may run the change more than once (on the file's content at each save
  //    attempt, and later again when this save fails), so it holds copies and only sets
  //    values worked out here.
  Status saved = cfg.apply([enabled = wanted.Enabled, folder](ConfigData& d) {
    for (const auto& [key, on] : enabled) d.Enabled[key] = on;
    if (!folder.empty()) d.DownloadDir = folder;
  });
  if (!saved) return fail(saved.error().withPrefix(kSettingsNotSavedPrefix));

  std::vector<std::string> messages;
  DesktopEntries& entries = app.desktopEntries();

  // 2. Autostart.
  if (wanted.Autostart != entries.autostartEnabled()) {
    if (Status set = entries.setAutostart(onOff(wanted.Autostart)); !set)
      messages.push_back(kAutostartPrefix + set.error().Message);
  }

  // 3. The Stapelo hand-off.
  switchStapelo(app, handOff, wanted.Stapelo, messages);

  // 4. The Vielfalto group.
  switchVielfalto(app, handOff, wanted.Vielfalto, messages);

  // 5. The desktop entry.
  if (wanted.Desktop != entries.desktopEnabled()) {
    if (Status set = entries.setDesktop(onOff(wanted.Desktop)); !set)
      messages.push_back(kDesktopPrefix + set.error().Message);
  }

  return SavedSettings{readSettings(app, handOff), app.view(), std::move(messages)};
}

}  // namespace pultwacht
