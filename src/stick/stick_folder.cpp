#include "stick/stick_folder.h"

#include <cerrno>
#include <functional>

#include "stick/stick_system.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr std::string_view kLinkThere = "dort liegt ein symbolischer Link";

std::string specialThere() {
  return "dort liegt " + std::string(kNotRegularFile);
}

Error fsError(std::string message, int err) {
  return Error{errorKindFor(err), std::move(message), err};
}

// Why opening `name` in `dir` failed, in words: a link or a special file found there is
// named as such, since the system's "Too many levels of symbolic links" or "No such device
// or address" would not tell the user what to look for.
std::string reasonFor(const Folder& dir, const std::string& name, int err) {
  if (Expected<FileFacts> there = dir.examine(name)) {
    if (there->Type == FileType::Link) return std::string(kLinkThere);
    if (there->Type == FileType::Other) return specialThere();
  }
  return systemErrorText(err);
}

// The folder at the clean relative path `rel` below `top` ("." is `top` itself), reached
// one element at a time through `step` (open, or open and make); a failure is "<lead><rel
// up to the failing element>: <reason>".
Expected<Folder> walkDown(const Folder& top, std::string_view rel, std::string_view lead,
                          const std::function<Expected<Folder>(const Folder&, const std::string&)>& step) {
  Expected<Folder> here = top.duplicate();
  if (!here) {
    const int err = here.error().Code;
    return fail(fsError(std::string(lead) + std::string(rel) + ": " + systemErrorText(err), err));
  }
  Folder folder = std::move(*here);
  if (rel == ".") return folder;

  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const std::string name(rel.substr(start, end - start));
    Expected<Folder> next = step(folder, name);
    if (!next) {
      const int err = next.error().Code;
      std::string message =
          std::string(lead) + std::string(rel.substr(0, end)) + ": " + reasonFor(folder, name, err);
      return fail(fsError(std::move(message), err));
    }
    folder = std::move(*next);
    start = end + 1;
  }
  return folder;
}

}  // namespace

Status StickFile::write(std::string_view bytes) {
  if (Status written = file_.write(bytes); !written) {
    const int err = written.error().Code;
    return fail(fsError("Datei kann nicht geschrieben werden: " + systemErrorText(err), err));
  }
  return {};
}

Status StickFile::close() {
  // Where the whole stick cannot be flushed at the end, each file goes to the device here.
  if (file_.isOpen() && stickFlushWay() == FlushWay::EachFile) {
    if (Status synced = file_.sync(); !synced) {
      const int err = synced.error().Code;
      (void)file_.close();
      return fail(fsError("Datei kann nicht geschrieben werden: " + systemErrorText(err), err));
    }
  }
  if (Status closed = file_.close(); !closed) {
    const int err = closed.error().Code;
    return fail(fsError("Datei kann nicht geschrieben werden: " + systemErrorText(err), err));
  }
  return {};
}

Expected<StickFolder> StickFolder::openRoot(const std::string& path) {
  Expected<Folder> root = Folder::open(path, Follow::Yes);
  if (!root) {
    const int err = root.error().Code;
    return fail(
        fsError("Stick-Ordner kann nicht geöffnet werden: " + path + ": " + systemErrorText(err), err));
  }
  return StickFolder(std::move(*root));
}

Expected<StickFolder> StickFolder::makeDirs(std::string_view rel) const {
  Expected<Folder> folder = walkDown(
      folder_, rel, "Ordner kann nicht angelegt werden: ", [](const Folder& in, const std::string& name) {
        return in.openOrMakeFolder(name, Access::Readable);
      });
  if (!folder) return fail(std::move(folder.error()));
  return StickFolder(std::move(*folder));
}

Expected<StickFile> StickFolder::createFile(const std::string& name) const {
  static constexpr std::string_view kLead = "Datei kann nicht angelegt werden: ";
  // A FIFO planted here fails rather than hang the job. The file is not emptied yet:
  // whatever is here is checked before a byte of it is changed.
  Expected<File> opened = folder_.openOrCreateFile(name, Access::Open);
  if (!opened) {
    const int err = opened.error().Code;
    return fail(fsError(std::string(kLead) + reasonFor(folder_, name, err), err));
  }
  StickFile file(std::move(*opened));
  Expected<FileFacts> facts = file.file_.facts();
  if (!facts) {
    const int err = facts.error().Code;
    return fail(fsError(std::string(kLead) + systemErrorText(err), err));
  }
  if (facts->Type != FileType::Regular) return fail(fsError(std::string(kLead) + specialThere(), EINVAL));
  // Writing would change the file under its other name as well, which may be anywhere on
  // the stick (or outside the root, when the root is a folder on a bigger file system).
  if (facts->Names > 1)
    return fail(
        fsError(std::string(kLead) + "die Datei hat noch einen weiteren Namen (harter Link)", EMLINK));
  if (Status emptied = file.file_.truncate(); !emptied) {
    const int err = emptied.error().Code;
    return fail(fsError(std::string(kLead) + systemErrorText(err), err));
  }
  return file;
}

Status StickFolder::flushFileSystem() const {
  // Each file was flushed as it was closed (StickFile::close).
  if (stickFlushWay() == FlushWay::EachFile) return {};
  if (Status flushed = folder_.flushFileSystem(); !flushed) {
    const int err = flushed.error().Code;
    return fail(
        fsError("Daten konnten nicht auf den Stick geschrieben werden: " + systemErrorText(err), err));
  }
  return {};
}

Expected<StickFolder> StickFolder::openDirs(std::string_view rel) const {
  Expected<Folder> folder = walkDown(
      folder_, rel, "Ordner kann nicht geöffnet werden: ", [](const Folder& in, const std::string& name) {
        return in.openFolder(name);
      });
  if (!folder) return fail(std::move(folder.error()));
  return StickFolder(std::move(*folder));
}

Expected<File> StickFolder::openForReadBack(const std::string& name, FileSystem& files) const {
  static constexpr std::string_view kLead = "Datei kann nicht geöffnet werden: ";
  Expected<File> opened = files.openUncached(folder_, name);
  if (!opened) {
    const int err = opened.error().Code;
    return fail(fsError(std::string(kLead) + reasonFor(folder_, name, err), err));
  }
  Expected<FileFacts> facts = opened->facts();
  if (!facts) {
    const int err = facts.error().Code;
    return fail(fsError(std::string(kLead) + systemErrorText(err), err));
  }
  if (facts->Type != FileType::Regular) return fail(fsError(std::string(kLead) + specialThere(), EINVAL));
  return std::move(*opened);
}

}  // namespace pultwacht
