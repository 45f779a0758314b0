#include "download/download.h"

#include <optional>

#include <fmt/format.h>

#include "download/part_file.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr const char kZipSignature[] = {'P', 'K', '\x03', '\x04'};

}  // namespace

size_t progressWriter::Write(std::string_view chunk) {
  done += static_cast<int64_t>(chunk.size());
  Clock::time_point t = now();
  if (t - last > kProgressInterval) {
    last = t;
    if (fn) fn(done, total);
  }
  return chunk.size();
}

Status downloadOnce(HttpClient& http, const CancelToken& token, const std::string& url,
                    const std::string& partPath, const ProgressFn& progress) {
  if (!isWebAddress(url))
    return fail(ErrorKind::InvalidInput, fmt::format("Keine gültige Web-Adresse: {}", url));

  std::optional<PartFile> file;
  progressWriter counter;
  counter.fn = progress;

  HttpHandlers handlers;
  handlers.OnHead = [&](const HttpHead& head) -> Status {
    if (head.Status != 200)
      return fail(ErrorKind::HttpStatus, fmt::format("Server antwortet mit Fehler {}", head.Status),
                  static_cast<int>(head.Status));
    Expected<PartFile> created = PartFile::create(partPath);
    if (!created) return fail(created.error());
    file.emplace(std::move(*created));
    counter.total = head.ContentLength;
    return {};
  };
  handlers.OnData = [&](std::string_view chunk) -> Status {
    // The file first: a chunk that could not be written is not counted.
    if (Status written = file->write(chunk); !written) return written;
    counter.Write(chunk);
    return {};
  };

  Status copied = http.get(url, token, handlers);
  Status closed = file ? file->close() : Status{};
  if (!copied) {
    Error e = copied.error();
    // libcurl ends a body that stops short of its Content-Length with this code; it is
    // exactly the incomplete download below, so the user gets the same words.
    if (netFailure(e) == NetFailure::Incomplete) e.Message = kIncompleteMessage;
    return fail(std::move(e));
  }
  if (!closed) return closed;
  if (!file) return failNet(NetFailure::Incomplete, kIncompleteMessage);  // no response head ever came

  // The last report is never throttled, so the page always sees the final count.
  if (progress) progress(counter.done, counter.total);
  if (counter.total > 0 && counter.done < counter.total) return failNet(NetFailure::Incomplete, kIncompleteMessage);
  return checkZip(partPath);
}

Status checkZip(const std::string& path) {
  Expected<FileHead> head = readFileHead(path, sizeof kZipSignature);
  if (!head) return fail(head.error());
  if (head->Bytes != std::string_view(kZipSignature, sizeof kZipSignature))
    return fail(ErrorKind::InvalidInput, kNotZipMessage);
  if (!head->Size)
    return fail(ErrorKind::FileSystem, fmt::format("Dateigröße kann nicht bestimmt werden: {}", path));
  if (*head->Size < kMinArchiveSize) return fail(ErrorKind::InvalidInput, kTooSmallMessage);
  return {};
}

Expected<std::string> Download(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                               const std::string& folder, const ProgressFn& progress) {
  if (Status made = makeDirs(folder, 0755); !made)
    return fail(made.error().withPrefix("Ordner kann nicht angelegt werden: "));

  const std::string target = joinPath(folder, file.FileName);
  const std::string part = target + ".part";
  const std::string urls[] = {file.URL, site.Site.forcedDownloadUrl(file.Token)};

  Error last;
  for (const std::string& url : urls) {
    Status attempt = downloadOnce(*site.Http, token, url, part, progress);
    // rename() replaces an existing target in one step, so the old archive stays usable
    // until the new one is complete and checked; it is never deleted beforehand.
    if (attempt) attempt = replaceFile(part, target);
    if (attempt) return target;
    last = attempt.error();
    (void)removeFile(part);
    if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
  }
  return fail(std::move(last));
}

}  // namespace pultwacht
