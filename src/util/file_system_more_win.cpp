// The Windows half of the seam's later calls (file_system.h): a volume's space and whether
// a file may run. Plain Win32 calls; the paths become UTF-16 as in file_system_win.cpp,
// without the "\\?\" form, which neither call needs for a folder of the program's.
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "util/file_system.h"
#include "util/file_system_device_win.h"
#include "util/file_system_null.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

std::wstring windowsPath(const std::string& path) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

int64_t clamped(ULONGLONG bytes) {
  return bytes > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

}  // namespace

bool isRunnableFile(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::Yes);
  return facts && facts->Type == FileType::Regular;
}

void* openNullDevice() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

Expected<FolderSpace> spaceOf(const std::string& path) {
  if (hasNul(path)) return nulInPathError();
  std::wstring folder = windowsPath(path);
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  ULARGE_INTEGER forCaller{}, total{}, totalFree{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &forCaller, &total, &totalFree)) {
    const int code = errnoForWindowsError(GetLastError());
    return fail(Error{errorKindFor(code), systemErrorText(code), code});
  }
  return FolderSpace{clamped(total.QuadPart), clamped(forCaller.QuadPart)};
}

}  // namespace pultwacht

namespace pultwacht {

UniqueHandle openDeviceForControl(const wchar_t* path, DWORD access) {
  return UniqueHandle(::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

DWORD flushDevice(HANDLE h) {
  return ::FlushFileBuffers(h) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace pultwacht
