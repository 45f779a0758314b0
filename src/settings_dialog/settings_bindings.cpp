#include "settings_dialog/settings_bindings.h"

#include "settings_dialog/save_settings.h"
#include "settings_dialog/settings_json.h"

namespace pultwacht {
namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

void addSettingsBindings(App& app, std::shared_ptr<HandOffSwitches> handOff, Bindings& table) {
  table["goSaveSettings"] =
      Binding{1, [&app, handOff](const Json& params) -> Expected<Json> {
                Expected<Settings> wanted = settingsFromJson(params.at(0));
                if (!wanted) return fail(wanted.error());
                Expected<SavedSettings> saved = saveSettings(app, *handOff, *wanted);
                if (!saved) return fail(saved.error());
                // A rejection carries no reply; the page reads the state again itself.
                if (!saved->Messages.empty()) return fail(ErrorKind::Generic, joinLines(saved->Messages));
                return Json{{"settings", toJson(saved->Reached)}, {"view", toJson(saved->PageView)}};
              }};
}

std::function<Json()> settingsRecordReader(const App& app, std::shared_ptr<HandOffSwitches> handOff) {
  return [&app, handOff] { return toJson(readSettings(app, *handOff)); };
}

}  // namespace pultwacht
