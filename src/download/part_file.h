// The file operations a download needs: write a temporary file, move it into place, and
// look at the head and size of a finished one.
//
// A small portable face over the system calls (part_file_linux.cpp). A PartFile belongs to
// one thread; the free functions are safe from any thread. Errors carry the system's text
// and errno (ErrorKind::FileSystem, or NotFound for a missing file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace pultwacht {

// An open, writable file that is closed on every way out.
class PartFile {
 public:
  // Creates the file, or truncates an existing one (permission bits 0666 less the umask).
  static Expected<PartFile> create(const std::string& path);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  // Writes the whole chunk or fails (a full disk among others).
  Status write(std::string_view chunk);
  // Closes the file and reports what the close reports; a second call does nothing.
  Status close();

 private:
  PartFile(std::string path, int handle) : path_(std::move(path)), handle_(handle) {}
  std::string path_;
  int handle_ = -1;
};

// Moves `from` to `to`. An existing file at `to` is replaced in one step, so it is either
// the old or the new file at every moment.
Status replaceFile(const std::string& from, const std::string& to);

// The first `count` bytes of a file (fewer when it is shorter) and its size, taken from the
// open file; Size is empty when the system cannot tell it.
struct FileHead {
  std::string Bytes;
  std::optional<int64_t> Size;
};
Expected<FileHead> readFileHead(const std::string& path, size_t count);

}  // namespace pultwacht
