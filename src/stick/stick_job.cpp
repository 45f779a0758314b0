#include "stick/stick_job.h"

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/current_file.h"
#include "download/jobs.h"
#include "release/catalog.h"
#include "release/vendor.h"
#include "stick/extract.h"
#include "stick/stick_events.h"
#include "stick/stick_lock.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// What a job ends with: the list of errors and, on success, the completion sentence.
struct Outcome {
  std::vector<std::string> Errors;
  std::optional<std::string> Completion;
};

struct StickTask {
  App& app;
  const DriveLister& drives;
  Drive drive;
  std::shared_ptr<const CheckResult> result;
  FileInfo file;
  // Held from the start to the end of the job; only the job touches it.
  mutable StickLock claim;

  void run(const CancelToken& token) const {
    Outcome outcome = unpack(token);
    // The stick is free again before anyone hears that the job ended, so the next job the
    // page or the command line starts at once finds it free.
    claim.release();
    app.publish(
        FeatureEvent::of(StickEnded{std::move(outcome.Errors), app.view(), std::move(outcome.Completion)}));
  }

  Outcome unpack(const CancelToken& token) const {
    const ConfigData snap = app.config().snapshot();
    const std::string archive = joinPath(snap.DownloadDir, file.FileName);

    // The archive in the folder counts only when it is the one recorded for this version.
    const std::optional<CurrentFile> recorded = recordedCurrentFile(*result, snap, kStickKey);
    const bool current = recorded && pathExists(recorded->Path);
    std::optional<std::string> handOffError;
    if (!current) {
      const Package* pkg = findPkg(kStickKey);
      const DownloadJob job{kStickKey, pkg ? pkg->Name : "grandMA3 Software", result->Version, file, true};
      Expected<FetchedFile> fetched = fetchJobFile(app, token, job, 1, 1, snap.DownloadDir);
      if (!fetched) {
        if (token.cancelled()) return {{kStickDownloadCancelledMessage}, std::nullopt};
        return {{std::move(fetched.error().Message)}, std::nullopt};
      }
      handOffError = std::move(fetched->HandOffError);
    }

    // Pulled while the archive downloaded: nothing is unpacked.
    std::optional<Drive> now = findStick(drives, drive.Root);
    if (!now) return {{kStickPulledMessage}, std::nullopt};

    app.publish(FeatureEvent::of(StickStep{kStickKey, "extract", drive.Name}));
    bool checking = false;  // the files are being read back: everything was written
    Status unpacked = extractZip(
        token, archive, StickTarget{drive.Root, now->Free, now->FileSystem},
        [&](int64_t done, int64_t total) {
          app.publish(FeatureEvent::of(StickProgress{kStickKey, done, total}));
        },
        [&](int64_t, int64_t) {
          app.publish(FeatureEvent::of(StickStep{kStickKey, "flush", drive.Name}));
        },
        [&](int64_t done, int64_t total) {
          if (!checking) app.publish(FeatureEvent::of(StickStep{kStickKey, "check", drive.Name}));
          checking = true;
          app.publish(FeatureEvent::of(StickProgress{kStickKey, done, total, "check"}));
        });
    if (!unpacked) {
      if (token.cancelled())
        return {{checking ? kStickUncheckedMessage : kStickIncompleteMessage}, std::nullopt};
      return {{(checking ? "Prüfen: " : "Entpacken: ") + unpacked.error().Message}, std::nullopt};
    }
    std::vector<std::string> errors;
    if (handOffError) errors.push_back(std::move(*handOffError));
    return {std::move(errors),
            fmt::format("grandMA3 Software {} ist auf {} entpackt.", result->Version, drive.Name)};
  }
};

}  // namespace

Status toStick(App& app, const DriveLister& drives, const std::string& root) {
  // The stick is looked up before the busy flag: a pulled stick is the message to see.
  std::optional<Drive> drive = findStick(drives, root);
  if (!drive) return fail(ErrorKind::NotFound, kStickGoneMessage);
  if (app.busy()) return fail(ErrorKind::Busy, kStickBusyMessage);
  std::shared_ptr<const CheckResult> result = app.result();
  if (!result) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  auto file = result->Files.find(kStickKey);
  if (file == result->Files.end())
    return fail(ErrorKind::NotFound,
                fmt::format("Die grandMA3 Software wurde auf {} nicht gefunden.", kVendorDomain));

  // One job per stick, across processes: a second window or command line writing the same
  // stick would interleave its files with ours. Refused here, before the job starts.
  Expected<StickLock> claim = StickLock::acquire(drive->Root);
  if (!claim) return fail(claim.error());

  auto task = std::make_shared<const StickTask>(
      StickTask{app, drives, *drive, result, file->second, std::move(*claim)});
  return app.jobs().start(
      kStickBusyMessage,
      guardJob(
          [task](const CancelToken& token) { task->run(token); },
          [task](std::string message) {
            task->claim.release();
            task->app.publish(FeatureEvent::of(StickEnded{{std::move(message)}, std::nullopt, std::nullopt}));
          }));
}

}  // namespace pultwacht
