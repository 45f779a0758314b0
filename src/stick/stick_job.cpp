#include "stick/stick_job.h"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "app/current_file.h"
#include "app/friendly_error.h"
#include "download/download.h"
#include "download/jobs.h"
#include "release/catalog.h"
#include "release/vendor.h"
#include "stick/extract.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr const char* kKey = "software";

struct StickTask {
  App& app;
  const DriveLister& drives;
  Drive drive;
  std::shared_ptr<const Result> result;
  FileInfo file;

  void ended(std::vector<std::string> errors, std::optional<std::string> completion = std::nullopt) const {
    app.publish(StickEnded{std::move(errors), app.view(), std::move(completion)});
  }

  void run(const CancelToken& token) const {
    const ConfigData snap = app.config().snapshot();
    const std::string archive = joinPath(snap.DownloadDir, file.FileName);

    // The archive in the folder counts only when it is the one recorded for this version.
    const std::optional<CurrentFile> recorded = recordedCurrentFile(*result, snap, kKey);
    const bool current = recorded && pathExists(recorded->Path);
    std::string handOff;
    if (!current) {
      const Pkg* pkg = findPkg(kKey);
      const std::string name = pkg ? pkg->Name : "grandMA3 Software";
      app.publish(JobStarted{kKey, 1, 1, name});
      Expected<std::string> path =
          Download(downloadSite(app), token, file, snap.DownloadDir,
                   [&](int64_t done, int64_t total) { app.publish(JobProgress{kKey, done, total}); });
      if (!path) {
        if (token.cancelled()) return ended({kStickDownloadCancelledMessage});
        return ended({name + ": " + friendlyErr(path.error())});
      }
      if (Status saved = app.config().recordDownload(kKey, result->Version); !saved)
        app.publish(RecordNotSaved{kKey, friendlyErr(saved.error())});
      handOff = app.handOff(kKey, *path, result->Version);
    }

    // Pulled while the archive downloaded: nothing is unpacked.
    std::optional<Drive> now = findStick(drives, drive.Root);
    if (!now) return ended({kStickPulledMessage});

    app.publish(StickStep{kKey, "extract", drive.Name});
    Status unpacked = extractZip(
        token, archive, drive.Root, now->Free,
        [&](int64_t done, int64_t total) { app.publish(StickProgress{kKey, done, total}); },
        [&](int64_t, int64_t) { app.publish(StickStep{kKey, "flush", drive.Name}); });
    if (!unpacked) {
      if (token.cancelled()) return ended({kStickIncompleteMessage});
      return ended({"Entpacken: " + unpacked.error().Message});
    }
    std::vector<std::string> errors;
    if (!handOff.empty()) errors.push_back(std::move(handOff));
    ended(std::move(errors), fmt::format("grandMA3 Software {} ist auf {} entpackt.", result->Version, drive.Name));
  }
};

}  // namespace

Status toStick(App& app, const DriveLister& drives, const std::string& root) {
  // The stick is looked up before the busy flag: a pulled stick is the message to see.
  std::optional<Drive> drive = findStick(drives, root);
  if (!drive) return fail(ErrorKind::NotFound, kStickGoneMessage);
  if (app.busy()) return fail(ErrorKind::Busy, kStickBusyMessage);
  std::shared_ptr<const Result> result = app.result();
  if (!result) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  auto file = result->Files.find(kKey);
  if (file == result->Files.end())
    return fail(ErrorKind::NotFound,
                fmt::format("Die grandMA3 Software wurde auf {} nicht gefunden.", kVendorDomain));

  auto task = std::make_shared<const StickTask>(StickTask{app, drives, *drive, result, file->second});
  return app.jobs().start(kStickBusyMessage, [task](const CancelToken& token) {
    try {
      task->run(token);
    } catch (const std::exception& e) {
      // Only allocation failures and the like get here; the page still needs its end.
      task->app.publish(StickEnded{{std::string("Interner Fehler: ") + e.what()}, std::nullopt, std::nullopt});
    }
  });
}

}  // namespace pultwacht
