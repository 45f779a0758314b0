/*
 * Reads and writes a download's files through raw descriptors: one type gives positioned reads of
 * an existing regular file, the other fills a fresh temporary file and renames it to its target.
 * Both keep their descriptor in handle_, where a negative value means closed, and check it before
 * reading or writing. A part is created, written in order, then committed; the commit closes the
 * descriptor whether it succeeds or not, so a later write is refused. Failures come back as values
 * that name a path.
 */
#include "download/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// ENOENT and ENOTDIR both mean that the path leads nowhere, so callers can tell a missing file by
// NotFound; other errno values become FileSystem.
Error systemError(std::string_view lead, const std::string& path, int err) {
  ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, std::string(lead) + path + ": " + systemErrorText(err), err};
}

}  // namespace

// ---- ReadableFile ---------------------------------------------------------------------

Expected<ReadableFile> ReadableFile::open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(systemError("Datei kann nicht gelesen werden: ", path, errno));
  struct stat st {};
  // Asked of the open descriptor, not the path, so the answer describes the very file that will be
  // read.
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason is saved first.
    int err = errno;
    ::close(fd);
    return fail(systemError("Datei kann nicht gelesen werden: ", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ErrorKind::FileSystem,
                "Datei kann nicht gelesen werden: " + path + ": keine gewöhnliche Datei");
  }
  return ReadableFile(path, fd);
}

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
  // Otherwise both destructors would close the same number, which might by then belong to another
  // file.
  other.handle_ = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  // Moving an object onto itself must not close the descriptor it is to keep.
  if (this != &other) {
    (void)closeHandle();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  (void)closeHandle();
}

Expected<std::string> ReadableFile::readAt(int64_t offset, size_t count) const {
  if (handle_ < 0) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  std::string bytes(count, '\0');
  size_t got = 0;
  // pread may deliver fewer bytes than asked, so the loop goes on behind what it has. In a 10-byte
  // file, readAt(8, 4) gets 2 bytes, then 0, and returns those 2.
  while (got < count) {
    ssize_t n = ::pread(handle_, bytes.data() + got, count - got,
                        static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("Datei kann nicht gelesen werden: ", path_, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Expected<int64_t> ReadableFile::size() const {
  struct stat st {};
  if (handle_ < 0 || ::fstat(handle_, &st) != 0)
    return fail(ErrorKind::FileSystem, "Dateigröße kann nicht bestimmt werden: " + path_);
  return static_cast<int64_t>(st.st_size);
}

Status ReadableFile::closeHandle() {
  if (handle_ < 0) return {};
  int fd = handle_;
  // Marked closed before the call, so a second close does nothing even when this one fails.
  handle_ = -1;
  // No retry on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0) return fail(systemError("Datei kann nicht geschrieben werden: ", path_, errno));
  return {};
}

// ---- PartFile -------------------------------------------------------------------------

Expected<PartFile> PartFile::create(const std::string& path) {
  static constexpr std::string_view kLead = "Datei kann nicht angelegt werden: ";
  const FreshFileResult made = createFreshFile(path, 0666);
  switch (made.Outcome) {
    case FreshFile::Created:
      return PartFile(path, made.Fd);
    case FreshFile::FolderInTheWay:
      return fail(ErrorKind::FileSystem,
                  "Temporäre Datei kann nicht angelegt werden, an ihrer Stelle steht ein Ordner: " + path, made.Errno);
    case FreshFile::ChangedFromOutside:
      return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path);
    case FreshFile::Failed:
      break;
  }
  return fail(systemError(kLead, path, made.Errno));
}

Status PartFile::write(std::string_view chunk) {
  if (handle_ < 0) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  if (int err = writeAll(handle_, chunk))
    return fail(systemError("Datei kann nicht geschrieben werden: ", path_, err));
  return {};
}

Status PartFile::commitTo(const std::string& target) {
  if (handle_ < 0) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  // The content must be on the disk before the name says it is complete: after a power
  // cut the folder would otherwise hold an empty or partial archive under its final name.
  if (::fsync(handle_) != 0) {
    int err = errno;
    (void)closeHandle();
    return fail(systemError("Datei kann nicht geschrieben werden: ", path_, err));
  }
  struct stat mine {};
  // Device and inode are noted while the descriptor is open; after the close only the name is left
  // to ask.
  if (::fstat(handle_, &mine) != 0) {
    int err = errno;
    (void)closeHandle();
    return fail(systemError("Datei kann nicht gelesen werden: ", path_, err));
  }
  if (Status closed = closeHandle(); !closed) return closed;

  // rename works on names, so make sure the name still leads to the file we wrote and
  // checked, not to something put there since.
  struct stat named {};
  // lstat does not follow a link, so a link put at the name shows its own inode and is refused. A
  // name that has vanished gives the same error.
  if (::lstat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino)
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path_);
  if (::rename(path_.c_str(), target.c_str()) != 0)
    return fail(systemError("Datei kann nicht umbenannt werden: ", target, errno));
  // The new name already stands here, so nothing below turns the commit into a failure.
  syncFolderOf(target);
  return {};
}

}  // namespace pultwacht
