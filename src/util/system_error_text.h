// The system's own words for an errno value, in the system's language: the one call the
// shared half of the file seam (file_system.cpp) needs from each system's half
// (file_system_posix.cpp, file_system_win.cpp). Empty when the system has no words for it.
//
// Safe from any thread.
#pragma once

#include <string>

namespace pultwacht {

std::string systemTextOf(int code);

}  // namespace pultwacht
