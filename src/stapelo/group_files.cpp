#include "stapelo/group_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "util/atomic_write.h"
#include "util/files.h"
#include "util/sha256.h"

namespace pultwacht {
namespace {

// Big enough that a 1 GiB archive costs a thousand system calls, not a million; small
// enough to sit on the heap of a background task without notice.
constexpr size_t kChunk = size_t{1} << 20;
// How much of a copy is handed to the disk at a time while the copy goes on.
constexpr int64_t kWriteBehind = int64_t{16} << 20;

constexpr std::string_view kReadLead = "Datei kann nicht gelesen werden: ";
constexpr std::string_view kWriteLead = "Datei kann nicht geschrieben werden: ";
constexpr std::string_view kCreateLead = "Datei kann nicht angelegt werden: ";

// Opens a regular file for reading (see openRegular: no link followed, a FIFO refused
// instead of waited for) and tells its size.
Expected<File> openSource(const std::string& path, int64_t* size) {
  Expected<File> file = openRegular(path, kReadLead);
  if (!file) return file;
  Expected<FileFacts> facts = file->facts();
  if (!facts) return fail(fileError(kReadLead, path, facts.error().Code));
  if (size) *size = facts->Size;
  return file;
}

// Creates `path` afresh (see createFresh): nothing that stood at the name is opened.
Expected<File> createAfresh(const std::string& path) {
  Expected<File> made = createFresh(path, Access::Readable);
  if (made) return made;
  const int err = made.error().Code;
  if (err == EISDIR)
    return fail(ErrorKind::FileSystem, std::string(kCreateLead) + path + ": an ihrer Stelle steht ein Ordner",
                EISDIR);
  if (err == kChangedFromOutside)
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path);
  return fail(fileError(kCreateLead, path, err));
}

// Removes the name only while it still leads to the file we made.
void removeIfOurs(const std::string& path, const FileId& id) {
  Expected<FileFacts> there = examine(path);
  if (there && there->Type != FileType::Missing && there->Id == id) (void)removeName(path);
}

}  // namespace

// ---- SourceFile -----------------------------------------------------------------------

Expected<SourceFile> SourceFile::open(const std::string& path) {
  int64_t size = 0;
  Expected<File> file = openSource(path, &size);
  if (!file) return fail(std::move(file.error()));
  return SourceFile(path, std::move(*file), size);
}

Expected<CopyResult> SourceFile::copyTo(const std::string& dest) const {
  if (!file_.isOpen()) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  Expected<File> created = createAfresh(dest);
  if (!created) return fail(std::move(created.error()));
  File out = std::move(*created);
  CopyResult result;
  if (Expected<FileFacts> facts = out.facts()) result.Id = facts->Id;
  auto abandon = [&](Error e) -> Expected<CopyResult> {
    (void)out.close();
    removeIfOurs(dest, result.Id);
    return fail(std::move(e));
  };

  file_.adviseSequential();
  std::unique_ptr<char[]> buf(new char[kChunk]);
  Sha256 digest;
  int64_t started = 0;  // where the bytes not yet handed to the disk begin
  for (;;) {
    Expected<size_t> n = file_.read(buf.get(), kChunk, result.Size);
    if (!n) return abandon(fileError(kReadLead, path_, n.error().Code));
    if (*n == 0) break;
    digest.update(buf.get(), *n);
    if (Status written = out.write(std::string_view(buf.get(), *n)); !written)
      return abandon(fileError(kWriteLead, dest, written.error().Code));
    result.Size += static_cast<int64_t>(*n);
    // Start writing back what is complete while the rest is still read and hashed, so the
    // flush at the end finds little left to do. Only a hint: the flush below is what counts.
    if (result.Size - started >= kWriteBehind) {
      out.startWriteBack(started, result.Size - started);
      started = result.Size;
    }
  }
  // The content must be on the disk before the name says it is complete: after a power cut
  // the group would otherwise hold a partial archive under its final name.
  if (Status synced = out.sync(); !synced) return abandon(fileError(kWriteLead, dest, synced.error().Code));
  if (Status closed = out.close(); !closed) return abandon(fileError(kWriteLead, dest, closed.error().Code));
  result.SHA256 = digest.hex();
  if (result.SHA256.empty()) {
    removeIfOurs(dest, result.Id);
    return fail(ErrorKind::Generic, Sha256::unavailableMessage());
  }
  return result;
}

Expected<std::optional<std::string>> SourceFile::sameBytesAt(const std::string& other) const {
  if (!file_.isOpen()) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  int64_t otherSize = 0;
  Expected<File> there = openSource(other, &otherSize);
  if (!there || otherSize != size_) return std::optional<std::string>();
  file_.adviseSequential();
  there->adviseSequential();
  std::unique_ptr<char[]> ours(new char[kChunk]);
  std::unique_ptr<char[]> theirs(new char[kChunk]);
  Sha256 digest;
  for (int64_t offset = 0;;) {
    Expected<size_t> n = file_.read(ours.get(), kChunk, offset);
    if (!n) return fail(fileError(kReadLead, path_, n.error().Code));
    // The other file is read to the same length; a shorter read there (it shrank meanwhile,
    // or a read error) is a difference.
    size_t got = 0;
    while (got < *n) {
      Expected<size_t> m = there->read(theirs.get() + got, *n - got, offset + static_cast<int64_t>(got));
      if (!m || *m == 0) return std::optional<std::string>();
      got += *m;
    }
    if (*n == 0) {
      // Our end: the other file must end here too (it may have grown since it was opened).
      Expected<size_t> more = there->read(theirs.get(), 1, offset);
      if (!more || *more != 0) return std::optional<std::string>();
      break;
    }
    if (std::memcmp(ours.get(), theirs.get(), *n) != 0) return std::optional<std::string>();
    digest.update(ours.get(), *n);
    offset += static_cast<int64_t>(*n);
  }
  std::string hex = digest.hex();
  if (hex.empty()) return fail(ErrorKind::Generic, Sha256::unavailableMessage());
  return std::optional<std::string>(std::move(hex));
}

Status copyPlain(const std::string& source, const std::string& dest) {
  Expected<SourceFile> src = SourceFile::open(source);
  if (!src) return fail(std::move(src.error()));
  Expected<CopyResult> copied = src->copyTo(dest);
  if (!copied) return fail(std::move(copied.error()));
  return {};
}

// ---- Checksums ------------------------------------------------------------------------

Expected<std::string> fileSHA256(const std::string& path) {
  Expected<File> file = openRegular(path, kReadLead);
  if (!file) return fail(std::move(file.error()));
  file->adviseSequential();
  std::unique_ptr<char[]> buf(new char[kChunk]);
  Sha256 digest;
  for (int64_t offset = 0;;) {
    Expected<size_t> n = file->read(buf.get(), kChunk, offset);
    if (!n) return fail(fileError(kReadLead, path, n.error().Code));
    if (*n == 0) break;
    digest.update(buf.get(), *n);
    offset += static_cast<int64_t>(*n);
  }
  std::string hex = digest.hex();
  if (hex.empty()) return fail(ErrorKind::Generic, Sha256::unavailableMessage());
  return hex;
}

// ---- Names in the group ---------------------------------------------------------------

Expected<std::vector<FolderEntry>> listGroup(const std::string& folder,
                                             const std::function<bool(std::string_view)>& wanted,
                                             size_t maxEntries) {
  static constexpr std::string_view kLead = "Ordner kann nicht gelesen werden: ";
  Expected<std::vector<FolderEntry>> entries = listFolder(folder, wanted, maxEntries);
  if (entries) return entries;
  const int err = entries.error().Code;
  if (err == EFBIG)
    return fail(ErrorKind::FileSystem,
                std::string(kLead) + folder + ": mehr als " + std::to_string(maxEntries) + " Einträge",
                EFBIG);
  return fail(fileError(kLead, folder, err));
}

Status renameIfSame(const std::string& from, const FileId& expected, const std::string& to) {
  // A rename works on names, so make sure the name still leads to the file we wrote, not to
  // something put there since.
  Expected<FileFacts> there = examine(from);
  if (!there || there->Type == FileType::Missing || !(there->Id == expected))
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + from);
  if (Status renamed = renameOver(from, to); !renamed)
    return fail(fileError("Datei kann nicht umbenannt werden: ", to, renamed.error().Code));
  syncFolderOf(to);
  return {};
}

Status writeAtomic(const std::string& path, std::string_view bytes) {
  return writeFileAtomic(path, bytes, Access::Readable, AtLink::Replace);
}

}  // namespace pultwacht
