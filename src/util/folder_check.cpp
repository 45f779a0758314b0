/*
 * Sorts a folder path into the first fault found, with a German reason. folderProblem looks for
 * control characters, then asks isAbsolutePath, and on Windows hands over to windowsNameProblem,
 * which splits the path into elements and tests them from left to right. shownPath makes an
 * element printable for the reason text. Nothing here touches the disk or keeps state.
 */
#include "util/folder_check.h"

#include <fmt/format.h>

#include <vector>

#include "util/device_names.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// Takes an unsigned char because a UTF-8 byte from 0x80 up would be negative as a signed char and
// pass for less than 0x20.
bool isControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

bool isDrive(std::string_view element) {
  return element.size() == 2 && element[1] == ':' &&
         ((element[0] >= 'A' && element[0] <= 'Z') || (element[0] >= 'a' && element[0] <= 'z'));
}

bool isUnc(std::string_view element) {
  return element.size() == 3 && (element[0] == 'U' || element[0] == 'u') &&
         (element[1] == 'N' || element[1] == 'n') && (element[2] == 'C' || element[2] == 'c');
}

// The non-empty elements of a Windows path, either slash separating.
std::vector<std::string_view> windowsElements(std::string_view path) {
  // The views point into the caller's text and are valid only as long as it is.
  std::vector<std::string_view> elements;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) elements.push_back(path.substr(i, end - i));
    // Steps over one separator; a run of them gives empty stretches, which are not kept, so
    // "C:\\dl//x" yields "C:", "dl", "x".
    i = end + 1;
  }
  return elements;
}

FolderProblem problem(FolderFault fault, std::string reason) {
  return FolderProblem{fault, std::move(reason)};
}

}  // namespace

bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (isControl(c)) return true;
  return false;
}

std::string shownPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isControl(c))
      out += fmt::format("\\x{:02X}", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

FolderProblem windowsNameProblem(std::string_view path) {
  std::vector<std::string_view> elements = windowsElements(path);
  size_t first = 0;  // the first element that is a name of the user's
  const bool twoSeparators =
      path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
  if (twoSeparators && !elements.empty() && (elements[0] == "?" || elements[0] == ".")) {
    // "\\?\C:\…" and "\\?\UNC\server\share\…" are the long forms of ordinary paths; any
    // other name behind "\\?\" or "\\.\" is one of the system's devices or volumes.
    const bool ordinary =
        elements[0] == "?" && elements.size() >= 2 && (isDrive(elements[1]) || isUnc(elements[1]));
    if (!ordinary) return problem(FolderFault::DevicePath, "ist ein Gerätepfad");
    // In "\\?\UNC\server\share\a:b" index 2 is "server", so the server and share names are tested
    // too.
    first = 2;  // behind the drive, or the server and the share behind "UNC"
  } else if (!twoSeparators && !elements.empty() && isDrive(elements[0])) {
    // Only one leading drive is exempt: in "C:\D:" the loop starts at "D:" and reports its colon.
    first = 1;
  }
  for (size_t i = first; i < elements.size(); ++i) {
    const std::string_view element = elements[i];
    // Tested before the colon, so an element that meets both tests is reported as a device name.
    if (isWindowsDeviceName(element))
      return problem(FolderFault::DeviceName, "enthält den Windows-Gerätenamen „" + shownPath(element) + "“");
    if (element.find(':') != std::string_view::npos)
      return problem(FolderFault::Colon, "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („" +
                                             shownPath(element) + "“)");
  }
  // A path without elements, such as an empty one, also ends here with no fault.
  return {};
}

FolderProblem folderProblem(std::string_view path) {
  if (hasControlCharacter(path)) return problem(FolderFault::ControlCharacter, "enthält ein Steuerzeichen");
  if (!isAbsolutePath(path)) return problem(FolderFault::Relative, "ist kein absoluter Pfad");
#ifdef _WIN32
  return windowsNameProblem(path);
#else
  return {};
#endif
}

}  // namespace pultwacht
