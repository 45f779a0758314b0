// Which of its two faces the program shows: the application when it runs from its install
// folder (or was told --portable), else the setup window that installs it.
//
// Pure apart from the file system reads of sameFolder; start-up thread.
#pragma once

#include <string>

#include "install/install.h"
#include "install/install_place.h"
#include "util/error.h"

namespace pultwacht {

enum class Portable { No, Yes };

// True when the program should run as the application. A program file the system cannot
// name counts as running from elsewhere.
bool runsAsApplication(const Expected<std::string>& programFile, const InstallPlace& place,
                       Portable portable);

// What an install copies: the running program file, the window module beside it, and the
// program's icons. Fails with the system's reason when the program file cannot be named.
Expected<InstallSource> runningInstallSource(const Expected<std::string>& programFile);

}  // namespace pultwacht
