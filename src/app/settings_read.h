// The settings record the page shows in its settings dialog, read from the present state:
// the package list, download folder and hand-off flags from the Config, the desktop entry
// and autostart entry from whether their files exist, and whether Stapelo is set up (the
// App's hand-off says).
//
// Plain value. Reading it takes one snapshot of the settings and touches only the file
// system; safe from any thread.
#pragma once

#include <map>
#include <string>

#include "app/app.h"
#include "util/json.h"

namespace pultwacht {

struct Settings {
  std::map<std::string, bool> Enabled;
  std::string DownloadDir;
  bool Desktop = false;
  bool Autostart = false;
  bool Stapelo = false;
  bool Vielfalto = false;
  bool StapeloOK = false;  // "stapeloAvailable"; output only
};

Settings readSettings(const App& app);
Json toJson(const Settings& s);

// <desktop folder>/pultwacht.desktop
std::string desktopEntryPath(const Environment& env);
// <config>/autostart/pultwacht.desktop
std::string autostartEntryPath(const Environment& env);

}  // namespace pultwacht
