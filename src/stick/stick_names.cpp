#include "stick/stick_names.h"

#include <fmt/format.h>

namespace pultwacht {
namespace {

constexpr std::string_view kForbidden = "*?:\"<>|";

Unexpected refused(std::string_view stored, const std::string& reason) {
  return fail(ErrorKind::InvalidInput,
              "Der Stick kann „" + shownEntryName(stored) + "“ aus der ZIP-Datei nicht aufnehmen: " + reason);
}

// The reason one path element cannot be a name on a stick; empty when it can.
std::string elementProblem(std::string_view element) {
  for (unsigned char c : element) {
    if (c < 0x20) return "Der Name enthält ein Steuerzeichen.";
    if (kForbidden.find(static_cast<char>(c)) != std::string_view::npos)
      return fmt::format("Der Name enthält das Zeichen „{}“, das auf einem USB-Stick nicht erlaubt ist.",
                         static_cast<char>(c));
  }
  if (!element.empty() && element.back() == '.')
    return "Ein Name auf einem USB-Stick darf nicht auf einen Punkt enden.";
  if (!element.empty() && element.back() == ' ')
    return "Ein Name auf einem USB-Stick darf nicht auf ein Leerzeichen enden.";
  return {};
}

// `text` with ASCII and Latin-1 capitals in UTF-8 turned into small letters. Other bytes stay.
std::string folded(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00C0..U+00DE are the capitals of U+00E0..U+00FE, but for U+00D7 (×).
      const auto next = static_cast<unsigned char>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool isFatFileSystem(std::string_view fileSystem) {
  return fileSystem == "vfat" || fileSystem == "msdos" || fileSystem == "fat";
}

std::string shownEntryName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (unsigned char c : stored) {
    if (c < 0x20 || c == 0x7F)
      out += fmt::format("\\x{:02X}", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

Status NameCheck::add(std::string_view stored, const std::string& rel, bool isFolder, uint64_t size) {
  if (rel == ".") return {};
  // Every folder on the way counts: "dir/x" after "Dir/y" lands in a second folder "dir"
  // on ext4 and in the first one on a stick.
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string_view element = std::string_view(rel).substr(start, end - start);
    if (std::string problem = elementProblem(element); !problem.empty()) return refused(stored, problem);

    const std::string path = rel.substr(0, end);
    auto [it, added] = seen_.emplace(folded(path), path);
    if (!added && it->second != path)
      return refused(stored, "Der Name unterscheidet sich von „" + shownEntryName(it->second) +
                                 "“ nur in der Groß- und Kleinschreibung; ein USB-Stick kann nicht beide "
                                 "aufnehmen.");
    start = end + 1;
  }
  if (fat_ && !isFolder && size > kFatMaxFileSize)
    return refused(stored, fmt::format("Die Datei ist {} MB groß; auf einem Stick mit FAT32 darf eine Datei "
                                       "höchstens 4 GB weniger 1 Byte groß sein.",
                                       size >> 20));
  return {};
}

}  // namespace pultwacht
