/*
 * Reads and writes values below HKEY_CURRENT_USER with the wide-character registry functions,
 * converting names and texts on the way in and out. A RegistryKey holds the open handle from one
 * of the two open functions until its destructor closes it. Reading answers any failure with
 * nothing, while writing and removing return an error that begins with the full key path. A value
 * or key that is already missing counts as removed.
 */
#include "install/registry_win.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// The longest string a value may hold that we read: far beyond any path or command line.
constexpr DWORD kMaxTextChars = 32767;

// For messages only: the registry functions take the root as an argument of its own and the path
// without it.
std::string keyName(const std::string& path) {
  return "HKEY_CURRENT_USER\\" + path;
}

}  // namespace

std::optional<RegistryKey> RegistryKey::openForReading(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  return RegistryKey(key, path);
}

Expected<RegistryKey> RegistryKey::openForWriting(const std::string& path) {
  HKEY key = nullptr;
  // Registry functions return the error code directly, so it goes into the message without asking
  // GetLastError.
  const LONG result =
      RegCreateKeyExW(HKEY_CURRENT_USER, widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS)
    return fail(ErrorKind::FileSystem, keyName(path) + ": " + windowsErrorText(static_cast<DWORD>(result)));
  return RegistryKey(key, path);
}

RegistryKey::~RegistryKey() {
  // A moved-from key holds null, so each handle is closed once.
  if (key_) RegCloseKey(static_cast<HKEY>(key_));
}

Status RegistryKey::failed(long code) const {
  return fail(ErrorKind::FileSystem, keyName(path_) + ": " + windowsErrorText(static_cast<DWORD>(code)));
}

// Asks twice: first for type and size, then for the data. Type and size are checked before the
// buffer is made, so a huge or binary value costs no memory.
std::optional<std::string> RegistryKey::text(const std::string& name) const {
  const auto hkey = static_cast<HKEY>(key_);
  const std::wstring wide = widen(name);
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(hkey, wide.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes > kMaxTextChars * sizeof(wchar_t))
    return std::nullopt;
  // The additional character also makes room for an odd byte count: 7 bytes give 3 + 1 characters,
  // which is 8 bytes.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = bytes;
  // The value may have changed since the first call, so the type is checked again; one that has
  // grown no longer fits, and the call fails.
  if (RegQueryValueExW(hkey, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size > bytes)
    return std::nullopt;
  // The stored text may or may not end in a zero; it ends at the first one.
  std::wstring_view value(buffer.data(), size / sizeof(wchar_t));
  if (const size_t zero = value.find(L'\0'); zero != std::wstring_view::npos) value = value.substr(0, zero);
  return narrow(value);
}

Status RegistryKey::setText(const std::string& name, const std::string& value) {
  const std::wstring data = widen(value);
  // The size is in bytes and includes the closing zero, which c_str() guarantees: "ab" is stored
  // as 6 bytes.
  const LONG result = RegSetValueExW(static_cast<HKEY>(key_), widen(name).c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (result != ERROR_SUCCESS) return failed(result);
  return {};
}

Status RegistryKey::setNumber(const std::string& name, uint32_t value) {
  const DWORD number = value;
  const LONG result = RegSetValueExW(static_cast<HKEY>(key_), widen(name).c_str(), 0, REG_DWORD,
                                     reinterpret_cast<const BYTE*>(&number), sizeof number);
  if (result != ERROR_SUCCESS) return failed(result);
  return {};
}

Status RegistryKey::removeValue(const std::string& name) {
  const LONG result = RegDeleteValueW(static_cast<HKEY>(key_), widen(name).c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return failed(result);
  return {};
}

Status removeRegistryKey(const std::string& path) {
  const LONG result = RegDeleteKeyW(HKEY_CURRENT_USER, widen(path).c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
    return fail(ErrorKind::FileSystem, keyName(path) + ": " + windowsErrorText(static_cast<DWORD>(result)));
  return {};
}

}  // namespace pultwacht
