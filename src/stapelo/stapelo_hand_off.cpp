/*
 * Connects download jobs, checks and the settings switches to the functions that write Stapelo's
 * groups, and turns hand-off events into terminal lines and, for the start alone, a page event.
 * After a download, stapeloPush calls back into two lambdas, announcing first and pushing second.
 * After a check, repairStapelo decides whether the archive must be pushed again. Both paths leave
 * their result in alike_, which the next catch-up starts from.
 */
#include "stapelo/stapelo_hand_off.h"

#include "app/current_file.h"
#include "release/catalog.h"
#include "util/files.h"

namespace pultwacht {

StapeloPlace stapeloPlace(const Environment& env) {
  StapeloPlace place;
  place.SettingsPath = env.StapeloSettings;
  // With neither an explicit path nor a configuration folder, the path stays empty.
  if (place.SettingsPath.empty() && !env.Dirs.Config.empty())
    place.SettingsPath = joinPath(joinPath(env.Dirs.Config, "Stapelo"), "einstellungen.json");
  place.DocumentsDir = env.Dirs.Documents;
  place.Vars = env.Vars;
  return place;
}

std::optional<PageEvent> pageEventOf(const HandOffStarted& e) {
  return PageEvent{"onStapelo", Json{{"key", e.Key}}};
}

void printOnTerminal(const HandOffStarted&, JobPrinter& printer) {
  printer.line("Übergabe an Stapelo …");
}

std::optional<PageEvent> pageEventOf(const HandOffDone&) {
  return std::nullopt;
}

void printOnTerminal(const HandOffDone&, JobPrinter& printer) {
  printer.line("Archiv an Stapelo übergeben.");
}

std::optional<PageEvent> pageEventOf(const HandOffCatchUp&) {
  return std::nullopt;
}

void printOnTerminal(const HandOffCatchUp&, JobPrinter& printer) {
  printer.line("Übergabe an Stapelo wird nachgeholt …");
}

Status StapeloHandOff::afterDownload(const FinishedDownload& file, const ConfigData& settings,
                                     const PublishFn& publish) {
  // stapeloPush also succeeds when it had nothing to do (another key, both options off); this flag
  // keeps such a call from publishing HandOffDone.
  bool announced = false;
  Status handed = stapeloPush(
      place_, HandOffFlags{settings.Stapelo, settings.Vielfalto}, file.Key,
      [&]() -> Status {
        // Without a version the archive counts as an older one, and the index keeps its active
        // version.
        if (!file.Version) return pushOldToStapelo(place_, file.Path);
        Status pushed = pushToStapelo(place_, file.Path, *file.Version);
        // The copy was just made from the download: the catch-up at the job's end need
        // not read both again.
        if (pushed) {
          // Failing to find the folder here only skips the memo; the push itself still counts as
          // done.
          if (Expected<std::string> dir = stapeloGroupDir(place_)) {
            std::optional<AlikeMemo> memo = alikeMemoOf(file.Path, joinPath(*dir, fileNameOf(file.Path)));
            MutexLock lock(mu_);
            alike_ = std::move(memo);
          }
        }
        return pushed;
      },
      [&] {
        announced = true;
        publish(FeatureEvent::of(HandOffStarted{file.Key}));
      });
  // If the push works but ensureVielfalto fails, the error is returned and HandOffDone is not
  // published.
  if (handed && announced) publish(FeatureEvent::of(HandOffDone{file.Key}));
  return handed;
}

Status StapeloHandOff::catchUp(const CheckResult& checked, const ConfigData& settings,
                               const PublishFn& publish) {
  if (!settings.Stapelo && !settings.Vielfalto) return {};
  std::optional<CurrentFile> current = recordedCurrentFile(checked, settings, kStickKey);
  if (!current) return {};
  std::optional<AlikeMemo> memo;
  {
    MutexLock lock(mu_);
    memo = alike_;
  }
  Expected<bool> repaired = repairStapelo(
      place_, CurrentArchive{current->Path, current->Version},
      [&] { publish(FeatureEvent::of(HandOffCatchUp{kStickKey})); }, &memo);
  {
    // Stored even after an error. If another thread set a newer memo meanwhile, it is lost, which
    // costs at most another read: stillAlike checks paths and file facts before trusting one.
    MutexLock lock(mu_);
    alike_ = std::move(memo);
  }
  if (!repaired) return fail(repaired.error().withPrefix("Stapelo: "));
  // False means nothing was pushed, so Vielfalto is left alone too.
  if (*repaired && settings.Vielfalto) {
    if (Status ensured = ensureVielfalto(place_); !ensured)
      return fail(ensured.error().withPrefix("Stapelo (Vielfalto): "));
  }
  if (*repaired) publish(FeatureEvent::of(HandOffDone{kStickKey}));
  return {};
}

bool StapeloHandOff::available() const {
  // Any error counts as unavailable, not just NotConfigured.
  return stapeloGroupDir(place_).has_value();
}

namespace {

// The stick archive to catch up with, as the held check and the settings know it.
std::optional<CurrentArchive> currentArchive(const HandOffState& now) {
  // Without a held check nothing is pushed; enableStapelo then just rebuilds the index.
  if (!now.Checked) return std::nullopt;
  std::optional<CurrentFile> file = recordedCurrentFile(*now.Checked, now.Settings, kStickKey);
  if (!file) return std::nullopt;
  return CurrentArchive{std::move(file->Path), std::move(file->Version)};
}

}  // namespace

Status StapeloHandOff::enableHandOff(const HandOffState& now) {
  return pultwacht::enableStapelo(place_, currentArchive(now));
}

Status StapeloHandOff::enableExtraGroup(const HandOffState& now) {
  // Also fills Wachtfirmware first, whatever the Stapelo option says.
  return pultwacht::enableVielfalto(place_, currentArchive(now));
}

Status StapeloHandOff::disableExtraGroup() {
  return pultwacht::disableVielfalto(place_);
}

}  // namespace pultwacht
