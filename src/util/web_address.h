// The one test of what counts as a web address: "http://" or "https://" in any letter
// case, with something after it. Header-only, so the window module can use it as well.
#pragma once

#include <string_view>

namespace pultwacht {

inline bool isWebAddress(std::string_view url) {
  auto startsNoCase = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return startsNoCase("http://") || startsNoCase("https://");
}

}  // namespace pultwacht
