#include "download/download.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "download/archive_check.h"
#include "download/head_meaning.h"
#include "download/resume_note.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr const char kZipSignature[] = {'P', 'K', '\x03', '\x04'};

// The records at the end of a ZIP archive, and their fixed sizes.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralHeaderSize = 46;

uint16_t le16(std::string_view b, size_t at) {
  const auto low = static_cast<unsigned char>(b[at]);
  const auto high = static_cast<unsigned char>(b[at + 1]);
  return static_cast<uint16_t>(low | high << 8);
}
uint32_t le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}
uint64_t le64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(le32(b, at)) | static_cast<uint64_t>(le32(b, at + 4)) << 32;
}

Unexpected notWhole() {
  return fail(ErrorKind::InvalidInput, kNoWholeZipMessage);
}

// Exactly `count` bytes at `offset`, or the reason why not; a file that ends sooner is not
// a whole archive.
Expected<std::string> readExactly(const ReadableFile& file, uint64_t offset, size_t count) {
  Expected<std::string> bytes = file.readAt(static_cast<int64_t>(offset), count);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() != count) return notWhole();
  return bytes;
}

// The fields of the end record, or of the zip64 end record that stands in for it.
struct ZipEnd {
  uint64_t At = 0;  // where the end record starts
  uint64_t Disk = 0;
  uint64_t DirectoryDisk = 0;
  uint64_t EntriesHere = 0;
  uint64_t Entries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryAt = 0;
  uint64_t DirectoryLimit = 0;  // the directory ends before the records that follow it
  bool NeedsZip64 = false;      // a field holds the mark that sends the reader to zip64
};

// The end record is the last one whose comment reaches exactly to the end of the file; a
// file cut short or grown longer has none such (barring an unlucky pattern in the data,
// which the directory check below then catches).
Expected<ZipEnd> readEndRecord(const ReadableFile& file, uint64_t fileSize) {
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + kMaxCommentSize));
  const uint64_t tailAt = fileSize - tailSize;
  Expected<std::string> tail = readExactly(file, tailAt, tailSize);
  if (!tail) return fail(tail.error());
  if (tailSize < kEndSize) return notWhole();
  std::optional<size_t> found;
  for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
    if (le32(*tail, i) == kEndSignature && i + kEndSize + le16(*tail, i + 20) == tailSize) {
      found = i;
      break;
    }
  }
  if (!found) return notWhole();
  const std::string_view end(tail->data() + *found, kEndSize);
  ZipEnd z;
  z.At = tailAt + *found;
  z.Disk = le16(end, 4);
  z.DirectoryDisk = le16(end, 6);
  z.EntriesHere = le16(end, 8);
  z.Entries = le16(end, 10);
  z.DirectorySize = le32(end, 12);
  z.DirectoryAt = le32(end, 16);
  z.DirectoryLimit = z.At;
  z.NeedsZip64 = z.Disk == 0xFFFF || z.DirectoryDisk == 0xFFFF || z.EntriesHere == 0xFFFF ||
                 z.Entries == 0xFFFF || z.DirectorySize == 0xFFFFFFFF || z.DirectoryAt == 0xFFFFFFFF;
  return z;
}

// Where a zip64 locator stands right before the end record, the zip64 end record it points
// at replaces the end record's fields; where none stands, no field may call for one.
Status applyZip64(const ReadableFile& file, ZipEnd& z) {
  if (z.At < kZip64LocatorSize) return z.NeedsZip64 ? Status(notWhole()) : Status();
  const uint64_t locatorAt = z.At - kZip64LocatorSize;
  Expected<std::string> locator = readExactly(file, locatorAt, kZip64LocatorSize);
  if (!locator) return fail(locator.error());
  if (le32(*locator, 0) != kZip64LocatorSignature) return z.NeedsZip64 ? Status(notWhole()) : Status();
  const uint64_t zip64At = le64(*locator, 8);
  // One disk only, and the zip64 end record right before its locator.
  if (le32(*locator, 4) != 0 || le32(*locator, 16) != 1) return notWhole();
  if (zip64At > locatorAt || locatorAt - zip64At < kZip64EndSize) return notWhole();
  Expected<std::string> record = readExactly(file, zip64At, kZip64EndSize);
  if (!record) return fail(record.error());
  if (le32(*record, 0) != kZip64EndSignature) return notWhole();
  // Its size field counts everything after the field itself, up to the locator.
  if (le64(*record, 4) != locatorAt - zip64At - 12) return notWhole();
  z.Disk = le32(*record, 16);
  z.DirectoryDisk = le32(*record, 20);
  z.EntriesHere = le64(*record, 24);
  z.Entries = le64(*record, 32);
  z.DirectorySize = le64(*record, 40);
  z.DirectoryAt = le64(*record, 48);
  z.DirectoryLimit = zip64At;
  return {};
}

// The directory the end describes: on one disk, not empty, inside the file before the end
// records, large enough for its entries, and starting with a central header.
Status checkDirectory(const ReadableFile& file, const ZipEnd& z) {
  if (z.Disk != 0 || z.DirectoryDisk != 0 || z.EntriesHere != z.Entries || z.Entries == 0) return notWhole();
  if (z.DirectoryAt > z.DirectoryLimit || z.DirectorySize > z.DirectoryLimit - z.DirectoryAt)
    return notWhole();
  if (z.DirectorySize < kCentralHeaderSize || z.Entries > z.DirectorySize / kCentralHeaderSize)
    return notWhole();
  Expected<std::string> first = readExactly(file, z.DirectoryAt, 4);
  if (!first) return fail(first.error());
  if (le32(*first, 0) != kCentralHeaderSignature) return notWhole();
  return {};
}

// A body that stops early without having announced its length passes every other check, so
// the archive's own end is the proof that all of it arrived: the end record sits at the very
// end, and the directory it points to lies inside the file.
Status checkZipDirectory(const ReadableFile& file, uint64_t fileSize) {
  Expected<ZipEnd> end = readEndRecord(file, fileSize);
  if (!end) return fail(end.error());
  if (Status zip64 = applyZip64(file, *end); !zip64) return zip64;
  return checkDirectory(file, *end);
}

}  // namespace

Status checkZip(const ReadableFile& file) {
  Expected<std::string> head = file.readAt(0, sizeof kZipSignature);
  if (!head) return fail(head.error());
  if (*head != std::string_view(kZipSignature, sizeof kZipSignature))
    return fail(ErrorKind::InvalidInput, kNotZipMessage);
  Expected<int64_t> size = file.size();
  if (!size) return fail(size.error());
  if (*size < kMinArchiveSize) return fail(ErrorKind::InvalidInput, kTooSmallMessage);
  return checkZipDirectory(file, static_cast<uint64_t>(*size));
}

namespace {

// A part file left by an earlier transfer, opened to go on at its end, with the note that
// says which file it is the beginning of.
struct Continuation {
  ResumeNote Note;
  int64_t Have = 0;  // bytes in the part
  PartFile File;
};

// The part file and its note beside it, in the download folder.
struct PartPaths {
  std::string Part;
  std::string Note;
  std::string Folder;
};

// What one request made of the part file.
struct Fetch {
  std::optional<PartFile> File;
  bool Continued = false;  // the body went on at the end of the part that was there
  bool Restart = false;    // the answer did not fit the part: ask again for the whole file
};

// The body goes on at the end of the part: the count starts at the part's length.
void continuePart(Continuation& from, ProgressThrottle& counter, const DownloadReports& reports, Fetch& out) {
  out.File.emplace(std::move(from.File));
  out.Continued = true;
  counter.setTotal(from.Note.Total);
  if (reports.Resumed) reports.Resumed(from.Have, from.Note.Total);
  counter.add(from.Have);
}

// The whole file goes into a part made afresh, with a note beside it when the answer could
// be continued later.
Status startPart(const std::string& url, const PartPaths& paths, const HttpHead& head,
                 ProgressThrottle& counter, Fetch& out) {
  // The old note goes before the part is made anew, so a note never describes bytes it
  // does not belong to, whenever this process ends. A note that cannot go is harmless:
  // If-Range and the full check stand between it and any bytes it would not fit.
  (void)removeFile(paths.Note);
  Expected<PartFile> created = PartFile::create(paths.Part);
  if (!created) return fail(created.error());
  out.File.emplace(std::move(*created));
  // Without a note the part cannot be continued; the download itself goes on regardless.
  if (std::optional<ResumeNote> note = noteFor(url, head)) (void)writeNote(paths.Note, *note);
  counter.setTotal(head.ContentLength);
  return {};
}

// Whether the body that came is the whole archive: as long as announced, a ZIP file, and,
// for a continued part, sound in every entry.
Status checkFetched(const Fetch& out, const ProgressThrottle& counter, const DownloadReports& reports,
                    const CancelToken& token) {
  if (!out.File) return failNet(NetFailure::Incomplete, kIncompleteMessage);  // no response head ever came

  // The last report is never throttled, so the page always sees the final count.
  if (reports.Progress) reports.Progress(counter.done(), counter.total());
  if (counter.total() > 0 && counter.done() < counter.total())
    return failNet(NetFailure::Incomplete, kIncompleteMessage);
  if (Status checked = checkZip(*out.File); !checked) return fail(checked.error());
  // Bytes from two transfers can disagree anywhere, not only at the end checkZip reads.
  if (out.Continued) {
    if (Status checked = checkEveryEntry(*out.File, token); !checked) return fail(checked.error());
  }
  return {};
}

// What a body without an announced length may bring into the download folder.
BodyLimit limitWithoutLength(const DownloadSite& site, const PartPaths& paths) {
  return unannouncedLimit(site.Space ? site.Space(paths.Folder) : spaceOf(paths.Folder),
                          site.UnannouncedCeiling);
}

// One GET of `url` into the part file: the rest of it when `from` is given and the answer
// fits, else the whole file into a part made afresh (the note replaced by one for the new
// answer, or removed when the answer cannot be continued). Sets out.Restart, and touches
// nothing on disk, when the answer to a request for the rest neither fits nor is the whole
// file.
Status fetchOnce(const DownloadSite& site, const CancelToken& token, const std::string& url,
                 const PartPaths& paths, std::optional<Continuation> from, const DownloadReports& reports,
                 Fetch& out) {
  ProgressThrottle counter(reports.Progress);
  BodyLimit limit;  // set with the head, before any body byte
  const HeadReader reader = from ? HeadReader::forRest(from->Have, from->Note) : HeadReader::forWhole();
  HttpHandlers handlers;
  handlers.OnHead = [&](const HttpHead& head) -> Status {
    const HeadMeaning meaning = reader.meaning(head);
    if (meaning == HeadMeaning::Rest) {
      limit = announcedLimit(from->Note.Total);
      continuePart(*from, counter, reports, out);
      return {};
    }
    if (meaning == HeadMeaning::NotRest) {
      out.Restart = true;
      return fail(ErrorKind::InvalidInput, "Antwort passt nicht zur angefangenen Datei");
    }
    // A 200 is the whole file, whatever the reason (the file changed, the server does not
    // do ranges): it replaces the part below.
    if (from) {
      (void)from->File.close();
      from.reset();
    }
    if (meaning == HeadMeaning::Refused)
      return fail(ErrorKind::HttpStatus, fmt::format("Server antwortet mit Fehler {}", head.Status),
                  static_cast<int>(head.Status));
    limit = head.ContentLength >= 0 ? announcedLimit(head.ContentLength) : limitWithoutLength(site, paths);
    return startPart(url, paths, head, counter, out);
  };
  handlers.OnData = [&](std::string_view chunk) -> Status {
    // Nothing past the limit reaches the disk, not even the part of a chunk that fits.
    if (Status admitted = admitChunk(limit, counter.done(), chunk.size()); !admitted) return admitted;
    // The file first: a chunk that could not be written is not counted.
    if (Status written = out.File->write(chunk); !written) return written;
    counter.add(static_cast<int64_t>(chunk.size()));
    return {};
  };

  Status copied =
      from ? site.Http->getRange(url, HttpRange{from->Have, from->Note.validator()}, token, handlers)
           : site.Http->get(url, token, handlers);
  if (out.Restart) return {};
  if (!copied) {
    Error e = copied.error();
    // libcurl ends a body that stops short of its Content-Length with this code; it is
    // exactly the incomplete download below, so the user gets the same words.
    if (netFailure(e) == NetFailure::Incomplete) e.Message = kIncompleteMessage;
    return fail(std::move(e));
  }
  return checkFetched(out, counter, reports, token);
}

// The part file at `paths` as the beginning of the file at one of `addresses`, opened to
// go on; nullopt when there is nothing there that may be continued: no note, a note that
// does not pass or names another address, a part that is empty, as long as the whole file
// or longer, or not a file of our own.
std::optional<Continuation> leftOver(const PartPaths& paths,
                                     std::initializer_list<std::string_view> addresses) {
  std::optional<ResumeNote> note = readNote(paths.Note);
  if (!note || std::find(addresses.begin(), addresses.end(), note->Address) == addresses.end())
    return std::nullopt;
  Expected<FileFacts> facts = examine(paths.Part);
  if (!facts || facts->Type != FileType::Regular || facts->Size <= 0 || facts->Size >= note->Total)
    return std::nullopt;
  Expected<PartFile> file = PartFile::continueAt(paths.Part, facts->Size);
  if (!file) return std::nullopt;
  return Continuation{std::move(*note), facts->Size, std::move(*file)};
}

// Whether a transfer that failed so left its part worth keeping for a later one: it ended
// through the network (the connection lost or never made, silence, a short body), not
// through an answer, a check, the disk or the user.
bool endedByNetwork(const Error& e) {
  switch (netFailure(e)) {
    case NetFailure::Unreachable:
    case NetFailure::NothingReceived:
    case NetFailure::ConnectionLost:
    case NetFailure::Incomplete:
    case NetFailure::Stalled:
      return true;
    default:
      return false;
  }
}

void discard(const PartPaths& paths) {
  (void)removeFile(paths.Part);
  (void)removeFile(paths.Note);
}

// The last address's failure, which decides the error's kind, with the first address's
// cause in the message when it was another one: a damaged continued archive must not
// hide behind the forced endpoint's 404.
Error withEarlierCause(Error last, const std::optional<Error>& first) {
  if (first && first->Message != last.Message)
    last.Message = fmt::format("{} (zuvor: {})", last.Message, first->Message);
  return last;
}

}  // namespace

Expected<std::string> downloadFile(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                                   const std::string& folder, const ProgressFn& progress) {
  return downloadFile(site, token, file, folder, DownloadReports{progress, nullptr});
}

Expected<std::string> downloadFile(const DownloadSite& site, const CancelToken& token, const FileInfo& file,
                                   const std::string& folder, const DownloadReports& reports) {
  if (!site.Http) return fail(ErrorKind::Generic, "Download ohne HTTP-Verbindung");
  if (Status made = makeDirs(folder, Access::Readable); !made)
    return fail(made.error().withPrefix("Ordner kann nicht angelegt werden: "));

  // Held to the end of this function, on every way out. A second download of the same
  // file stops here, before it could touch the first one's part file.
  Expected<TargetLock> lock = TargetLock::acquire(folder, file.FileName);
  if (!lock) return fail(lock.error());

  const std::string target = joinPath(folder, file.FileName);
  const PartPaths paths{target + ".part", notePath(target + ".part"), folder};
  const std::string urls[] = {file.URL, site.Site.forcedDownloadUrl(file.Token)};

  std::optional<Error> first;  // the first address's failure, named beside the last one's
  Error last;
  for (const std::string& url : urls) {
    if (&url != &urls[0]) first = last;
    if (!isWebAddress(url)) {
      last = Error{ErrorKind::InvalidInput, fmt::format("Keine gültige Web-Adresse: {}", url)};
      continue;
    }
    // A part either address left continues at either address: the validator, not the
    // address, says whether it is the same file.
    Fetch fetch;
    Status fetched = fetchOnce(site, token, url, paths, leftOver(paths, {urls[0], urls[1]}), reports, fetch);
    if (fetched && fetch.Restart) {
      fetch = Fetch{};
      fetched = fetchOnce(site, token, url, paths, std::nullopt, reports, fetch);
    }
    // rename() replaces an existing target in one step, so the old archive stays usable
    // until the new one is complete and checked; it is never deleted beforehand.
    Status attempt = fetched ? fetch.File->commitTo(target) : fetched;
    if (attempt) {
      (void)removeFile(paths.Note);
      return target;
    }
    last = attempt.error();
    if (fetch.File) (void)fetch.File->close();
    if (token.cancelled()) {
      discard(paths);
      return fail(ErrorKind::Cancelled, kCancelledMessage);
    }
    // A part cut off by the network stays with its note for the next try; a part that
    // cannot be continued (no note) or whose transfer failed otherwise goes.
    if (!endedByNetwork(last) || !readNote(paths.Note)) discard(paths);
  }
  return fail(withEarlierCause(std::move(last), first));
}

}  // namespace pultwacht
