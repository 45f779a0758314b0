#include "util/windows_win.h"

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "util/file_system.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

// The system's words for a code in its own language, without the line end and the full stop
// it ends them with; empty when it has none.
std::string systemWords(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring words = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!words.empty() &&
         (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
    words.pop_back();
  return narrow(words);
}

// The root's length in an absolute path with backslashes only: "C:\" (3), or a server's
// share "\\server\share" with the separator after it where there is one.
size_t absoluteRootLength(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return 3;
  size_t root = path.find(L'\\', 2);
  if (root != std::wstring_view::npos) root = path.find(L'\\', root + 1);
  return root == std::wstring_view::npos ? path.size() : root + 1;
}

}  // namespace

void UniqueHandle::reset(HANDLE h) {
  if (valid()) CloseHandle(h_);
  h_ = h;
}

bool UniqueHandle::close() {
  if (!valid()) return true;
  return CloseHandle(release()) != 0;
}

ComScope::ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComScope::~ComScope() {
  if (SUCCEEDED(result_)) CoUninitialize();
}

int errnoForWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    // A sharing violation is EBUSY, not EACCES: another program has the file or folder open
    // in a way that shuts us out for now, which goes away when it lets go. The right to use
    // it is not in question, and the German text must send the user to close that program
    // ("belegt"), not to look at permissions; removal and renaming, which meet it most,
    // retry or report it as busy.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
      return EBUSY;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    // A drive without its medium (a card reader without a card) has no device behind it.
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_UNRECOGNIZED_VOLUME:
      return ENODEV;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      return EIO;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    default:
      return EIO;
  }
}

ErrorKind errorKindForWindowsError(DWORD error) {
  return errorKindFor(errnoForWindowsError(error));
}

std::string windowsErrorText(DWORD code) {
  const std::string words = systemWords(code);
  return fmt::format("{} (0x{:08X})", words.empty() ? "Fehler des Systems" : words, code);
}

std::string hresultText(HRESULT hr) {
  return windowsErrorText(static_cast<DWORD>(hr));
}

Error windowsError(const std::string& what, DWORD code) {
  const std::string text = windowsErrorText(code);
  return Error{errorKindForWindowsError(code), what.empty() ? text : what + ": " + text,
               errnoForWindowsError(code)};
}

bool hasLongPathPrefix(std::wstring_view path) {
  return path.starts_with(kLongPrefix);
}

std::wstring withLongPathPrefix(std::wstring path) {
  if (hasLongPathPrefix(path) || path.starts_with(kDevicePrefix)) return path;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return std::wstring(kLongPrefix) + path;
  if (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\')
    return std::wstring(kLongUncPrefix) + path.substr(2);
  return path;
}

std::wstring longFormOf(std::wstring absolute) {
  if (hasLongPathPrefix(absolute) || absolute.starts_with(kDevicePrefix)) return absolute;
  const size_t rootLength = absoluteRootLength(absolute);
  std::wstring out = absolute.substr(0, rootLength);
  std::vector<std::wstring_view> parts;
  const std::wstring_view rest = std::wstring_view(absolute).substr(rootLength);
  for (size_t i = 0; i <= rest.size();) {
    size_t end = rest.find(L'\\', i);
    if (end == std::wstring_view::npos) end = rest.size();
    const std::wstring_view part = rest.substr(i, end - i);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  // The root may end without its separator ("\\server\share"): the first element still
  // needs one, or it would run into the share's name.
  for (const std::wstring_view part : parts) {
    if (!out.empty() && out.back() != L'\\') out += L'\\';
    out += part;
  }
  return withLongPathPrefix(std::move(out));
}

std::wstring withoutLongPathPrefix(std::wstring path) {
  if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
  if (path.starts_with(kLongPrefix)) return path.substr(kLongPrefix.size());
  return path;
}

}  // namespace pultwacht
