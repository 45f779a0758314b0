// Download jobs: the page's requests for current and older package versions, run as one
// cancellable background job at a time.
//
// download, listOld, downloadOld and runJobs are called on the UI thread (bound calls) or
// the command line's thread and return at once; the job itself runs on App's job runner
// and reports only through events (JobStarted, DownloadResumed, JobProgress, JobsEnded,
// RecordNotSaved, and the hand-off's own). The runner is shared with the stick job, so at most one job of
// either kind runs; the stick job fetches its archive through fetchJobFile too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "download/download.h"
#include "release/page_reader.h"
#include "util/error.h"
#include "util/json.h"

namespace pultwacht {

// One queued download.
struct DownloadJob {
  std::string Key;
  std::string Name;  // catalogue name; "<name> <version>" for an older version
  std::string Version;
  FileInfo File;
  bool Current = true;  // false for an older version: then the history is not touched
};

// One older version as the older-versions dialog lists it.
struct OldView {
  std::string Version;
  std::string File;
  bool Have = false;  // something of that name exists in the download folder
};
Json toJson(const OldView& v);

// Where this App's downloads go over the wire.
DownloadSite downloadSite(const App& app);

enum class OlderVersions { No, Yes };

inline constexpr const char* kNoResultMessage = "Bitte zuerst auf neue Version prüfen.";
inline constexpr const char* kBusyMessage = "Es läuft bereits ein Download.";
inline constexpr const char* kUnknownPackageMessage = "Unbekanntes Paket.";
inline constexpr const char* kNoVersionChosenMessage = "Bitte mindestens eine Version auswählen.";
inline constexpr const char* kJobCancelledMessage = "Download abgebrochen.";

// The current versions of the given packages; keys without a file in the result are skipped.
Status download(App& app, const std::vector<std::string>& keys);
// The older versions of one package, newest first.
Expected<std::vector<OldView>> listOld(App& app, const std::string& key);
// The chosen older versions of one package, in the page's order (newest first).
Status downloadOld(App& app, const std::string& key, const std::vector<std::string>& versions);
// Starts the job task unless a job runs already. Success means only that it started.
Status runJobs(App& app, std::vector<DownloadJob> jobs, OlderVersions older);

// What a job gets back from fetchJobFile for a file that arrived.
struct FetchedFile {
  std::string Path;
  std::optional<std::string> HandOffError;  // for the job's list; the file still counts
};

// One file of a job, the same for every job that downloads (the download lists, the stick
// job): announced as file `index` of `count` (JobStarted), fetched into `folder` with its
// progress published (DownloadResumed when it continues a part file, JobProgress), then,
// for a current version, recorded in the settings (RecordNotSaved when that save fails;
// the entry still holds in memory), and handed over (App::handOff, with the version only
// for a current one). A failed download comes back with its message as "<name>: <friendly
// text>"; whether the token was cancelled is the caller's question. Runs on the job's
// thread.
Expected<FetchedFile> fetchJobFile(App& app, const CancelToken& token, const DownloadJob& job, int index,
                                   int count, const std::string& folder);

}  // namespace pultwacht
