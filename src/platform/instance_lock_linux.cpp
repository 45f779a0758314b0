#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "util/files.h"

namespace pultwacht {

std::string instanceLockPath(const Folders& dirs) {
  return joinPath(dirs.Runtime, "pultwacht.lock");
}

InstanceLock acquireInstanceLock(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)makeDirs(path.substr(0, slash), 0700);
  // Only a regular file of our own is locked. A link at the place is not followed (a
  // dangling one would have us create a file wherever it points) and not removed either
  // (what is in the runtime folder is not ours to delete): the start goes on without a
  // guard, as for any other lock file we cannot use. O_NONBLOCK keeps a FIFO from stalling
  // the open.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return InstanceLock::Unavailable;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return InstanceLock::Acquired;  // fd stays open: the lock lives with the process
  const bool held = errno == EWOULDBLOCK;
  ::close(fd);
  return held ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
}

}  // namespace pultwacht
