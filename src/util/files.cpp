#include "util/files.h"

#include <cerrno>
#include <vector>

namespace pultwacht {
namespace {

// Windows' paths, known on every system (drive letters come up in tests of the Windows
// listing on Linux too): a backslash separates and a "/" is read as one; the roots are "C:"
// plus a separator, "C:" alone, one separator, and a server's share (two separators, the
// server, the share, and the separator after it where there is one).
bool isWindowsSeparator(char c) {
  return c == '\\' || c == '/';
}
size_t windowsRootLength(std::string_view p) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 2 && isLetter(p[0]) && p[1] == ':')
    return p.size() >= 3 && isWindowsSeparator(p[2]) ? 3 : 2;
  if (p.size() >= 2 && isWindowsSeparator(p[0]) && isWindowsSeparator(p[1])) {
    // "\\server\share\": the server and the share belong to the root; so do "\\?\C:\"
    // and "\\?\UNC\server\share\" in the long form, where "?" stands as the server.
    size_t i = 2;
    const auto takePart = [&] {
      const size_t start = i;
      while (i < p.size() && !isWindowsSeparator(p[i])) ++i;
      const std::string_view part = p.substr(start, i - start);
      if (i < p.size()) ++i;
      return part;
    };
    const std::string_view server = takePart();
    const std::string_view share = takePart();
    if ((server == "?" || server == ".") && share.size() == 3 && (share[0] == 'U' || share[0] == 'u') &&
        (share[1] == 'N' || share[1] == 'n') && (share[2] == 'C' || share[2] == 'c')) {
      takePart();
      takePart();
    }
    return i;
  }
  return !p.empty() && isWindowsSeparator(p[0]) ? 1 : 0;
}

bool isPosixSeparator(char c) {
  return c == '/';
}
size_t posixRootLength(std::string_view p) {
  return !p.empty() && p[0] == '/' ? 1 : 0;
}

// How one system writes paths: its separator, what it reads as one, and how long a path's
// root is.
struct PathRules {
  char Separator;
  bool (*IsSeparator)(char);
  size_t (*RootLength)(std::string_view);
};
constexpr PathRules kWindowsPaths{'\\', isWindowsSeparator, windowsRootLength};
constexpr PathRules kPosixPaths{'/', isPosixSeparator, posixRootLength};

// The system's own paths.
#ifdef _WIN32
constexpr PathRules kPaths = kWindowsPaths;
#else
constexpr PathRules kPaths = kPosixPaths;
#endif
constexpr char kPathSeparator = kPaths.Separator;
bool isPathSeparator(char c) {
  return kPaths.IsSeparator(c);
}
size_t pathRootLength(std::string_view p) {
  return kPaths.RootLength(p);
}

// The lexical clean-up of cleanPath and cleanWindowsPath (files.h), by `rules`.
std::string cleanByRules(std::string_view path, const PathRules& rules) {
  if (path.empty()) return ".";
  const size_t rootLength = rules.RootLength(path);
  std::string out;
  out.reserve(path.size());
  for (char c : path.substr(0, rootLength)) out.push_back(rules.IsSeparator(c) ? rules.Separator : c);
  // Above a root there is nothing, so a ".." there goes; a drive alone ("C:", that drive's
  // current folder) keeps it, as a relative path does.
  const bool rooted =
      rootLength > 0 && (rules.IsSeparator(path[0]) || rules.IsSeparator(path[rootLength - 1]));

  std::vector<std::string_view> elements;
  for (size_t i = rootLength; i < path.size();) {
    size_t next = i;
    while (next < path.size() && !rules.IsSeparator(path[next])) ++next;
    const std::string_view element = path.substr(i, next - i);
    i = next + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    elements.push_back(element);
  }

  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0 || (rooted && !rules.IsSeparator(out.back()))) out.push_back(rules.Separator);
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

Error makeError(std::string_view lead, const std::string& path, int err, ErrorKind kind) {
  std::string msg(lead);
  msg += path;
  msg += ": ";
  msg += systemErrorText(err);
  return Error{kind, std::move(msg), err};
}

bool isDirectory(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::Yes);
  return facts && facts->Type == FileType::Folder;
}

}  // namespace

Expected<std::string> readFile(const std::string& path, Links links, size_t maxBytes) {
  static constexpr std::string_view kLead = "Datei kann nicht gelesen werden: ";
  // Opened without waiting: a FIFO without a writer would otherwise hold us forever.
  Expected<File> file = openRegular(path, kLead, links == Links::Refuse ? Follow::No : Follow::Yes);
  if (!file) return fail(std::move(file.error()));
  Expected<FileFacts> facts = file->facts();
  if (!facts) return fail(makeError(kLead, path, facts.error().Code, ErrorKind::FileSystem));
  auto tooLarge = [&] {
    return fail(Error{ErrorKind::FileSystem,
                      std::string(kLead) + path + ": größer als " + std::to_string(maxBytes) + " Bytes",
                      EFBIG});
  };
  if (facts->Size > 0 && static_cast<unsigned long long>(facts->Size) > maxBytes) return tooLarge();

  std::string data;
  data.reserve(static_cast<size_t>(facts->Size));
  // Read until end of file rather than trusting the size: the file may change meanwhile.
  // One byte beyond the limit is asked for, so a file that grew past it is noticed.
  char chunk[64 * 1024];
  for (;;) {
    const size_t left = maxBytes - data.size();
    Expected<size_t> got = file->read(chunk, left < sizeof chunk ? left + 1 : sizeof chunk);
    if (!got) return fail(fileError(kLead, path, got.error().Code));
    if (*got == 0) break;
    data.append(chunk, *got);
    if (data.size() > maxBytes) return tooLarge();
  }
  return data;
}

Status makeDirs(const std::string& path, Access access) {
  if (Expected<FileFacts> there = examine(path, Follow::Yes); there && there->Type != FileType::Missing) {
    if (there->Type == FileType::Folder) return {};
    return fail(makeError("", path, ENOTDIR, ErrorKind::FileSystem));
  }

  // Create the parent first: strip trailing separators, then the last element, then the
  // separator before it. A path without a parent ("x", "/x", "C:\x") needs none.
  size_t i = path.size();
  while (i > 0 && isPathSeparator(path[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !isPathSeparator(path[j - 1])) --j;
  while (j > 1 && isPathSeparator(path[j - 2])) --j;  // "a//b": the parent is "a"
  if (j > 1 && j - 1 >= pathRootLength(path)) {
    Status parent = makeDirs(path.substr(0, j - 1), access);
    if (!parent) return parent;
  }

  if (Status made = makeFolder(path, access); !made) {
    // Someone else may have created it in the meantime; that is success as well.
    if (isDirectory(path)) return {};
    return fail(makeError("", path, made.error().Code, ErrorKind::FileSystem));
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (Status removed = removeName(path); !removed) {
    const int err = removed.error().Code;
    ErrorKind kind = err == ENOENT ? ErrorKind::NotFound : ErrorKind::FileSystem;
    return fail(makeError("Datei kann nicht gelöscht werden: ", path, err, kind));
  }
  return {};
}

bool isAbsolutePath(std::string_view path) {
  const size_t root = pathRootLength(path);
#ifdef _WIN32
  // "C:\…" or a server's share; "C:x" and "\x" hang on the current drive or folder.
  return (root == 3 && path[1] == ':') || (root >= 2 && isPathSeparator(path[1]));
#else
  return root > 0;
#endif
}

std::string cleanPath(std::string_view path) {
  return cleanByRules(path, kPaths);
}

std::string cleanWindowsPath(std::string_view path) {
  return cleanByRules(path, kWindowsPaths);
}

std::string folderOf(std::string_view path) {
  size_t sep = path.size();
  while (sep > 0 && !isPathSeparator(path[sep - 1])) --sep;
  if (sep == 0) return ".";
  const size_t rootLength = pathRootLength(path);
  if (sep - 1 < rootLength) return std::string(path.substr(0, rootLength));
  return std::string(path.substr(0, sep - 1));
}

std::string fileNameOf(std::string_view path) {
  size_t sep = path.size();
  while (sep > 0 && !isPathSeparator(path[sep - 1])) --sep;
  return std::string(path.substr(sep));
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return std::string();
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a);
  // Never a doubled separator: on Windows two at the start would make a server's share.
  if (!isPathSeparator(a.back())) joined.push_back(kPathSeparator);
  joined.append(b);
  return cleanPath(joined);
}

}  // namespace pultwacht
