// The settings store: the user's settings and download history, kept in
// <config folder>/Pultwacht/einstellungen.json.
//
// One Config per process, shared by the page's calls and the background jobs; the command
// line may run beside the window, so other processes change the same file. Every change
// is an operation that locks itself: it takes the store's save mutex, then an advisory
// lock on "einstellungen.json.lock" beside the file, reads the file as it is on disk,
// applies the change (and any earlier change whose save failed), and writes the result
// through a temporary file of its own. A change whose save fails still holds in memory and
// is written by the next successful save.
//
// The file as found: a symbolic link at its place is read and written through (the link
// stays); a damaged file yields the defaults and is replaced by the next save, which first
// keeps its bytes as "einstellungen.json.defekt" (".defekt-2", ... when that name is taken,
// so no earlier copy is overwritten); anything that cannot be read at all (not a regular
// file, too large, no permission) yields the defaults but is never replaced: saves fail
// with the read error until it is dealt with.
//
// All members are safe from any thread. Reads (snapshot, stapeloOn, ...) never wait for the
// disk: the file is read and written under the save mutex only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/mutex.h"

namespace pultwacht {

// The settings as plain values.
struct ConfigData {
  std::map<std::string, bool> Enabled;
  std::string DownloadDir;  // absolute, or empty when no home is known for the default
  std::map<std::string, std::string> Downloaded;
  bool Stapelo = false;
  bool Vielfalto = false;
  // A download folder the file named that cannot be used (util/folder_check.h: not an
  // absolute path, which would mean whatever the current folder is; a control character; on
  // Windows a device name, a stream or a device path); DownloadDir keeps the default, and
  // the view says so. Never written to the file; the next save replaces the value there.
  std::string RefusedDownloadDir;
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
  // Any other change (the settings dialog's), applied and saved the same way. A change may
  // run more than once (on the file's content at every save attempt, and on memory when a
  // save fails), so it should set values, not count or act on the outside world.
  Status apply(const Change& change);

  const ConfigPlace& place() const { return place_; }

 private:
  Config(ConfigPlace place, ConfigData data, bool isNew)
      : place_(std::move(place)), data_(std::move(data)), isNew_(isNew) {}
  Status commit(Change change);

  const ConfigPlace place_;
  // Taken in this order. saveMu_ is held for a whole change (lock, read, write); mu_ never
  // while the disk is used, so readers do not wait for a save.
  Mutex saveMu_;
  std::vector<Change> pending_ GUARDED_BY(saveMu_);  // changes whose save failed, oldest first
  mutable Mutex mu_;
  ConfigData data_ GUARDED_BY(mu_);
  bool isNew_ GUARDED_BY(mu_) = false;
};

// The defaults: every package shown, the given download folder, empty history, both
// hand-off flags off.
ConfigData defaultConfigData(const std::string& downloadDir);

// Merges a file's content into `data`: the members present overwrite, map entries are added
// (unknown keys kept), null members and an empty download folder change nothing; a download
// folder that folderProblem refuses changes nothing either and is kept in RefusedDownloadDir. False when
// the content is not a JSON object of the expected shape (then `data` is left unchanged).
// Exposed for tests and fuzzing.
bool mergeConfigText(std::string_view content, ConfigData& data);

// The file's exact bytes for the given settings: members in a fixed order, map keys sorted,
// two-space indent, <, > and & escaped as \u003c, \u003e, \u0026, no final newline. Linear in
// the size of the history.
std::string serializeConfig(const ConfigData& data);

// <config>/Pultwacht/einstellungen.json and ~/Downloads/grandMA3 below the given folders.
// A folder that is empty (unknown) gives empty text for what lies below it; a store without
// a path keeps its settings in memory and its saves fail.
ConfigPlace configPlace(const std::string& configHome, const std::string& home);

}  // namespace pultwacht
