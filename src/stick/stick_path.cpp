#include "stick/stick_path.h"

#include <algorithm>

#include "util/files.h"

namespace pultwacht {
namespace {

// The longest name of a single folder or file that Linux and the stick's file systems take.
constexpr size_t kNameMax = 255;

Unexpected invalidPath(std::string_view entryName) {
  return fail(ErrorKind::InvalidInput, "ungültiger Pfad in der ZIP-Datei: " + std::string(entryName));
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool hasOverlongElement(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > kNameMax) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool isFolderEntry(std::string_view entryName) {
  return !entryName.empty() && (entryName.back() == '/' || entryName.back() == '\\');
}

Expected<std::string> entryPath(std::string_view entryName) {
  if (entryName.find('\0') != std::string_view::npos) return invalidPath(entryName);

  std::string name(entryName);
  std::replace(name.begin(), name.end(), '\\', '/');
  size_t lead = name.find_first_not_of('/');
  name.erase(0, lead == std::string::npos ? name.size() : lead);

  // "C:x" is relative to the current folder of drive C on Windows: no place on the stick.
  if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') return invalidPath(entryName);
  if (hasOverlongElement(name)) return invalidPath(entryName);

  // cleanPath writes the system's separator; inside an archive and below it is always "/".
  std::string rel = cleanPath(name);
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (rel == ".." || rel.starts_with("../")) return invalidPath(entryName);
  if (rel == "." && !isFolderEntry(entryName)) return invalidPath(entryName);
  return rel;
}

Expected<std::string> stickPath(const std::string& root, std::string_view entryName) {
  auto rel = entryPath(entryName);
  if (!rel) return fail(rel.error());
  // `rel` is clean and has no "..", so joining cannot climb: the result is the root or below.
  return joinPath(cleanPath(root), *rel);
}

}  // namespace pultwacht
