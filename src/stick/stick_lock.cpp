#include "stick/stick_lock.h"

namespace pultwacht {
namespace {

Unexpected rootError(const std::string& root, int err) {
  return fail(Error{errorKindFor(err),
                    "Stick-Ordner kann nicht geöffnet werden: " + root + ": " + systemErrorText(err), err});
}

}  // namespace

Expected<StickLock> StickLock::acquire(const std::string& root) {
  Expected<Folder> folder = Folder::open(root, Follow::Yes);
  if (!folder) return rootError(root, folder.error().Code);
  Expected<bool> locked = folder->lock(File::Wait::No);
  if (!locked) return rootError(root, locked.error().Code);
  if (!*locked) return fail(ErrorKind::Busy, kStickInUseMessage);
  return StickLock(std::move(*folder));
}

}  // namespace pultwacht
