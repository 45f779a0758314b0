// The file operations of the Stapelo hand-off: copying an archive into the group under a
// temporary name of ours, checksums, listing the group and replacing small files whole
// (removing a folder tree is removeTree in util/file_system.h).
//
// Built on the file seam (util/file_system.h). The functions share
// no state and are safe from any thread; a SourceFile belongs to one thread. Errors carry
// the system's text and errno (ErrorKind::FileSystem, or NotFound for a missing file).
//
// The group folder is Stapelo's and the user's: anything may stand at a name we use, a
// link, a FIFO, a folder. No link is ever followed there and nothing but a regular file is
// ever read; a temporary file is only written through a handle this process created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// A copy made by SourceFile::copyTo: the new file, its size and the SHA-256 of the bytes
// written, so the fresh copy need not be read again for its checksum.
struct CopyResult {
  FileId Id;
  int64_t Size = 0;
  std::string SHA256;  // 64 lower-case hex digits
};

// An archive opened for copying; closed on every way out.
class SourceFile {
 public:
  // Opens `path` for reading. A link at `path` is not followed, and anything but a regular
  // file is refused without waiting for it.
  static Expected<SourceFile> open(const std::string& path);

  SourceFile(SourceFile&& other) noexcept = default;
  SourceFile& operator=(SourceFile&& other) noexcept = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile() = default;

  // The size of the open file, as it was when opened.
  int64_t size() const { return size_; }

  // Copies the whole file, from its start, to a new file at `dest`: whatever stands at
  // `dest` is removed first without being opened or followed, the new file is created
  // exclusively (Access::Readable), and its content is flushed to the disk before it is
  // closed. On failure the new file is removed again.
  Expected<CopyResult> copyTo(const std::string& dest) const;

  // Whether the regular file at `other` (a link there is not followed) holds exactly the
  // bytes of this file: their SHA-256 (64 lower-case hex digits) when it does, nullopt when
  // it differs in size or content (reading stops at the first difference) or is missing,
  // no regular file, or cannot be read. Errors only for reading this file.
  Expected<std::optional<std::string>> sameBytesAt(const std::string& other) const;

 private:
  SourceFile(std::string path, File file, int64_t size)
      : path_(std::move(path)), file_(std::move(file)), size_(size) {}
  std::string path_;
  mutable File file_;  // read at positions only, so a copy changes nothing a caller sees
  int64_t size_ = 0;
};

// SourceFile::open(source), then copyTo(dest).
Status copyPlain(const std::string& source, const std::string& dest);

// The SHA-256 of a regular file (a link is not followed), read in pieces of 1 MiB, as 64
// lower-case hex digits.
Expected<std::string> fileSHA256(const std::string& path);

// How the checksum of an archive is worked out; fileSHA256 unless a test counts the reads.
using FileHasher = std::function<Expected<std::string>(const std::string& path)>;

// The entries of the group folder whose names `wanted` accepts (listFolder of the seam),
// with the error worded for the user: "Ordner kann nicht gelesen werden: <folder>: <reason>";
// more than `maxEntries` of them is an error (EFBIG): the folder is not ours and must not
// make us hold an unbounded list.
Expected<std::vector<FolderEntry>> listGroup(const std::string& folder,
                                             const std::function<bool(std::string_view)>& wanted,
                                             size_t maxEntries);

// Renames `from` to `to` in one step, replacing what stands at `to` (a folder there is an
// error), but only while `from` still names the file `expected`. Then flushes the folder's
// entry as far as the system allows.
Status renameIfSame(const std::string& from, const FileId& expected, const std::string& to);

// Replaces the file at `path` as a whole through a uniquely named temporary file beside it
// (util/atomic_write.h), so a reader sees the old content or the new, and the name never
// goes missing in between. A link at `path` is replaced, not followed.
Status writeAtomic(const std::string& path, std::string_view bytes);

}  // namespace pultwacht
