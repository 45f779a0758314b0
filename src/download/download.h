// Fetching one package archive into the download folder.
//
// Download tries the file's own address, then the vendor's forced-download endpoint. Each
// attempt streams the body into "<target>.part"; only a complete response that starts
// with a ZIP signature and is at least 100 KiB is renamed to the target name, so a file
// under a package's name is never a broken one.
//
// Threading: everything here is synchronous and runs on the caller's thread (a job's
// background task). The progress callback is called on that same thread. Cancellation
// arrives from any thread through the token and aborts the transfer at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "release/page_reader.h"
#include "release/vendor.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/http.h"

namespace pultwacht {

// Bytes received so far and bytes announced (-1 when the server announces no length).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Reports are at most this often, plus the final one, so a fast transfer does not flood
// the page with events.
inline constexpr std::chrono::nanoseconds kProgressInterval = std::chrono::milliseconds(150);

// Archives below this size are error pages or placeholders, never a real package.
inline constexpr int64_t kMinArchiveSize = int64_t{100} * 1024;

inline constexpr const char* kIncompleteMessage = "Download unvollständig";
inline constexpr const char* kNotZipMessage = "keine gültige ZIP-Datei erhalten";
inline constexpr const char* kTooSmallMessage = "Datei ist zu klein";

// Counts the body's bytes beside the file and throttles the progress reports. One per
// attempt; not shared between threads.
struct progressWriter {
  using Clock = std::chrono::steady_clock;

  int64_t done = 0;
  int64_t total = -1;
  Clock::time_point last{};  // the zero point, so the first chunk always reports
  ProgressFn fn;
  // Where the time comes from; tests put a fake clock here.
  Clock::time_point (*now)() = &Clock::now;

  // Counts the chunk and reports when more than kProgressInterval passed since the last
  // report. Returns the chunk's length; never fails.
  size_t Write(std::string_view chunk);
};

// What a download talks to: the HTTP client, the vendor's site for the forced-download
// endpoint, and the folder of our own where per-file locks live.
struct DownloadSite {
  HttpClient* Http = nullptr;
  VendorSite Site;
  std::string LockDir;
};

// One attempt: GET `url` into `partPath`, then the completeness and ZIP checks. The part
// file is left in place either way; Download decides what happens to it.
Status downloadOnce(HttpClient& http, const CancelToken& token, const std::string& url,
                    const std::string& partPath, const ProgressFn& progress);

// Fails unless the file starts with the ZIP local-header signature and holds at least
// kMinArchiveSize bytes. The signature is tested first.
Status checkZip(const std::string& path);

// Fetches `file` into `folder` (created when missing) and returns the finished file's path.
Expected<std::string> Download(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                               const std::string& folder, const ProgressFn& progress);

}  // namespace pultwacht
