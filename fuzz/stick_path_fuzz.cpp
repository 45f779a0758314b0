// Fuzz target: whatever an archive calls its entries, the path an accepted name gets is the
// stick's root or lies below it, clean, with no element that climbs or that no file system
// takes; a name with a NUL byte is never accepted. The first byte picks the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stick/stick_path.h"
#include "util/files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kRoots[] = {"/media/user/STICK", "/", "stick", ".", "/run/media/u/A B/..", ""};
  if (size == 0) return 0;
  const std::string& root = kRoots[data[0] % (sizeof kRoots / sizeof kRoots[0])];
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

  auto path = pultwacht::stickPath(root, name);
  auto rel = pultwacht::entryPath(name);
  check(path.has_value() == rel.has_value());
  if (!path) return 0;
  check(name.find('\0') == std::string_view::npos);

  const std::string base = pultwacht::cleanPath(root);
  check(*path == pultwacht::joinPath(base, *rel));
  check(*path == pultwacht::cleanPath(*path));
  if (*path == base) return 0;

  std::string_view below;
  if (base == "/") {
    check(path->front() == '/');
    below = std::string_view(*path).substr(1);
  } else if (base == ".") {
    check(path->front() != '/');
    below = *path;
  } else {
    check(path->starts_with(base + "/"));
    below = std::string_view(*path).substr(base.size() + 1);
  }
  check(below.find('\\') == std::string_view::npos);
  size_t start = 0;
  while (start <= below.size()) {
    size_t end = below.find('/', start);
    if (end == std::string_view::npos) end = below.size();
    const std::string_view element = below.substr(start, end - start);
    check(!element.empty() && element != "." && element != ".." && element.size() <= 255);
    start = end + 1;
  }
  return 0;
}
