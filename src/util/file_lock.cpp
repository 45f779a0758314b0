#include "util/file_lock.h"

#include <cerrno>

namespace pultwacht {
namespace {

Unexpected lockError(const std::string& path, const std::string& reason, int err) {
  return fail(ErrorKind::FileSystem, "Sperrdatei kann nicht benutzt werden: " + path + ": " + reason, err);
}

}  // namespace

Expected<FileLock> FileLock::acquire(const std::string& path) {
  // A FIFO planted under the name does not stall the open; the lock below still waits as
  // it should.
  Expected<File> file = openOrCreate(path, Access::Owner);
  if (!file) {
    const int err = file.error().Code;
    if (err == ELOOP) return lockError(path, "ist eine symbolische Verknüpfung", err);
    return lockError(path, systemErrorText(err), err);
  }
  Expected<FileFacts> facts = file->facts();
  if (!facts) return lockError(path, systemErrorText(facts.error().Code), facts.error().Code);
  if (facts->Type != FileType::Regular) return lockError(path, std::string(kNotRegularFile), EINVAL);
  Expected<bool> locked = file->lock(File::Wait::Yes);
  if (!locked) return lockError(path, systemErrorText(locked.error().Code), locked.error().Code);
  return FileLock(std::move(*file));
}

}  // namespace pultwacht
