#include "util/file_system.h"
#include "util/file_system_null.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/system_error_text.h"

namespace pultwacht {
namespace {

// Deeper than anything a person builds by hand; a deeper tree is someone's trap.
constexpr int kMaxRemoveDepth = 64;

// strerror_r exists in two flavours; overloads pick whichever this C library declares.
[[maybe_unused]] const char* pickErrorText(int result, const char* buf) {
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* pickErrorText(const char* result, const char*) {
  return result;
}

Unexpected sysFail(int code) {
  return fail(Error{errorKindFor(code), systemErrorText(code), code});
}

mode_t fileMode(Access access) {
  switch (access) {
    case Access::Owner:
      return 0600;
    case Access::Readable:
      return 0644;
    case Access::Runnable:
      return 0755;
    case Access::Open:
      break;
  }
  return 0666;
}

mode_t folderMode(Access access) {
  switch (access) {
    case Access::Owner:
      return 0700;
    case Access::Readable:
    case Access::Runnable:
      return 0755;
    case Access::Open:
      break;
  }
  return 0777;
}

FileFacts factsOf(const struct stat& st) {
  FileFacts f;
  f.Type = S_ISREG(st.st_mode)   ? FileType::Regular
           : S_ISDIR(st.st_mode) ? FileType::Folder
           : S_ISLNK(st.st_mode) ? FileType::Link
                                 : FileType::Other;
  f.Size = static_cast<int64_t>(st.st_size);
  f.ModifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  f.Id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  f.Names = static_cast<uint64_t>(st.st_nlink);
  f.OwnedByUs = st.st_uid == ::geteuid();
  return f;
}

class PosixFile final : public FileBackend {
 public:
  // `uncached`: the pages each read brought in are dropped again (Folder::openUncached).
  explicit PosixFile(int fd, bool uncached = false) : fd_(fd), uncached_(uncached) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  int fd() const { return fd_; }

  Expected<size_t> writeSome(std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return sysFail(errno);
    }
  }

  Expected<size_t> readSome(char* buf, size_t count, int64_t offset) override {
    for (;;) {
      const ssize_t n =
          offset >= 0 ? ::pread(fd_, buf, count, static_cast<off_t>(offset)) : ::read(fd_, buf, count);
      if (n >= 0) {
        if (uncached_ && n > 0) dropRead(offset, n);
        return static_cast<size_t>(n);
      }
      if (errno != EINTR) return sysFail(errno);
    }
  }

  Expected<FileFacts> facts() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return sysFail(errno);
    return factsOf(st);
  }

  Status sync() override {
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return sysFail(errno);
    }
    return {};
  }

  Status truncate() override {
    if (::ftruncate(fd_, 0) != 0) return sysFail(errno);
    return {};
  }

  // flock belongs to the open file description, so a second open in this same process
  // conflicts just like another process does.
  Expected<bool> lock(bool wait) override {
    const int how = wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    while (::flock(fd_, how) != 0) {
      if (errno == EINTR) continue;
      if (!wait && errno == EWOULDBLOCK) return false;
      return sysFail(errno);
    }
    return true;
  }

  void unlock() override { (void)::flock(fd_, LOCK_UN); }

  void adviseSequential() override { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

  void startWriteBack(int64_t from, int64_t count) override {
    (void)::sync_file_range(fd_, from, count, SYNC_FILE_RANGE_WRITE);
  }

  Status close() override {
    const int fd = fd_;
    fd_ = -1;
    // close can report a deferred write error (NFS, full disk); it must not be retried: on
    // Linux the descriptor is gone either way.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return sysFail(errno);
    return {};
  }

 private:
  // Drops the pages of the `n` bytes just read (at `offset`, or up to the position now),
  // as a read without the cache would have left nothing behind. Only those: the pages the
  // kernel has read ahead beyond them are the next read's and stay.
  void dropRead(int64_t offset, ssize_t n) {
    const off_t end = offset >= 0 ? static_cast<off_t>(offset + n) : ::lseek(fd_, 0, SEEK_CUR);
    if (end >= n) (void)::posix_fadvise(fd_, end - n, n, POSIX_FADV_DONTNEED);
  }

  int fd_;
  bool uncached_;
};

File wrap(int fd) {
  return File(std::make_unique<PosixFile>(fd));
}

Expected<File> openWith(const std::string& path, int flags, mode_t mode = 0) {
  if (hasNul(path)) return nulInPathError();
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return sysFail(errno);
  return wrap(fd);
}

int removeContents(int dirFd, int depth);

// Removes the entry `name` of the open folder `dirFd`, a folder with all it holds.
int removeEntryAt(int dirFd, const char* name, int depth) {
  if (::unlinkat(dirFd, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno == ENOENT ? 0 : errno;
  // O_NOFOLLOW: if the folder was swapped for a link meanwhile, the open fails instead of
  // leading the removal into wherever the link points.
  const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return errno;
  const int err = removeContents(sub, depth + 1);
  ::close(sub);
  if (err) return err;
  if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

// Calls `each` for every entry of the open folder `dirFd` but "." and ".."; stops at the
// first non-zero answer and returns it, or the errno of a failed read.
template <class Each>
int forEachEntry(int dirFd, Each&& each) {
  const int own = ::dup(dirFd);
  if (own < 0) return errno;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    const int err = errno;
    ::close(own);
    return err;
  }
  int result = 0;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) result = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (int err = each(e->d_name)) {
      result = err;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

int removeContents(int dirFd, int depth) {
  if (depth > kMaxRemoveDepth) return ELOOP;
  return forEachEntry(dirFd, [&](const char* name) { return removeEntryAt(dirFd, name, depth); });
}

}  // namespace

std::string systemTextOf(int code) {
  char buf[256];
  buf[0] = '\0';
  const char* text = pickErrorText(::strerror_r(code, buf, sizeof buf), buf);
  return text == nullptr ? std::string() : std::string(text);
}

// ---- What stands at a name --------------------------------------------------------------

Expected<FileFacts> examine(const std::string& path, Follow follow) {
  if (hasNul(path)) return nulInPathError();
  struct stat st {};
  const int rc = follow == Follow::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileFacts{};
    return sysFail(errno);
  }
  return factsOf(st);
}

bool pathExists(const std::string& path) {
  if (hasNul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Expected<std::string> realPath(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return sysFail(errno);
  std::string result(real);
  std::free(real);
  return result;
}

bool isRunnableFile(const std::string& path) {
  if (hasNul(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

DeviceNumbers deviceNumbersOf(uint64_t device) {
  const auto dev = static_cast<dev_t>(device);
  return DeviceNumbers{static_cast<unsigned>(major(dev)), static_cast<unsigned>(minor(dev))};
}

int openNullDevice() {
  return ::open("/dev/null", O_RDWR);
}

// ---- Space on a volume ----------------------------------------------------------------

Expected<FolderSpace> spaceOf(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return sysFail(errno);
  const auto bytes = [](uint64_t count, uint64_t unit) {
    if (unit != 0 && count > static_cast<uint64_t>(INT64_MAX) / unit) return INT64_MAX;
    return static_cast<int64_t>(count * unit);
  };
  return FolderSpace{bytes(st.f_blocks, st.f_frsize), bytes(st.f_bavail, st.f_frsize)};
}

// ---- Open files -----------------------------------------------------------------------

Expected<File> openForReading(const std::string& path, Follow follow) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever. It changes
  // nothing for regular files.
  return openWith(path, O_RDONLY | O_NONBLOCK | (follow == Follow::No ? O_NOFOLLOW : 0));
}

Expected<File> openOrCreate(const std::string& path, Access access) {
  return openWith(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, fileMode(access));
}

Expected<File> openForAppending(const std::string& path) {
  // O_RDWR rather than O_WRONLY: a folder then fails with EISDIR, as the seam promises.
  return openWith(path, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
}

Expected<File> createExclusive(const std::string& path, Access access) {
  return openWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, fileMode(access));
}

Expected<File> createFresh(const std::string& path, Access access) {
  if (hasNul(path)) return nulInPathError();
  for (int round = 0;; ++round) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return sysFail(EISDIR);
      return sysFail(err);
    }
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, fileMode(access));
    if (fd < 0) {
      const int err = errno;
      if (err == EEXIST && round == 0) continue;
      return sysFail(err);
    }
    File file = wrap(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return sysFail(errno);
    // A second name for the new file can only come from someone linking it in since its
    // creation; whoever holds that name would see every byte we write.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
      return fail(ErrorKind::FileSystem, "wurde beim Anlegen von außen verändert", kChangedFromOutside);
    return file;
  }
}

// ---- Names ----------------------------------------------------------------------------

Status renameOver(const std::string& from, const std::string& to) {
  if (hasNul(from) || hasNul(to)) return nulInPathError();
  if (::rename(from.c_str(), to.c_str()) != 0) return sysFail(errno);
  return {};
}

Status removeName(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  if (::unlink(path.c_str()) != 0) return sysFail(errno);
  return {};
}

Status makeFolder(const std::string& path, Access access) {
  if (hasNul(path)) return nulInPathError();
  if (::mkdir(path.c_str(), folderMode(access)) != 0) return sysFail(errno);
  return {};
}

Expected<std::string> linkText(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return sysFail(errno);
    // A result that fills the buffer may have been cut short: the link changed meanwhile.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return sysFail(ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

Status makeLink(const std::string& target, const std::string& link) {
  if (hasNul(target) || hasNul(link)) return nulInPathError();
  if (::symlink(target.c_str(), link.c_str()) != 0) return sysFail(errno);
  return {};
}

void syncFolderOf(const std::string& path) {
  if (hasNul(path)) return;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

Status removeTree(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  auto treeError = [&](int err) {
    return fail(Error{errorKindFor(err), path + ": " + systemErrorText(err), err});
  };
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return treeError(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return treeError(errno);
    return {};
  }
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return treeError(errno);
  const int err = removeContents(dir, 0);
  ::close(dir);
  if (err) return treeError(err);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return treeError(errno);
  return {};
}

// ---- Walking below a folder -----------------------------------------------------------

class Folder::Handle {
 public:
  explicit Handle(int fd) : fd_(fd) {}
  ~Handle() { ::close(fd_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

Expected<Folder> Folder::open(const std::string& path, Follow follow) {
  if (hasNul(path)) return nulInPathError();
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow == Follow::No ? O_NOFOLLOW : 0));
  if (fd < 0) return sysFail(errno);
  return Folder(std::make_unique<Handle>(fd));
}

Expected<bool> Folder::lock(File::Wait wait) const {
  if (!handle_) return sysFail(EBADF);
  // flock works on a folder's handle like on a file's; it belongs to the open folder
  // description, so a second Folder::open in this process conflicts like another process.
  const int how = wait == File::Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB;
  while (::flock(handle_->fd(), how) != 0) {
    if (errno == EINTR) continue;
    if (wait == File::Wait::No && errno == EWOULDBLOCK) return false;
    return sysFail(errno);
  }
  return true;
}

void Folder::unlock() const {
  if (handle_) (void)::flock(handle_->fd(), LOCK_UN);
}

Expected<Folder> Folder::duplicate() const {
  if (!handle_) return sysFail(EBADF);
  const int fd = ::fcntl(handle_->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return sysFail(errno);
  return Folder(std::make_unique<Handle>(fd));
}

Expected<Folder> Folder::openOrMakeFolder(const std::string& name, Access access) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(handle_->fd(), name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST: created in the meantime (or a dangling link, which the open below refuses).
    if (::mkdirat(handle_->fd(), name.c_str(), folderMode(access)) != 0 && errno != EEXIST)
      return sysFail(errno);
    fd = ::openat(handle_->fd(), name.c_str(), kFlags);
  }
  if (fd < 0) return sysFail(errno);
  return Folder(std::make_unique<Handle>(fd));
}

Expected<File> Folder::openOrCreateFile(const std::string& name, Access access) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  // O_NONBLOCK: a FIFO planted here must fail (ENXIO without a reader) rather than hang.
  const int fd = ::openat(handle_->fd(), name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, fileMode(access));
  if (fd < 0) return sysFail(errno);
  return wrap(fd);
}

Expected<Folder> Folder::openFolder(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  const int fd = ::openat(handle_->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // O_DIRECTORY answers a link with ENOTDIR before O_NOFOLLOW can say ELOOP.
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(handle_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      return sysFail(ELOOP);
    return sysFail(err);
  }
  return Folder(std::make_unique<Handle>(fd));
}

// Without the cache through posix_fadvise rather than O_DIRECT: O_DIRECT is refused at the
// open by file systems that have no direct path (tmpfs, many FUSE mounts) and wants each
// read aligned to the device's own block size, and it reads nothing ahead, so every block
// would wait for the stick. Dropping the file's pages works wherever the kernel caches a
// device's data: they are clean once flushed, so all go, and the reads that follow come
// from the device with the kernel's read-ahead. Each read drops what it brought in again
// (PosixFile::dropRead).
Expected<File> Folder::openUncached(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  // O_NONBLOCK: a FIFO planted here must fail or read nothing rather than hang.
  const int fd =
      ::openat(handle_->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return sysFail(errno);
  File file(std::make_unique<PosixFile>(fd, true));
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

Expected<FileFacts> Folder::examine(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  struct stat st {};
  if (::fstatat(handle_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileFacts{};
    return sysFail(errno);
  }
  return factsOf(st);
}

Expected<FileFacts> Folder::facts() const {
  if (!handle_) return sysFail(EBADF);
  struct stat st {};
  if (::fstat(handle_->fd(), &st) != 0) return sysFail(errno);
  return factsOf(st);
}

Expected<std::vector<FolderEntry>> Folder::list(const std::function<bool(std::string_view)>& wanted,
                                                size_t maxEntries) const {
  if (!handle_) return sysFail(EBADF);
  std::vector<FolderEntry> entries;
  const int fd = handle_->fd();
  const int err = forEachEntry(fd, [&](const char* name) -> int {
    if (!wanted(name)) return 0;
    if (entries.size() >= maxEntries) return EFBIG;
    FolderEntry entry;
    entry.Name = name;
    struct stat st {};
    if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.Facts = factsOf(st);
    entries.push_back(std::move(entry));
    return 0;
  });
  if (err) return sysFail(err);
  return entries;
}

Status Folder::flushFileSystem() const {
  if (!handle_) return sysFail(EBADF);
  if (::syncfs(handle_->fd()) != 0) return sysFail(errno);
  return {};
}

// ---- The process ----------------------------------------------------------------------

int64_t processId() {
  return static_cast<int64_t>(::getpid());
}

}  // namespace pultwacht
