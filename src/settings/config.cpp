#include "settings/config.h"

#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "release/catalog.h"
#include "util/atomic_write.h"
#include "util/files.h"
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

}  // namespace

std::string configDir() {
  return joinPath(appDataDir(), "Pultwacht");
}
std::string configPath() {
  return joinPath(configDir(), "einstellungen.json");
}
std::string defaultDownloadDir() {
  return joinPath(joinPath(homeDir(), "Downloads"), "grandMA3");
}

std::unique_ptr<Config> defaultConfig() {
  auto cfg = std::make_unique<Config>();
  cfg->DownloadDir = defaultDownloadDir();
  for (const Pkg& p : packages()) cfg->Enabled[p.Key] = true;
  return cfg;
}

bool mergeConfigText(std::string_view content, Config& cfg) {
  Expected<json> doc = parseJsonText(content);
  if (!doc || !doc->is_object()) return false;
  Parsed p;
  if (!readMap(*doc, "enabled", p.enabled) || !readValue(*doc, "download_dir", p.downloadDir) ||
      !readMap(*doc, "downloaded", p.downloaded) || !readValue(*doc, "stapelo", p.stapelo) ||
      !readValue(*doc, "vielfalto", p.vielfalto))
    return false;

  std::lock_guard lock(cfg.mu);
  for (auto& [k, v] : p.enabled) cfg.Enabled[k] = v;
  if (p.downloadDir && !p.downloadDir->empty()) cfg.DownloadDir = *p.downloadDir;
  for (auto& [k, v] : p.downloaded) cfg.Downloaded[k] = v;
  if (p.stapelo) cfg.Stapelo = *p.stapelo;
  if (p.vielfalto) cfg.Vielfalto = *p.vielfalto;
  return true;
}

std::unique_ptr<Config> loadConfig() {
  std::unique_ptr<Config> cfg = defaultConfig();
  Expected<std::string> content = readFile(configPath());
  if (!content) {
    cfg->isNew = content.error().Kind == ErrorKind::NotFound;
    return cfg;
  }
  mergeConfigText(*content, *cfg);
  return cfg;
}

std::string Config::serializeLocked() const {
  nlohmann::ordered_json doc;
  doc["enabled"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : Enabled) doc["enabled"][k] = v;
  doc["download_dir"] = DownloadDir;
  doc["downloaded"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : Downloaded) doc["downloaded"][k] = v;
  doc["stapelo"] = Stapelo;
  doc["vielfalto"] = Vielfalto;
  return escapeMarkup(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Status Config::Save() const {
  std::lock_guard lock(mu);
  if (Status s = makeDirs(configDir(), 0755); !s) return s;
  return writeFileAtomic(configPath(), serializeLocked(), 0644);
}

ConfigSnapshot Config::Copy() const {
  std::lock_guard lock(mu);
  return ConfigSnapshot{Enabled, DownloadDir, Downloaded};
}

bool Config::stapeloOn() const {
  std::lock_guard lock(mu);
  return Stapelo;
}

bool Config::vielfaltoOn() const {
  std::lock_guard lock(mu);
  return Vielfalto;
}

}  // namespace pultwacht
