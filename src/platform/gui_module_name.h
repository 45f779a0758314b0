// The window module's file name on this system: the one place it is written, for the loader
// that opens it beside the program and for the install that copies it there. The build
// names the module the same way (platform/CMakeLists.txt). Constants only; any thread.
#pragma once

namespace pultwacht {

#if defined(_WIN32)
inline constexpr const char* kGuiModuleName = "pultwacht-gui.dll";
#else
inline constexpr const char* kGuiModuleName = "libpultwacht-gui.so";
#endif

}  // namespace pultwacht
