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
  place.LockDir = env.Dirs.Runtime;
  return place;
}

std::string StapeloHandOff::afterDownload(const std::string& key, const std::string& path,
                                          const std::optional<std::string>& version) {
  // The options as they are now: a download sees a change made while it ran.
  const ConfigData snap = app_.config().snapshot();
  return stapeloPush(
      place_, HandOffFlags{snap.Stapelo, snap.Vielfalto}, key,
      [&]() -> Status { return version ? pushToStapelo(place_, path, *version) : pushOldToStapelo(place_, path); },
      [&] { app_.publish(HandOffStarted{key}); });
}

bool StapeloHandOff::available() const {
  return stapeloGroupDir(place_).has_value();
}

std::optional<CurrentArchive> StapeloHandOff::currentArchive() const {
  std::shared_ptr<const Result> result = app_.result();
  if (!result) return std::nullopt;
  std::optional<CurrentFile> file = recordedCurrentFile(*result, app_.config().snapshot(), kStickKey);
  if (!file) return std::nullopt;
  return CurrentArchive{std::move(file->Path), std::move(file->Version)};
}

Status StapeloHandOff::enableStapelo() {
  return pultwacht::enableStapelo(place_, currentArchive());
}

Status StapeloHandOff::enableVielfalto() {
  return pultwacht::enableVielfalto(place_, currentArchive());
}

Status StapeloHandOff::disableVielfalto() {
  return pultwacht::disableVielfalto(place_);
}

}  // namespace pultwacht
