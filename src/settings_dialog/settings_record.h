// The settings record of the page's settings dialog: which packages are listed, the
// download folder, the desktop entry, the start at login, the two Stapelo hand-off options
// and whether Stapelo is set up. Written to the page as JSON; the page sends the same
// record back (without "stapeloAvailable") to change them.
//
// Plain value. readSettings reads it from the present state on the calling thread.
#pragma once

#include <map>
#include <string>

#include "app/app.h"
#include "app/hand_off_switches.h"
#include "util/json.h"

namespace pultwacht {

struct Settings {
  std::map<std::string, bool> Enabled;  // "enabled"
  std::string DownloadDir;              // "downloadDir"
  bool Desktop = false;                 // "desktop"
  bool Autostart = false;               // "autostart"
  bool Stapelo = false;                 // "stapelo"
  bool Vielfalto = false;               // "vielfalto"
  bool StapeloOK = false;               // "stapeloAvailable"; output only, never read from the page

  bool operator==(const Settings&) const = default;
};

// The members in the order above.
Json toJson(const Settings& s);

// The record of the present state, read afresh: the settings' snapshot, whether Stapelo is
// set up (which may wait about a second for Stapelo's own settings file), the desktop
// entries, then the two hand-off options.
Settings readSettings(const App& app, const HandOffSwitches& handOff);

}  // namespace pultwacht
