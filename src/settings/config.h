// The settings store: the user's settings and download history, kept in
// <config folder>/Pultwacht/einstellungen.json.
//
// One Config per process, shared by the page's calls and the background jobs. Mu guards
// every field. Save, Copy, stapeloOn and vielfaltoOn take Mu themselves; Mu is not
// recursive, so callers that change fields take Mu, change, release, then call Save.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

struct ConfigSnapshot {
  std::map<std::string, bool> Enabled;
  std::string DownloadDir;
  std::map<std::string, std::string> Downloaded;
};

class Config {
 public:
  std::map<std::string, bool> Enabled;
  std::string DownloadDir;
  std::map<std::string, std::string> Downloaded;
  bool Stapelo = false;
  bool Vielfalto = false;

  mutable std::mutex mu;
  bool isNew = false;  // no settings file existed at load; cleared by the first settings change

  // Writes the whole file atomically (temporary file, flush, rename), so a crash or a full
  // disk during the write never loses the previous settings.
  Status Save() const;
  ConfigSnapshot Copy() const;
  bool stapeloOn() const;
  bool vielfaltoOn() const;

  // The file's exact bytes for the current fields; the caller holds mu.
  std::string serializeLocked() const;
};

// The defaults: every package shown, the default download folder, empty history, both
// hand-off flags off.
std::unique_ptr<Config> defaultConfig();

// Never fails: a missing, unreadable or damaged file yields the defaults. isNew is true
// only when the file (or its folder) does not exist.
std::unique_ptr<Config> loadConfig();

// Merges a file's content into a default Config. False when the content is not a JSON
// object of the expected shape (then cfg is left unchanged). Exposed for tests and fuzzing.
bool mergeConfigText(std::string_view content, Config& cfg);

std::string configDir();
std::string configPath();
std::string defaultDownloadDir();

}  // namespace pultwacht
