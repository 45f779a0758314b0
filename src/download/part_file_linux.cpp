#include "download/part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

Error systemError(std::string_view lead, const std::string& path, int err) {
  ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, std::string(lead) + path + ": " + systemErrorText(err), err};
}

}  // namespace

Expected<PartFile> PartFile::create(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(systemError("Datei kann nicht angelegt werden: ", path, errno));
  return PartFile(path, fd);
}

PartFile::PartFile(PartFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

PartFile::~PartFile() {
  (void)close();
}

Status PartFile::write(std::string_view chunk) {
  if (int err = writeAll(handle_, chunk)) return fail(systemError("Datei kann nicht geschrieben werden: ", path_, err));
  return {};
}

Status PartFile::close() {
  if (handle_ < 0) return {};
  int fd = handle_;
  handle_ = -1;
  // No retry on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0) return fail(systemError("Datei kann nicht geschrieben werden: ", path_, errno));
  return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail(systemError("Datei kann nicht umbenannt werden: ", to, errno));
  return {};
}

Expected<FileHead> readFileHead(const std::string& path, size_t count) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("Datei kann nicht gelesen werden: ", path, errno));
  FileHead head;
  head.Bytes.resize(count);
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(fd, head.Bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(systemError("Datei kann nicht gelesen werden: ", path, err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.Bytes.resize(got);
  struct stat st {};
  if (::fstat(fd, &st) == 0) head.Size = static_cast<int64_t>(st.st_size);
  ::close(fd);
  return head;
}

}  // namespace pultwacht
