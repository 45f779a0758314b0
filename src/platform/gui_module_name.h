// The window module's file name on this system: the one place it is written, for the loader
// that opens it beside the program and for the install that copies it there. The build
// names the module the same way (platform/CMakeLists.txt). Constants only; any thread.
#pragma once

namespace pultwacht {

#if defined(_WIN32)
inline constexpr const char* kGuiModuleName = "pultwacht-gui.dll";
#else
inline constexpr const char* kGuiModuleName = "libpultwacht-gui.so";

// The switch the loader sets before it opens the module (unless the user has set it): it
// keeps JavaScriptCore to its interpreter, in this process and in the web processes, which
// inherit it. gui_loader_linux.cpp says why; programs the desktop starts for us get it
// removed again (shell_linux.cpp).
inline constexpr const char* kScriptJitVariable = "JSC_useJIT";
#endif

}  // namespace pultwacht
