/*
 * Converts text with two system calls each way, one to measure and one to fill, and checks
 * surrogate pairing by a single forward scan.
 */
#include "util/wide_text.h"

#include <windows.h>

#include <climits>

namespace pultwacht {

std::wstring widen(std::string_view utf8) {
  // The system call takes an int length and treats zero as an error, so both cases end here with
  // an empty result.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  // The length is passed explicitly, so n counts no terminator and embedded nulls are converted
  // too.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

bool isWellFormedUtf16(std::wstring_view utf16) {
  for (size_t i = 0; i < utf16.size(); ++i) {
    const wchar_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == utf16.size() || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return false;
      // Steps over the low half, which the next round would otherwise reject as unpaired.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace pultwacht
