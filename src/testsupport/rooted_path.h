// Test support: an absolute path for tests that write one out as Linux spells it. On Linux
// the path comes back as it is; on Windows the same folders stand on drive C:, so
// "/data/ma3" becomes "C:/data/ma3" (the program accepts either slash after the drive).
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pultwacht::testkit {

inline std::string rooted(std::string_view linuxPath) {
#ifdef _WIN32
  return "C:" + std::string(linuxPath);
#else
  return std::string(linuxPath);
#endif
}

// A path written with "/" as this system writes it: unchanged on Linux, with backslashes
// on Windows ("Z:\\t\\x" + "/Downloads/grandMA3" becomes "Z:\\t\\x\\Downloads\\grandMA3").
inline std::string native(std::string_view path) {
  std::string out(path);
#ifdef _WIN32
  for (char& c : out)
    if (c == '/') c = '\\';
#endif
  return out;
}

}  // namespace pultwacht::testkit
