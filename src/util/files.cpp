#include "util/files.h"

#include <cerrno>

namespace pultwacht {
namespace {

// Paths as the system writes them: "/" on Linux; on Windows a backslash (a "/" is read as
// one too), with the roots "C:" plus a backslash, "C:" alone, one backslash, and a server's
// share (two backslashes, the server, the share).
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}
size_t pathRootLength(std::string_view p) {
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (p.size() >= 2 && isLetter(p[0]) && p[1] == ':') return p.size() >= 3 && isPathSeparator(p[2]) ? 3 : 2;
  if (p.size() >= 2 && isPathSeparator(p[0]) && isPathSeparator(p[1])) {
    // "\\server\share\": the server and the share belong to the root.
    size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < p.size() && !isPathSeparator(p[i])) ++i;
      if (i < p.size()) ++i;
    }
    return i;
  }
  return !p.empty() && isPathSeparator(p[0]) ? 1 : 0;
}
#else
constexpr char kPathSeparator = '/';
bool isPathSeparator(char c) {
  return c == '/';
}
size_t pathRootLength(std::string_view p) {
  return !p.empty() && p[0] == '/' ? 1 : 0;
}
#endif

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
  if (path.empty()) return ".";
  const size_t rootLength = pathRootLength(path);
  const bool rooted = rootLength > 0;
  std::string out;
  out.reserve(path.size());
  for (char c : path.substr(0, rootLength)) out.push_back(isPathSeparator(c) ? kPathSeparator : c);
  // `floor` is where ".." may no longer remove anything: after the root, or after the
  // leading ".." elements of a relative path.
  size_t floor = out.size();
  const auto separate = [&out] {
    if (!out.empty() && !isPathSeparator(out.back())) out.push_back(kPathSeparator);
  };

  size_t i = rootLength;
  while (i < path.size()) {
    size_t next = i;
    while (next < path.size() && !isPathSeparator(path[next])) ++next;
    std::string_view elem = path.substr(i, next - i);
    i = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        // Drop the last element and the separator before it.
        size_t cut = out.rfind(kPathSeparator);
        cut = (cut == std::string::npos || cut < floor) ? floor : cut;
        out.resize(cut);
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
      separate();
      out += "..";
      floor = out.size();
      continue;
    }
    separate();
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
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
