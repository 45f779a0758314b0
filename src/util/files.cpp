#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pultwacht {
namespace {

// strerror_r exists in two flavours; overloads pick whichever this C library declares.
[[maybe_unused]] const char* pickErrorText(int result, const char* buf) {
  return result == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* pickErrorText(const char* result, const char*) {
  return result;
}

Error makeError(std::string_view lead, const std::string& path, int err, ErrorKind kind) {
  std::string msg(lead);
  msg += path;
  msg += ": ";
  msg += systemErrorText(err);
  return Error{kind, std::move(msg), err};
}

ErrorKind kindFor(int err) {
  return (err == ENOENT || err == ENOTDIR) ? ErrorKind::NotFound : ErrorKind::FileSystem;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string systemErrorText(int errnoValue) {
  char buf[256];
  buf[0] = '\0';
  const char* text = pickErrorText(::strerror_r(errnoValue, buf, sizeof buf), buf);
  std::string system = text == nullptr || *text == '\0' ? "Fehler " + std::to_string(errnoValue) : text;

  // The errors a user can do something about get German words; the system's own text
  // stays beside them for whoever helps the user.
  const char* german = nullptr;
  switch (errnoValue) {
    case ENOSPC:
      german = "Kein Speicherplatz mehr frei";
      break;
    case EDQUOT:
      german = "Speicherkontingent erschöpft";
      break;
    case EROFS:
      german = "Der Datenträger ist schreibgeschützt";
      break;
    case EACCES:
    case EPERM:
      german = "Keine Berechtigung";
      break;
    case ENOENT:
      german = "Datei oder Ordner nicht gefunden";
      break;
    case ENAMETOOLONG:
      german = "Der Name ist zu lang";
      break;
    case ENOTDIR:
      german = "Ein Teil des Pfads ist kein Ordner";
      break;
    case EISDIR:
      german = "Das ist ein Ordner";
      break;
    case EEXIST:
      german = "Ist schon vorhanden";
      break;
    default:
      return system;
  }
  return std::string(german) + " (" + system + ")";
}

Expected<std::string> readFile(const std::string& path, Links links, size_t maxBytes) {
  static constexpr std::string_view kLead = "Datei kann nicht gelesen werden: ";
  auto refuse = [&](std::string_view reason, int err) {
    return fail(Error{ErrorKind::FileSystem, std::string(kLead) + path + ": " + std::string(reason), err});
  };
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever. It changes
  // nothing for the regular files that pass the check below.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP && links == Links::Refuse)
      return refuse("ist eine symbolische Verknüpfung, der hier nicht gefolgt wird", ELOOP);
    return fail(makeError(kLead, path, err, kindFor(err)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(makeError(kLead, path, err, ErrorKind::FileSystem));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail(makeError(kLead, path, EISDIR, ErrorKind::FileSystem));
    return refuse("keine gewöhnliche Datei (Pipe, Gerät oder Socket)", EINVAL);
  }
  auto tooLarge = [&] { return refuse("größer als " + std::to_string(maxBytes) + " Bytes", EFBIG); };
  if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return tooLarge();
  }

  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  // Read until end of file rather than trusting the size: the file may change meanwhile.
  // One byte beyond the limit is asked for, so a file that grew past it is noticed.
  char chunk[64 * 1024];
  for (;;) {
    const size_t left = maxBytes - data.size();
    ssize_t got = ::read(fd, chunk, left < sizeof chunk ? left + 1 : sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(makeError(kLead, path, err, kindFor(err)));
    }
    data.append(chunk, static_cast<size_t>(got));
    if (data.size() > maxBytes) {
      ::close(fd);
      return tooLarge();
    }
  }
  ::close(fd);
  return data;
}

Status makeDirs(const std::string& path, int mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(makeError("", path, ENOTDIR, ErrorKind::FileSystem));
  }

  // Create the parent first: strip trailing "/", then the last element, then the "/"
  // before it. A path without a parent ("x", "/x") needs none.
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && path[j - 1] != '/') --j;
  while (j > 1 && path[j - 2] == '/') --j;  // "a//b": the parent is "a"
  if (j > 1) {
    Status parent = makeDirs(path.substr(0, j - 1), mode);
    if (!parent) return parent;
  }

  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Someone else may have created it in the meantime; that is success as well.
    if (isDirectory(path)) return {};
    return fail(makeError("", path, err, ErrorKind::FileSystem));
  }
  return {};
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    int err = errno;
    ErrorKind kind = err == ENOENT ? ErrorKind::NotFound : ErrorKind::FileSystem;
    return fail(makeError("Datei kann nicht gelöscht werden: ", path, err, kind));
  }
  return {};
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // `floor` is where ".." may no longer remove anything: after the root, or after the
  // leading ".." elements of a relative path.
  size_t floor = out.size();

  size_t i = rooted ? 1 : 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    std::string_view elem = path.substr(i, next - i);
    i = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (out.size() > floor) {
        // Drop the last element and the "/" before it.
        size_t cut = out.rfind('/');
        cut = (cut == std::string::npos || cut < floor) ? floor : cut;
        out.resize(cut);
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
      if (!out.empty()) out.push_back('/');
      out += "..";
      floor = out.size();
      continue;
    }
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out += elem;
  }
  if (out.empty()) return ".";
  return out;
}

std::string folderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return std::string();
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined;
  joined.reserve(a.size() + 1 + b.size());
  joined.append(a).push_back('/');
  joined.append(b);
  return cleanPath(joined);
}

}  // namespace pultwacht
