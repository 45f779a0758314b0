// Removing a folder tree: a folder with everything in it, or a single file.
//
// Used where a whole folder of ours goes (the Vielfalto group when it is switched off, the
// settings folder when the program is uninstalled). Links are removed, never followed; the
// tree is walked through handles, so swapping a folder for a link while it is removed leads
// nowhere else. Shares no state; safe from any thread.
#pragma once

#include <string>

#include "util/error.h"

namespace pultwacht {

// Removes `path` and, when it is a folder, everything in it. A missing `path` is success.
// Like makeDirs a building block: its message is only "<path>: <reason>" (ErrorKind::
// FileSystem, or NotFound for ENOTDIR on the way; errno in Code), for the caller's sentence to go in front.
Status removeTree(const std::string& path);

}  // namespace pultwacht
