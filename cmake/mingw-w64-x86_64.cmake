# Cross-building the Windows program on Debian: the MinGW-w64 compilers with POSIX threads
# (std::thread, std::jthread) and the libraries that scripts/windows-libs.sh built from
# Debian's sources into PULTWACHT_WINDOWS_PREFIX. Everything links statically, so the one
# Pultwacht.exe imports nothing but Windows' own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The toolchain file is read again for every try_compile; the prefix travels with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PULTWACHT_WINDOWS_PREFIX)
if(NOT PULTWACHT_WINDOWS_PREFIX AND DEFINED ENV{PULTWACHT_WINDOWS_PREFIX})
  set(PULTWACHT_WINDOWS_PREFIX "$ENV{PULTWACHT_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PULTWACHT_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: a .dll.a beside an .a must not win.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
