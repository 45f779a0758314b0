// The settings store: the user's settings and download history, kept in
// <config folder>/Pultwacht/einstellungen.json.
//
// One Config per process, shared by the page's calls and the background jobs; the command
// line may run beside the window, so other processes change the same file. Every change
// is an operation that locks itself: it takes the store's mutex, then an advisory lock on
// the file, reads the file as it is on disk, applies the change (and any earlier change
// whose save failed), and writes the result through a temporary file of its own. A change
// whose save fails still holds in memory and is written by the next successful save.
// All members are safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace pultwacht {

// The settings as plain values.
struct ConfigData {
  std::map<std::string, bool> Enabled;
  std::string DownloadDir;
  std::map<std::string, std::string> Downloaded;
  bool Stapelo = false;
  bool Vielfalto = false;
};

// Where the store keeps its file and what it falls back to.
struct ConfigPlace {
  std::string Path;                // <config>/Pultwacht/einstellungen.json
  std::string DefaultDownloadDir;  // ~/Downloads/grandMA3
};

class Config {
 public:
  using Change = std::function<void(ConfigData&)>;

  // Never fails: a missing, unreadable or damaged file yields the defaults.
  static std::unique_ptr<Config> load(ConfigPlace place);

  ConfigData snapshot() const;
  bool stapeloOn() const;
  bool vielfaltoOn() const;
  // No settings file existed at load; cleared by the first successful change.
  bool isNew() const;

  // Records a finished download of the current version of a package.
  Status recordDownload(const std::string& key, const std::string& version);
  // Forgets every recorded download.
  Status resetHistory();
  // Any other change (the settings dialog's), applied and saved the same way.
  Status apply(const Change& change);

  const ConfigPlace& place() const { return place_; }

 private:
  explicit Config(ConfigPlace place);

  ConfigPlace place_;
  mutable std::mutex mu_;
  ConfigData data_;
  std::vector<Change> pending_;  // changes whose save failed, oldest first
  bool isNew_ = false;
};

// The defaults: every package shown, the given download folder, empty history, both
// hand-off flags off.
ConfigData defaultConfigData(const std::string& downloadDir);

// Merges a file's content into `data`. False when the content is not a JSON object of the
// expected shape (then `data` is left unchanged). Exposed for tests and fuzzing.
bool mergeConfigText(std::string_view content, ConfigData& data);

// The file's exact bytes for the given settings.
std::string serializeConfig(const ConfigData& data);

// <config>/Pultwacht/einstellungen.json and ~/Downloads/grandMA3 below the given folders.
ConfigPlace configPlace(const std::string& configHome, const std::string& home);

}  // namespace pultwacht
