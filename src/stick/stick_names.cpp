#include "stick/stick_names.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/device_names.h"

namespace pultwacht {
namespace {

constexpr std::string_view kForbidden = "*?:\"<>|";

Unexpected refused(std::string_view stored, const std::string& reason) {
  return fail(ErrorKind::InvalidInput,
              "Der Stick kann „" + shownEntryName(stored) + "“ aus der ZIP-Datei nicht aufnehmen: " + reason);
}

// A FAT stick (and NTFS, and exFAT through Windows' own driver for what it writes)
// gives every long name an 8.3 alias such as "GRANDM~1" for "grandMA3", and both Windows
// and Linux find a file under its alias too. An entry named like an alias can therefore
// land in another entry's folder or overwrite a file it does not name. Refused: a base of
// one to six characters without a dot, "~", one or more digits (at most eight characters
// in all), and an optional extension of at most three characters.
bool looksLikeShortName(std::string_view element) {
  const size_t dot = element.find('.');
  const std::string_view base = element.substr(0, std::min(dot, element.size()));
  if (dot != std::string_view::npos) {
    const std::string_view ext = element.substr(dot + 1);
    if (ext.empty() || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
  }
  const size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde == 0 || base.size() > 8) return false;
  const std::string_view digits = base.substr(tilde + 1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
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
  if (isWindowsDeviceName(element))
    return "Der Name ist unter Windows für ein Gerät reserviert (CON, PRN, AUX, NUL, COM1 bis COM9, LPT1 "
           "bis LPT9, CONIN$, CONOUT$, CLOCK$).";
  if (looksLikeShortName(element))
    return "Der Name hat die Form eines kurzen 8.3-Namens (wie „ABCDEF~1.TXT“), unter dem ein USB-Stick "
           "eine andere Datei führen kann.";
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
  return fileSystem == "vfat" || fileSystem == "msdos" || fileSystem == "fat" || fileSystem == "FAT" ||
         fileSystem == "FAT32";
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
