#include "stapelo/stapelo_hand_off.h"

#include "app/current_file.h"
#include "release/catalog.h"
#include "util/files.h"

namespace pultwacht {

StapeloPlace stapeloPlace(const Environment& env) {
  StapeloPlace place;
  place.SettingsPath = env.StapeloSettings;
  if (place.SettingsPath.empty() && !env.Dirs.Config.empty())
    place.SettingsPath = joinPath(joinPath(env.Dirs.Config, "Stapelo"), "einstellungen.json");
  place.DocumentsDir = env.Dirs.Documents;
  place.Vars = env.Vars;
  return place;
}

std::optional<PageEvent> pageEventOf(const HandOffStarted& e) {
  return PageEvent{"onStapelo", Json{{"key", e.Key}}};
}

Status StapeloHandOff::afterDownload(const FinishedDownload& file, const ConfigData& settings,
                                     const PublishFn& publish) {
  return stapeloPush(
      place_, HandOffFlags{settings.Stapelo, settings.Vielfalto}, file.Key,
      [&]() -> Status {
        return file.Version ? pushToStapelo(place_, file.Path, *file.Version)
                            : pushOldToStapelo(place_, file.Path);
      },
      [&] { publish(FeatureEvent::of(HandOffStarted{file.Key})); });
}

bool StapeloHandOff::available() const {
  return stapeloGroupDir(place_).has_value();
}

namespace {

// The stick archive to catch up with, as the held check and the settings know it.
std::optional<CurrentArchive> currentArchive(const HandOffState& now) {
  if (!now.Checked) return std::nullopt;
  std::optional<CurrentFile> file = recordedCurrentFile(*now.Checked, now.Settings, kStickKey);
  if (!file) return std::nullopt;
  return CurrentArchive{std::move(file->Path), std::move(file->Version)};
}

}  // namespace

Status StapeloHandOff::enableStapelo(const HandOffState& now) {
  return pultwacht::enableStapelo(place_, currentArchive(now));
}

Status StapeloHandOff::enableVielfalto(const HandOffState& now) {
  return pultwacht::enableVielfalto(place_, currentArchive(now));
}

Status StapeloHandOff::disableVielfalto() {
  return pultwacht::disableVielfalto(place_);
}

}  // namespace pultwacht
