#include "util/atomic_write.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

#include <fmt/format.h>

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

// Where a write through the link chain at `path` lands: the first path on the chain that is
// not a link (it may not exist yet). Relative links count from the folder of the link, as
// the kernel resolves them; nothing is cleaned lexically, since ".." after a linked folder
// is not the same as dropping that folder. Resolved once per write: a link changed while we
// write is the changer's affair, the rename itself never follows anything.
Expected<std::string> finalTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    Expected<FileFacts> there = examine(current);
    if (!there) return fail(std::move(there.error()));
    if (there->Type != FileType::Link) return current;
    Expected<std::string> next = linkText(current);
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
  return fmt::format("{}.tmp-{}-{:016x}", target, processId(), nextRandom());
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, Access access, AtLink link) {
  return writeFileAtomic(path, bytes, access, link, uniqueTempName);
}

Status writeFileAtomic(const std::string& path, std::string_view bytes, Access access, AtLink link,
                       const TempNamer& names, FileSystem& files) {
  std::string target = path;
  if (link == AtLink::WriteThrough) {
    Expected<std::string> resolved = finalTarget(path);
    if (!resolved) return writeError(path, resolved.error().Code);
    target = std::move(*resolved);
  }

  // Created exclusively and never through a link: whatever already has the name, a planted
  // link or another writer's unfinished file, is left alone and the next name is tried.
  std::string temp;
  File file;
  for (int attempt = 0; !file.isOpen(); ++attempt) {
    temp = names(target, attempt);
    Expected<File> made = files.createExclusive(temp, access);
    if (made) {
      file = std::move(*made);
    } else if (made.error().Code != EEXIST || attempt + 1 >= kNameAttempts) {
      return writeError(path, made.error().Code);
    }
  }

  Status done = file.write(bytes);
  if (done) done = file.sync();
  // The close can report a deferred write error (NFS, full disk).
  if (Status closed = file.close(); done && !closed) done = closed;
  if (done) done = files.renameOver(temp, target);

  if (!done) {
    (void)files.removeName(temp);  // ours alone: it was created exclusively under this name
    return writeError(path, done.error().Code);
  }
  files.syncFolderOf(target);
  return {};
}

}  // namespace pultwacht
