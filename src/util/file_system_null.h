// The file seam's null device: what a started program gets as its standard streams when
// they go nowhere. Apart from file_system.h because only the process starters need it, and
// its answer is the system's own descriptor or handle, which the rest of the seam hides.
//
// Threading: no state; safe from any thread, and on POSIX between fork and exec.
#pragma once

namespace pultwacht {

#ifndef _WIN32
// The null device open for reading and writing, as a plain descriptor without
// close-on-exec (it is meant to become a child's 0, 1 and 2). Async-signal-safe, so it may
// run between fork and exec; -1 with errno set when it fails.
int openNullDevice();
#else
// The NUL device open for reading and writing, its handle inheritable (it is meant to be
// handed to a child as its standard streams); INVALID_HANDLE_VALUE when it fails. The
// caller owns the handle (UniqueHandle, util/windows_win.h).
void* openNullDevice();
#endif

}  // namespace pultwacht
