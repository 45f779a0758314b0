#include "stapelo/group_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "util/atomic_write.h"
#include "util/fd_io.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// Big enough that a 1 GiB archive costs a thousand system calls, not a million; small
// enough to sit on the heap of a background task without notice.
constexpr size_t kChunk = size_t{1} << 20;
// How much of a copy is handed to the disk at a time while the copy goes on.
constexpr int64_t kWriteBehind = int64_t{16} << 20;

Error systemError(std::string_view lead, const std::string& path, int err) {
  ErrorKind kind = (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
  return Error{kind, std::string(lead) + path + ": " + systemErrorText(err), err};
}

constexpr std::string_view kReadLead = "Datei kann nicht gelesen werden: ";
constexpr std::string_view kWriteLead = "Datei kann nicht geschrieben werden: ";
constexpr std::string_view kCreateLead = "Datei kann nicht angelegt werden: ";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports what close reports (a deferred write error on some file systems).
  int closeReporting() {
    int fd = fd_;
    fd_ = -1;
    // No retry on EINTR: on Linux the descriptor is gone either way.
    return (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ? errno : 0;
  }

 private:
  int fd_;
};

EntryFacts factsOf(const struct stat& st) {
  EntryFacts f;
  f.Type = S_ISREG(st.st_mode)   ? EntryType::Regular
           : S_ISDIR(st.st_mode) ? EntryType::Folder
                                 : EntryType::Other;
  f.Size = static_cast<int64_t>(st.st_size);
  f.ModifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  f.Id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return f;
}

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const char* data, size_t size) {
    if (ok_) ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
  }
  // The digest in hex, or empty when the library failed somewhere on the way.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size_t{length} * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
      out[2 * i] = kDigits[digest[i] >> 4];
      out[2 * i + 1] = kDigits[digest[i] & 0xF];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// Opens a regular file for reading: no link followed, a FIFO refused instead of waited for.
Expected<int> openRegular(const std::string& path, int64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP)
      return fail(
          ErrorKind::FileSystem,
          std::string(kReadLead) + path + ": ist eine symbolische Verknüpfung, der hier nicht gefolgt wird",
          err);
    return fail(systemError(kReadLead, path, err));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(systemError(kReadLead, path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail(systemError(kReadLead, path, EISDIR));
    return fail(ErrorKind::FileSystem, std::string(kReadLead) + path + ": keine gewöhnliche Datei", EINVAL);
  }
  if (size) *size = static_cast<int64_t>(st.st_size);
  return fd;
}

// Reads up to `count` bytes at `offset`, restarting after signals. Returns the byte count
// or -errno.
ssize_t readAt(int fd, char* buf, size_t count, int64_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buf, count, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

// Creates `path` afresh (see createFreshFile): nothing that stood at the name is opened.
Expected<int> createFresh(const std::string& path) {
  const FreshFileResult made = createFreshFile(path, 0644);
  switch (made.Outcome) {
    case FreshFile::Created:
      return made.Fd;
    case FreshFile::FolderInTheWay:
      return fail(ErrorKind::FileSystem, std::string(kCreateLead) + path + ": an ihrer Stelle steht ein Ordner",
                  EISDIR);
    case FreshFile::ChangedFromOutside:
      return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + path);
    case FreshFile::Failed:
      break;
  }
  return fail(systemError(kCreateLead, path, made.Errno));
}

// Removes the name only while it still leads to the file we made.
void removeIfOurs(const std::string& path, const FileId& id) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && factsOf(st).Id == id) ::unlink(path.c_str());
}

}  // namespace

// ---- SourceFile -----------------------------------------------------------------------

Expected<SourceFile> SourceFile::open(const std::string& path) {
  int64_t size = 0;
  Expected<int> fd = openRegular(path, &size);
  if (!fd) return fail(std::move(fd.error()));
  return SourceFile(path, *fd, size);
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), size_(other.size_) {
  other.handle_ = -1;
}

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    size_ = other.size_;
    other.handle_ = -1;
  }
  return *this;
}

SourceFile::~SourceFile() {
  if (handle_ >= 0) ::close(handle_);
}

Expected<CopyResult> SourceFile::copyTo(const std::string& dest) const {
  if (handle_ < 0) return fail(ErrorKind::FileSystem, "Datei ist nicht geöffnet: " + path_);
  Expected<int> created = createFresh(dest);
  if (!created) return fail(std::move(created.error()));
  Fd out(*created);
  CopyResult result;
  {
    struct stat st {};
    if (::fstat(out.get(), &st) == 0) result.Id = factsOf(st).Id;
  }
  auto abandon = [&](Error e) -> Expected<CopyResult> {
    out.reset();
    removeIfOurs(dest, result.Id);
    return fail(std::move(e));
  };

  (void)::posix_fadvise(handle_, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> buf(new char[kChunk]);
  Sha256 digest;
  int64_t started = 0;  // where the bytes not yet handed to the disk begin
  for (;;) {
    ssize_t n = readAt(handle_, buf.get(), kChunk, result.Size);
    if (n < 0) return abandon(systemError(kReadLead, path_, static_cast<int>(-n)));
    if (n == 0) break;
    digest.update(buf.get(), static_cast<size_t>(n));
    if (int err = writeAll(out.get(), std::string_view(buf.get(), static_cast<size_t>(n))))
      return abandon(systemError(kWriteLead, dest, err));
    result.Size += n;
    // Start writing back what is complete while the rest is still read and hashed, so the
    // flush at the end finds little left to do. Only a hint: the flush below is what counts.
    if (result.Size - started >= kWriteBehind) {
      (void)::sync_file_range(out.get(), started, result.Size - started, SYNC_FILE_RANGE_WRITE);
      started = result.Size;
    }
  }
  // The content must be on the disk before the name says it is complete: after a power cut
  // the group would otherwise hold a partial archive under its final name.
  while (::fsync(out.get()) != 0) {
    if (errno != EINTR) return abandon(systemError(kWriteLead, dest, errno));
  }
  if (int err = out.closeReporting()) return abandon(systemError(kWriteLead, dest, err));
  result.SHA256 = digest.hex();
  if (result.SHA256.empty()) {
    removeIfOurs(dest, result.Id);
    return fail(ErrorKind::Generic, "SHA-256 ist nicht verfügbar (OpenSSL)");
  }
  return result;
}

Status copyPlain(const std::string& source, const std::string& dest) {
  Expected<SourceFile> src = SourceFile::open(source);
  if (!src) return fail(std::move(src.error()));
  Expected<CopyResult> copied = src->copyTo(dest);
  if (!copied) return fail(std::move(copied.error()));
  return {};
}

// ---- Checksums ------------------------------------------------------------------------

Expected<std::string> fileSHA256(const std::string& path) {
  Expected<int> opened = openRegular(path, nullptr);
  if (!opened) return fail(std::move(opened.error()));
  Fd fd(*opened);
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<char[]> buf(new char[kChunk]);
  Sha256 digest;
  for (int64_t offset = 0;;) {
    ssize_t n = readAt(fd.get(), buf.get(), kChunk, offset);
    if (n < 0) return fail(systemError(kReadLead, path, static_cast<int>(-n)));
    if (n == 0) break;
    digest.update(buf.get(), static_cast<size_t>(n));
    offset += n;
  }
  std::string hex = digest.hex();
  if (hex.empty()) return fail(ErrorKind::Generic, "SHA-256 ist nicht verfügbar (OpenSSL)");
  return hex;
}

// ---- Names in the group ---------------------------------------------------------------

Expected<EntryFacts> examine(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryFacts{};
    return fail(systemError(kReadLead, path, errno));
  }
  return factsOf(st);
}

Expected<std::vector<FolderEntry>> listFolder(const std::string& folder,
                                              const std::function<bool(std::string_view)>& wanted,
                                              size_t maxEntries) {
  static constexpr std::string_view kLead = "Ordner kann nicht gelesen werden: ";
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(systemError(kLead, folder, errno));
  int own = ::dup(fd.get());
  if (own < 0) return fail(systemError(kLead, folder, errno));
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    int err = errno;
    ::close(own);
    return fail(systemError(kLead, folder, err));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);

  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0) return fail(systemError(kLead, folder, errno));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !wanted(name)) continue;
    if (entries.size() >= maxEntries)
      return fail(ErrorKind::FileSystem,
                  std::string(kLead) + folder + ": mehr als " + std::to_string(maxEntries) + " Einträge",
                  EFBIG);
    FolderEntry entry;
    entry.Name = std::string(name);
    struct stat st {};
    if (::fstatat(fd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.Facts = factsOf(st);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Status renameIfSame(const std::string& from, const FileId& expected, const std::string& to) {
  // rename works on names, so make sure the name still leads to the file we wrote, not to
  // something put there since.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0 || !(factsOf(st).Id == expected))
    return fail(ErrorKind::FileSystem, "Temporäre Datei wurde von außen verändert: " + from);
  if (::rename(from.c_str(), to.c_str()) != 0)
    return fail(systemError("Datei kann nicht umbenannt werden: ", to, errno));
  syncFolderOf(to);
  return {};
}

Status writeAtomic(const std::string& path, std::string_view bytes) {
  return writeFileAtomic(path, bytes, 0644, AtLink::Replace);
}

}  // namespace pultwacht
