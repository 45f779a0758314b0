// An advisory lock between processes: held on a small lock file beside a file that several
// processes read, change and write back, for exactly as long as one such change takes.
//
// Cooperative only (every writer of the guarded file must take it) and not a lock between
// threads of one process: the lock belongs to the open file, so callers serialise their own
// threads first (Config holds its mutex around it). The object is move-only and releases
// the lock when destroyed; it may be moved to and released on any thread.
#pragma once

#include <string>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

class FileLock {
 public:
  // Opens (creating it for the user alone) the lock file at `path` and waits until the exclusive
  // lock is granted. The lock file is never followed through a link and must be a regular
  // file. Errors are ErrorKind::FileSystem with "Sperrdatei kann nicht benutzt werden:
  // <path>: <reason>" and errno in Code.
  static Expected<FileLock> acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;  // unlocks, then closes (File::close)

 private:
  explicit FileLock(File file) : file_(std::move(file)) {}

  File file_;
};

}  // namespace pultwacht
