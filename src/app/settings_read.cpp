#include "app/settings_read.h"

#include <cstdlib>

#include "platform/folders.h"
#include "util/files.h"

namespace pultwacht {

std::string desktopEntryPath() {
  return joinPath(desktopDir(), "pultwacht.desktop");
}

std::string autostartEntryPath() {
  return joinPath(joinPath(appDataDir(), "autostart"), "pultwacht.desktop");
}

std::string stapeloSettingsPath() {
  const char* v = std::getenv("PULTWACHT_STAPELO_SETTINGS");
  if (v && *v) return v;
  const std::string base = appDataDir();
  if (base.empty()) return {};
  return joinPath(joinPath(base, "Stapelo"), "einstellungen.json");
}

bool stapeloAvailable() {
  const std::string path = stapeloSettingsPath();
  if (path.empty()) return false;
  auto text = readFile(path);
  if (!text) return false;
  std::string_view body = *text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  Json parsed = Json::parse(body, nullptr, false);
  return !parsed.is_discarded() && parsed.is_object();
}

Settings readSettings(const App& app) {
  Settings s;
  ConfigSnapshot snap = app.cfg.Copy();
  s.Enabled = std::move(snap.Enabled);
  s.DownloadDir = std::move(snap.DownloadDir);
  s.StapeloOK = stapeloAvailable();
  s.Desktop = pathExists(desktopEntryPath());
  s.Autostart = pathExists(autostartEntryPath());
  s.Stapelo = app.cfg.stapeloOn();
  s.Vielfalto = app.cfg.vielfaltoOn();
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
