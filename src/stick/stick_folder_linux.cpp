#include "stick/stick_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr std::string_view kLinkThere = "dort liegt ein symbolischer Link";
constexpr std::string_view kSpecialThere = "dort liegt keine gewöhnliche Datei";

Error fsError(std::string message, int err) {
  ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, std::move(message), err};
}

// Why opening `name` in `dir` failed, in words: a link or a special file found there is
// named as such, since the system's "Too many levels of symbolic links" or "No such device
// or address" would not tell the user what to look for.
std::string reasonFor(int dir, const std::string& name, int err) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return std::string(kLinkThere);
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return std::string(kSpecialThere);
  }
  return systemErrorText(err);
}

// Opens the folder `name` inside `dir`, creating it if missing; -1 with errno on failure.
int openOrMakeFolder(int dir, const std::string& name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(dir, name.c_str(), kFlags);
  if (fd >= 0 || errno != ENOENT) return fd;
  // EEXIST: created in the meantime (or a dangling link, which the open below refuses).
  if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  return ::openat(dir, name.c_str(), kFlags);
}

}  // namespace

StickFile::StickFile(StickFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

StickFile& StickFile::operator=(StickFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

StickFile::~StickFile() {
  (void)close();
}

Status StickFile::write(std::string_view bytes) {
  if (int err = writeAll(handle_, bytes))
    return fail(fsError("Datei kann nicht geschrieben werden: " + systemErrorText(err), err));
  return {};
}

Status StickFile::close() {
  if (handle_ < 0) return {};
  int fd = handle_;
  handle_ = -1;
  // No retry on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0) {
    int err = errno;
    return fail(fsError("Datei kann nicht geschrieben werden: " + systemErrorText(err), err));
  }
  return {};
}

Expected<StickFolder> StickFolder::openRoot(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return fail(
        fsError("Stick-Ordner kann nicht geöffnet werden: " + path + ": " + systemErrorText(err), err));
  }
  return StickFolder(fd);
}

StickFolder::StickFolder(StickFolder&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

StickFolder& StickFolder::operator=(StickFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

StickFolder::~StickFolder() {
  if (handle_ >= 0) ::close(handle_);
}

Expected<StickFolder> StickFolder::makeDirs(std::string_view rel) const {
  int here = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  if (here < 0) {
    int err = errno;
    return fail(
        fsError("Ordner kann nicht angelegt werden: " + std::string(rel) + ": " + systemErrorText(err), err));
  }
  StickFolder folder(here);
  if (rel == ".") return folder;

  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string name(rel.substr(start, end - start));
    int next = openOrMakeFolder(folder.handle_, name);
    if (next < 0) {
      int err = errno;
      std::string message = "Ordner kann nicht angelegt werden: " + std::string(rel.substr(0, end)) + ": " +
                            reasonFor(folder.handle_, name, err);
      return fail(fsError(std::move(message), err));
    }
    folder = StickFolder(next);
    start = end + 1;
  }
  return folder;
}

Expected<StickFile> StickFolder::createFile(const std::string& name) const {
  static constexpr std::string_view kLead = "Datei kann nicht angelegt werden: ";
  // O_NONBLOCK: a FIFO planted here must fail (ENXIO without a reader) rather than hang the
  // job; it changes nothing for a plain file. No O_TRUNC yet: whatever is here is checked
  // before a byte of it is changed.
  int fd = ::openat(handle_, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    int err = errno;
    return fail(fsError(std::string(kLead) + reasonFor(handle_, name, err), err));
  }
  StickFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    return fail(fsError(std::string(kLead) + systemErrorText(err), err));
  }
  if (!S_ISREG(st.st_mode)) return fail(fsError(std::string(kLead) + std::string(kSpecialThere), EINVAL));
  // Writing would change the file under its other name as well, which may be anywhere on
  // the stick (or outside the root, when the root is a folder on a bigger file system).
  if (st.st_nlink > 1)
    return fail(
        fsError(std::string(kLead) + "die Datei hat noch einen weiteren Namen (harter Link)", EMLINK));
  if (::ftruncate(fd, 0) != 0) {
    int err = errno;
    return fail(fsError(std::string(kLead) + systemErrorText(err), err));
  }
  return file;
}

Status StickFolder::flushFileSystem() const {
  if (::syncfs(handle_) != 0) {
    int err = errno;
    return fail(
        fsError("Daten konnten nicht auf den Stick geschrieben werden: " + systemErrorText(err), err));
  }
  return {};
}

}  // namespace pultwacht
