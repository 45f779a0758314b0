#include "settings_dialog/save_settings.h"

#include "util/text.h"

namespace pultwacht {
namespace {

// Stores the outcome of switching a hand-off option. A failed save stays pending in the
// store, which writes it with its next save; nobody is told.
void storeOption(Config& cfg, bool ConfigData::*option, bool value) {
  (void)cfg.apply([option, value](ConfigData& d) { d.*option = value; });
}

}  // namespace

Expected<SavedSettings> saveSettings(App& app, const Settings& wanted) {
  Config& cfg = app.config();

  // 1. The store may run the change more than once (on the file's content at each save
  //    attempt, and later again when this save fails), so it holds copies and only sets
  //    values worked out here.
  Status saved = cfg.apply(
      [enabled = wanted.Enabled, folder = std::string(trimSpace(wanted.DownloadDir))](ConfigData& d) {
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

  // 3. The Stapelo hand-off. Switching it off calls nothing: what was handed over stays.
  if (wanted.Stapelo != cfg.stapeloOn()) {
    bool outcome = wanted.Stapelo;
    if (wanted.Stapelo) {
      if (Status on = app.enableStapelo(); !on) {
        messages.push_back(kStapeloPrefix + on.error().Message);
        outcome = false;
      }
    }
    storeOption(cfg, &ConfigData::Stapelo, outcome);
  }

  // 4. The Vielfalto group. Switching it on leaves the Stapelo option as it is: the hand-off
  //    after downloads runs when either is on.
  if (const bool stored = cfg.vielfaltoOn(); wanted.Vielfalto != stored) {
    Status switched = wanted.Vielfalto ? app.enableVielfalto() : app.disableVielfalto();
    bool outcome = wanted.Vielfalto;
    if (!switched) {
      messages.push_back(kVielfaltoPrefix + switched.error().Message);
      outcome = stored;
    }
    storeOption(cfg, &ConfigData::Vielfalto, outcome);
  }

  // 5. The desktop entry.
  if (wanted.Desktop != entries.desktopEnabled()) {
    if (Status set = entries.setDesktop(onOff(wanted.Desktop)); !set)
      messages.push_back(kDesktopPrefix + set.error().Message);
  }

  return SavedSettings{app.settings(), app.view(), std::move(messages)};
}

}  // namespace pultwacht
