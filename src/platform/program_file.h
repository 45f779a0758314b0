// Where the running program file is, for the setup choice (does it run from its install
// folder?) and for the install, which copies it and the window module beside it.
//
// Asks the system each time; safe from any thread.
#pragma once

#include <string>

#include "util/error.h"

namespace pultwacht {

// The absolute path of the running program file, links resolved by the system. Fails with
// the system's reason when the system cannot tell.
Expected<std::string> runningProgramFile();

// Whether two folder paths name the same folder: equal after lexical cleaning, or, when
// both exist, the same folder on the same device (a link in either path still counts).
bool sameFolder(const std::string& a, const std::string& b);

}  // namespace pultwacht
