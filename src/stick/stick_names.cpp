#include "stick/stick_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "util/case_fold.h"
#include "util/device_names.h"
#include "util/utf8.h"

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

// Why the path `path` cannot be a folder now, or a file, after it was the other before;
// empty when it can. A stick holds one entry per name: a folder "x" cannot stand beside a
// file "x", and unpacking would fail half-way at the second.
std::string kindProblem(const std::string& path, bool wasFolder, bool isFolder) {
  if (wasFolder == isFolder) return {};
  if (wasFolder)
    return "„" + shownEntryName(path) +
           "“ ist in der ZIP-Datei schon ein Ordner; ein USB-Stick kann unter demselben Namen nicht auch "
           "eine "
           "Datei aufnehmen.";
  return "„" + shownEntryName(path) +
         "“ ist in der ZIP-Datei schon eine Datei; ein USB-Stick kann unter demselben Namen nicht auch einen "
         "Ordner aufnehmen.";
}

}  // namespace

bool isFatFileSystem(std::string_view fileSystem) {
  return fileSystem == "vfat" || fileSystem == "msdos" || fileSystem == "fat" || fileSystem == "FAT" ||
         fileSystem == "FAT32";
}

std::string shownEntryName(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (size_t at = 0; at < stored.size();) {
    const std::optional<Utf8Char> c = decodeUtf8At(stored, at);
    if (c && c->Code >= 0x20 && c->Code != 0x7F) {
      out.append(stored.substr(at, c->Length));
      at += c->Length;
    } else {
      // A control character, or a byte of a malformed sequence: shown by its value, so that
      // the message is valid UTF-8 for the page and the terminal.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(stored[at]));
      ++at;
    }
  }
  return out;
}

Status NameCheck::add(std::string_view stored, const std::string& rel, bool isFolder, uint64_t size) {
  // Linux writes the bytes as they are and Windows what it makes of them in UTF-16: the
  // same archive would give two different sticks.
  if (!isWellFormedUtf8(stored))
    return refused(stored,
                   "Der Name ist kein gültiger UTF-8-Text; Windows und Linux würden ihn verschieden "
                   "schreiben.");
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
    const bool folderHere = end < rel.size() || isFolder;
    auto [it, added] = seen_.emplace(foldCase(path), Seen{path, folderHere});
    if (!added && it->second.Spelling != path)
      return refused(stored, "Der Name unterscheidet sich von „" + shownEntryName(it->second.Spelling) +
                                 "“ nur in der Groß- und Kleinschreibung; ein USB-Stick kann nicht beide "
                                 "aufnehmen.");
    if (std::string problem = kindProblem(path, it->second.IsFolder, folderHere); !problem.empty())
      return refused(stored, problem);
    start = end + 1;
  }
  if (fat_ && !isFolder && size > kFatMaxFileSize)
    return refused(stored, fmt::format("Die Datei ist {} MB groß; auf einem Stick mit FAT32 darf eine Datei "
                                       "höchstens 4 GB weniger 1 Byte groß sein.",
                                       size >> 20));
  return {};
}

}  // namespace pultwacht
