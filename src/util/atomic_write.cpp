#include "util/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

Unexpected writeError(const std::string& path, int err) {
  return fail(ErrorKind::FileSystem,
              "Datei kann nicht geschrieben werden: " + path + ": " + systemErrorText(err), err);
}

// The folder entry of the rename is only durable once the folder itself is synced. Best
// effort: some file systems refuse fsync on folders, and the data is safe either way.
void syncParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view bytes, int mode,
                       const std::string& tempSuffix) {
  const std::string temp = path + tempSuffix;

  // A leftover from an earlier crash goes first, so the new file is created fresh with
  // `mode`, and a symbolic link planted under the temporary name is not written through.
  // Its failure needs no handling here: whatever stops it stops the open below as well,
  // which reports the cause.
  ::unlink(temp.c_str());

  int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return writeError(path, errno);

  int err = writeAll(fd, bytes);
  if (err == 0) {
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  // close can report a deferred write error (NFS, full disk); it must not be retried.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;

  if (err != 0) {
    ::unlink(temp.c_str());
    return writeError(path, err);
  }
  syncParentFolder(path);
  return {};
}

}  // namespace pultwacht
