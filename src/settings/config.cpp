#include "settings/config.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "release/catalog.h"
#include "util/atomic_write.h"
#include "util/file_lock.h"
#include "util/files.h"
#include "util/folder_check.h"
#include "util/json.h"
#include "util/json_file.h"

namespace pultwacht {
namespace {

using nlohmann::json;

// The values of a member, checked before anything is merged so that a file with one
// mistyped member yields the full defaults.
struct Parsed {
  std::map<std::string, bool> enabled;
  std::optional<std::string> downloadDir;
  std::map<std::string, std::string> downloaded;
  std::optional<bool> stapelo, vielfalto;
};

template <class T>
bool readMap(const json& obj, const char* key, std::map<std::string, T>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  for (auto& [k, v] : it->items()) {
    if (v.is_null()) {
      out[k] = T{};  // a null entry stores the zero value, as a JSON decoder into a map does
      continue;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) return false;
    } else {
      if (!v.is_string()) return false;
    }
    out[k] = v.template get<T>();
  }
  return true;
}

template <class T>
bool readValue(const json& obj, const char* key, std::optional<T>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_string()) return false;
  }
  out = it->template get<T>();
  return true;
}

// <, > and & only ever stand inside JSON strings, so escaping them in the finished text is
// the same as escaping them while writing each string.
std::string escapeMarkup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One JSON string as a whole-document dump writes it: the same escapes, and broken UTF-8
// replaced rather than refused.
void appendString(std::string& out, const std::string& text) {
  // Plain printable ASCII (keys and versions nearly always are) needs no escape at all.
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += toJsonText(Json(text));
}

void appendBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// A map as a member of the top-level object, indented as dump(2) indents it. Written entry
// by entry from the already sorted map: building an ordered_json and dumping it looked
// every key up linearly, which made saving quadratic in the length of the history.
template <class Map, class AppendValue>
void appendObject(std::string& out, const Map& map, AppendValue appendValue) {
  if (map.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ",\n";
    first = false;
    out += "    ";
    appendString(out, key);
    out += ": ";
    appendValue(out, value);
  }
  out += "\n  }";
}

// Copies of damaged files are numbered rather than overwritten; this many is far beyond
// what anyone edits by hand, and a save that finds them all taken fails instead of losing
// the damaged file.
constexpr int kDamagedCopies = 100;

// Keeps the bytes of a damaged settings file beside it, under the first free name, before a
// save replaces it. Only our own saves make these names, and they hold the file lock, so the
// check and the write do not race each other; the write itself never follows a link.
Status keepDamaged(const std::string& path, const std::string& bytes) {
  for (int n = 1; n <= kDamagedCopies; ++n) {
    std::string name = path + ".defekt";
    if (n > 1) name += "-" + std::to_string(n);
    if (pathExists(name)) continue;
    return writeFileAtomic(name, bytes, Access::Owner, AtLink::Replace);
  }
  return fail(ErrorKind::FileSystem,
              "Beschädigte Einstellungsdatei kann nicht beiseitegelegt werden: " + path + ": schon " +
                  std::to_string(kDamagedCopies) + " Kopien vorhanden");
}

// One save: under the file lock, the file as it is on disk, then `changes` in order, written
// back. Returns what was written.
Expected<ConfigData> writeChanges(const ConfigPlace& place, const std::vector<Config::Change>& changes) {
  if (!isAbsolutePath(place.Path))
    return fail(
        ErrorKind::NotConfigured,
        "Kein Ordner für die Einstellungen bekannt (HOME ist nicht gesetzt oder kein absoluter Pfad).");
  // The path is absolute, so it has a folder (on Windows a backslash separates).
  if (Status made = makeDirs(folderOf(place.Path), Access::Readable); !made)
    return fail(made.error().withPrefix("Ordner kann nicht angelegt werden: "));
  Expected<FileLock> lock = FileLock::acquire(place.Path + ".lock");
  if (!lock) return fail(std::move(lock.error()));

  ConfigData data = defaultConfigData(place.DefaultDownloadDir);
  Expected<std::string> disk = readFile(place.Path, Links::Follow);
  if (disk) {
    if (!mergeConfigText(*disk, data)) {
      if (Status kept = keepDamaged(place.Path, *disk); !kept) return fail(std::move(kept.error()));
    }
  } else if (disk.error().Kind != ErrorKind::NotFound) {
    // Not replaced: what we cannot read may be the user's settings behind a passing fault
    // (permissions, a network folder), and no copy of it could be kept either.
    return fail(std::move(disk.error()));
  }
  for (const Config::Change& change : changes) {
    if (change) change(data);
  }
  if (Status written =
          writeFileAtomic(place.Path, serializeConfig(data), Access::Readable, AtLink::WriteThrough);
      !written)
    return fail(std::move(written.error()));
  // The file now names the folder in use.
  data.RefusedDownloadDir.clear();
  return data;
}

}  // namespace

ConfigData defaultConfigData(const std::string& downloadDir) {
  ConfigData data;
  data.DownloadDir = downloadDir;
  for (const Package& p : packages()) data.Enabled[p.Key] = true;
  return data;
}

ConfigPlace configPlace(const std::string& configHome, const std::string& home) {
  ConfigPlace place;
  if (isAbsolutePath(configHome))
    place.Path = joinPath(joinPath(configHome, "Pultwacht"), "einstellungen.json");
  if (isAbsolutePath(home)) place.DefaultDownloadDir = joinPath(joinPath(home, "Downloads"), "grandMA3");
  return place;
}

bool mergeConfigText(std::string_view content, ConfigData& data) {
  Expected<json> doc = parseJsonText(content);
  if (!doc || !doc->is_object()) return false;
  Parsed p;
  if (!readMap(*doc, "enabled", p.enabled) || !readValue(*doc, "download_dir", p.downloadDir) ||
      !readMap(*doc, "downloaded", p.downloaded) || !readValue(*doc, "stapelo", p.stapelo) ||
      !readValue(*doc, "vielfalto", p.vielfalto))
    return false;

  for (auto& [k, v] : p.enabled) data.Enabled[k] = v;
  if (p.downloadDir && !p.downloadDir->empty()) {
    // A folder that is not absolute, holds a control character (a NUL would cut it short
    // where the system reads it) or, on Windows, a device name or a stream is damaged.
    if (!folderProblem(*p.downloadDir)) {
      data.DownloadDir = std::move(*p.downloadDir);
      data.RefusedDownloadDir.clear();
    } else {
      data.RefusedDownloadDir = std::move(*p.downloadDir);
    }
  }
  for (auto& [k, v] : p.downloaded) data.Downloaded[k] = std::move(v);
  if (p.stapelo) data.Stapelo = *p.stapelo;
  if (p.vielfalto) data.Vielfalto = *p.vielfalto;
  return true;
}

std::string serializeConfig(const ConfigData& data) {
  std::string out = "{\n  \"enabled\": ";
  appendObject(out, data.Enabled, appendBool);
  out += ",\n  \"download_dir\": ";
  appendString(out, data.DownloadDir);
  out += ",\n  \"downloaded\": ";
  appendObject(out, data.Downloaded, appendString);
  out += ",\n  \"stapelo\": ";
  appendBool(out, data.Stapelo);
  out += ",\n  \"vielfalto\": ";
  appendBool(out, data.Vielfalto);
  out += "\n}";
  return escapeMarkup(out);
}

std::unique_ptr<Config> Config::load(ConfigPlace place) {
  ConfigData data = defaultConfigData(place.DefaultDownloadDir);
  bool isNew = false;
  if (!isAbsolutePath(place.Path))
    isNew = true;
  else if (Expected<std::string> content = readFile(place.Path, Links::Follow); content)
    (void)mergeConfigText(*content, data);  // damaged: the defaults stay
  else
    isNew = content.error().Kind == ErrorKind::NotFound;
  return std::unique_ptr<Config>(new Config(std::move(place), std::move(data), isNew));
}

ConfigData Config::snapshot() const {
  MutexLock lock(mu_);
  return data_;
}

bool Config::stapeloOn() const {
  MutexLock lock(mu_);
  return data_.Stapelo;
}

bool Config::vielfaltoOn() const {
  MutexLock lock(mu_);
  return data_.Vielfalto;
}

bool Config::isNew() const {
  MutexLock lock(mu_);
  return isNew_;
}

Status Config::recordDownload(const std::string& key, const std::string& version) {
  return commit([key, version](ConfigData& data) { data.Downloaded[key] = version; });
}

Status Config::resetHistory() {
  return commit([](ConfigData& data) { data.Downloaded.clear(); });
}

Status Config::apply(const Change& change) {
  return commit(change);
}

Status Config::commit(Change change) {
  MutexLock saving(saveMu_);
  pending_.push_back(std::move(change));
  Expected<ConfigData> written = writeChanges(place_, pending_);

  MutexLock lock(mu_);
  if (written) {
    data_ = std::move(*written);
    pending_.clear();
    isNew_ = false;
    return {};
  }
  // The change holds for this run all the same, and stays pending for the next save.
  if (pending_.back()) pending_.back()(data_);
  return fail(std::move(written.error()));
}

}  // namespace pultwacht
