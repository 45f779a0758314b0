#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "testsupport/fake_vendor.h"
#include "util/wide_text.h"

namespace pultwacht::testkit {
namespace {

// A path for the W calls that may be longer than 260 characters: absolute, backslashes, \\?\.
std::wstring longPath(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  return L"\\\\?\\" + path;
}

// Removes a folder and everything in it. A link or junction inside is removed itself and
// never entered: a test may plant one that points out of the folder.
void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((longPath(dir) + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      const DWORD attrs = found.dwFileAttributes;
      if (attrs & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(longPath(path).c_str(), attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
      if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        removeTree(path);
      else if (attrs & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(longPath(path).c_str());
      else
        DeleteFileW(longPath(path).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(longPath(dir).c_str());
}

}  // namespace

// An empty value removes the variable on Windows (_wputenv_s): a test that needs a variable
// set but empty cannot have it here.
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  const std::wstring wide = widen(name_);
  if (const wchar_t* old = _wgetenv(wide.c_str())) {
    had_ = true;
    old_ = narrow(old);
  }
  _wputenv_s(wide.c_str(), value ? widen(value).c_str() : L"");
}

ScopedEnv::~ScopedEnv() {
  _wputenv_s(widen(name_).c_str(), had_ ? widen(old_).c_str() : L"");
}

TempDir::TempDir() {
  // USERPROFILE is the build tree's test home (test_home_win.cpp).
  const wchar_t* home = _wgetenv(L"USERPROFILE");
  if (!home || !*home) throw std::runtime_error("USERPROFILE is not set");
  const std::wstring base = std::wstring(home) + L"\\tmp";
  CreateDirectoryW(longPath(base).c_str(), nullptr);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::wstring dir = base + L"\\pw-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(counter++) + L"-" + std::to_wstring(GetTickCount64() % 100000);
    if (CreateDirectoryW(longPath(dir).c_str(), nullptr)) {
      path_ = narrow(dir);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a test folder");
}

TempDir::~TempDir() {
  removeTree(widen(path_));
}

}  // namespace pultwacht::testkit
