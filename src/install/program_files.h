// Putting the program's files into the install folder: replacing a program file that may be
// running, and the program with its window module as one step, both or neither; and the
// command link that makes the program callable by name.
//
// Built on the file seam (util/file_system.h). The functions share
// no state and are safe from any thread, but two installs into one folder at once are not:
// the caller runs one install at a time. Errors carry the system's reason as
// "<path>: <reason>" (ErrorKind::FileSystem, errno in Code) for the caller's sentence to go
// in front.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

namespace pultwacht {

struct FileCopy {
  std::string Source;
  std::string Destination;
};

// Replaces `destination` by a copy of `source` so that it works while the old file is still
// running: the copy is written to "<destination>.new" (created afresh, never through what
// stood at that name; runnable by all (Access::Runnable); on the disk before it is renamed),
// then an existing destination is renamed to "<destination>.old" (an older ".old" goes first)
// and the ".new" file takes its place. A running program keeps its old file under the ".old"
// name until it ends.
Status copyFile(const std::string& source, const std::string& destination);

// Like copyFile for several files that only work together (the program and its window
// module): every ".new" is written first, and when one fails all are removed again and
// nothing else has changed. Then each destination goes to ".old" and its ".new" into place;
// should a rename fail part way, what was already moved is put back, so either every
// destination is new or every one is as it was. ".old" files are left for the caller.
Status copyFiles(const std::vector<FileCopy>& files);

// A link at the command's place is ours when its text is exactly `target` or it leads to the
// very file at `target` (a regular file there; a link at `target` is not our program).

// Makes `link` a symbolic link to `target`: created when nothing is there; a link of ours
// written another way is replaced in one step. Anything else at `link` (someone else's file,
// folder or link, a dangling link included) is left alone, and the result is an error
// (EEXIST). The link's folder is created when missing.
Status placeCommandLink(const std::string& link, const std::string& target);

// Removes `link` only when it is a symbolic link of ours. True when it was removed.
bool removeCommandLink(const std::string& link, const std::string& target);

}  // namespace pultwacht
