#include "stick/extract.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "stick/read_back.h"
#include "stick/stick_names.h"
#include "stick/stick_path.h"
#include "stick/zip_errors.h"
#include "util/files.h"
#include "util/http.h"

namespace pultwacht {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr int64_t kMiB = 1 << 20;

struct ArchiveCloser {
  // Read-only: discarding never writes, where zip_close might try to.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryCloser>;

Unexpected cancelled() {
  return fail(ErrorKind::Cancelled, kCancelledMessage);
}

Expected<ArchivePtr> openArchive(const std::string& path) {
  zip_error_t error;
  zip_error_init(&error);
  // Through a source rather than zip_open, so that the error keeps the system's errno.
  // No ZIP_CHECKCONS: it refuses an archive that names a file twice, which unzip takes (the
  // later entry wins); each entry's data is still checked against its CRC as it is read.
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    ErrorKind kind = ErrorKind::InvalidInput;
    int code = 0;
    if (zip_error_system_type(&error) == ZIP_ET_SYS) {
      code = zip_error_code_system(&error);
      kind = errorKindFor(code);
    } else if (zip_error_code_zip(&error) == ZIP_ER_NOENT) {
      kind = ErrorKind::NotFound;
      code = ENOENT;
    }
    std::string message = "ZIP-Datei kann nicht geöffnet werden: " + zipErrorText(&error);
    zip_error_fini(&error);
    return fail(kind, std::move(message), code);
  }
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

// One entry of the archive, checked and placed.
struct PlannedEntry {
  zip_uint64_t Index = 0;
  std::string Stored;  // the name as the archive holds it
  std::string Rel;     // its clean place below the root
  bool IsFolder = false;
  uint64_t Size = 0;  // from the central directory; 0 for a folder
  uint32_t Crc = 0;   // likewise; libzip has it for every entry it reads
};

// A sum past int64 saturates, which only an archive that lies can reach.
int64_t addSaturated(int64_t total, uint64_t size) {
  const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total);
  return size > room ? std::numeric_limits<int64_t>::max() : total + static_cast<int64_t>(size);
}

// Every entry's place and size, each name checked against what a stick can hold, before
// anything is written: a name refused half-way would leave half an unpacking behind.
Expected<std::vector<PlannedEntry>> planEntries(zip_t* archive, zip_uint64_t count, bool fat) {
  std::vector<PlannedEntry> plan;
  plan.reserve(static_cast<size_t>(std::min<zip_uint64_t>(count, 1 << 16)));
  NameCheck names(fat);
  for (zip_uint64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive, i, 0);
    if (stored == nullptr)
      return fail(ErrorKind::InvalidInput,
                  "ZIP-Datei kann nicht gelesen werden: " + zipErrorText(zip_get_error(archive)));
    PlannedEntry entry;
    entry.Index = i;
    entry.Stored = stored;
    auto rel = entryPath(entry.Stored);
    if (!rel) return fail(rel.error());
    entry.Rel = std::move(*rel);
    entry.IsFolder = isFolderEntry(entry.Stored);
    if (!entry.IsFolder) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive, i, 0, &st) == 0) {
        if (st.valid & ZIP_STAT_SIZE) entry.Size = st.size;
        if (st.valid & ZIP_STAT_CRC) entry.Crc = st.crc;
      }
    }
    if (Status fits = names.add(entry.Stored, entry.Rel, entry.IsFolder, entry.Size); !fits)
      return fail(fits.error());
    plan.push_back(std::move(entry));
  }
  return plan;
}

// What the files of the plan find at their places on the stick: the space the plain files
// there take, which their replacement frees, and refusal when one of them is the archive
// itself (an archive in the stick's root that names itself would be cut to nothing while it
// is read). Looked at by path, without following the last element; a link further up makes
// the writing refuse the entry anyway.
Expected<int64_t> replacedBytes(const std::vector<PlannedEntry>& plan, const std::string& root,
                                const FileId& archive) {
  int64_t replaced = 0;
  std::set<std::string> counted;
  for (const PlannedEntry& entry : plan) {
    if (entry.IsFolder || !counted.insert(entry.Rel).second) continue;
    Expected<FileFacts> there = examine(joinPath(root, entry.Rel), Follow::No);
    if (!there || there->Type != FileType::Regular) continue;
    if (there->Id == archive)
      return fail(ErrorKind::InvalidInput,
                  "„" + shownEntryName(entry.Stored) +
                      "“ würde die ZIP-Datei selbst überschreiben, die gerade entpackt wird. Bitte einen "
                      "Download-Ordner wählen, der nicht auf dem Stick liegt.");
    // A file with a second name is refused when it is written and so frees nothing.
    if (there->Names == 1) replaced = addSaturated(replaced, static_cast<uint64_t>(there->Size));
  }
  return replaced;
}

// The files the plan leaves on the stick, for reading them back: each place once, with the
// size and CRC of the entry written there last, in the order they were written.
std::vector<WrittenFile> writtenFiles(const std::vector<PlannedEntry>& plan) {
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < plan.size(); ++i)
    if (!plan[i].IsFolder) last[plan[i].Rel] = i;
  std::vector<WrittenFile> files;
  files.reserve(last.size());
  for (size_t i = 0; i < plan.size(); ++i) {
    auto it = last.find(plan[i].Rel);
    if (it != last.end() && it->second == i) files.push_back({plan[i].Rel, plan[i].Size, plan[i].Crc});
  }
  return files;
}

// The folder of the previous file, kept open: an archive lists a folder's files together,
// so most files need no walk from the root.
class ParentFolders {
 public:
  explicit ParentFolders(const StickFolder& root) : root_(root) {}

  Expected<const StickFolder*> get(const std::string& rel) {
    if (!folder_ || rel != rel_) {
      folder_.reset();
      auto opened = root_.makeDirs(rel);
      if (!opened) return fail(opened.error());
      folder_.emplace(std::move(*opened));
      rel_ = rel;
    }
    return &*folder_;
  }

 private:
  const StickFolder& root_;
  std::string rel_;
  std::optional<StickFolder> folder_;
};

}  // namespace

Status extractOne(const CancelToken& token, zip_t* archive, zip_uint64_t index, const StickFolder& folder,
                  const std::string& fileName, const std::function<void(int64_t)>& wrote) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0)
    return fail(ErrorKind::InvalidInput,
                "Eintrag kann nicht gelesen werden: " + zipErrorText(zip_get_error(archive)));
  EntryPtr entry(zip_fopen_index(archive, index, 0));
  if (!entry)
    return fail(ErrorKind::InvalidInput,
                "Eintrag kann nicht gelesen werden: " + zipErrorText(zip_get_error(archive)));

  auto file = folder.createFile(fileName);
  if (!file) return fail(file.error());

  // The declared size bounds what is written: libzip checks the CRC on the read that reaches
  // the end, but inflates a deflated entry to its real end, however far past the declared
  // size (and so past the space check) that is.
  const uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : std::numeric_limits<uint64_t>::max();
  auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  uint64_t written = 0;
  for (;;) {
    if (token.cancelled()) return cancelled();
    const zip_int64_t got = zip_fread(entry.get(), buffer.get(), kBufferSize);
    if (got < 0)
      return fail(ErrorKind::InvalidInput,
                  "Eintrag ist beschädigt: " + zipErrorText(zip_file_get_error(entry.get())));
    if (got == 0) break;
    if (static_cast<uint64_t>(got) > declared - written)
      return fail(ErrorKind::InvalidInput,
                  fmt::format("Eintrag ist beschädigt: mehr Daten als die angegebenen {} Bytes", declared));
    if (Status s = file->write(std::string_view(buffer.get(), static_cast<size_t>(got))); !s) return s;
    written += static_cast<uint64_t>(got);
    if (wrote) wrote(got);
  }
  if ((st.valid & ZIP_STAT_SIZE) && written != declared)
    return fail(ErrorKind::InvalidInput,
                fmt::format("Eintrag ist beschädigt: {} Bytes statt der angegebenen {}", written, declared));
  return file->close();
}

Status extractZip(const CancelToken& token, const std::string& zipPath, const StickTarget& stick,
                  const ProgressFn& progress, const ProgressFn& flushing, const ProgressFn& checking,
                  FileSystem& files) {
  // Which file is read, taken before libzip opens it: nothing may be written over it.
  Expected<FileFacts> archiveFacts = examine(zipPath, Follow::Yes);
  auto archive = openArchive(zipPath);
  if (!archive) return fail(archive.error());
  const zip_int64_t entries = zip_get_num_entries(archive->get(), 0);
  const zip_uint64_t count = entries > 0 ? static_cast<zip_uint64_t>(entries) : 0;

  auto plan = planEntries(archive->get(), count, isFatFileSystem(stick.FileSystem));
  if (!plan) return fail(plan.error());
  int64_t total = 0;
  for (const PlannedEntry& entry : *plan) total = addSaturated(total, entry.Size);

  const std::string root = cleanPath(stick.Root);
  auto rootFolder = StickFolder::openRoot(root);
  if (!rootFolder) return fail(rootFolder.error());

  const FileId archiveId =
      archiveFacts && archiveFacts->Type == FileType::Regular ? archiveFacts->Id : FileId{};
  Expected<int64_t> replaced = replacedBytes(*plan, root, archiveId);
  if (!replaced) return fail(replaced.error());
  // Writing the same software again replaces every file: what they take now comes free.
  const int64_t needed = std::max<int64_t>(total - *replaced, 0);
  if (stick.FreeBytes > 0 && needed > stick.FreeBytes)
    return fail(ErrorKind::FileSystem,
                fmt::format("Auf dem Stick ist nicht genug Platz (benötigt {} MB, frei {} MB)", needed / kMiB,
                            stick.FreeBytes / kMiB),
                ENOSPC);

  // A fast stick writes hundreds of blocks a second, far more than a progress bar can show.
  ProgressThrottle throttle(progress, total);
  const std::function<void(int64_t)> wrote = [&throttle](int64_t bytes) { throttle.add(bytes); };
  ParentFolders parents(*rootFolder);

  for (const PlannedEntry& entry : *plan) {
    if (token.cancelled()) return cancelled();
    if (entry.IsFolder) {
      auto folder = rootFolder->makeDirs(entry.Rel);
      if (!folder) return fail(folder.error());
      continue;
    }

    const size_t slash = entry.Rel.rfind('/');
    const std::string parentRel = slash == std::string::npos ? "." : entry.Rel.substr(0, slash);
    const std::string fileName = slash == std::string::npos ? entry.Rel : entry.Rel.substr(slash + 1);
    auto parent = parents.get(parentRel);
    if (!parent) return fail(parent.error());

    Status s = extractOne(token, archive->get(), entry.Index, **parent, fileName, wrote);
    if (!s) {
      if (s.error().Kind == ErrorKind::Cancelled) return s;
      return fail(s.error().withPrefix("„" + entry.Stored + "“: "));
    }
  }

  // One syncfs for the whole stick rather than an fsync per file: the system can then write
  // the folder tables once and in order. Measured on a development machine's disk, 4,000
  // files of 8 KiB: an fsync after each took 20-25 s, one syncfs at the end 0.2-0.4 s.
  // Where flushing a whole volume needs administrator rights (Windows), each file was
  // flushed as it was closed instead, and this last step has nothing left to do
  // (stick_system.h).
  if (flushing) flushing(0, total);
  if (Status s = rootFolder->flushFileSystem(); !s) return s;
  if (progress) progress(total, total);

  // What the stick hands back, not what the system still holds of it: only then is it done.
  return readBack(token, *rootFolder, writtenFiles(*plan), checking, files);
}

}  // namespace pultwacht
