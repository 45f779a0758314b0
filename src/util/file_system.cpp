// The half of the file seam that is the same on every system: the words for an error, the
// File wrapper around a system's FileBackend, and the FileSystem face of the free functions.
// The system's half is file_system_posix.cpp or file_system_win.cpp.
#include "util/file_system.h"

#include <algorithm>

#include "util/system_error_text.h"

namespace pultwacht {
namespace {

// For failures where no path is at hand. Callers that know the path take only Code from it and
// build the full message with fileError.
Unexpected sysFail(int code) {
  return fail(Error{errorKindFor(code), systemErrorText(code), code});
}

class SystemFiles final : public FileSystem {
 public:
  // The pultwacht:: in these forwarders is essential: inside the class the bare name finds the
  // member itself, which would then call itself without end.
  Expected<File> createExclusive(const std::string& path, Access access) override {
    return pultwacht::createExclusive(path, access);
  }
  Expected<File> createFresh(const std::string& path, Access access) override {
    return pultwacht::createFresh(path, access);
  }
  Status renameOver(const std::string& from, const std::string& to) override {
    return pultwacht::renameOver(from, to);
  }
  Status removeName(const std::string& path) override { return pultwacht::removeName(path); }
  Expected<FileFacts> examine(const std::string& path) override { return pultwacht::examine(path); }
  void syncFolderOf(const std::string& path) override { pultwacht::syncFolderOf(path); }
};

}  // namespace

// ---- Errors ---------------------------------------------------------------------------

ErrorKind errorKindFor(int code) {
  // ENOTDIR counts as missing too: if "a/b" is a file, nothing can exist at "a/b/c".
  return (code == ENOENT || code == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
}

bool hasNul(std::string_view path) {
  // System calls that take a C string stop at the first NUL, so "a\0b" would silently mean "a".
  return path.find('\0') != std::string_view::npos;
}

Unexpected nulInPathError() {
  return fail(ErrorKind::InvalidInput, std::string(kNulInPath), EINVAL);
}

std::string systemErrorText(int code) {
  std::string system = systemTextOf(code);
  // Guarantees something between the brackets: a code 9999 without system text and without a case
  // below becomes "Fehler des Systems (Fehler 9999)".
  if (system.empty()) system = "Fehler " + std::to_string(code);

  // Every error gets German words, the common ones words a user can act on; the system's
  // own text stays beside them for whoever helps the user.
  const char* german = nullptr;
  switch (code) {
    case ENOSPC:
      german = "Kein Speicherplatz mehr frei";
      break;
#ifdef EDQUOT
    // Not every platform defines this code, hence the guard.
    case EDQUOT:
      german = "Speicherkontingent erschöpft";
      break;
#endif
    case EROFS:
      german = "Der Datenträger ist schreibgeschützt";
      break;
    case EACCES:
    case EPERM:
      german = "Keine Berechtigung";
      break;
    case ENOENT:
      german = "Datei oder Ordner nicht gefunden";
      break;
    case ENAMETOOLONG:
      german = "Der Name ist zu lang";
      break;
    case ENOTDIR:
      german = "Ein Teil des Pfads ist kein Ordner";
      break;
    case EISDIR:
      german = "Das ist ein Ordner";
      break;
    case EEXIST:
      german = "Ist schon vorhanden";
      break;
    case EFBIG:
      german = "Die Datei ist zu groß für diesen Datenträger";
      break;
    case EINVAL:
      // What a stick's file system answers to a name it cannot hold, among others.
      german = "Ungültige Angabe, zum Beispiel ein Name, den der Datenträger nicht erlaubt";
      break;
    case EIO:
      german = "Ein-/Ausgabefehler: Der Datenträger antwortet nicht richtig (abgezogen oder defekt?)";
      break;
    case ENXIO:
    case ENODEV:
      german = "Das Gerät ist nicht erreichbar";
      break;
    case ETXTBSY:
      german = "Die Datei wird gerade als Programm ausgeführt";
      break;
    case EBUSY:
      german = "Wird gerade benutzt";
      break;
    case ELOOP:
      german = "Dort liegt ein symbolischer Link (oder zu viele hintereinander)";
      break;
    case EILSEQ:
      german = "Ein Name im Ordner ist ungültig kodiert (kein gültiges UTF-16) und wird nicht angefasst";
      break;
    case ENOTEMPTY:
      german = "Der Ordner ist nicht leer";
      break;
    case EXDEV:
      german = "Liegt auf einem anderen Datenträger";
      break;
    case EMLINK:
      german = "Zu viele Verweise";
      break;
    case EMFILE:
    case ENFILE:
      german = "Zu viele offene Dateien";
      break;
    case ENOMEM:
      german = "Nicht genug Arbeitsspeicher";
      break;
    default:
      german = "Fehler des Systems";
      break;
  }
  return std::string(german) + " (" + system + ")";
}

// The lead brings its own colon and blank; the path follows directly. The kind is derived from the
// code, so ENOENT gives NotFound whatever the lead says.
Error fileError(std::string_view lead, const std::string& path, int code) {
  return Error{errorKindFor(code), std::string(lead) + path + ": " + systemErrorText(code), code};
}

// ---- Open files -----------------------------------------------------------------------

File& File::operator=(File&& other) noexcept {
  // Without this test, moving a file onto itself would close it. Otherwise the file held so far is
  // closed first, its lock included, and an error from that close is lost.
  if (this != &other) {
    (void)close();
    backend_ = std::move(other.backend_);
    // The flag travels with the backend, so the new owner is the one that unlocks on close.
    locked_ = other.locked_;
    other.locked_ = false;
  }
  return *this;
}

// A destructor cannot report a failed close. Code that has written calls close() itself and looks
// at the status, as appendToFile does.
File::~File() {
  (void)close();
}

Status File::write(std::string_view bytes) {
  // After close() there is no backend; this and the other calls returning a result then answer
  // EBADF instead of dereferencing null.
  if (!backend_) return sysFail(EBADF);
  while (!bytes.empty()) {
    Expected<size_t> n = backend_->writeSome(bytes);
    if (!n) return fail(std::move(n.error()));
    // A backend may take only part of the bytes. The cap keeps remove_prefix within the view,
    // since going past its end is undefined.
    bytes.remove_prefix(*n < bytes.size() ? *n : bytes.size());
  }
  return {};
}

Expected<size_t> File::read(char* buf, size_t count, int64_t offset) {
  if (!backend_) return sysFail(EBADF);
  return backend_->readSome(buf, count, offset);
}

Expected<std::string> File::readAt(int64_t offset, size_t count) {
  if (!backend_) return sysFail(EBADF);
  // The full count is allocated before anything is read, so the caller must keep it within reason.
  std::string bytes(count, '\0');
  size_t got = 0;
  while (got < count) {
    Expected<size_t> n =
        backend_->readSome(bytes.data() + got, count - got, offset + static_cast<int64_t>(got));
    if (!n) return fail(std::move(n.error()));
    // Zero means the end of the file, and a short answer is no error. Reading 8 bytes at offset 6
    // of a 10-byte file gets 4, then 0, and the string is cut to 4.
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes;
}

Expected<FileFacts> File::facts() const {
  if (!backend_) return sysFail(EBADF);
  return backend_->facts();
}

Status File::sync() {
  if (!backend_) return sysFail(EBADF);
  return backend_->sync();
}

Status File::truncate() {
  if (!backend_) return sysFail(EBADF);
  return backend_->truncate();
}

Expected<bool> File::lock(Wait wait) {
  if (!backend_) return sysFail(EBADF);
  Expected<bool> got = backend_->lock(wait == Wait::Yes);
  // Three outcomes: an error, false for a lock not granted, true for one held. Only the last sets
  // the flag, so close() never unlocks what was not obtained.
  if (got && *got) locked_ = true;
  return got;
}

void File::adviseSequential() {
  // A hint without a result, so a closed file is passed over in silence rather than answered with
  // EBADF.
  if (backend_) backend_->adviseSequential();
}

void File::startWriteBack(int64_t from, int64_t count) {
  if (backend_) backend_->startWriteBack(from, count);
}

Status File::close() {
  // Makes a second close harmless: it succeeds without doing anything, so the destructor may
  // follow an explicit close().
  if (!backend_) return {};
  // Unlock before closing: a child forked meanwhile shares the open file, and closing our
  // handle alone would leave the lock held for as long as that child lives.
  if (locked_) backend_->unlock();
  locked_ = false;
  Status closed = backend_->close();
  // Dropped even if closing failed, so a failed close is reported once and not tried again.
  backend_.reset();
  return closed;
}

// ---- Regular files, whole -------------------------------------------------------------

Expected<File> openRegular(const std::string& path, std::string_view lead, Follow follow) {
  // Gives the kind FileSystem in every case, where fileError could choose NotFound.
  auto refuse = [&](std::string_view reason, int err) {
    return fail(Error{ErrorKind::FileSystem, std::string(lead) + path + ": " + std::string(reason), err});
  };
  Expected<File> file = openForReading(path, follow);
  if (!file) {
    const int err = file.error().Code;
    // With Follow::Yes links are permitted, so ELOOP then means something else, such as too long a
    // chain, and gets the general words below.
    if (err == ELOOP && follow == Follow::No)
      return refuse("ist eine symbolische Verknüpfung, der hier nicht gefolgt wird", ELOOP);
    return fail(fileError(lead, path, err));
  }
  // Asked of the open file, not of the path, so the thing checked is the thing read even if the
  // name is replaced meanwhile.
  Expected<FileFacts> facts = file->facts();
  if (!facts) return refuse(systemErrorText(facts.error().Code), facts.error().Code);
  // Tested before the general check so that a folder is named as one in the message.
  if (facts->Type == FileType::Folder) return refuse(systemErrorText(EISDIR), EISDIR);
  if (facts->Type != FileType::Regular) return refuse(kNotRegularFile, EINVAL);
  return file;
}

Expected<std::string> readSystemFile(const std::string& path, size_t maxBytes) {
  static constexpr std::string_view kLead = "Datei kann nicht gelesen werden: ";
  Expected<File> file = openRegular(path, kLead, Follow::Yes);
  if (!file) return fail(std::move(file.error()));
  std::string data;
  char chunk[16 * 1024];
  for (;;) {
    // One byte beyond the limit is asked for, so a longer file is noticed.
    const size_t want = std::min(sizeof chunk, maxBytes + 1 - data.size());
    // With maxBytes = 100 the first request is for 101 bytes. A file of exactly 100 leaves a
    // request for 1, which returns 0 and ends the loop; a file of 101 exceeds the limit. As data
    // never holds more than maxBytes here, want is at least 1 and a result of 0 means the end.
    Expected<size_t> got = file->read(chunk, want);
    if (!got) return fail(fileError(kLead, path, got.error().Code));
    if (*got == 0) break;
    data.append(chunk, *got);
    if (data.size() > maxBytes)
      return fail(Error{ErrorKind::FileSystem,
                        std::string(kLead) + path + ": größer als " + std::to_string(maxBytes) + " Bytes",
                        EFBIG});
  }
  return data;
}

Status appendToFile(const std::string& path, std::string_view bytes) {
  static constexpr std::string_view kLead = "Datei kann nicht geschrieben werden: ";
  // Created exclusively when missing; a racer who creates it first is appended to instead.
  Expected<File> file = openForAppending(path);
  // Each attempt runs only on the code the one before left behind: ENOENT leads to creating,
  // EEXIST back to appending. Nothing loops, so a file that vanishes again before the last attempt
  // ends in an error.
  if (!file && file.error().Code == ENOENT) file = createExclusive(path, Access::Open);
  if (!file && file.error().Code == EEXIST) file = openForAppending(path);
  if (!file) return fail(fileError(kLead, path, file.error().Code));
  Expected<FileFacts> facts = file->facts();
  if (!facts) return fail(fileError(kLead, path, facts.error().Code));
  if (facts->Type != FileType::Regular)
    return fail(Error{ErrorKind::FileSystem, std::string(kLead) + path + ": " + std::string(kNotRegularFile),
                      EINVAL});
  // A failure partway leaves the bytes already appended in the file; nothing is rolled back.
  if (Status written = file->write(bytes); !written)
    return fail(fileError(kLead, path, written.error().Code));
  // Some file systems report a failed write only on close, and the destructor would discard that.
  // There is no sync() here, so success does not mean the bytes have reached the disk.
  if (Status closed = file->close(); !closed) return fail(fileError(kLead, path, closed.error().Code));
  return {};
}

// ---- Walking below a folder -----------------------------------------------------------

Expected<std::vector<FolderEntry>> listFolder(const std::string& path,
                                              const std::function<bool(std::string_view)>& wanted,
                                              size_t maxEntries) {
  Expected<Folder> folder = Folder::open(path, Follow::Yes);
  // Passed on unchanged, without a lead of its own, unlike the whole-file functions above.
  if (!folder) return fail(std::move(folder.error()));
  return folder->list(wanted, maxEntries);
}

// ---- A replaceable face ---------------------------------------------------------------

Expected<File> FileSystem::openUncached(const Folder& folder, const std::string& name) {
  // SystemFiles inherits this as it is: the open folder does the work, so no free function has to
  // be forwarded to.
  return folder.openUncached(name);
}

FileSystem& systemFiles() {
  // Made on the first call, which the language makes safe between threads, and shared by all
  // callers; they borrow the reference and never delete it.
  static SystemFiles files;
  return files;
}

}  // namespace pultwacht
