#include "util/device_names.h"

#include <algorithm>

namespace pultwacht {
namespace {

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool equalsUpper(std::string_view text, std::string_view upperWord) {
  if (text.size() != upperWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != upperWord[i]) return false;
  return true;
}

}  // namespace

// The part before the first dot, blanks and dots at its end dropped, is what Windows
// compares. Besides the well-known names, Windows also reserves COM0, LPT0 and COM/LPT with
// a superscript ¹, ² or ³, and the console's and the clock's own names.
bool isWindowsDeviceName(std::string_view element) {
  std::string_view base = element.substr(0, std::min(element.find('.'), element.size()));
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  for (std::string_view word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
    if (equalsUpper(base, word)) return true;
  if (base.size() < 4 || !(equalsUpper(base.substr(0, 3), "COM") || equalsUpper(base.substr(0, 3), "LPT")))
    return false;
  const std::string_view digit = base.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // ¹ is U+00B9, ² U+00B2, ³ U+00B3 (two bytes each in UTF-8).
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace pultwacht
