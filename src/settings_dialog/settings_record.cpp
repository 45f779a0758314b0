/*
 * Builds the settings record from the present state and writes it as JSON. The values come from
 * the config, the hand-off and the desktop entries, and nothing is kept between calls.
 */
#include "settings_dialog/settings_record.h"

namespace pultwacht {

Json toJson(const Settings& s) {
  // Starts as an object so that an empty map is written as {} and not as null.
  Json enabled = Json::object();
  for (const auto& [k, v] : s.Enabled) enabled[k] = v;
  return Json{{"enabled", std::move(enabled)},  {"downloadDir", s.DownloadDir}, {"desktop", s.Desktop},
              {"autostart", s.Autostart},       {"stapelo", s.Stapelo},         {"vielfalto", s.Vielfalto},
              {"stapeloAvailable", s.StapeloOK}};
}

Settings readSettings(const App& app, const HandOffSwitches& handOff) {
  ConfigData snap = app.config().snapshot();
  Settings s;
  // Moving is fine here, since snap is this function's own copy.
  s.Enabled = std::move(snap.Enabled);
  s.DownloadDir = std::move(snap.DownloadDir);
  s.StapeloOK = handOff.available();
  const DesktopEntries& entries = app.desktopEntries();
  s.Desktop = entries.desktopEnabled();
  s.Autostart = entries.autostartEnabled();
  // Read last, as they are now: a switch may have been saved meanwhile.
  s.Stapelo = app.config().stapeloOn();
  s.Vielfalto = app.config().vielfaltoOn();
  return s;
}

}  // namespace pultwacht
