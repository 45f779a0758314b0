#include <windows.h>

#include <fmt/format.h>

#include <cerrno>

#include "stick/stick_system.h"
#include "util/files.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// The errno value for the few errors opening a root folder meets.
int errnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

Unexpected systemFailure(DWORD error) {
  const int code = errnoFor(error);
  return fail(Error{ErrorKind::FileSystem, fmt::format("Windows-Fehler {}", error), code});
}

// The claim: a named mutex in the machine-wide namespace, named after the volume's serial
// number and the root folder's file index, so that two paths to one folder ("E:\" and a
// folder the volume is mounted on) meet, in every session. Held by existence, not by
// ownership: the process whose CreateMutexW made it holds the stick for as long as its
// handle is open; whoever finds it there already is refused. A mutex is owned by a thread
// and a stick job claims on one thread and lets go on another, so its wait state is never
// used. Closing the handle (or the process ending) removes the object.
//
// Why not Folder::lock of the file seam: a folder cannot be locked on Windows (LockFileEx
// takes files only), so the seam keeps a lock file inside the folder, which would be a file
// of ours left on the user's stick. Nothing here writes to the stick.
//
// Lost in a tight race: a third process that asks in the instant between two others' asking
// sees the loser's brief handle and is refused, as if the stick were busy; the user tries
// again. A process of another user could squat the name and keep the stick refused, as it
// could keep any folder of its own open; it cannot write through the claim.
class MutexClaim final : public StickClaim {
 public:
  explicit MutexClaim(HANDLE handle) : handle_(handle) {}
  ~MutexClaim() override { ::CloseHandle(handle_); }
  MutexClaim(const MutexClaim&) = delete;
  MutexClaim& operator=(const MutexClaim&) = delete;

 private:
  HANDLE handle_;
};

std::wstring claimName(const std::string& root) {
  // Cleaned first: behind the "\\?\" prefix (for paths past the classic limit) the system
  // takes "." and ".." as names.
  std::wstring path = widen(cleanWindowsPath(root));
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') path.insert(0, L"\\\\?\\");
  // No access asked for: only the identity is read. Share everything, so the claim never
  // stands in the way of a writer; backup semantics open a folder.
  HANDLE folder = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(folder, &info) != 0;
  ::CloseHandle(folder);
  if (!known) return {};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::SetLastError(ERROR_DIRECTORY);
    return {};
  }
  return widen(fmt::format("Global\\PultwachtStick-{:08x}-{:08x}{:08x}", info.dwVolumeSerialNumber,
                           info.nFileIndexHigh, info.nFileIndexLow));
}

}  // namespace

Expected<std::unique_ptr<StickClaim>> claimStick(const std::string& root) {
  const std::wstring name = claimName(root);
  if (name.empty()) return systemFailure(::GetLastError());
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  const DWORD error = ::GetLastError();
  if (mutex == nullptr) {
    // Made by a process of another user, with no access for us: someone else holds it.
    if (error == ERROR_ACCESS_DENIED) return std::unique_ptr<StickClaim>();
    return systemFailure(error);
  }
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return std::unique_ptr<StickClaim>();
  }
  return std::unique_ptr<StickClaim>(std::make_unique<MutexClaim>(mutex));
}

// Flushing a whole volume (FlushFileBuffers on "\\.\E:") needs a handle opened for writing
// to the volume, which only an administrator gets. Each file is flushed as it is closed
// instead (FlushFileBuffers on the file's own handle, which any user may do): the file's
// data and its entry in the folder reach the device before the job says it is done.
FlushWay stickFlushWay() {
  return FlushWay::EachFile;
}

}  // namespace pultwacht
