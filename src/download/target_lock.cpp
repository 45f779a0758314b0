#include "download/target_lock.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "util/files.h"

namespace pultwacht {
namespace {

// Every failure here is one of the file system, a missing folder too.
Error systemError(std::string_view lead, const std::string& path, int err) {
  Error e = fileError(lead, path, err);
  e.Kind = ErrorKind::FileSystem;
  return e;
}

// FNV-1a, 64 bits: stable across runs and builds (std::hash is not), so the window and the
// command line, even of different versions, name the same target's lock alike.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

Expected<TargetLock> TargetLock::acquire(const std::string& lockDir, const std::string& folder,
                                         const std::string& fileName) {
  if (lockDir.empty()) return fail(ErrorKind::FileSystem, "Kein Ordner für Download-Sperren angegeben");

  // The same folder may be reached under several names; the lock must not depend on which.
  Expected<std::string> real = realPath(folder);
  if (!real) return fail(systemError("Ordner kann nicht gelesen werden: ", folder, real.error().Code));
  const std::string target = *real + "/" + fileName;

  if (Status made = makeDirs(lockDir, Access::Owner); !made)
    return fail(made.error().withPrefix("Sperrordner kann nicht angelegt werden: "));
  Expected<Folder> dir = Folder::open(lockDir, Follow::No);
  if (!dir) return fail(systemError("Sperrordner kann nicht geöffnet werden: ", lockDir, dir.error().Code));
  Expected<FileFacts> dirFacts = dir->facts();
  if (!dirFacts)
    return fail(systemError("Sperrordner kann nicht geöffnet werden: ", lockDir, dirFacts.error().Code));
  // Someone else's folder could hold files of theirs under our lock names.
  if (!dirFacts->OwnedByUs)
    return fail(ErrorKind::FileSystem, "Sperrordner gehört einem anderen Benutzer: " + lockDir);

  const std::string name = fmt::format("download-{:016x}.lock", fnv1a(target));
  const std::string path = lockDir + "/" + name;
  // A FIFO planted under the name must not hold us up before the check below refuses it.
  Expected<File> file = dir->openOrCreateFile(name, Access::Owner);
  if (!file) return fail(systemError("Sperrdatei kann nicht geöffnet werden: ", path, file.error().Code));
  Expected<FileFacts> facts = file->facts();
  if (!facts) return fail(systemError("Sperrdatei kann nicht geöffnet werden: ", path, facts.error().Code));
  if (facts->Type != FileType::Regular)
    return fail(ErrorKind::FileSystem,
                "Sperrdatei kann nicht geöffnet werden: " + path + ": keine gewöhnliche Datei");

  // The lock belongs to the open file, so a second open in this same process conflicts
  // just like another process does.
  Expected<bool> locked = file->lock(File::Wait::No);
  if (!locked) return fail(systemError("Sperrdatei kann nicht gesperrt werden: ", path, locked.error().Code));
  if (!*locked) return fail(ErrorKind::Busy, kDownloadBusyMessage);
  return TargetLock(std::move(*file));
}

}  // namespace pultwacht
