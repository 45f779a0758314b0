#include "stick/extract.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

#include "stick/stick_path.h"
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
    std::string message = std::string("ZIP-Datei kann nicht geöffnet werden: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(kind, std::move(message), code);
  }
  zip_error_fini(&error);
  return ArchivePtr(archive);
}

// The sum of the entries' sizes from the central directory. A sum past int64 saturates,
// which only an archive that lies can reach.
int64_t totalSize(zip_t* archive, zip_uint64_t count) {
  int64_t total = 0;
  for (zip_uint64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) continue;
    const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total);
    total = st.size > room ? std::numeric_limits<int64_t>::max() : total + static_cast<int64_t>(st.size);
  }
  return total;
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
                std::string("Eintrag kann nicht gelesen werden: ") + zip_strerror(archive));
  EntryPtr entry(zip_fopen_index(archive, index, 0));
  if (!entry)
    return fail(ErrorKind::InvalidInput,
                std::string("Eintrag kann nicht gelesen werden: ") + zip_strerror(archive));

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
                  std::string("Eintrag ist beschädigt: ") + zip_file_strerror(entry.get()));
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

Status extractZip(const CancelToken& token, const std::string& zipPath, const std::string& root,
                  int64_t freeBytes, const ProgressFn& progress, const ProgressFn& flushing) {
  auto archive = openArchive(zipPath);
  if (!archive) return fail(archive.error());
  const zip_int64_t entries = zip_get_num_entries(archive->get(), 0);
  const zip_uint64_t count = entries > 0 ? static_cast<zip_uint64_t>(entries) : 0;

  const int64_t total = totalSize(archive->get(), count);
  if (freeBytes > 0 && total > freeBytes)
    return fail(ErrorKind::FileSystem,
                fmt::format("Auf dem Stick ist nicht genug Platz (benötigt {} MB, frei {} MB)", total / kMiB,
                            freeBytes / kMiB),
                ENOSPC);

  auto rootFolder = StickFolder::openRoot(cleanPath(root));
  if (!rootFolder) return fail(rootFolder.error());

  // A fast stick writes hundreds of blocks a second, far more than a progress bar can show.
  ProgressThrottle throttle(progress, total);
  const std::function<void(int64_t)> wrote = [&throttle](int64_t bytes) { throttle.add(bytes); };
  ParentFolders parents(*rootFolder);

  for (zip_uint64_t i = 0; i < count; ++i) {
    if (token.cancelled()) return cancelled();
    const char* stored = zip_get_name(archive->get(), i, 0);
    if (stored == nullptr)
      return fail(ErrorKind::InvalidInput,
                  std::string("ZIP-Datei kann nicht gelesen werden: ") + zip_strerror(archive->get()));
    const std::string name = stored;
    auto rel = entryPath(name);
    if (!rel) return fail(rel.error());

    if (isFolderEntry(name)) {
      auto folder = rootFolder->makeDirs(*rel);
      if (!folder) return fail(folder.error());
      continue;
    }

    const size_t slash = rel->rfind('/');
    const std::string parentRel = slash == std::string::npos ? "." : rel->substr(0, slash);
    const std::string fileName = slash == std::string::npos ? *rel : rel->substr(slash + 1);
    auto parent = parents.get(parentRel);
    if (!parent) return fail(parent.error());

    Status s = extractOne(token, archive->get(), i, **parent, fileName, wrote);
    if (!s) {
      if (s.error().Kind == ErrorKind::Cancelled) return s;
      return fail(s.error().withPrefix("„" + name + "“: "));
    }
  }

  // One syncfs for the whole stick rather than an fsync per file: the system can then write
  // the folder tables once and in order. Measured on a development machine's disk, 4,000
  // files of 8 KiB: an fsync after each took 20-25 s, one syncfs at the end 0.2-0.4 s.
  if (flushing) flushing(0, total);
  if (Status s = rootFolder->flushFileSystem(); !s) return s;
  if (progress) progress(total, total);
  return {};
}

}  // namespace pultwacht
