// Fuzz target: the mount table reader must take any text. An entry it accepts, written back
// the way the kernel escapes it, must read again to the same entry, and a whole table must
// give exactly the entries of its lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "stick/mountinfo_linux.h"

namespace {

// As the kernel's seq_escape with " \t\n\\".
std::string escaped(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pultwacht;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<MountEntry> byLine;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    MountEntry e;
    if (parseMountInfoLine(text.substr(start, end - start), e)) byLine.push_back(e);
    start = end + 1;
  }
  if (parseMountInfo(text) != byLine) std::abort();

  for (const MountEntry& e : byLine) {
    const std::string line = "1 2 " + std::to_string(e.Major) + ":" + std::to_string(e.Minor) + " " +
                             escaped(e.Root) + " " + escaped(e.MountPoint) + " rw shared:1 - " +
                             escaped(e.FsType) + " " + escaped(e.Source) + " rw";
    if (line.size() > kMaxMountInfoLine) continue;
    MountEntry again;
    if (!parseMountInfoLine(line, again) || !(again == e)) std::abort();
  }

  for (const std::string& device : parseSwapPartitions(text))
    if (device.empty() || device[0] != '/') std::abort();
  return 0;
}
