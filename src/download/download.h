// Fetching one package archive into the download folder.
//
// downloadFile tries the file's own address, then the vendor's forced-download endpoint. Each
// attempt streams the body into "<target>.part". Only a response that is complete, starts
// with a ZIP signature, holds at least 100 KiB and ends in a whole ZIP directory is flushed
// to the disk and renamed to the target name, so a file under a package's name is never a
// broken one, not even after a power cut.
//
// A body that brings more than its answer announced (a Content-Range's or Content-Length's
// end), or, announcing nothing, more than the download folder has free or than
// kMaxUnannouncedBody, is stopped before the excess is written (NetFailure::TooLarge,
// body_limit.h); its part and note are removed.
//
// A transfer the network cuts off (the connection lost or never made, silence, a short
// body) keeps its part file and, beside it, a note of what the server said about the file
// (resume_note.h). The next attempt, in this run or a later one, asks for the rest with
// Range and If-Range; only a 206 that starts where the part ends, for a file of the noted
// length and validator, continues it, and such an archive is then read in full, every
// entry's CRC-32 (archive_check.h), before it is renamed. Any other answer starts afresh:
// a 200 is taken as the whole file, a 416 or a 206 that does not fit is asked again
// without a range. Cancelling, an error status, a failed check or a disk error remove
// the part and its note.
//
// One download per target file at a time, across processes: a second one fails at once
// with ErrorKind::Busy instead of sharing the first one's part file (target_lock.h).
//
// Threading: everything here is synchronous and runs on the caller's thread (a job's
// background task). The progress callback is called on that same thread, first at the
// first chunk (or, for a continued part, when the rest begins), then at most every
// kProgressInterval (util/progress.h), and once at the end. Cancellation
// arrives from any thread through the token and aborts the transfer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "download/body_limit.h"
#include "download/part_file.h"
#include "download/target_lock.h"
#include "release/page_reader.h"
#include "release/vendor.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/http.h"
#include "util/progress.h"

namespace pultwacht {

// Archives below this size are error pages or placeholders, never a real package.
inline constexpr int64_t kMinArchiveSize = int64_t{100} * 1024;

inline constexpr const char* kIncompleteMessage = "Download unvollständig";
inline constexpr const char* kNotZipMessage = "keine gültige ZIP-Datei erhalten";
inline constexpr const char* kTooSmallMessage = "Datei ist zu klein";
inline constexpr const char* kNoWholeZipMessage = "keine vollständige ZIP-Datei erhalten";

// What a download talks to: the HTTP client and the vendor's site for the forced-download
// endpoint; and, for a body of unknown length, the most it may bring and where the free
// space of the download folder is asked (empty: spaceOf). Tests put small figures there.
struct DownloadSite {
  DownloadSite() = default;
  DownloadSite(HttpClient* http, VendorSite site) : Http(http), Site(std::move(site)) {}

  HttpClient* Http = nullptr;
  VendorSite Site;
  int64_t UnannouncedCeiling = kMaxUnannouncedBody;
  std::function<Expected<FolderSpace>(const std::string& folder)> Space;
};

// Fails unless the file starts with the ZIP local-header signature (kNotZipMessage), holds
// at least kMinArchiveSize bytes (kTooSmallMessage), and ends in a whole ZIP directory
// (kNoWholeZipMessage): an end record whose comment reaches exactly to the end of the
// file, sound zip64 records where present or called for, and a central directory inside the file
// that starts with a central header. In that order. Reads the head and the last 64 KiB
// or so, never the whole file.
Status checkZip(const ReadableFile& file);

// Bytes already there and the whole file's length, when a download continues a part.
using ResumeFn = std::function<void(int64_t from, int64_t total)>;

// What a download reports while it runs, on its own thread. Resumed comes once, when the
// server has agreed to send the rest of a part file, before the first Progress of that
// transfer (whose count then starts at the part's length). Either may be empty.
struct DownloadReports {
  ProgressFn Progress;
  ResumeFn Resumed;
};

// Fetches `file` into `folder` (created when missing) and returns the finished file's path.
// ErrorKind::Busy with kDownloadBusyMessage when the same target is being downloaded
// already; nothing is fetched or touched then.
Expected<std::string> downloadFile(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                                   const std::string& folder, const DownloadReports& reports);
// The same, reporting progress only.
Expected<std::string> downloadFile(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                                   const std::string& folder, const ProgressFn& progress);

}  // namespace pultwacht
