#include "install/program_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "util/atomic_write.h"
#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr size_t kChunk = size_t{1} << 20;
// How many unique names a link is tried under before giving up (each taken name means
// something else is there, which is rare enough).
constexpr int kLinkNameAttempts = 8;

Error pathError(const std::string& path, int err) {
  const ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, path + ": " + systemErrorText(err), err};
}

struct Identity {
  dev_t Device = 0;
  ino_t Inode = 0;
};

bool stillOurs(const std::string& path, const Identity& id) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == id.Device && st.st_ino == id.Inode;
}

void removeIfOurs(const std::string& path, const Identity& id) {
  if (stillOurs(path, id)) ::unlink(path.c_str());
}

// One file on its way into place.
struct Staged {
  std::string Destination;
  std::string New;
  std::string Old;
  Identity NewId;
  bool Written = false;  // the ".new" file exists and is ours
  bool Moved = false;    // the destination was renamed to ".old"
  bool Placed = false;   // the ".new" file was renamed to the destination
};

// Copies `source` into a ".new" file made here; on success `staged` knows the file.
Status writeNew(const std::string& source, Staged& staged) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return fail(pathError(source, errno));
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return fail(pathError(source, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    if (S_ISDIR(st.st_mode)) return fail(pathError(source, EISDIR));
    return fail(ErrorKind::FileSystem, source + ": keine gewöhnliche Datei", EINVAL);
  }

  const FreshFileResult made = createFreshFile(staged.New, 0755);
  if (made.Outcome != FreshFile::Created) {
    ::close(in);
    if (made.Outcome == FreshFile::ChangedFromOutside)
      return fail(ErrorKind::FileSystem, staged.New + ": wurde beim Anlegen von außen verändert");
    return fail(pathError(staged.New, made.Errno != 0 ? made.Errno : EEXIST));
  }
  const int out = made.Fd;
  struct stat outSt {};
  (void)::fstat(out, &outSt);
  staged.NewId = Identity{outSt.st_dev, outSt.st_ino};
  staged.Written = true;

  auto abandon = [&](Error e) -> Status {
    ::close(in);
    ::close(out);
    removeIfOurs(staged.New, staged.NewId);
    staged.Written = false;
    return fail(std::move(e));
  };
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    const ssize_t n = ::read(in, buf.get(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(pathError(source, errno));
    }
    if (const int err = writeAll(out, std::string_view(buf.get(), static_cast<size_t>(n))))
      return abandon(pathError(staged.New, err));
  }
  ::close(in);
  // The program must be whole on the disk before its name says it is the program: after a
  // power cut a half-written file under that name would not start at all.
  while (::fsync(out) != 0) {
    if (errno != EINTR) {
      const int err = errno;
      ::close(out);
      removeIfOurs(staged.New, staged.NewId);
      staged.Written = false;
      return fail(pathError(staged.New, err));
    }
  }
  if (::close(out) != 0 && errno != EINTR) {
    const int err = errno;
    removeIfOurs(staged.New, staged.NewId);
    staged.Written = false;
    return fail(pathError(staged.New, err));
  }
  return {};
}

// Puts everything back as it was before the renames: each placed file gives way to its old
// one (or goes, where there was none), each moved old file returns, and no ".new" stays.
void rollBack(std::vector<Staged>& staged) {
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    Staged& s = *it;
    if (s.Moved) {
      (void)::rename(s.Old.c_str(), s.Destination.c_str());
    } else if (s.Placed) {
      removeIfOurs(s.Destination, s.NewId);
    }
    if (s.Written && !s.Placed) removeIfOurs(s.New, s.NewId);
    if (s.Moved || s.Placed) syncFolderOf(s.Destination);
  }
}

bool isLink(const std::string& path, std::string* text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (text) {
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    text->assign(buf, n > 0 && static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : 0);
  }
  return true;
}

}  // namespace

Status copyFile(const std::string& source, const std::string& destination) {
  return copyFiles({FileCopy{source, destination}});
}

Status copyFiles(const std::vector<FileCopy>& files) {
  std::vector<Staged> staged;
  staged.reserve(files.size());
  for (const FileCopy& f : files) {
    Staged s;
    s.Destination = f.Destination;
    s.New = f.Destination + ".new";
    s.Old = f.Destination + ".old";
    staged.push_back(std::move(s));
  }

  // Every new file first: until all are written, nothing that runs has changed.
  for (size_t i = 0; i < files.size(); ++i) {
    if (Status written = writeNew(files[i].Source, staged[i]); !written) {
      rollBack(staged);
      return written;
    }
  }

  for (Staged& s : staged) {
    struct stat st {};
    if (::lstat(s.Destination.c_str(), &st) == 0) {
      // The running program may be the one standing here: a rename keeps it going under
      // the other name, where writing over it would fail (ETXTBSY) or break it.
      (void)::unlink(s.Old.c_str());
      if (::rename(s.Destination.c_str(), s.Old.c_str()) != 0) {
        const int err = errno;
        rollBack(staged);
        return fail(pathError(s.Destination, err));
      }
      s.Moved = true;
    } else if (errno != ENOENT) {
      const int err = errno;
      rollBack(staged);
      return fail(pathError(s.Destination, err));
    }
    if (!stillOurs(s.New, s.NewId)) {
      rollBack(staged);
      return fail(ErrorKind::FileSystem, s.New + ": wurde vor dem Umbenennen von außen verändert");
    }
    if (::rename(s.New.c_str(), s.Destination.c_str()) != 0) {
      const int err = errno;
      rollBack(staged);
      return fail(pathError(s.Destination, err));
    }
    s.Placed = true;
  }
  for (const Staged& s : staged) syncFolderOf(s.Destination);
  return {};
}

Status placeCommandLink(const std::string& link, const std::string& target) {
  std::string text;
  if (isLink(link, &text)) {
    if (text == target) return {};
  } else {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) return fail(pathError(link, EEXIST));
    if (errno != ENOENT) return fail(pathError(link, errno));
    if (Status made = makeDirs(folderOf(link), 0755); !made) return made;
    if (::symlink(target.c_str(), link.c_str()) == 0) return {};
    // Something came into being there meanwhile; only a link may be replaced.
    if (errno != EEXIST || !isLink(link, nullptr)) return fail(pathError(link, errno));
  }
  // A link that points elsewhere: a new one under a name of its own, renamed over it in one
  // step, so the command is never missing.
  for (int attempt = 0; attempt < kLinkNameAttempts; ++attempt) {
    const std::string temp = uniqueTempName(link, attempt);
    if (::symlink(target.c_str(), temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return fail(pathError(temp, errno));
    }
    if (::rename(temp.c_str(), link.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return fail(pathError(link, err));
    }
    return {};
  }
  return fail(pathError(link, EEXIST));
}

bool removeCommandLink(const std::string& link, const std::string& target) {
  std::string text;
  if (!isLink(link, &text) || text != target) return false;
  return ::unlink(link.c_str()) == 0;
}

}  // namespace pultwacht
