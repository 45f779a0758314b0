#include <windows.h>

#include <string>

#include "platform/folders.h"
#include "platform/program_file.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// The volume and file index of what stands at `path` (links followed, as the folder a path
// names is meant), or nothing when it cannot be opened.
bool identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const std::wstring wide = widen(path);
  if (wide.empty()) return false;
  HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok;
}

}  // namespace

Expected<std::string> runningProgramFile() {
  // The buffer grows until the whole path fits: long paths are longer than MAX_PATH.
  for (DWORD size = MAX_PATH; size <= 32768 * 2; size *= 2) {
    std::wstring buf(size, L'\0');
    SetLastError(NO_ERROR);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), size);
    if (n == 0) return fail(ErrorKind::FileSystem, "Der Pfad des Programms ist nicht bekannt.");
    if (n < size && GetLastError() == NO_ERROR) {
      buf.resize(n);
      // The long-path form names the same file; the program's own paths go without it.
      if (buf.starts_with(L"\\\\?\\UNC\\"))
        buf = L"\\\\" + buf.substr(8);
      else if (buf.starts_with(L"\\\\?\\"))
        buf = buf.substr(4);
      return narrow(buf);
    }
  }
  return fail(ErrorKind::FileSystem, "Der Pfad des Programms ist zu lang.");
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (samePath(a, b)) return true;
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identity(a, ia) || !identity(b, ib)) return false;
  return (ia.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace pultwacht
