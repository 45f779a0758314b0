// The Windows half of the file seam (file_system.h).
//
// Paths are UTF-8 inside the program and become absolute UTF-16 paths with the "\\?\"
// prefix at every call, so names longer than 260 characters work and no name is read as a
// device ("CON") or trimmed of dots and spaces. Every open that must not follow a link
// passes FILE_FLAG_OPEN_REPARSE_POINT and then looks at what it got: a symbolic link or a
// junction (any name-surrogate reparse point) is refused with ELOOP.
//
// Folders are held open without FILE_SHARE_DELETE: while a Folder (or the walk of a
// removal) holds one, nobody can rename it, remove it or put a junction in its place, so
// the names below it that we open one at a time stay below it.
//
// Windows error numbers become errno values through the one table of the program
// (errnoForWindowsError, windows_win.h), so callers and the German texts of file_system.cpp
// see the same codes as on Linux.
#include <windows.h>
#include <winioctl.h>

#include <aclapi.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "util/file_system.h"
#include "util/reparse_win.h"
#include "util/system_error_text.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// Deeper than anything a person builds by hand; a deeper tree is someone's trap.
constexpr int kMaxRemoveDepth = 64;

// The name of the lock file Folder::lock keeps in the folder while it holds the lock; it
// goes with the last handle on it (FILE_FLAG_DELETE_ON_CLOSE), a crash included.
constexpr wchar_t kFolderLockName[] = L".pultwacht-sperre";
// How long a waiting Folder::lock sleeps between two tries.
constexpr DWORD kFolderLockPollMs = 20;

// Reparse tags and the layout of the reparse data, as documented for FSCTL_GET_REPARSE_POINT
// and FSCTL_SET_REPARSE_POINT (the user-mode headers leave them out).
constexpr DWORD kTagMountPoint = 0xA0000003;
constexpr DWORD kTagSymlink = 0xA000000C;
constexpr ULONG kSymlinkRelative = 1;

// The two classes of SetFileInformationByHandle that come right after the extended folder
// listing (Windows 10 1607); the MinGW headers hide them behind a wrong version test.
constexpr auto kDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 1);
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(FileIdExtdDirectoryRestartInfo + 2);

struct ReparseHeader {
  DWORD Tag;
  WORD DataLength;
  WORD Reserved;
};
struct ReparseNames {
  WORD SubstituteOffset;
  WORD SubstituteLength;
  WORD PrintOffset;
  WORD PrintLength;
};

// ---- Errors ---------------------------------------------------------------------------

Unexpected sysFail(int code) {
  return fail(Error{errorKindFor(code), systemErrorText(code), code});
}

Unexpected lastFail() {
  return sysFail(errnoForWindowsError(GetLastError()));
}

// ---- Paths ----------------------------------------------------------------------------

// The form every call gets: absolute, backslashes, "\\?\" in front.
std::wstring systemPath(const std::string& utf8) {
  std::wstring path = widen(utf8);
  if (hasLongPathPrefix(path)) return path;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  const bool server = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
  if (!drive && !server) {
    // Not one of ours (every path of the program is absolute); the system makes it so.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return withLongPathPrefix(path);
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(got < n ? got : 0);
    path = full;
  }
  return longFormOf(std::move(path));
}

// A path as the program writes it: the "\\?\" prefix goes again.
std::string programPath(std::wstring path) {
  return narrow(withoutLongPathPrefix(std::move(path)));
}

std::wstring joinWide(const std::wstring& folder, std::wstring_view name) {
  std::wstring child = folder;
  if (child.empty() || child.back() != L'\\') child += L'\\';
  for (wchar_t c : name) child += c == L'/' ? L'\\' : c;
  return child;
}

std::wstring childPath(const std::wstring& folder, const std::string& name) {
  return joinWide(folder, widen(name));
}

std::wstring parentOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos) return path;
  // "\\?\C:\x" -> "\\?\C:\" (the root keeps its backslash)
  if (cut > 0 && path[cut - 1] == L':') return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

// ---- Handles and what they show ---------------------------------------------------------

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders: everything but a rename or removal while we hold them.
constexpr DWORD kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

UniqueHandle openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return UniqueHandle(CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr));
}

// A symbolic link or a junction: a reparse point that stands for another name. Other
// reparse points (deduplicated or cloud files) are the file itself. What a folder listing
// shows of an entry, or a handle opened without following.
bool isLinkTag(DWORD attributes, DWORD tag) {
  return seenAsLink(attributes, tag);
}

// Whether the handle opened on `name` (without following) is a link, or was opened through
// one, as Wine does with a Linux link to a folder (reparse_win.h). Only the name's own
// attributes show that; `name` is null where the handle was opened following on purpose.
bool openedAsLink(HANDLE h, DWORD attributes, const std::wstring* name) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) tag.ReparseTag = 0;
  const DWORD nameAttributes = name ? GetFileAttributesW(name->c_str()) : INVALID_FILE_ATTRIBUTES;
  return seenAsLink(attributes, tag.ReparseTag, nameAttributes);
}

int64_t secondsSince1970(const FILETIME& t) {
  const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  constexpr uint64_t kEpoch = 116444736000000000ULL;  // 1601 -> 1970 in 100 ns
  return ticks >= kEpoch ? static_cast<int64_t>((ticks - kEpoch) / 10000000ULL)
                         : -static_cast<int64_t>((kEpoch - ticks) / 10000000ULL);
}

// Whether the owner of the open object is the user this process runs as. A file system
// without owners (FAT on a stick) counts as ours.
bool ownedByUs(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &sd) != ERROR_SUCCESS)
    return false;
  bool ours = owner == nullptr;
  HANDLE token = nullptr;
  if (!ours && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const UniqueHandle owned(token);
    alignas(8) unsigned char buf[256];
    DWORD len = 0;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len))
      ours = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) != 0;
  }
  LocalFree(sd);
  return ours;
}

// What the open `h` is; with `name` (the name it was opened by, not following) a link that
// only the name shows is a link too.
Expected<FileFacts> factsOf(HANDLE h, const std::wstring* name = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return lastFail();
  FileFacts f;
  if (openedAsLink(h, info.dwFileAttributes, name))
    f.Type = FileType::Link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    f.Type = FileType::Folder;
  else
    f.Type = GetFileType(h) == FILE_TYPE_DISK ? FileType::Regular : FileType::Other;
  f.Size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  f.ModifiedSeconds = secondsSince1970(info.ftLastWriteTime);
  f.Id = FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  f.Names = info.nNumberOfLinks;
  f.OwnedByUs = ownedByUs(h);
  return f;
}

// Opens what stands at `path` for looking only; with Follow::No a link is opened itself.
// READ_CONTROL (for the owner) is asked for where the user may have it.
UniqueHandle openForFacts(const std::wstring& path, Follow follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  UniqueHandle h = openHandle(path, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, OPEN_EXISTING, flags);
  if (!h.valid() && GetLastError() == ERROR_ACCESS_DENIED)
    h = openHandle(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, flags);
  return h;
}

Expected<FileFacts> examineAt(const std::wstring& path, Follow follow) {
  UniqueHandle h = openForFacts(path, follow);
  if (!h.valid()) {
    const DWORD error = GetLastError();
    const int err = errnoForWindowsError(error);
    if (err == ENOENT || err == ENOTDIR) return FileFacts{};
    return sysFail(err);
  }
  return factsOf(h.get(), follow == Follow::No ? &path : nullptr);
}

// Refuses a handle that turned out to be a link, or to be opened through one at `name`
// (ELOOP), and, unless folders are wanted, a folder (EISDIR).
Status checkOpened(HANDLE h, bool folderWanted, const std::wstring* name) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return lastFail();
  if (openedAsLink(h, info.dwFileAttributes, name)) return sysFail(ELOOP);
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && !folderWanted) return sysFail(EISDIR);
  if (!folder && folderWanted) return sysFail(ENOTDIR);
  return {};
}

// A failed call's errno for `path`, read as Linux would give it: "access denied" where a
// folder stands is EISDIR, a missing path whose nearest existing element is a file ENOTDIR.
int openErrno(const std::wstring& path) {
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    Expected<FileFacts> there = examineAt(path, Follow::No);
    if (there && there->Type == FileType::Folder) return EISDIR;
  }
  // Wine says "file not found" where Windows says "path not found": both are looked at.
  if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY) {
    for (std::wstring up = parentOf(path); up.size() > 7;) {
      const DWORD attributes = GetFileAttributesW(up.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
        break;
      }
      const std::wstring next = parentOf(up);
      if (next.size() >= up.size()) break;
      up = next;
    }
  }
  return errnoForWindowsError(error);
}

Unexpected pathFail(const std::wstring& path) {
  return sysFail(openErrno(path));
}

// ---- Open files -----------------------------------------------------------------------

// Advisory locking as flock gives it: LockFileEx locks are mandatory for the bytes they
// cover, so the lock sits on one byte far past any real content, where it keeps other
// lockers out and never stops anyone from reading or writing the file.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

class WinFile final : public FileBackend {
 public:
  explicit WinFile(UniqueHandle h) : h_(std::move(h)) {}

  Expected<size_t> writeSome(std::string_view bytes) override {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h_.get(), bytes.data(), chunk, &written, nullptr)) return lastFail();
    if (written == 0 && chunk > 0) return sysFail(EIO);
    return static_cast<size_t>(written);
  }

  Expected<size_t> readSome(char* buf, size_t count, int64_t offset) override {
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    if (offset < 0) {
      if (!ReadFile(h_.get(), buf, chunk, &got, nullptr)) return lastFail();
      return static_cast<size_t>(got);
    }
    // A read at an offset moves the position of a synchronous handle; put it back, as
    // pread would never have moved it.
    LARGE_INTEGER zero{}, here{};
    if (!SetFilePointerEx(h_.get(), zero, &here, FILE_CURRENT)) return lastFail();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const BOOL ok = ReadFile(h_.get(), buf, chunk, &got, &at);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(h_.get(), here, nullptr, FILE_BEGIN);
    if (!ok && error != ERROR_HANDLE_EOF) return sysFail(errnoForWindowsError(error));
    return static_cast<size_t>(ok ? got : 0);
  }

  Expected<FileFacts> facts() const override { return factsOf(h_.get()); }

  Status sync() override {
    if (!FlushFileBuffers(h_.get())) return lastFail();
    return {};
  }

  Status truncate() override {
    LARGE_INTEGER zero{}, here{};
    if (!SetFilePointerEx(h_.get(), zero, &here, FILE_CURRENT)) return lastFail();
    if (!SetFilePointerEx(h_.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h_.get())) {
      const DWORD error = GetLastError();
      SetFilePointerEx(h_.get(), here, nullptr, FILE_BEGIN);
      return sysFail(errnoForWindowsError(error));
    }
    SetFilePointerEx(h_.get(), here, nullptr, FILE_BEGIN);
    return {};
  }

  // A lock belongs to the handle, so a second open in this same process conflicts just
  // like another process does.
  Expected<bool> lock(bool wait) override {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(h_.get(), how, 0, 1, 0, &at)) return true;
    const DWORD error = GetLastError();
    if (!wait && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)) return false;
    return sysFail(errnoForWindowsError(error));
  }

  void unlock() override {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(h_.get(), 0, 1, 0, &at);
  }

  // Both hints are open-time flags or the cache manager's own business on Windows.
  void adviseSequential() override {}
  void startWriteBack(int64_t, int64_t) override {}

  Status close() override {
    if (!h_.close()) return lastFail();
    return {};
  }

 private:
  UniqueHandle h_;
};

File wrap(UniqueHandle h) {
  return File(std::make_unique<WinFile>(std::move(h)));
}

// Opens a file that is not to be a link (ELOOP) nor a folder (EISDIR).
Expected<File> openFile(const std::wstring& path, DWORD access, DWORD disposition) {
  UniqueHandle h = openHandle(path, access | FILE_READ_ATTRIBUTES, kShareAll, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h.valid()) return sysFail(openErrno(path));
  if (Status ok = checkOpened(h.get(), false, &path); !ok) return fail(std::move(ok.error()));
  return wrap(std::move(h));
}

// Marks the open object for removal. POSIX semantics take the name away at once, even
// while others hold it open (as unlink does); where the file system has no such thing
// (FAT, older systems) the name goes when the last handle closes. A read-only file goes
// too, as a Linux unlink ignores the file's own mode.
Status disposeOf(HANDLE h) {
  FILE_DISPOSITION_INFO_EX ex{};
  ex.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
             FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (SetFileInformationByHandle(h, kDispositionInfoEx, &ex, sizeof ex)) return {};
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = TRUE;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      if (SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) &&
          SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain))
        return {};
      error = GetLastError();
    }
  }
  return sysFail(errnoForWindowsError(error));
}

// Opens the name at `path` itself (a link is not followed) for removal.
UniqueHandle openForRemoval(const std::wstring& path, DWORD share) {
  return openHandle(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

// Removes one name that is not a folder: a file, a symbolic link or a junction (the link
// itself; what it points at is never opened).
int removeOneName(const std::wstring& path) {
  UniqueHandle h = openForRemoval(path, kShareAll);
  if (!h.valid()) return openErrno(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return errnoForWindowsError(GetLastError());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) tag.ReparseTag = 0;
  const bool link = isLinkTag(info.dwFileAttributes, tag.ReparseTag);
  // A link only the name shows (Wine): the handle is on what it leads to, which must not
  // go, and the name cannot be removed by it.
  if (!link && openedAsLink(h.get(), info.dwFileAttributes, &path)) return ELOOP;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return EISDIR;
  if (Status gone = disposeOf(h.get()); !gone) return gone.error().Code;
  return 0;
}

// The entries of the folder open as `h` (". " and ".." left out), read from the handle
// itself. `each(name, attributes, reparseTag)` returns non-zero to stop with that code.
template <class Each>
int forEachEntry(HANDLE h, Each&& each) {
  alignas(8) unsigned char buf[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(h, kind, buf, sizeof buf)) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? 0 : errnoForWindowsError(error);
    }
    kind = FileIdBothDirectoryInfo;
    size_t at = 0;
    for (;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf + at);
      const std::wstring_view wide(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (wide != L"." && wide != L"..") {
        // A reparse point's tag travels in EaSize in this listing.
        if (int err = each(wide, e->FileAttributes, static_cast<DWORD>(e->EaSize))) return err;
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

UniqueHandle openFolderHandle(const std::wstring& path, DWORD access, Follow follow) {
  return openHandle(path, access | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareFolder,
                    OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
}

int removeFolderAt(const std::wstring& path, int depth);

// Removes what stands at `path`: a link or a file by its name, a real folder with all it holds.
int removeEntry(const std::wstring& path, int depth) {
  const int err = removeOneName(path);
  if (err == EISDIR) return removeFolderAt(path, depth + 1);
  return err == ENOENT ? 0 : err;
}

// Removes the folder at `path` and everything in it. The folder is held open (no link
// followed, no sharing of removal) from before its listing until it is marked for removal
// itself, so nobody can swap it for a junction while its entries go by name.
int removeFolderAt(const std::wstring& path, int depth) {
  if (depth > kMaxRemoveDepth) return ELOOP;
  UniqueHandle h = openFolderHandle(path, DELETE | FILE_WRITE_ATTRIBUTES, Follow::No);
  if (!h.valid()) {
    const int err = errnoForWindowsError(GetLastError());
    return err == ENOENT ? 0 : err;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return errnoForWindowsError(GetLastError());
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag)) tag.ReparseTag = 0;
  const bool link = isLinkTag(info.dwFileAttributes, tag.ReparseTag);
  if (!link && openedAsLink(h.get(), info.dwFileAttributes, &path)) return ELOOP;
  if (!link) {
    const int err = forEachEntry(h.get(), [&](std::wstring_view name, DWORD, DWORD) {
      return removeEntry(joinWide(path, name), depth);
    });
    if (err) return err;
  }
  if (Status gone = disposeOf(h.get()); !gone) return gone.error().Code;
  return 0;
}

// Flushes every file and folder below the folder `path`, links not followed. What a user
// without administrator rights can do where a whole volume cannot be flushed.
void flushBelow(const std::wstring& path, int depth) {
  if (depth > kMaxRemoveDepth) return;
  UniqueHandle folder = openFolderHandle(path, GENERIC_WRITE, Follow::No);
  if (!folder.valid()) return;
  forEachEntry(folder.get(), [&](std::wstring_view name, DWORD attributes, DWORD tag) {
    const std::wstring child = joinWide(path, name);
    if (isLinkTag(attributes, tag)) return 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      flushBelow(child, depth + 1);
    } else {
      UniqueHandle file =
          openHandle(child, GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
      if (file.valid()) FlushFileBuffers(file.get());
    }
    return 0;
  });
  FlushFileBuffers(folder.get());
}

// Renames by handle with POSIX semantics: replaces a file that others hold open (with
// FILE_SHARE_DELETE), where MoveFileExW is refused. Windows 10 1607 and later, NTFS.
bool renameReplacingOpen(const std::wstring& from, const std::wstring& to) {
  UniqueHandle h = openHandle(from, DELETE | SYNCHRONIZE, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h.valid()) return false;
  const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buf(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(h.get(), kRenameInfoEx, info, static_cast<DWORD>(bytes)) != 0;
}

// The path of the open object as the system names it now, links resolved ("\\?\" form).
// A Folder joins the names below it to this; it holds the folder without FILE_SHARE_DELETE,
// so the path stays the folder's own.
Expected<std::wstring> finalPath(HANDLE h) {
  std::wstring out(512, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Too small a buffer: Windows answers with the size it needs, Wine with ERROR_MORE_DATA.
    const bool more =
        n == 0 && (GetLastError() == ERROR_MORE_DATA || GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    if (n == 0 && !more) return lastFail();
    if (n != 0 && n < out.size()) {
      out.resize(n);
      return out;
    }
    // Wine names no path longer than MAX_PATH this way, whatever the buffer.
    if (out.size() >= 32768) return sysFail(ENAMETOOLONG);
    out.resize(n > out.size() ? n + 1 : out.size() * 2);
  }
}

// Where the system cannot replace a file that someone holds open (FAT, Wine, Windows before
// 1607), the old file steps aside to a name of this process's own first (a file opened with
// FILE_SHARE_DELETE may be renamed), the new one takes the name, and the old one is removed
// as soon as its last reader closes it. Between the two renames the name is briefly empty.
bool renameAside(const std::wstring& from, const std::wstring& to) {
  static std::atomic<unsigned> counter{0};
  const std::wstring aside =
      to + L".alt-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
  if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return false;
  }
  UniqueHandle old = openForRemoval(aside, kShareAll);
  if (old.valid()) disposeOf(old.get());
  return true;
}

}  // namespace

std::string systemTextOf(int code) {
  char buf[256];
  buf[0] = '\0';
  // The C library's words, as std::generic_category() gives them too.
  if (strerror_s(buf, sizeof buf, code) != 0) return {};
  return buf;
}

// ---- What stands at a name --------------------------------------------------------------

Expected<FileFacts> examine(const std::string& path, Follow follow) {
  if (hasNul(path)) return nulInPathError();
  return examineAt(systemPath(path), follow);
}

bool pathExists(const std::string& path) {
  if (hasNul(path)) return false;
  Expected<FileFacts> facts = examineAt(systemPath(path), Follow::Yes);
  return facts && facts->Type != FileType::Missing;
}

Expected<std::string> realPath(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  UniqueHandle h = openForFacts(systemPath(path), Follow::Yes);
  if (!h.valid()) return lastFail();
  // Where the system cannot name it (Wine, over MAX_PATH), the path as opened stands.
  Expected<std::wstring> real = finalPath(h.get());
  if (!real && real.error().Code != ENAMETOOLONG) return fail(std::move(real.error()));
  return programPath(real ? *real : systemPath(path));
}

// ---- Open files -----------------------------------------------------------------------

Expected<File> openForReading(const std::string& path, Follow follow) {
  if (hasNul(path)) return nulInPathError();
  // Folders open too (the caller checks what it got, as on Linux).
  const std::wstring at = systemPath(path);
  UniqueHandle h =
      openHandle(at, GENERIC_READ, kShareAll, OPEN_EXISTING,
                 FILE_FLAG_BACKUP_SEMANTICS | (follow == Follow::No ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
  if (!h.valid()) return pathFail(at);
  if (follow == Follow::No) {
    Expected<FileFacts> facts = factsOf(h.get(), &at);
    if (!facts) return fail(std::move(facts.error()));
    if (facts->Type == FileType::Link) return sysFail(ELOOP);
  }
  return wrap(std::move(h));
}

// Windows' folders hand their access rules down to new files (the user's profile is the
// user's own); `access` has no bits to set here.
Expected<File> openOrCreate(const std::string& path, Access) {
  if (hasNul(path)) return nulInPathError();
  return openFile(systemPath(path), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file,
// whatever the handle's position, as O_APPEND does.
Expected<File> openForAppending(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  return openFile(systemPath(path), GENERIC_READ | FILE_APPEND_DATA, OPEN_EXISTING);
}

Expected<File> createExclusive(const std::string& path, Access) {
  if (hasNul(path)) return nulInPathError();
  return openFile(systemPath(path), GENERIC_WRITE, CREATE_NEW);
}

Expected<File> createFresh(const std::string& path, Access) {
  if (hasNul(path)) return nulInPathError();
  const std::wstring at = systemPath(path);
  for (int round = 0;; ++round) {
    if (int err = removeOneName(at); err != 0 && err != ENOENT) return sysFail(err);
    UniqueHandle h = openHandle(at, GENERIC_READ | GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!h.valid()) {
      const int err = openErrno(at);
      if (err == EEXIST && round == 0) continue;
      return sysFail(err);
    }
    Expected<FileFacts> facts = factsOf(h.get());
    if (!facts) return fail(std::move(facts.error()));
    // A second name for the new file can only come from someone linking it in since its
    // creation; whoever holds that name would see every byte we write.
    if (facts->Type != FileType::Regular || facts->Names != 1)
      return fail(ErrorKind::FileSystem, "wurde beim Anlegen von außen verändert", kChangedFromOutside);
    return wrap(std::move(h));
  }
}

// ---- Names ----------------------------------------------------------------------------

Status renameOver(const std::string& from, const std::string& to) {
  if (hasNul(from) || hasNul(to)) return nulInPathError();
  const std::wstring source = systemPath(from);
  const std::wstring target = systemPath(to);
  // Write-through: the call returns once the rename is on the disk.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    Expected<FileFacts> there = examineAt(target, Follow::No);
    if (there && there->Type == FileType::Folder) return sysFail(EISDIR);
    if (there && there->Type == FileType::Regular) {
      if (renameReplacingOpen(source, target)) return {};
      if (renameAside(source, target)) return {};
    }
  }
  return sysFail(errnoForWindowsError(error));
}

Status removeName(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  const std::wstring at = systemPath(path);
  if (int err = removeOneName(at)) return sysFail(err);
  return {};
}

Status makeFolder(const std::string& path, Access) {
  if (hasNul(path)) return nulInPathError();
  const std::wstring at = systemPath(path);
  if (!CreateDirectoryW(at.c_str(), nullptr)) return pathFail(at);
  return {};
}

Expected<std::string> linkText(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  UniqueHandle h = openHandle(systemPath(path), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!h.valid()) return lastFail();
  alignas(8) unsigned char buf[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, sizeof buf, &got, nullptr)) {
    const DWORD error = GetLastError();
    return sysFail(error == ERROR_NOT_A_REPARSE_POINT ? EINVAL : errnoForWindowsError(error));
  }
  ReparseHeader head{};
  if (got < sizeof head + sizeof(ReparseNames)) return sysFail(EINVAL);
  std::memcpy(&head, buf, sizeof head);
  size_t names = sizeof head;
  if (head.Tag == kTagSymlink)
    ;  // the names follow the header; a flags word sits between them and the text
  else if (head.Tag != kTagMountPoint)
    return sysFail(EINVAL);
  ReparseNames n{};
  std::memcpy(&n, buf + names, sizeof n);
  const size_t text = names + sizeof n + (head.Tag == kTagSymlink ? sizeof(ULONG) : 0);
  // The print name is what the link was made with; a junction made by hand may have none.
  WORD offset = n.PrintOffset, length = n.PrintLength;
  if (length == 0) offset = n.SubstituteOffset, length = n.SubstituteLength;
  if (text + offset + length > got) return sysFail(EINVAL);
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buf + text + offset, length);
  if (target.rfind(L"\\??\\", 0) == 0) target = target.substr(4);
  return narrow(target);
}

Status makeLink(const std::string& target, const std::string& link) {
  if (hasNul(target) || hasNul(link)) return nulInPathError();
  std::wstring text = widen(target);
  for (wchar_t& c : text)
    if (c == L'/') c = L'\\';
  // A link to a folder must say so; the target is looked at from the link's folder.
  const bool absolute = text.size() >= 2 && (text[1] == L':' || (text[0] == L'\\' && text[1] == L'\\'));
  const std::wstring at = systemPath(link);
  Expected<FileFacts> pointee =
      examineAt(absolute ? systemPath(target) : joinWide(parentOf(at), text), Follow::Yes);
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (pointee && pointee->Type == FileType::Folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (CreateSymbolicLinkW(at.c_str(), text.c_str(), flags)) return {};
  DWORD error = GetLastError();
  // Systems before Windows 10 1703 (and Wine) do not know the unprivileged flag.
  if (error == ERROR_INVALID_PARAMETER &&
      CreateSymbolicLinkW(at.c_str(), text.c_str(), flags & ~SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return {};
  error = GetLastError();
  return sysFail(errnoForWindowsError(error));
}

void syncFolderOf(const std::string& path) {
  if (hasNul(path)) return;
  // FlushFileBuffers on a folder needs a handle with write access, which the user has
  // where the file was just renamed; MOVEFILE_WRITE_THROUGH has written the rename already.
  const std::wstring folder = parentOf(systemPath(path));
  UniqueHandle h = openHandle(folder, GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h.valid()) FlushFileBuffers(h.get());
}

Status removeTree(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  auto treeError = [&](int err) {
    return fail(Error{errorKindFor(err), path + ": " + systemErrorText(err), err});
  };
  if (int err = removeEntry(systemPath(path), 0)) return treeError(err);
  return {};
}

// ---- Walking below a folder -----------------------------------------------------------

// The lock of Folder::lock: the handle on the lock file, shared by a folder's duplicates.
struct FolderLockState {
  UniqueHandle File;
};

class Folder::Handle {
 public:
  Handle(UniqueHandle h, std::wstring path, std::shared_ptr<FolderLockState> lock)
      : h_(std::move(h)), path_(std::move(path)), lock_(std::move(lock)) {}
  HANDLE get() const { return h_.get(); }
  const std::wstring& path() const { return path_; }
  FolderLockState& lock() const { return *lock_; }
  const std::shared_ptr<FolderLockState>& lockState() const { return lock_; }

 private:
  UniqueHandle h_;
  std::wstring path_;  // the folder's final path ("\\?\" form), no link on the way
  std::shared_ptr<FolderLockState> lock_;
};

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

namespace {}  // namespace

Expected<Folder> Folder::open(const std::string& path, Follow follow) {
  if (hasNul(path)) return nulInPathError();
  const std::wstring at = systemPath(path);
  UniqueHandle h = openFolderHandle(at, 0, follow);
  if (!h.valid()) return pathFail(at);
  if (Status ok = checkOpened(h.get(), true, follow == Follow::No ? &at : nullptr); !ok)
    return fail(std::move(ok.error()));
  // Where the system cannot name it (Wine, over MAX_PATH), the path as opened stands.
  Expected<std::wstring> real = finalPath(h.get());
  if (!real && real.error().Code != ENAMETOOLONG) return fail(std::move(real.error()));
  return Folder(std::make_unique<Handle>(std::move(h), real ? std::move(*real) : at,
                                         std::make_shared<FolderLockState>()));
}

Expected<bool> Folder::lock(File::Wait wait) const {
  if (!handle_) return sysFail(EBADF);
  FolderLockState& state = handle_->lock();
  // Held through this handle or a duplicate: a second lock from the same open folder.
  if (state.File.valid()) return true;
  // A folder's handle cannot be locked on Windows; a lock file in it can. Opened without
  // sharing, it is held by one handle at a time in the whole system, and it goes with that
  // handle (FILE_FLAG_DELETE_ON_CLOSE), a crashed holder's too: nothing stays behind on a
  // user's stick. Hidden, so Explorer does not show it while it is there.
  const std::wstring at = joinWide(handle_->path(), kFolderLockName);
  for (;;) {
    UniqueHandle h =
        openHandle(at, GENERIC_READ | GENERIC_WRITE | DELETE, 0, OPEN_ALWAYS,
                   FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h.valid()) {
      if (Status ok = checkOpened(h.get(), false, &at); !ok) return fail(std::move(ok.error()));
      state.File = std::move(h);
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_DELETE_PENDING)
      return sysFail(errnoForWindowsError(error));
    if (wait == File::Wait::No) return false;
    // No system call waits for a sharing to end: try again shortly.
    Sleep(kFolderLockPollMs);
  }
}

void Folder::unlock() const {
  if (handle_) handle_->lock().File.reset();
}

Expected<Folder> Folder::duplicate() const {
  if (!handle_) return sysFail(EBADF);
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_->get(), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return lastFail();
  return Folder(std::make_unique<Handle>(UniqueHandle(copy), handle_->path(), handle_->lockState()));
}

Expected<Folder> Folder::openOrMakeFolder(const std::string& name, Access) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  const std::wstring at = childPath(handle_->path(), name);
  UniqueHandle h = openFolderHandle(at, 0, Follow::No);
  if (!h.valid() && errnoForWindowsError(GetLastError()) == ENOENT) {
    // EEXIST: made in the meantime (or a dangling link, which the check below refuses).
    if (!CreateDirectoryW(at.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return lastFail();
    h = openFolderHandle(at, 0, Follow::No);
  }
  if (!h.valid()) return lastFail();
  if (Status ok = checkOpened(h.get(), true, &at); !ok) return fail(std::move(ok.error()));
  return Folder(std::make_unique<Handle>(std::move(h), at, std::make_shared<FolderLockState>()));
}

Expected<File> Folder::openOrCreateFile(const std::string& name, Access) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  return openFile(childPath(handle_->path(), name), GENERIC_WRITE, OPEN_ALWAYS);
}

Expected<Folder> Folder::openFolder(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  const std::wstring at = childPath(handle_->path(), name);
  UniqueHandle h = openFolderHandle(at, 0, Follow::No);
  if (!h.valid()) return pathFail(at);
  if (Status ok = checkOpened(h.get(), true, &at); !ok) return fail(std::move(ok.error()));
  return Folder(std::make_unique<Handle>(std::move(h), at, std::make_shared<FolderLockState>()));
}

// FILE_FLAG_NO_BUFFERING: every read goes to the device, past the system's cache, and
// leaves nothing in it. Such reads must start at sector boundaries and cover whole sectors
// in a sector-aligned buffer, which the blocks of kUncachedBlock in a buffer aligned to
// kUncachedAlign are; the last one comes back short at the end of the file. A file still in
// the cache from its writing was flushed (FlushFileBuffers as it was closed), so the device
// holds what the cache holds, and the file system reads around it.
Expected<File> Folder::openUncached(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  const std::wstring at = childPath(handle_->path(), name);
  UniqueHandle h =
      openHandle(at, GENERIC_READ | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!h.valid()) return sysFail(openErrno(at));
  if (Status ok = checkOpened(h.get(), false, &at); !ok) return fail(std::move(ok.error()));
  return wrap(std::move(h));
}

Expected<FileFacts> Folder::examine(const std::string& name) const {
  if (!handle_) return sysFail(EBADF);
  if (hasNul(name)) return nulInPathError();
  return examineAt(childPath(handle_->path(), name), Follow::No);
}

Expected<FileFacts> Folder::facts() const {
  if (!handle_) return sysFail(EBADF);
  return factsOf(handle_->get());
}

Expected<std::vector<FolderEntry>> Folder::list(const std::function<bool(std::string_view)>& wanted,
                                                size_t maxEntries) const {
  if (!handle_) return sysFail(EBADF);
  std::vector<FolderEntry> entries;
  const int err = forEachEntry(handle_->get(), [&](std::wstring_view wide, DWORD, DWORD) -> int {
    // A name the program cannot spell in UTF-8 is refused rather than listed as another
    // name, which a later step would open, replace or remove in its place.
    if (!isWellFormedUtf16(wide)) return EILSEQ;
    std::string name = narrow(wide);
    if (name == narrow(kFolderLockName) || !wanted(name)) return 0;
    if (entries.size() >= maxEntries) return EFBIG;
    FolderEntry entry;
    Expected<FileFacts> facts = examineAt(joinWide(handle_->path(), wide), Follow::No);
    if (facts) entry.Facts = *facts;
    entry.Name = std::move(name);
    entries.push_back(std::move(entry));
    return 0;
  });
  if (err) return sysFail(err);
  return entries;
}

Status Folder::flushFileSystem() const {
  if (!handle_) return sysFail(EBADF);
  // The whole volume ("\\.\E:") can only be flushed by an administrator. Without that
  // right, every file and folder below this one is flushed one by one, which puts what we
  // wrote here on the device as well.
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (GetVolumePathNameW(handle_->path().c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    volume.resize(wcslen(volume.c_str()));
    volume = withoutLongPathPrefix(volume);
    while (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    if (volume.size() == 2 && volume[1] == L':') {
      UniqueHandle device = openHandle(L"\\\\.\\" + volume, GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0);
      if (device.valid() && FlushFileBuffers(device.get())) return {};
    }
  }
  flushBelow(handle_->path(), 0);
  return {};
}

// ---- The process ----------------------------------------------------------------------

int64_t processId() {
  return static_cast<int64_t>(GetCurrentProcessId());
}

}  // namespace pultwacht
