/*
 * Walks the list of written files once, streaming each through one shared buffer while counting
 * its bytes and extending a running CRC-32. The size is checked both during and after the reading,
 * the checksum last. The first problem ends the whole walk: differs() words a mismatch in content,
 * unreadable() a folder or file that could not be opened or read.
 */
#include "stick/read_back.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "util/http.h"

namespace pultwacht {
namespace {

constexpr const char* kOtherStick = "Bitte einen anderen Stick verwenden";

// The buffer a read without the cache needs: aligned to a sector on every system.
struct AlignedDelete {
  // Memory from the aligned operator new[] must go back through the aligned form with the same
  // alignment; the default delete[] of unique_ptr would be undefined behaviour.
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kUncachedAlign}); }
};
using AlignedBuffer = std::unique_ptr<char[], AlignedDelete>;

AlignedBuffer alignedBuffer() {
  return AlignedBuffer(
      static_cast<char*>(::operator new[](kUncachedBlock, std::align_val_t{kUncachedAlign})));
}

Unexpected differs(const std::string& rel, const std::string& what) {
  return fail(ErrorKind::FileSystem,
              fmt::format("„{}“ ist auf dem Stick anders als in der ZIP-Datei ({}). {}; die Dateien bleiben "
                          "zur Prüfung auf dem Stick.",
                          rel, what, kOtherStick),
              EIO);
}

Unexpected unreadable(const std::string& rel, const Error& why) {
  return fail(Error{
      why.Kind == ErrorKind::NotFound ? ErrorKind::NotFound : ErrorKind::FileSystem,
      fmt::format("„{}“ kann vom Stick nicht zurückgelesen werden: {}. {}.", rel, why.Message, kOtherStick),
      why.Code});
}

}  // namespace

Status readBack(const CancelToken& token, const StickFolder& root, const std::vector<WrittenFile>& files,
                const ProgressFn& progress, FileSystem& fs) {
  int64_t total = 0;
  for (const WrittenFile& f : files) total += static_cast<int64_t>(f.Size);
  if (progress) progress(0, total);
  ProgressThrottle throttle(progress, total);
  AlignedBuffer buffer = alignedBuffer();

  // The folder of the previous file stays open: an archive lists a folder's files together.
  std::string parentRel;
  std::optional<StickFolder> parent;
  for (const WrittenFile& f : files) {
    if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
    // "a/b/x.bin" splits into folder "a/b" and name "x.bin"; a bare "x.bin" is looked up in ".",
    // the root itself.
    const size_t slash = f.Rel.rfind('/');
    const std::string folderRel = slash == std::string::npos ? "." : f.Rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? f.Rel : f.Rel.substr(slash + 1);
    if (!parent || folderRel != parentRel) {
      parent.reset();
      Expected<StickFolder> opened = root.openDirs(folderRel);
      if (!opened) return unreadable(f.Rel, opened.error());
      parent.emplace(std::move(*opened));
      parentRel = folderRel;
    }
    Expected<File> file = parent->openForReadBack(name, fs);
    if (!file) return unreadable(f.Rel, file.error());

    uLong crc = crc32_z(0, nullptr, 0);
    // Stays at or below f.Size, because a block that would pass it returns first, so the unsigned
    // f.Size - got cannot wrap. With Size 10 and got 8, a block of 3 exceeds the 2 left and fails.
    uint64_t got = 0;
    for (;;) {
      if (token.cancelled()) return fail(ErrorKind::Cancelled, kCancelledMessage);
      Expected<size_t> n = file->read(buffer.get(), kUncachedBlock);
      if (!n) return unreadable(f.Rel, n.error());
      if (*n == 0) break;
      // A file longer than the entry differs; it is not read to its end, which one that
      // someone keeps writing to would never reach.
      if (*n > f.Size - got) return differs(f.Rel, fmt::format("größer als {} Bytes", f.Size));
      got += *n;
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.get()), *n);
      throttle.add(static_cast<int64_t>(*n));
    }
    (void)file->close();
    // Only a file that ended early can fail here, as a longer one has already returned.
    if (got != f.Size) return differs(f.Rel, fmt::format("{} Bytes statt {}", got, f.Size));
    if (static_cast<uint32_t>(crc) != f.Crc)
      return differs(f.Rel, fmt::format("Prüfsumme {:08X} statt {:08X}", static_cast<uint32_t>(crc), f.Crc));
  }
  // Bypasses the throttle, which may have held back the last step. An empty list also gets here,
  // reporting (0, 0) twice.
  if (progress) progress(total, total);
  return {};
}

}  // namespace pultwacht
