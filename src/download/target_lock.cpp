#include "download/target_lock.h"

#include <cerrno>
#include <string_view>

#include "util/files.h"

namespace pultwacht {
namespace {

// Every failure here is one of the file system, a missing folder too.
Error systemError(std::string_view lead, const std::string& path, int err) {
  Error e = fileError(lead, path, err);
  e.Kind = ErrorKind::FileSystem;
  return e;
}

// A claim that locked a lock file which its holder removed just before is on a dead file;
// it tries the new one. More than a few such losses in a row is someone playing games.
constexpr int kMaxRounds = 4;

}  // namespace

std::string targetLockName(const std::string& fileName) {
  return fileName + ".lock";
}

Expected<TargetLock> TargetLock::acquire(const std::string& folder, const std::string& fileName) {
  Expected<Folder> dir = Folder::open(folder, Follow::Yes);
  if (!dir) return fail(systemError("Ordner kann nicht geöffnet werden: ", folder, dir.error().Code));

  const std::string name = targetLockName(fileName);
  const std::string path = joinPath(folder, name);
  for (int round = 0; round < kMaxRounds; ++round) {
    // Never follows a link at the name; a FIFO planted there must not hold us up before
    // the check below refuses it.
    Expected<File> file = dir->openOrCreateFile(name, Access::Owner);
    if (!file) return fail(systemError("Sperrdatei kann nicht angelegt werden: ", path, file.error().Code));
    Expected<FileFacts> facts = file->facts();
    if (!facts) return fail(systemError("Sperrdatei kann nicht geöffnet werden: ", path, facts.error().Code));
    if (facts->Type != FileType::Regular)
      return fail(ErrorKind::FileSystem,
                  "Sperrdatei kann nicht geöffnet werden: " + path + ": " + std::string(kNotRegularFile),
                  EINVAL);

    // The lock belongs to the open file, so a second open in this same process conflicts
    // just like another process does.
    Expected<bool> locked = file->lock(File::Wait::No);
    if (!locked)
      return fail(systemError("Sperrdatei kann nicht gesperrt werden: ", path, locked.error().Code));
    if (!*locked) return fail(ErrorKind::Busy, kDownloadBusyMessage);

    // The holder before us removes the name while it still holds the lock; had that
    // happened between our open and our lock, we hold a file nobody else will ever find.
    Expected<FileFacts> there = dir->examine(name);
    if (there && there->Type == FileType::Regular && there->Id == facts->Id)
      return TargetLock(std::move(*file), path, facts->Id);
    (void)file->close();
  }
  return fail(ErrorKind::Busy, kDownloadBusyMessage);
}

TargetLock& TargetLock::operator=(TargetLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    id_ = other.id_;
  }
  return *this;
}

TargetLock::~TargetLock() {
  release();
}

void TargetLock::release() {
  if (!file_.isOpen()) return;
  // Removed while still locked, and only when the name still leads to the file we hold: a
  // claim that comes next either finds the name gone and makes a fresh file, or sees that
  // the file it locked lost its name and starts over.
  Expected<FileFacts> there = examine(path_, Follow::No);
  if (there && there->Type == FileType::Regular && there->Id == id_) (void)removeName(path_);
  (void)file_.close();
}

}  // namespace pultwacht
