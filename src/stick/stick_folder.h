// An open folder on the stick and the files written into it: what unpacking does to the
// stick, built on the walk below a folder of the file seam (util/file_system.h).
//
// Everything below the root is reached from the root's open handle, one path element at a
// time, and no element is ever a symbolic link: a link planted on the stick (pointing into
// the user's home, say) makes the call fail instead of being followed. A file is written only
// if what is at its place is a plain file with no other name; a FIFO or device node there is
// refused without blocking, a hard link without being truncated.
//
// A StickFolder or StickFile belongs to one thread at a time (move it, do not share it).
// Errors are ErrorKind::FileSystem (NotFound for a missing root) with errno in Code.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"

namespace pultwacht {

// A file opened for writing by StickFolder::createFile; closed on every way out.
class StickFile {
 public:
  StickFile(StickFile&& other) noexcept = default;
  StickFile& operator=(StickFile&& other) noexcept = default;
  StickFile(const StickFile&) = delete;
  StickFile& operator=(const StickFile&) = delete;
  ~StickFile() = default;

  // Writes all of `bytes` or fails ("Datei kann nicht geschrieben werden: <text>").
  Status write(std::string_view bytes);
  // Closes the file and reports what the close reports; a second call does nothing. Where
  // the stick is flushed file by file (FlushWay::EachFile, stick_system.h), the file's data
  // is on the device first.
  Status close();

 private:
  friend class StickFolder;
  explicit StickFile(File file) : file_(std::move(file)) {}
  File file_;
};

class StickFolder {
 public:
  // Opens the stick's root folder, which must exist. The root itself may be reached through
  // links (the caller chose it); nothing below it will be.
  static Expected<StickFolder> openRoot(const std::string& path);

  StickFolder(StickFolder&& other) noexcept = default;
  StickFolder& operator=(StickFolder&& other) noexcept = default;
  StickFolder(const StickFolder&) = delete;
  StickFolder& operator=(const StickFolder&) = delete;
  ~StickFolder() = default;

  // The folder at the clean relative path `rel` below this one ("a/b"; "." is this folder),
  // creating missing elements readable for all (Access::Readable). Fails with "Ordner kann nicht
  // angelegt werden: <rel up to the failing element>: <reason>" when an element is a link,
  // a file, or cannot be created.
  Expected<StickFolder> makeDirs(std::string_view rel) const;

  // Creates the file `name` (one path element) in this folder (Access::Open), or
  // empties the plain file already there. Fails with "Datei kann nicht angelegt werden:
  // <reason>"; the caller names the file.
  Expected<StickFile> createFile(const std::string& name) const;

  // Writes everything the system still holds in memory for this folder's file system to the
  // device, and reports a write that failed on the way there. Nothing to do where each file
  // was flushed as it was closed (FlushWay::EachFile).
  Status flushFileSystem() const;

  // The existing folder at the clean relative path `rel` below this one, nothing created.
  // Fails with "Ordner kann nicht geöffnet werden: <rel up to the failing element>:
  // <reason>" when an element is missing, a link or not a folder.
  Expected<StickFolder> openDirs(std::string_view rel) const;

  // Opens the plain file `name` in this folder for reading it back from the device
  // (Folder::openUncached, through `files` so a test can change what comes back). Fails
  // with "Datei kann nicht geöffnet werden: <reason>" for anything but a plain file there;
  // the caller names the file.
  Expected<File> openForReadBack(const std::string& name, FileSystem& files) const;

 private:
  explicit StickFolder(Folder folder) : folder_(std::move(folder)) {}
  Folder folder_;
};

}  // namespace pultwacht
