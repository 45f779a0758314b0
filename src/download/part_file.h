// The file operations a download needs: a temporary file of our own that becomes the
// archive in one step, and reads at any position of an open file for the archive checks.
//
// Built on the file seam (util/file_system.h). A ReadableFile or PartFile belongs to one
// thread. Errors carry the system's text and errno
// (ErrorKind::FileSystem, or NotFound for a missing file).
//
// The download folder is the user's and anything may already stand at a temporary name: a
// link to some other file, a hard link, a FIFO. None of it is ever opened or followed; a
// file is only read or written through a handle we opened ourselves and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// An open regular file, read at given positions; closed on every way out.
class ReadableFile {
 public:
  // Opens `path` for reading. A link at `path` is not followed, and anything but a regular
  // file (a FIFO, a device, a folder) is refused without waiting for it.
  static Expected<ReadableFile> open(const std::string& path);

  ReadableFile(ReadableFile&& other) noexcept = default;
  ReadableFile& operator=(ReadableFile&& other) noexcept = default;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile() = default;

  // Up to `count` bytes from `offset`; fewer only where the file ends.
  Expected<std::string> readAt(int64_t offset, size_t count) const;
  // The same into `buf`, for readers of the whole file: the number of bytes read.
  Expected<size_t> readInto(char* buf, size_t count, int64_t offset) const;
  // The size of the open file, whatever its name points at by now.
  Expected<int64_t> size() const;
  const std::string& path() const { return path_; }
  // The open handle itself, for a reader that reads it at positions (util/zip_reader.h).
  File& handle() const { return file_; }

 protected:
  ReadableFile(std::string path, File file) : path_(std::move(path)), file_(std::move(file)) {}
  // Closes the handle and reports what the close reports; a second call does nothing.
  Status closeHandle();

  std::string path_;
  mutable File file_;  // reads at a position change nothing a reader of this object sees
};

// A temporary file that is written, checked through its own handle, and then given its
// final name.
class PartFile : public ReadableFile {
 public:
  // Creates a new, empty regular file at `path` (Access::Open) through `files`.
  // Whatever stands there already is removed first without being opened or followed, so
  // writing can only ever reach the file made here. A folder at `path` is an error.
  static Expected<PartFile> create(const std::string& path, FileSystem& files = systemFiles());

  // Opens the part file a cut download left at `path`, to write on at its end. Only a file
  // this program could have left is taken: a regular file with one name, owned by this
  // user, exactly `size` bytes long. Anything else there (a link, a FIFO, a folder, a hard
  // link, a file of another size) is refused with ErrorKind::FileSystem and never written;
  // nothing at the name is followed. The caller then starts afresh with create().
  static Expected<PartFile> continueAt(const std::string& path, int64_t size);

  // Writes the whole chunk or fails (a full disk among others).
  Status write(std::string_view chunk);

  // Flushes the content to the disk, then gives the file the name `target` in one step (an
  // existing file there is replaced, so `target` is the old or the new file at every
  // moment), then flushes the folder's entry as far as the system allows. Fails, and
  // leaves `target` alone, when the temporary name no longer names this file. Closes the
  // file either way.
  Status commitTo(const std::string& target);

  // Closes the file and reports what the close reports; a second call does nothing.
  Status close() { return closeHandle(); }

 private:
  using ReadableFile::ReadableFile;
};

}  // namespace pultwacht
