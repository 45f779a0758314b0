// The file seam: everything the program does to files and folders, in one small interface
// with one implementation per system (file_system_posix.cpp, file_system_win.cpp; the half
// they share is file_system.cpp). Nothing above this header includes a system header or
// calls the system for a file.
//
// What the slices need and nothing more: create a file afresh without following what stood
// at its name, open without following, write all, flush (the file, its folder, the whole
// file system), rename over, lock (waiting or trying), walk below an open folder without
// following links, read a file back from the device past the system's cache, remove a tree,
// read a regular file or a small file of sysfs or /proc, append to a log, ask a volume's
// space, and the one mapping of a system error to an ErrorKind.
//
// Error values carry, in Code, an errno value from <cerrno> on every system (an
// implementation maps its own error numbers onto them), and a message "<what>: <reason>"
// where the caller has not asked for a sentence of its own (fileError below).
//
// Threading: the free functions and systemFiles() share no state and are safe from any
// thread (the file system itself is, of course, shared). A File or a Folder belongs to one
// thread at a time: move it, do not share it. A FileSystem fake documents its own contract.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace pultwacht {

// ---- Errors ---------------------------------------------------------------------------

// NotFound for a missing file or a missing folder on the way (ENOENT, ENOTDIR), FileSystem
// for every other system error. The one place that decides it.
ErrorKind errorKindFor(int code);

// The text for an errno value, thread-safe: German words with the system's text in
// parentheses ("Datei oder Ordner nicht gefunden (No such file or directory)"). The errors
// a user meets (no space, quota, read-only, no permission, not found, name too long, not a
// folder, is a folder, exists, too large, invalid, I/O, no device, busy, a link, ...) have
// words of their own; any other is "Fehler des Systems (<the system's text>)".
std::string systemErrorText(int code);

// "<lead><path>: <systemErrorText(code)>" with the kind of errorKindFor and `code`.
Error fileError(std::string_view lead, const std::string& path, int code);

// The system reads a path only up to its first NUL, so a call with "/dl\0x" would reach
// "/dl" while every message named the whole text. Every call of the seam that takes a path
// or a name refuses one with a NUL, before the system sees it: InvalidInput, kNulInPath,
// EINVAL (a bool answer is false, a call without an answer does nothing).
inline constexpr std::string_view kNulInPath = "Der Pfad enthält ein NUL-Zeichen und wird nicht verwendet";
bool hasNul(std::string_view path);
Unexpected nulInPathError();

// ---- What stands at a name --------------------------------------------------------------

// Whether a link at the last element of a path is followed.
enum class Follow { No, Yes };

// Who may use a new file or folder; the user's umask still takes its share.
enum class Access {
  Owner,     // only the user: files rw-------, folders rwx------
  Readable,  // others may read: files rw-r--r--, folders rwxr-xr-x
  Runnable,  // others may read and run: files rwxr-xr-x (programs, desktop entries)
  Open,      // left to the umask: files rw-rw-rw- (downloads, files on a stick)
};

// Which file a name leads to, for making sure a name still names the file we made, and
// for telling whether two paths lead to the same file (examine(path, Follow::Yes).Id): the
// device and inode on Linux, the volume's serial number and the file index on Windows.
struct FileId {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileId&) const = default;
};

enum class FileType { Missing, Regular, Folder, Link, Other };

struct FileFacts {
  FileType Type = FileType::Missing;
  int64_t Size = 0;
  int64_t ModifiedSeconds = 0;  // since 1970, UTC
  FileId Id;
  uint64_t Names = 0;      // hard links to the file
  bool OwnedByUs = false;  // the user this process runs as owns it
};

// What stands at `path`; with Follow::No a link there is Type Link, with Follow::Yes the
// chain is followed. A missing entry (ENOENT, ENOTDIR) is Type Missing, not an error.
Expected<FileFacts> examine(const std::string& path, Follow follow = Follow::No);

// Whether something (file, folder, anything a link points at) exists at `path`.
bool pathExists(const std::string& path);

// The absolute path of `path` with every link and "." or ".." resolved; it must exist.
Expected<std::string> realPath(const std::string& path);

// ---- Open files -----------------------------------------------------------------------

// What a File does underneath: the system's handle, or a test's fake around one.
// Implementations and fakes only; everyone else uses File.
class FileBackend {
 public:
  virtual ~FileBackend() = default;
  // Writes some of `bytes` (at least one) or fails; a signal never shows as a failure.
  virtual Expected<size_t> writeSome(std::string_view bytes) = 0;
  // Reads up to `count` bytes at the current position, or at `offset` when it is >= 0
  // (the position then stays); 0 at the end.
  virtual Expected<size_t> readSome(char* buf, size_t count, int64_t offset) = 0;
  virtual Expected<FileFacts> facts() const = 0;
  virtual Status sync() = 0;
  virtual Status truncate() = 0;
  // true when locked; false when `wait` is false and another open file holds the lock.
  virtual Expected<bool> lock(bool wait) = 0;
  virtual void unlock() = 0;
  // Hints: the file is read from start to end; bytes [from, from+count) may go to the disk.
  virtual void adviseSequential() = 0;
  virtual void startWriteBack(int64_t from, int64_t count) = 0;
  // Closes the handle and reports a deferred write error; called once.
  virtual Status close() = 0;
};

// An open file. Move-only; closed on every way out. A lock
// taken through it is released before the handle closes, so a child process that shares
// the open file never keeps it held.
class File {
 public:
  File() = default;
  explicit File(std::unique_ptr<FileBackend> backend) : backend_(std::move(backend)) {}
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return backend_ != nullptr; }

  // Writes all of `bytes`, however many short writes that takes, or fails (Code: errno).
  Status write(std::string_view bytes);
  // Up to `count` bytes into `buf` from the current position, or at `offset` (>= 0)
  // without moving it; 0 at the end.
  Expected<size_t> read(char* buf, size_t count, int64_t offset = -1);
  // `count` bytes from `offset`, fewer only where the file ends.
  Expected<std::string> readAt(int64_t offset, size_t count);
  Expected<FileFacts> facts() const;
  // Flushes the content to the disk.
  Status sync();
  // Cuts the file to nothing.
  Status truncate();
  // Locks the whole file exclusively, between processes and between open files of one
  // process. Wait::Yes blocks until granted; Wait::No answers false at once when held.
  enum class Wait { Yes, No };
  Expected<bool> lock(Wait wait);
  void adviseSequential();
  void startWriteBack(int64_t from, int64_t count);
  // Unlocks, closes and reports what the close reports; a second call does nothing.
  Status close();

 private:
  std::unique_ptr<FileBackend> backend_;
  bool locked_ = false;
};

// Opens `path` for reading without waiting (a FIFO does not stall the open). With
// Follow::No a link at `path` fails with ELOOP. The caller checks facts() for what it got.
Expected<File> openForReading(const std::string& path, Follow follow = Follow::No);

// Opens `path` for reading and writing, creating it (with `access`) when missing; a link at
// `path` fails with ELOOP, a FIFO does not stall the open. For lock files.
Expected<File> openOrCreate(const std::string& path, Access access);

// Creates `path` exclusively: fails with EEXIST when anything stands there (a link too,
// which is never followed). For temporary names that must be our own.
Expected<File> createExclusive(const std::string& path, Access access);

// Creates `path` afresh, so that nothing that already stood at the name is ever opened:
// whatever is there goes first (a link goes itself, never what it points at; a FIFO or hard
// link is dropped without being opened), then the new file is created exclusively and
// checked to be a regular file with one name. A racer who puts something back in between
// costs one more round; a second loss is an error, not a loop. Errors: EISDIR when a folder
// stands there, EBUSY ("von außen verändert") when the new file gained a name or changed
// kind from outside, the system's error otherwise. Open for reading and writing.
inline constexpr int kChangedFromOutside = EBUSY;
Expected<File> createFresh(const std::string& path, Access access);

// Opens the existing file at `path` for reading and for writing at its end, every write
// going after what the file holds by then; nothing is created. A link at `path` fails with
// ELOOP, a folder with EISDIR, and a FIFO does not stall the open. The caller checks
// facts() for what it got. For a file of our own that grows across runs (a part file
// being continued).
Expected<File> openForAppending(const std::string& path);

// ---- Regular files, whole -------------------------------------------------------------

// The words for what stands where a regular file is expected and is a FIFO, a device or a
// socket: the one reason every reader, writer and lock gives for it.
inline constexpr std::string_view kNotRegularFile = "keine gewöhnliche Datei (Pipe, Gerät oder Socket)";

// Opens the regular file at `path` for reading without waiting (a FIFO does not stall the
// open); a link at `path` is followed only with Follow::Yes, and anything but a regular file
// is refused. Errors read "<lead><path>: <reason>": a refused link ELOOP ("ist eine
// symbolische Verknüpfung, der hier nicht gefolgt wird"), a folder EISDIR, anything else
// EINVAL (kNotRegularFile), the system's errors as fileError.
Expected<File> openRegular(const std::string& path, std::string_view lead = {}, Follow follow = Follow::No);

// The content of a small file the system makes up as it is read (a sysfs attribute,
// /proc/self/mountinfo), links on the way and at `path` followed. Read to its end without
// trusting the size it reports (sysfs says 4096, /proc says 0); more than `maxBytes` is
// EFBIG, anything but a regular file EINVAL. Errors read "Datei kann nicht gelesen werden:
// <path>: <reason>".
Expected<std::string> readSystemFile(const std::string& path, size_t maxBytes);

// Appends `bytes` to the file at `path`, creating it (Access::Open) when missing. A link at
// `path` fails (ELOOP), anything but a regular file EINVAL. For a log that many runs add to;
// appends from two processes at once may interleave.
Status appendToFile(const std::string& path, std::string_view bytes);

// Whether `path` (links followed) is a regular file this process may run as a program (on
// Windows, where no file carries a right to run, any regular file).
bool isRunnableFile(const std::string& path);

// ---- Space on a volume ----------------------------------------------------------------

struct FolderSpace {
  int64_t Total = 0;      // bytes of the volume that holds the folder
  int64_t Available = 0;  // bytes this user may still write there (less what is kept for root)
};

// The space of the volume that holds the folder `path` (links followed).
Expected<FolderSpace> spaceOf(const std::string& path);

#ifndef _WIN32
// The major and minor number of a device (FileId::Device) as the mount table
// (/proc/self/mountinfo) writes them. Linux and the other POSIX systems only.
struct DeviceNumbers {
  unsigned Major = 0;
  unsigned Minor = 0;
};
DeviceNumbers deviceNumbersOf(uint64_t device);
#endif

// ---- Names ----------------------------------------------------------------------------

// Renames `from` to `to` in one step, replacing a file at `to` (a folder there fails).
Status renameOver(const std::string& from, const std::string& to);
// Removes one name (a file or a link, never what it points at).
Status removeName(const std::string& path);
// Creates one folder; EEXIST when something stands there.
Status makeFolder(const std::string& path, Access access);
// The text of the link at `path`.
Expected<std::string> linkText(const std::string& path);
// Makes `link` a symbolic link with the text `target`; EEXIST when something stands there.
Status makeLink(const std::string& target, const std::string& link);
// A rename or a new file is only durable once the folder holding its entry is on the disk:
// flushes the folder that holds `path`. Best effort: some file systems cannot flush a
// folder, and the file itself is safe by then.
void syncFolderOf(const std::string& path);

// Removes `path` and, when it is a folder, everything in it. A missing `path` is success.
// Links are removed, never followed; the tree is walked through handles, so swapping a
// folder for a link while it is removed leads nowhere else. Its message is only "<path>:
// <reason>" (errorKindFor; errno in Code), for the caller's sentence to go in front.
Status removeTree(const std::string& path);

// ---- Walking below a folder -----------------------------------------------------------

struct FolderEntry {
  std::string Name;
  FileFacts Facts;  // Type Missing when the entry vanished or could not be examined
};

// The block size and buffer alignment for reading a file opened by Folder::openUncached:
// a multiple of every sector size a stick or disk has (512 bytes, 4 KiB).
inline constexpr size_t kUncachedBlock = size_t{1} << 20;
inline constexpr size_t kUncachedAlign = 4096;

// An open folder; everything below it is reached from its handle, one name at a time, and
// no name is ever followed as a link.
class Folder {
 public:
  // Opens the folder at `path`. With Follow::Yes the path may lead through links (the
  // caller chose it); with Follow::No a link at `path` fails with ELOOP.
  static Expected<Folder> open(const std::string& path, Follow follow);

  Folder();
  Folder(Folder&&) noexcept;
  Folder& operator=(Folder&&) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // A second handle on the same folder.
  Expected<Folder> duplicate() const;
  // The folder `name` (one element) in this one, created with `access` when missing. A link
  // or anything but a folder there fails (ELOOP, ENOTDIR).
  Expected<Folder> openOrMakeFolder(const std::string& name, Access access) const;
  // Opens the file `name` in this one for writing, creating it with `access` when missing
  // and keeping its content: a link there fails (ELOOP), a FIFO does not stall the open.
  Expected<File> openOrCreateFile(const std::string& name, Access access) const;
  // The folder `name` (one element) in this one, which must exist: never created. A link
  // or anything but a folder there fails (ELOOP, ENOTDIR).
  Expected<Folder> openFolder(const std::string& name) const;
  // Opens the file `name` in this one for reading what the device holds, not what the
  // system keeps of it in memory: for checking data just written. The data must be on the
  // device already (flushed); the open does not flush it. A link there fails (ELOOP), a
  // FIFO does not stall the open; the caller checks facts(). Read it from the start to the
  // end in blocks of kUncachedBlock bytes into a buffer aligned to kUncachedAlign (the last
  // block comes back short): where the system reads without its cache only in whole
  // sectors, anything else fails with EINVAL. What was read does not stay in memory.
  Expected<File> openUncached(const std::string& name) const;
  // What stands at `name`, not followed.
  Expected<FileFacts> examine(const std::string& name) const;
  // The facts of this folder itself.
  Expected<FileFacts> facts() const;
  // The entries whose names `wanted` accepts, examined without following, in no particular
  // order; more than `maxEntries` of them is an error (EFBIG).
  Expected<std::vector<FolderEntry>> list(const std::function<bool(std::string_view)>& wanted,
                                          size_t maxEntries) const;
  // Writes everything the system holds for this folder's file system to the device.
  Status flushFileSystem() const;
  // Locks this folder itself exclusively, between processes and between handles of one
  // process, for as long as this handle (or a duplicate() of it) stays open or until
  // unlock(). The lock is keyed to the folder, not to any name or session, so every
  // process of every session that works in the folder meets it. true when locked; false
  // when `wait` is No and someone else holds it. The handle must have been opened here,
  // not inherited. (Folders on the system where locking a folder is impossible take a
  // lock file inside it instead; callers see no difference.)
  Expected<bool> lock(File::Wait wait) const;
  void unlock() const;

 private:
  class Handle;  // the system's handle, defined by the implementation
  explicit Folder(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// The entries of the folder at `path` (links on the way followed), see Folder::list.
Expected<std::vector<FolderEntry>> listFolder(const std::string& path,
                                              const std::function<bool(std::string_view)>& wanted,
                                              size_t maxEntries);

// ---- The process ----------------------------------------------------------------------

// This process's id, for names that must differ between processes.
int64_t processId();

// ---- A replaceable face, for the writers a test must make fail ------------------------

// The creating and naming calls of the writers (the atomic writer, the part file), and the
// reading back of what was written to a stick, so a test can hand them a file system that
// fails a write with a full disk, writes short or reads back changed bytes, which is far
// easier to fake than to plant. systemFiles() is the real one.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Expected<File> createExclusive(const std::string& path, Access access) = 0;
  virtual Expected<File> createFresh(const std::string& path, Access access) = 0;
  virtual Status renameOver(const std::string& from, const std::string& to) = 0;
  virtual Status removeName(const std::string& path) = 0;
  virtual Expected<FileFacts> examine(const std::string& path) = 0;
  virtual void syncFolderOf(const std::string& path) = 0;
  // Folder::openUncached, for a test's stick whose reads come back changed. Not pure: a
  // fake that does not care reads the real file.
  virtual Expected<File> openUncached(const Folder& folder, const std::string& name);
};

// The system's file system: the free functions above. Stateless, safe from any thread.
FileSystem& systemFiles();

}  // namespace pultwacht
