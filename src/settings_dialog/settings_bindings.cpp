#include "settings_dialog/settings_bindings.h"

#include <atomic>
#include <exception>
#include <memory>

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

Expected<Json> save(App& app, HandOffSwitches& handOff, const Json& params) {
  Expected<Settings> wanted = settingsFromJson(params.at(0));
  if (!wanted) return fail(wanted.error());
  Expected<SavedSettings> saved = saveSettings(app, handOff, *wanted);
  if (!saved) return fail(saved.error());
  // A rejection carries no reply; the page reads the state again itself.
  if (!saved->Messages.empty()) return fail(ErrorKind::Generic, joinLines(saved->Messages));
  return Json{{"settings", toJson(saved->Reached)}, {"view", toJson(saved->PageView)}};
}

}  // namespace

void addSettingsBindings(App& app, std::shared_ptr<HandOffSwitches> handOff, Bindings& table) {
  // The save may copy a large archive into Stapelo's group, so it runs on a page task. Two
  // saves side by side would interleave their steps; the second is refused instead.
  Binding onItsTask =
      onTask(app.pageTasks(), 1, [&app, handOff](const Json& params) { return save(app, *handOff, params); });
  auto saving = std::make_shared<std::atomic<bool>>(false);
  Binding b;
  b.Arity = 1;
  b.Later = [saving, start = std::move(onItsTask.Later)](const Json& params, Reply reply) {
    if (saving->exchange(true)) {
      reply(fail(ErrorKind::Busy, kSaveRunningMessage));
      return;
    }
    // Free again before the answer is queued: the page may save again as soon as it has it.
    Reply done = [saving, reply = std::move(reply)](Expected<Json> answer) {
      saving->store(false);
      reply(std::move(answer));
    };
    try {
      start(params, std::move(done));
    } catch (const std::exception&) {
      saving->store(false);
      throw;
    }
  };
  table["goSaveSettings"] = std::move(b);
}

std::function<Json()> settingsRecordReader(const App& app, std::shared_ptr<HandOffSwitches> handOff) {
  return [&app, handOff] { return toJson(readSettings(app, *handOff)); };
}

}  // namespace pultwacht
