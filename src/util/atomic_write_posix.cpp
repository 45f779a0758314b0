#include "util/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// Names that are found taken are skipped; more than a few in a row means something is
// planting them faster than we pick, and the write gives up rather than spin.
constexpr int kNameAttempts = 16;
// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinkHops = 40;

Unexpected writeError(const std::string& path, int err) {
  return fail(ErrorKind::FileSystem,
              "Datei kann nicht geschrieben werden: " + path + ": " + systemErrorText(err), err);
}

// The content of the link at `path`, or an errno.
Expected<std::string> linkText(const std::string& path, size_t sizeHint) {
  std::string buf(sizeHint > 0 ? sizeHint + 1 : 256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return fail(ErrorKind::FileSystem, "", errno);
    // A result that fills the buffer may have been cut short: the link changed meanwhile.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return fail(ErrorKind::FileSystem, "", ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

// Where a write through the link chain at `path` lands: the first path on the chain that is
// not a link (it may not exist yet). Relative links count from the folder of the link, as
// the kernel resolves them; nothing is cleaned lexically, since ".." after a linked folder
// is not the same as dropping that folder. Resolved once per write: a link changed while we
// write is the changer's affair, the rename itself never follows anything.
Expected<std::string> finalTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return fail(ErrorKind::FileSystem, "", errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    Expected<std::string> next = linkText(current, static_cast<size_t>(st.st_size));
    if (!next) return next;
    if (next->empty()) return fail(ErrorKind::FileSystem, "", ENOENT);
    current = next->front() == '/' ? *next : folderOf(current) + "/" + *next;
  }
  return fail(ErrorKind::FileSystem, "", ELOOP);
}

// Mixes the process's seed with a per-call counter (splitmix64), so names differ between
// calls, between threads and, with the process id in front, between processes.
uint64_t nextRandom() {
  static const uint64_t seed = [] {
    uint64_t s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      std::random_device device;
      s ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // No entropy source: the clock and the counter still keep the names apart, and the
      // exclusive create catches whatever collides.
    }
    return s;
  }();
  static std::atomic<uint64_t> counter{0};
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (counter.fetch_add(1, std::memory_order_relaxed) + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::string uniqueTempName(const std::string& target, int /*attempt*/) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(nextRandom()));
  return target + suffix;
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, int mode, AtLink link) {
  return writeFileAtomic(path, bytes, mode, link, uniqueTempName);
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, int mode, AtLink link,
                       const TempNamer& names) {
  std::string target = path;
  if (link == AtLink::WriteThrough) {
    Expected<std::string> resolved = finalTarget(path);
    if (!resolved) return writeError(path, resolved.error().Code);
    target = std::move(*resolved);
  }

  // Created exclusively and never through a link: whatever already has the name, a planted
  // link or another writer's unfinished file, is left alone and the next name is tried.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = names(target, attempt);
    fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && (errno != EEXIST || attempt + 1 >= kNameAttempts)) return writeError(path, errno);
  }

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
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;

  if (err != 0) {
    ::unlink(temp.c_str());  // ours alone: it was created exclusively under this name
    return writeError(path, err);
  }
  syncFolderOf(target);
  return {};
}

}  // namespace pultwacht
