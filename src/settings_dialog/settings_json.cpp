/*
 * Turns the page's JSON record into a Settings value, stopping at the first member of the wrong
 * type. Small readers each look up one key and write into the member they are given, or return an
 * error made by wrongType; settingsFromJson runs them over a fresh Settings and hands it out only
 * if none of them failed.
 */
#include "settings_dialog/settings_json.h"

#include "app/bindings.h"

namespace pultwacht {
namespace {

// Worded like the bridge's own argument checks (argString), with the member in front.
Unexpected wrongType(const std::string& where, const Json& found, const char* wanted) {
  return fail(ErrorKind::InvalidInput, "Ungültiger Aufruf: " + where + ": " + wanted + " erwartet, " +
                                           jsonTypeWord(found) + " erhalten.");
}

// A member that is absent or null leaves `out` as it is.
Status readBool(const Json& record, const char* key, bool& out) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  if (!it->is_boolean()) return wrongType(key, *it, "Wahrheitswert");
  out = it->get<bool>();
  return {};
}

// The text is taken over as it stands, spaces at the ends included.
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
      // Stored and not skipped, so the key stays in the map: {"full":null} gives an entry "full"
      // with false.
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
  // The braces run the readers in this order before the loop looks at a result, so with several
  // wrong members the first one listed here is reported: {"desktop":1,"enabled":[]} names
  // "enabled".
  for (Status read : {readEnabled(value, s.Enabled), readText(value, "downloadDir", s.DownloadDir),
                      readBool(value, "desktop", s.Desktop), readBool(value, "autostart", s.Autostart),
                      readBool(value, "stapelo", s.Stapelo), readBool(value, "vielfalto", s.Vielfalto)}) {
    if (!read) return fail(std::move(read.error()));
  }
  return s;
}

}  // namespace pultwacht
