#include "platform/folders.h"
#include "platform/program_file.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// PATH_MAX: a longer text from the kernel is a path cut short.
constexpr size_t kMaxProgramPath = 4096;

}  // namespace

Expected<std::string> runningProgramFile() {
  Expected<std::string> text = linkText("/proc/self/exe");
  if (!text) {
    const int err = text.error().Code;
    return fail(ErrorKind::FileSystem, systemErrorText(err), err);
  }
  // The kernel writes at most PATH_MAX bytes, the end of the path cut off.
  if (text->size() >= kMaxProgramPath)
    return fail(ErrorKind::FileSystem, "Der Pfad des Programms ist zu lang.");
  std::string buf = std::move(*text);
  // A program file replaced while it runs is shown with this mark; its path still names
  // where it was started from.
  constexpr std::string_view kDeleted = " (deleted)";
  if (buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
  return buf;
}

bool sameFolder(const std::string& a, const std::string& b) {
  if (samePath(a, b)) return true;
  Expected<FileFacts> fa = examine(a, Follow::Yes);
  Expected<FileFacts> fb = examine(b, Follow::Yes);
  if (!fa || !fb || fa->Type == FileType::Missing || fb->Type == FileType::Missing) return false;
  return fa->Type == FileType::Folder && fa->Id == fb->Id;
}

}  // namespace pultwacht
