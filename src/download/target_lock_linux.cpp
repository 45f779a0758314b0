#include "download/target_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "util/files.h"

namespace pultwacht {
namespace {

Error systemError(std::string_view lead, const std::string& path, int err) {
  return Error{ErrorKind::FileSystem, std::string(lead) + path + ": " + systemErrorText(err), err};
}

// FNV-1a, 64 bits: stable across runs and builds (std::hash is not), so the window and the
// command line, even of different versions, name the same target's lock alike.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

Expected<TargetLock> TargetLock::acquire(const std::string& lockDir, const std::string& folder,
                                         const std::string& fileName) {
  if (lockDir.empty()) return fail(ErrorKind::FileSystem, "Kein Ordner für Download-Sperren angegeben");

  // The same folder may be reached under several names; the lock must not depend on which.
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return fail(systemError("Ordner kann nicht gelesen werden: ", folder, errno));
  std::string target = std::string(real) + "/" + fileName;
  std::free(real);

  if (Status made = makeDirs(lockDir, 0700); !made)
    return fail(made.error().withPrefix("Sperrordner kann nicht angelegt werden: "));
  Fd dir(::open(lockDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return fail(systemError("Sperrordner kann nicht geöffnet werden: ", lockDir, errno));
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0)
    return fail(systemError("Sperrordner kann nicht geöffnet werden: ", lockDir, errno));
  // Someone else's folder could hold files of theirs under our lock names.
  if (st.st_uid != ::geteuid())
    return fail(ErrorKind::FileSystem, "Sperrordner gehört einem anderen Benutzer: " + lockDir);

  const std::string name = fmt::format("download-{:016x}.lock", fnv1a(target));
  const std::string path = lockDir + "/" + name;
  // O_NONBLOCK: a FIFO planted under the name must not hold us up before fstat refuses it.
  Fd file(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (file.get() < 0) return fail(systemError("Sperrdatei kann nicht geöffnet werden: ", path, errno));
  if (::fstat(file.get(), &st) != 0)
    return fail(systemError("Sperrdatei kann nicht geöffnet werden: ", path, errno));
  if (!S_ISREG(st.st_mode))
    return fail(ErrorKind::FileSystem,
                "Sperrdatei kann nicht geöffnet werden: " + path + ": keine gewöhnliche Datei");

  // flock belongs to the open file description, so a second open in this same process
  // conflicts just like another process does.
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(ErrorKind::Busy, kDownloadBusyMessage);
    return fail(systemError("Sperrdatei kann nicht gesperrt werden: ", path, errno));
  }
  return TargetLock(file.release());
}

TargetLock& TargetLock::operator=(TargetLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

TargetLock::~TargetLock() {
  release();
}

void TargetLock::release() {
  if (handle_ < 0) return;
  // Unlock before closing: a child forked meanwhile shares the open file, and closing our
  // descriptor alone would leave the lock held for as long as that child lives.
  (void)::flock(handle_, LOCK_UN);
  ::close(handle_);
  handle_ = -1;
}

}  // namespace pultwacht
