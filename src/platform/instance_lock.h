// The single-instance guard: an advisory lock on a file in the runtime folder.
//
// The lock is taken once on the start-up thread and held until the process ends; the
// kernel releases it then, also after a crash. Not a mutex between threads.
#pragma once

#include <string>

#include "platform/folders.h"

namespace pultwacht {

enum class InstanceLock {
  Acquired,       // this process is the one instance
  HeldElsewhere,  // another process of this user holds it
  Unavailable,    // the lock file could not be opened; the start goes on without a guard
};

// Takes the lock on `path` (creating the file and its folder). The lock file stays open
// for the rest of the process on success. A symbolic link or anything else that is not a
// regular file at `path` gives Unavailable; it is neither followed nor removed. So does a
// path that is empty or not absolute.
InstanceLock acquireInstanceLock(const std::string& path);

// <runtime folder>/pultwacht.lock; empty when the runtime folder is unknown.
std::string instanceLockPath(const Folders& dirs);

}  // namespace pultwacht
