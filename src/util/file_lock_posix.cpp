#include "util/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/files.h"

namespace pultwacht {
namespace {

Unexpected lockError(const std::string& path, const std::string& reason, int err) {
  return fail(ErrorKind::FileSystem, "Sperrdatei kann nicht benutzt werden: " + path + ": " + reason, err);
}

}  // namespace

Expected<FileLock> FileLock::acquire(const std::string& path) {
  // O_NONBLOCK only keeps a FIFO planted under the name from stalling the open; flock below
  // still waits for the lock as it should.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) return lockError(path, "ist eine symbolische Verknüpfung", err);
    return lockError(path, systemErrorText(err), err);
  }
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return lockError(path, systemErrorText(err), err);
  }
  if (!S_ISREG(st.st_mode)) return lockError(path, "keine gewöhnliche Datei", EINVAL);
  while (::flock(fd, LOCK_EX) != 0) {
    const int err = errno;
    if (err != EINTR) return lockError(path, systemErrorText(err), err);
  }
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  release();
}

void FileLock::release() {
  // Closing the only descriptor of the open file releases the flock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pultwacht
