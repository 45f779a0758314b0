/*
 * Builds the settings record from two sources: one snapshot of the Config, and a look at the disk
 * for the two entry files, whose paths are put together here. Nothing is cached, so each read
 * reflects the files as they are.
 */
#include "app/settings_read.h"

#include "util/files.h"

namespace pultwacht {

std::string desktopEntryPath(const Environment& env) {
  return joinPath(env.Dirs.Desktop, "pultwacht.desktop");
}

std::string autostartEntryPath(const Environment& env) {
  return joinPath(joinPath(env.Dirs.Config, "autostart"), "pultwacht.desktop");
}

Settings readSettings(const App& app) {
  const Environment& env = app.env();
  ConfigData snap = app.config().snapshot();
  Settings s;
  // The snapshot is this function's own copy, so its map and string can be moved out without
  // touching the Config.
  s.Enabled = std::move(snap.Enabled);
  s.DownloadDir = std::move(snap.DownloadDir);
  s.StapeloOK = app.handOffAvailable();
  s.Desktop = pathExists(desktopEntryPath(env));
  s.Autostart = pathExists(autostartEntryPath(env));
  s.Stapelo = snap.Stapelo;
  s.Vielfalto = snap.Vielfalto;
  return s;
}

Json toJson(const Settings& s) {
  Json enabled = Json::object();
  for (const auto& [k, v] : s.Enabled) enabled[k] = v;
  return Json{{"enabled", enabled},
              {"downloadDir", s.DownloadDir},
              {"desktop", s.Desktop},
              {"autostart", s.Autostart},
              {"stapelo", s.Stapelo},
              {"vielfalto", s.Vielfalto},
              {"stapeloAvailable", s.StapeloOK}};
}

}  // namespace pultwacht
