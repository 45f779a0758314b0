/*
 * Builds lists of DownloadJobs from the last check result and works through them on App's job
 * runner. download and downloadOld turn keys or versions into such a list and pass it to runJobs,
 * whose task calls fetchJobFile for one file after the other and gathers names and error texts.
 * JobsEnded closes the run with those errors and a fresh view. The list holds copies of what it
 * needs, so a running job does not depend on the check result it came from.
 */
#include "download/jobs.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "app/friendly_error.h"
#include "app/view.h"
#include "download/download_events.h"
#include "release/catalog.h"
#include "util/files.h"

namespace pultwacht {
namespace {

void runJobTask(App& app, const std::vector<DownloadJob>& jobs, OlderVersions older,
                const CancelToken& token) {
  // One snapshot: the whole job writes into the folder that was set when it started.
  const std::string folder = app.config().snapshot().DownloadDir;
  // A file can count in both lists: when only its hand-off fails, its name goes into loaded and
  // the hand-off's text into errors.
  std::vector<std::string> errors;
  std::vector<std::string> loaded;

  const int count = static_cast<int>(jobs.size());
  for (int i = 0; i < count; ++i) {
    const DownloadJob& job = jobs[static_cast<size_t>(i)];
    Expected<FetchedFile> fetched = fetchJobFile(app, token, job, i + 1, count, folder);
    if (!fetched) {
      // fetchJobFile returns a cancelled transfer like any other failure, so the token decides
      // here. A cancel ends the list with one plain message; another failure costs only its own
      // file.
      if (token.cancelled()) {
        errors.emplace_back(kJobCancelledMessage);
        break;
      }
      errors.push_back(std::move(fetched.error().Message));
      continue;
    }
    loaded.push_back(job.Name);
    if (fetched->HandOffError) errors.push_back(std::move(*fetched->HandOffError));
  }

  // Taken after the loop, so the view already reflects the versions that fetchJobFile recorded on
  // the way.
  JobsEnded done{std::move(errors), app.view(), std::nullopt};
  // Set for an older-versions run even when nothing arrived; for current versions it stays unset,
  // which lets the page tell the two apart.
  if (older == OlderVersions::Yes) done.Old = std::move(loaded);
  app.publish(done);
}

}  // namespace

DownloadSite downloadSite(const App& app) {
  const Environment& env = app.env();
  return DownloadSite{env.Http.get(), VendorSite(env.VendorUrl)};
}

Json toJson(const OldView& v) {
  return Json{{"version", v.Version}, {"file", v.File}, {"have", v.Have}};
}

Status download(App& app, const std::vector<std::string>& keys) {
  std::shared_ptr<const CheckResult> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  std::vector<DownloadJob> jobs;
  for (const std::string& key : keys) {
    auto it = res->Files.find(key);
    // A skipped key is no error. If every key is skipped, the empty list still starts a job, and
    // the caller gets its JobsEnded.
    if (it == res->Files.end()) continue;
    const Package* pkg = findPkg(key);
    jobs.push_back(DownloadJob{key, pkg ? pkg->Name : std::string(), res->Version, it->second, true});
  }
  return runJobs(app, std::move(jobs), OlderVersions::No);
}

Expected<std::vector<OldView>> listOld(App& app, const std::string& key) {
  std::shared_ptr<const CheckResult> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  const std::string folder = app.config().snapshot().DownloadDir;
  std::vector<OldView> out;
  // A key without an archive entry gives an empty list, not an error.
  if (auto it = res->Archive.find(key); it != res->Archive.end()) {
    for (const OldFile& old : it->second)
      out.push_back(OldView{old.Version, old.File.FileName, pathExists(joinPath(folder, old.File.FileName))});
  }
  return out;
}

Status downloadOld(App& app, const std::string& key, const std::vector<std::string>& versions) {
  std::shared_ptr<const CheckResult> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  const Package* pkg = findPkg(key);
  if (!pkg) return fail(ErrorKind::InvalidInput, kUnknownPackageMessage);
  const std::set<std::string> wanted(versions.begin(), versions.end());
  std::vector<DownloadJob> jobs;
  if (auto it = res->Archive.find(key); it != res->Archive.end()) {
    for (const OldFile& old : it->second) {
      if (!wanted.count(old.Version)) continue;
      jobs.push_back(
          DownloadJob{key, fmt::format("{} {}", pkg->Name, old.Version), old.Version, old.File, false});
    }
  }
  if (jobs.empty()) return fail(ErrorKind::InvalidInput, kNoVersionChosenMessage);
  return runJobs(app, std::move(jobs), OlderVersions::Yes);
}

Expected<FetchedFile> fetchJobFile(App& app, const CancelToken& token, const DownloadJob& job, int index,
                                   int count, const std::string& folder) {
  app.publish(JobStarted{job.Key, index, count, job.Name});
  DownloadReports reports;
  reports.Progress = [&](int64_t done, int64_t total) { app.publish(JobProgress{job.Key, done, total}); };
  reports.Resumed = [&](int64_t from, int64_t total) {
    app.publish(FeatureEvent::of(DownloadResumed{job.Key, from, total}));
  };
  Expected<std::string> path = downloadFile(downloadSite(app), token, job.File, folder, reports);
  if (!path) {
    // Copied whole so that only the message changes and the other details of the error survive.
    Error e = path.error();
    e.Message = job.Name + ": " + friendlyMessage(path.error());
    return fail(std::move(e));
  }

  FetchedFile fetched{std::move(*path), std::nullopt};
  // Recording comes before the hand-off, which is thereby given settings that already name this
  // version.
  if (job.Current) {
    // A failed save keeps the entry in memory; the next successful save writes it.
    if (Status saved = app.config().recordDownload(job.Key, job.Version); !saved)
      app.publish(RecordNotSaved{job.Key, friendlyMessage(saved.error())});
  }
  const std::optional<std::string> version = job.Current ? std::optional(job.Version) : std::nullopt;
  if (Status handed = app.handOff(FinishedDownload{job.Key, fetched.Path, version}); !handed)
    fetched.HandOffError = handed.error().Message;
  return fetched;
}

Status runJobs(App& app, std::vector<DownloadJob> jobs, OlderVersions older) {
  // The closure owns the list because runJobs returns while the job may still run. App is held by
  // reference and must outlive the job.
  return app.jobs().start(kBusyMessage,
                          guardJob([&app, jobs = std::move(jobs),
                                    older](const CancelToken& token) { runJobTask(app, jobs, older, token); },
                                   [&app](std::string message) {
                                     // Building the view can throw as well. The event then goes
                                     // out without one, so the page still learns that the job is
                                     // over.
                                     std::optional<View> view;
                                     try {
                                       view = app.view();
                                     } catch (const std::exception&) {
                                     }
                                     app.publish(JobsEnded{{std::move(message)}, view, std::nullopt});
                                   }));
}

}  // namespace pultwacht
