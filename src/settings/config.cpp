#include "settings/config.h"

#include <nlohmann/json.hpp>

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

ConfigPlace configPlace(const std::string& configHome, const std::string& home) {
  return ConfigPlace{joinPath(joinPath(configHome, "Pultwacht"), "einstellungen.json"),
                     joinPath(joinPath(home, "Downloads"), "grandMA3")};
}

ConfigData defaultConfigData(const std::string& downloadDir) {
  ConfigData d;
  d.DownloadDir = downloadDir;
  for (const Pkg& p : packages()) d.Enabled[p.Key] = true;
  return d;
}

bool mergeConfigText(std::string_view content, ConfigData& cfg) {
  Expected<json> doc = parseJsonText(content);
  if (!doc || !doc->is_object()) return false;
  Parsed p;
  if (!readMap(*doc, "enabled", p.enabled) || !readValue(*doc, "download_dir", p.downloadDir) ||
      !readMap(*doc, "downloaded", p.downloaded) || !readValue(*doc, "stapelo", p.stapelo) ||
      !readValue(*doc, "vielfalto", p.vielfalto))
    return false;
  for (auto& [k, v] : p.enabled) cfg.Enabled[k] = v;
  if (p.downloadDir && !p.downloadDir->empty()) cfg.DownloadDir = *p.downloadDir;
  for (auto& [k, v] : p.downloaded) cfg.Downloaded[k] = v;
  if (p.stapelo) cfg.Stapelo = *p.stapelo;
  if (p.vielfalto) cfg.Vielfalto = *p.vielfalto;
  return true;
}

std::string serializeConfig(const ConfigData& d) {
  nlohmann::ordered_json doc;
  doc["enabled"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : d.Enabled) doc["enabled"][k] = v;
  doc["download_dir"] = d.DownloadDir;
  doc["downloaded"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : d.Downloaded) doc["downloaded"][k] = v;
  doc["stapelo"] = d.Stapelo;
  doc["vielfalto"] = d.Vielfalto;
  return escapeMarkup(doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Config::Config(ConfigPlace place) : place_(std::move(place)) {}

std::unique_ptr<Config> Config::load(ConfigPlace place) {
  std::unique_ptr<Config> cfg(new Config(std::move(place)));
  cfg->data_ = defaultConfigData(cfg->place_.DefaultDownloadDir);
  Expected<std::string> content = readFile(cfg->place_.Path);
  if (!content) {
    cfg->isNew_ = content.error().Kind == ErrorKind::NotFound;
    return cfg;
  }
  mergeConfigText(*content, cfg->data_);
  return cfg;
}

ConfigData Config::snapshot() const {
  std::lock_guard lock(mu_);
  return data_;
}

bool Config::stapeloOn() const {
  std::lock_guard lock(mu_);
  return data_.Stapelo;
}

bool Config::vielfaltoOn() const {
  std::lock_guard lock(mu_);
  return data_.Vielfalto;
}

bool Config::isNew() const {
  std::lock_guard lock(mu_);
  return isNew_;
}

Status Config::recordDownload(const std::string& key, const std::string& version) {
  return apply([&](ConfigData& d) { d.Downloaded[key] = version; });
}

Status Config::resetHistory() {
  return apply([](ConfigData& d) { d.Downloaded.clear(); });
}

Status Config::apply(const Change& change) {
  std::lock_guard lock(mu_);
  change(data_);
  const size_t slash = place_.Path.rfind('/');
  if (slash != std::string::npos && slash > 0)
    if (Status s = makeDirs(place_.Path.substr(0, slash), 0755); !s) return s;
  return writeFileAtomic(place_.Path, serializeConfig(data_), 0644);
}

}  // namespace pultwacht
