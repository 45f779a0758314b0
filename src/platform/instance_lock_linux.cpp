#include "platform/instance_lock.h"

#include <vector>

#include "platform/folders.h"
#include "util/file_system.h"
#include "util/files.h"

namespace pultwacht {

std::string instanceLockName(const Folders& dirs) {
  if (dirs.Runtime.empty()) return std::string();
  return joinPath(dirs.Runtime, "pultwacht.lock");
}

InstanceLock acquireInstanceLock(const std::string& path) {
  // No runtime folder known (no home): never a lock file in the current folder.
  if (path.empty() || path[0] != '/') return InstanceLock::Unavailable;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) (void)makeDirs(path.substr(0, slash), Access::Owner);
  // Only a regular file of our own is locked. A link at the place is not followed (a
  // dangling one would have us create a file wherever it points) and not removed either
  // (what is in the runtime folder is not ours to delete): the start goes on without a
  // guard, as for any other lock file we cannot use. A FIFO does not stall the open.
  Expected<File> file = openOrCreate(path, Access::Owner);
  if (!file) return InstanceLock::Unavailable;
  Expected<FileFacts> facts = file->facts();
  if (!facts || facts->Type != FileType::Regular) return InstanceLock::Unavailable;
  Expected<bool> locked = file->lock(File::Wait::No);
  if (!locked) return InstanceLock::Unavailable;
  if (!*locked) return InstanceLock::HeldElsewhere;
  // The file stays open and locked for the rest of the process: the lock lives with it, and
  // the system drops it when the process ends, however it ends.
  static std::vector<File> held;  // the start-up thread only, as the header says
  held.push_back(std::move(*file));
  return InstanceLock::Acquired;
}

}  // namespace pultwacht
