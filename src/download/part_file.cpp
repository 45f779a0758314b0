#include "download/part_file.h"

#include <cerrno>

#include "util/files.h"

namespace pultwacht {
namespace {

constexpr std::string_view kReadLead = "Datei kann nicht gelesen werden: ";
constexpr std::string_view kWriteLead = "Datei kann nicht geschrieben werden: ";

Unexpected notOpen(const std::string& path) {
  return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path);
}

}  // namespace

// ---- ReadableFile ---------------------------------------------------------------------

Expected<ReadableFile> ReadableFile::open(const std::string& path) {
  Expected<File> file = openRegular(path, kReadLead);
  if (!file) return fail(std::move(file.error()));
  return ReadableFile(path, std::move(*file));
}

Expected<std::string> ReadableFile::readAt(int64_t offset, size_t count) const {
  if (!file_.isOpen()) return notOpen(path_);
  Expected<std::string> bytes = file_.readAt(offset, count);
  if (!bytes) return fail(fileError(kReadLead, path_, bytes.error().Code));
  return bytes;
}

Expected<size_t> ReadableFile::readInto(char* buf, size_t count, int64_t offset) const {
  if (!file_.isOpen()) return notOpen(path_);
  size_t got = 0;
  while (got < count) {
    Expected<size_t> n = file_.read(buf + got, count - got, offset + static_cast<int64_t>(got));
    if (!n) return fail(fileError(kReadLead, path_, n.error().Code));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

Expected<int64_t> ReadableFile::size() const {
  Expected<FileFacts> facts = file_.facts();
  if (!facts) return fail(ErrorKind::FileSystem, "Dateigröße kann nicht bestimmt werden: " + path_);
  return facts->Size;
}

Status ReadableFile::closeHandle() {
  if (!file_.isOpen()) return {};
  if (Status closed = file_.close(); !closed) return fail(fileError(kWriteLead, path_, closed.error().Code));
  return {};
}

// ---- PartFile -------------------------------------------------------------------------

Expected<PartFile> PartFile::create(const std::string& path, FileSystem& files) {
  Expected<File> made = files.createFresh(path, Access::Open);
  if (made) return PartFile(path, std::move(*made));
  const int err = made.error().Code;
  if (err == EISDIR)
    return fail(ErrorKind::FileSystem,
                "Temporäre Datei kann nicht angelegt werden, an ihrer Stelle steht ein Ordner: " + path, err);
  if (err == kChangedFromOutside)
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path);
  return fail(fileError("Datei kann nicht angelegt werden: ", path, err));
}

Expected<PartFile> PartFile::continueAt(const std::string& path, int64_t size) {
  auto notOurs = [&] {
    return fail(ErrorKind::FileSystem, "Angefangene Datei kann nicht fortgesetzt werden: " + path);
  };
  auto ours = [&](const FileFacts& f) {
    return f.Type == FileType::Regular && f.Names == 1 && f.OwnedByUs && f.Size == size;
  };
  // Looked at before it is opened, so a FIFO or a device there is never opened at all; and
  // again through the handle, in case the name was swapped in between.
  Expected<FileFacts> named = examine(path);
  if (!named) return fail(fileError(kReadLead, path, named.error().Code));
  if (!ours(*named)) return notOurs();
  Expected<File> file = openForAppending(path);
  if (!file) return fail(fileError(kWriteLead, path, file.error().Code));
  Expected<FileFacts> opened = file->facts();
  if (!opened) return fail(fileError(kReadLead, path, opened.error().Code));
  if (!ours(*opened) || !(opened->Id == named->Id)) return notOurs();
  return PartFile(path, std::move(*file));
}

Status PartFile::write(std::string_view chunk) {
  if (!file_.isOpen()) return notOpen(path_);
  if (Status written = file_.write(chunk); !written)
    return fail(fileError(kWriteLead, path_, written.error().Code));
  return {};
}

Status PartFile::commitTo(const std::string& target) {
  if (!file_.isOpen()) return notOpen(path_);
  // The content must be on the disk before the name says it is complete: after a power
  // cut the folder would otherwise hold an empty or partial archive under its final name.
  if (Status synced = file_.sync(); !synced) {
    (void)closeHandle();
    return fail(fileError(kWriteLead, path_, synced.error().Code));
  }
  Expected<FileFacts> mine = file_.facts();
  if (!mine) {
    (void)closeHandle();
    return fail(fileError(kReadLead, path_, mine.error().Code));
  }
  if (Status closed = closeHandle(); !closed) return closed;

  // A rename works on names, so make sure the name still leads to the file we wrote and
  // checked, not to something put there since.
  Expected<FileFacts> named = examine(path_);
  if (!named || named->Type == FileType::Missing || !(named->Id == mine->Id))
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path_);
  if (Status renamed = renameOver(path_, target); !renamed)
    return fail(fileError("Datei kann nicht umbenannt werden: ", target, renamed.error().Code));
  syncFolderOf(target);
  return {};
}

}  // namespace pultwacht
