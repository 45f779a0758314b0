// The claim a download holds on its target file, so that no second download of the same
// file, in this process or in any other one (the command line beside the window, a cron
// job or an ssh session without the desktop's session variables), ever writes beside it.
//
// The claim is an advisory lock on a small file in the target folder itself, next to the
// file it guards: "<file>.lock". Every process that downloads into the folder meets it,
// whatever its session, and downloads of different files, even into one folder, never
// exclude each other. The lock file is created without following anything at its name (a
// link or a FIFO planted there is refused, not used) and removed again when the claim
// ends, while it is still locked; a claim that finds its file removed under it starts over
// on the new one, so two downloads can never hold "the" lock file at once. The system
// drops the lock when the process ends, however it ends; a crash only leaves the empty
// file, which the next download takes over.
//
// Built on the file seam (util/file_system.h). acquire() is safe from any thread; a
// TargetLock belongs to the thread that holds it.
#pragma once

#include <string>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

inline constexpr const char* kDownloadBusyMessage = "Es läuft bereits ein Download.";

// The name of the lock file of the target `fileName`, in the target's folder.
std::string targetLockName(const std::string& fileName);

class TargetLock {
 public:
  // Claims the file `fileName` in the existing folder `folder`; the folder's own spelling
  // does not matter (a link to it, "a/./b"), only where it really is.
  // Fails with ErrorKind::Busy and kDownloadBusyMessage when the file is claimed already,
  // with FileSystem when the lock file cannot be made or locked.
  static Expected<TargetLock> acquire(const std::string& folder, const std::string& fileName);

  TargetLock(TargetLock&& other) noexcept = default;
  TargetLock& operator=(TargetLock&& other) noexcept;
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  // Removes the lock file, if it is still ours, and releases the claim.
  ~TargetLock();

 private:
  TargetLock(File file, std::string path, FileId id)
      : file_(std::move(file)), path_(std::move(path)), id_(id) {}
  void release();

  File file_;
  std::string path_;  // the lock file, for removing it
  FileId id_;         // which file the claim locked
};

}  // namespace pultwacht
