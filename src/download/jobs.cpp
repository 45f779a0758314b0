#include "download/jobs.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "app/view.h"
#include "download/download.h"
#include "release/catalog.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// The collected messages and finished names reach the page as null until the first entry.
Json listOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return Json();
  return Json(items);
}

void runJobTask(App& app, const std::vector<dlJob>& jobs, OlderVersions older, const CancelToken& token) {
  // One snapshot: the whole job writes into the folder that was set when it started.
  const std::string folder = app.cfg.Copy().DownloadDir;
  std::vector<std::string> errors;
  std::vector<std::string> loaded;

  const int count = static_cast<int>(jobs.size());
  for (int i = 0; i < count; ++i) {
    const dlJob& job = jobs[static_cast<size_t>(i)];
    app.emit("onJob", Json{{"key", job.Key}, {"index", i + 1}, {"count", count}, {"name", job.Name}});

    Expected<std::string> path = Download(token, job.File, folder, [&](int64_t done, int64_t total) {
      app.emit("onProgress", Json{{"key", job.Key}, {"done", done}, {"total", total}});
    });
    if (!path) {
      if (token.cancelled()) {
        errors.emplace_back(kJobCancelledMessage);
        break;
      }
      errors.push_back(job.Name + ": " + App::friendlyErr(path.error()));
      continue;
    }

    loaded.push_back(job.Name);
    std::string handOff;
    if (job.Current) {
      {
        std::lock_guard lock(app.cfg.mu);
        app.cfg.Downloaded[job.Key] = job.Version;
      }
      // A failed save keeps the entry in memory; the next successful save writes it.
      (void)app.cfg.Save();
      handOff = stapeloAfterDownload(app, job.Key, *path, job.Version);
    } else {
      handOff = stapeloAfterOldDownload(app, job.Key, *path);
    }
    if (!handOff.empty()) errors.push_back(std::move(handOff));
  }

  Json done{{"errors", listOrNull(errors)}, {"view", toJson(app.view())}};
  if (older == OlderVersions::Yes) done["old"] = listOrNull(loaded);
  app.emit("onDone", done);
}

}  // namespace

Json toJson(const OldView& v) {
  return Json{{"version", v.Version}, {"file", v.File}, {"have", v.Have}};
}

Status download(App& app, const std::vector<std::string>& keys) {
  std::shared_ptr<const Result> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  std::vector<dlJob> jobs;
  for (const std::string& key : keys) {
    auto it = res->Files.find(key);
    if (it == res->Files.end()) continue;
    const Pkg* pkg = findPkg(key);
    jobs.push_back(dlJob{key, pkg ? pkg->Name : std::string(), res->Version, it->second, true});
  }
  return runJobs(app, std::move(jobs), OlderVersions::No);
}

Expected<std::vector<OldView>> listOld(App& app, const std::string& key) {
  std::shared_ptr<const Result> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  const std::string folder = app.cfg.Copy().DownloadDir;
  std::vector<OldView> out;
  if (auto it = res->Archive.find(key); it != res->Archive.end()) {
    for (const OldFile& old : it->second)
      out.push_back(OldView{old.Version, old.File.FileName, pathExists(joinPath(folder, old.File.FileName))});
  }
  return out;
}

Status downloadOld(App& app, const std::string& key, const std::vector<std::string>& versions) {
  std::shared_ptr<const Result> res = app.result();
  if (!res) return fail(ErrorKind::InvalidInput, kNoResultMessage);
  const Pkg* pkg = findPkg(key);
  if (!pkg) return fail(ErrorKind::InvalidInput, kUnknownPackageMessage);
  const std::set<std::string> wanted(versions.begin(), versions.end());
  std::vector<dlJob> jobs;
  if (auto it = res->Archive.find(key); it != res->Archive.end()) {
    for (const OldFile& old : it->second) {
      if (!wanted.count(old.Version)) continue;
      jobs.push_back(dlJob{key, fmt::format("{} {}", pkg->Name, old.Version), old.Version, old.File, false});
    }
  }
  if (jobs.empty()) return fail(ErrorKind::InvalidInput, kNoVersionChosenMessage);
  return runJobs(app, std::move(jobs), OlderVersions::Yes);
}

Status runJobs(App& app, std::vector<dlJob> jobs, OlderVersions older) {
  Expected<CancelToken> token = app.beginJob(kBusyMessage);
  if (!token) return fail(token.error());
  std::thread([&app, jobs = std::move(jobs), older, token = *token] {
    // endJob runs on every way out, after onDone, so a request made in reaction to onDone
    // may still meet the busy flag.
    struct EndJob {
      App& app;
      ~EndJob() { app.endJob(); }
    } end{app};
    try {
      runJobTask(app, jobs, older, token);
    } catch (const std::exception& e) {
      // Only allocation failures and the like get here; the page still needs its onDone.
      Json view;
      try {
        view = toJson(app.view());
      } catch (const std::exception&) {
      }
      app.emit("onDone",
               Json{{"errors", Json::array({std::string("Interner Fehler: ") + e.what()})}, {"view", view}});
    }
  }).detach();
  return {};
}

// The hand-off to Stapelo is not built yet: until it is, nothing is copied, no "onStapelo"
// is sent and no message is added, exactly as when both hand-off options are off.
std::string stapeloAfterDownload(App&, const std::string&, const std::string&, const std::string&) {
  return {};
}
std::string stapeloAfterOldDownload(App&, const std::string&, const std::string&) {
  return {};
}

}  // namespace pultwacht
