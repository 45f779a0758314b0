#include "util/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "util/files.h"

namespace pultwacht {
namespace {

// Deeper than anything a person builds by hand; a deeper tree is someone's trap.
constexpr int kMaxRemoveDepth = 64;

Error treeError(const std::string& path, int err) {
  const ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, path + ": " + systemErrorText(err), err};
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

int removeContents(int dirFd, int depth) {
  if (depth > kMaxRemoveDepth) return ELOOP;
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
    if (int err = removeEntryAt(dirFd, e->d_name, depth)) {
      result = err;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace

Status removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return fail(treeError(path, errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(treeError(path, errno));
    return {};
  }
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(treeError(path, errno));
  const int err = removeContents(dir, 0);
  ::close(dir);
  if (err) return fail(treeError(path, err));
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return fail(treeError(path, errno));
  return {};
}

}  // namespace pultwacht
