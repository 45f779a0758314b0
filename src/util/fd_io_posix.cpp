/*
 * Works on bare POSIX descriptors and reports failures as errno values. createFreshFile passes the
 * open descriptor to its caller, who must close it, and closes it itself when a check after the
 * open fails. syncFolderOf opens and closes a descriptor of its own and drops every error.
 */
#include "util/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/files.h"

namespace pultwacht {

int writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write the loop goes on behind what was taken: 4 of 10 bytes written leave 6,
    // starting at p + 4.
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

FreshFileResult createFreshFile(const std::string& path, int mode) {
  for (int round = 0;; ++round) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      // Saved before lstat can overwrite it. The lstat is needed because unlink answers a folder
      // with EISDIR or EPERM depending on the system.
      const int err = errno;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {FreshFile::FolderInTheWay, -1, err};
      return {FreshFile::Failed, -1, err};
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
      const int err = errno;
      if (err == EEXIST && round == 0) continue;
      return {FreshFile::Failed, -1, err};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return {FreshFile::Failed, -1, err};
    }
    // A second name for the new file can only come from someone linking it in since its
    // creation; whoever holds that name would see every byte we write.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      return {FreshFile::ChangedFromOutside, -1, 0};
    }
    return {FreshFile::Created, fd, 0};
  }
}

void syncFolderOf(const std::string& path) {
  const std::string folder = folderOf(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace pultwacht
