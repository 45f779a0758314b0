#include <windows.h>

#include <fmt/format.h>

#include <cerrno>

#include "stick/stick_system.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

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
  explicit MutexClaim(UniqueHandle handle) : handle_(std::move(handle)) {}

 private:
  UniqueHandle handle_;
};

// The claim's name, from the identity of the root folder (links followed: the folder the
// path leads to is the one claimed). Only the identity is read; nothing stands in the way
// of a writer.
Expected<std::wstring> claimName(const std::string& root) {
  // Cleaned first: behind the long-path prefix the system takes "." and ".." as names.
  const std::string path = cleanWindowsPath(root);
  Expected<FileFacts> facts = examine(path, Follow::Yes);
  if (!facts) return fail(facts.error());
  if (facts->Type == FileType::Missing) return fail(fileError("", path, ENOENT));
  if (facts->Type != FileType::Folder) return fail(fileError("", path, ENOTDIR));
  return widen(fmt::format("Global\\PultwachtStick-{:08x}-{:016x}", facts->Id.Device, facts->Id.Inode));
}

}  // namespace

Expected<std::unique_ptr<StickClaim>> claimStick(const std::string& root) {
  Expected<std::wstring> name = claimName(root);
  if (!name) return fail(name.error());
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, name->c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex) {
    // Made by a process of another user, with no access for us: someone else holds it.
    if (error == ERROR_ACCESS_DENIED) return std::unique_ptr<StickClaim>();
    return fail(windowsError(root, error));
  }
  if (error == ERROR_ALREADY_EXISTS) return std::unique_ptr<StickClaim>();
  return std::unique_ptr<StickClaim>(std::make_unique<MutexClaim>(std::move(mutex)));
}

// Flushing a whole volume (FlushFileBuffers on "\\.\E:") needs a handle opened for writing
// to the volume, which only an administrator gets. Each file is flushed as it is closed
// instead (FlushFileBuffers on the file's own handle, which any user may do): the file's
// data and its entry in the folder reach the device before the job says it is done.
FlushWay stickFlushWay() {
  return FlushWay::EachFile;
}

}  // namespace pultwacht
