// The single-instance guard, held by the process until it ends.
//
// On Linux an advisory lock (flock) on a file in the runtime folder; on Windows the named
// mutex "Local\PultwachtApp" in the logon session's namespace. Either way the system
// releases it when the process ends, also after a crash. Taken once on the start-up thread;
// not a mutex between threads.
#pragma once

#include <string>

#include "platform/folders.h"

namespace pultwacht {

enum class InstanceLock {
  Acquired,       // this process is the one instance
  HeldElsewhere,  // another process of this user holds it
  Unavailable,    // the lock could not be made; the start goes on without a guard
};

// Takes the lock named `name` (instanceLockName gives the program's).
//
// Linux: `name` is the lock file's path; the file and its folder are created, and the file
// stays open for the rest of the process on success. A symbolic link or anything else that
// is not a regular file there gives Unavailable; it is neither followed nor removed. So
// does a path that is empty or not absolute.
//
// Windows: `name` is the mutex's name. It is created, not owned, and its handle stays open
// for the rest of the process on success; when it already existed, this process's handle
// is closed again (HeldElsewhere), so a refused start keeps nothing alive. An empty name
// gives Unavailable.
InstanceLock acquireInstanceLock(const std::string& name);

// The program's lock: on Linux <runtime folder>/pultwacht.lock (empty when the runtime
// folder is unknown), on Windows "Local\PultwachtApp".
std::string instanceLockName(const Folders& dirs);

}  // namespace pultwacht
