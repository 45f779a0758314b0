#include "settings_dialog/settings_json.h"

namespace pultwacht {
namespace {

// The JSON types in the words of the messages.
const char* typeWord(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "Wahrheitswert";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "Zahl";
    case Json::value_t::string:
      return "Text";
    case Json::value_t::array:
      return "Liste";
    case Json::value_t::object:
      return "Objekt";
    default:
      return "Binärdaten";
  }
}

Unexpected wrongType(const std::string& where, const Json& found, const char* wanted) {
  return fail(ErrorKind::InvalidInput,
              "json: " + where + ": " + typeWord(found) + " kann nicht als " + wanted + " gelesen werden");
}

// A member that is absent or null leaves `out` as it is.
Status readBool(const Json& record, const char* key, bool& out) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (!it->is_boolean()) return wrongType(key, *it, "Wahrheitswert");
  out = it->get<bool>();
  return {};
}

Status readText(const Json& record, const char* key, std::string& out) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (!it->is_string()) return wrongType(key, *it, "Text");
  out = it->get<std::string>();
  return {};
}

Status readEnabled(const Json& record, std::map<std::string, bool>& out) {
  auto it = record.find("enabled");
  if (it == record.end() || it->is_null()) return {};
  if (!it->is_object()) return wrongType("enabled", *it, "Objekt");
  for (auto entry = it->begin(); entry != it->end(); ++entry) {
    if (entry->is_null()) {
      out[entry.key()] = false;
      continue;
    }
    if (!entry->is_boolean()) return wrongType("enabled." + entry.key(), *entry, "Wahrheitswert");
    out[entry.key()] = entry->get<bool>();
  }
  return {};
}

}  // namespace

Expected<Settings> settingsFromJson(const Json& value) {
  if (!value.is_object()) return wrongType("Einstellungen", value, "Objekt");
  Settings s;
  for (Status read : {readEnabled(value, s.Enabled), readText(value, "downloadDir", s.DownloadDir),
                      readBool(value, "desktop", s.Desktop), readBool(value, "autostart", s.Autostart),
                      readBool(value, "stapelo", s.Stapelo), readBool(value, "vielfalto", s.Vielfalto)}) {
    if (!read) return fail(std::move(read.error()));
  }
  return s;
}

}  // namespace pultwacht
