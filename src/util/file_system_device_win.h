// The file seam's Windows calls on devices rather than files: a volume ("\\.\E:") or a disk
// opened for its control codes, and a volume written out before it is dismounted. Only the
// stick's eject needs them.
//
// Plain functions; safe from any thread. Windows only (file_system_more_win.cpp).
#pragma once

#include <windows.h>

#include "util/windows_win.h"

namespace pultwacht {

// Opens the device `path` for asking (`access` as CreateFileW takes it, often 0), shared
// with everyone, never following a link: a device path is no file of the user's. Invalid
// with GetLastError() set when it cannot be opened.
UniqueHandle openDeviceForControl(const wchar_t* path, DWORD access);

// Writes out what the system holds for the device `h`; ERROR_SUCCESS or the system's error.
DWORD flushDevice(HANDLE h);

}  // namespace pultwacht
