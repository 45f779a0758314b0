#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folders.h"
#include "platform/program_file.h"
#include "util/files.h"

namespace pultwacht {

Expected<std::string> runningProgramFile() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return fail(ErrorKind::FileSystem, systemErrorText(errno), errno);
  if (size_t(n) >= buf.size()) return fail(ErrorKind::FileSystem, "Der Pfad des Programms ist zu lang.");
  buf.resize(size_t(n));
  // A program file replaced while it runs is shown with this mark; its path still names
  // where it was started from.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
  return buf;
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (samePath(a, b)) return true;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace pultwacht
