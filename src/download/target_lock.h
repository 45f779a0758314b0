// The claim a download holds on its target file, so that no second download of the same
// file, in this process or in another one (the command line runs beside the window), ever
// writes beside it.
//
// The claim is an advisory lock on a small file in our own runtime folder, named from a
// hash of the target's full path, so downloads of different files never share anything.
// The system drops the lock when the TargetLock goes away or the process ends, however it
// ends; no stale claim outlives a crash. Lock files stay behind on purpose: removing one
// would let a third download lock a fresh file while a second still holds the old one.
// They are empty, and the runtime folder is cleared at logout.
//
// Built on the file seam (util/file_system.h). acquire() is safe from any thread; a
// TargetLock belongs to the thread that holds it.
#pragma once

#include <string>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

inline constexpr const char* kDownloadBusyMessage = "Es läuft bereits ein Download.";

class TargetLock {
 public:
  // Claims the file `fileName` in the existing folder `folder`; the folder's own spelling
  // does not matter (a link to it, "a/./b"), only where it really is. `lockDir` is created
  // for the user alone when missing and must be a folder of ours, never a link.
  // Fails with ErrorKind::Busy and kDownloadBusyMessage when the file is claimed already,
  // with FileSystem when the lock file cannot be made or locked.
  static Expected<TargetLock> acquire(const std::string& lockDir, const std::string& folder,
                                      const std::string& fileName);

  TargetLock(TargetLock&& other) noexcept = default;
  TargetLock& operator=(TargetLock&& other) noexcept = default;
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;
  // Releases the claim (File unlocks before it closes).
  ~TargetLock() = default;

 private:
  explicit TargetLock(File file) : file_(std::move(file)) {}
  File file_;
};

}  // namespace pultwacht
