#include <windows.h>

#include <string>
#include <utility>

#include "platform/folders.h"
#include "platform/program_file.h"
#include "util/file_system.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {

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
      return narrow(withoutLongPathPrefix(std::move(buf)));
    }
  }
  return fail(ErrorKind::FileSystem, "Der Pfad des Programms ist zu lang.");
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (samePath(a, b)) return true;
  // The same folder under two spellings: the same volume and file index, links followed (as
  // the folder a path names is meant).
  if (a.empty() || b.empty()) return false;
  Expected<FileFacts> left = examine(a, Follow::Yes);
  Expected<FileFacts> right = examine(b, Follow::Yes);
  return left && right && left->Type == FileType::Folder && right->Type != FileType::Missing &&
         left->Id == right->Id;
}

}  // namespace pultwacht
