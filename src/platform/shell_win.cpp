// The Windows shell's calls that need no window of ours: opening a folder or a web address
// with its default handler, showing a file selected in Explorer, and message boxes.
#include <windows.h>
// The shell's headers build on windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <memory>

#include "platform/logging_shell.h"
#include "platform/shell.h"
#include "util/file_system.h"
#include "util/web_address.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

bool isFolder(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::Yes);
  return facts && facts->Type == FileType::Folder;
}

// The shell's calls want COM on the calling thread; any thread may call us.
void shellOpen(const std::wstring& target) {
  ComScope com;
  // Best effort, as on every desktop: without a handler nothing opens.
  ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

class WindowsShell final : public Shell {
 public:
  void openPath(const std::string& target) override {
    const std::wstring wide = widen(target);
    if (wide.empty()) return;
    // Web addresses and folders only: "open" on a program file would run it.
    if (isWebAddress(target) || isFolder(target)) shellOpen(wide);
  }

  void revealFile(const std::string& path) override {
    const std::wstring wide = widen(path);
    if (wide.empty()) return;
    ComScope com;
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide.c_str());
    const bool shown = item && SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    if (item) ILFree(item);
    if (shown) return;
    // The file is gone or Explorer cannot select it: its folder, when that is there.
    const size_t cut = wide.find_last_of(L"\\/");
    if (cut != std::wstring::npos && isFolder(narrow(wide.substr(0, cut)))) shellOpen(wide.substr(0, cut));
  }

  void showMessage(const std::string& text) override { messageBox(text, MessageStyle::OkInfo); }
};

}  // namespace

std::unique_ptr<Shell> newDesktopShell(const std::string& logPath) {
  if (!logPath.empty()) return std::make_unique<LoggingShell>(logPath);
  return std::make_unique<WindowsShell>();
}

// A GUI program started by the user runs in the interactive window station, whose desktop
// the user sees; a service's is hidden, and a box there would wait for nobody.
bool canShowWindows() {
  USEROBJECTFLAGS flags{};
  HWINSTA station = GetProcessWindowStation();
  return station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

MessageAnswer messageBox(const std::string& text, MessageStyle style) {
  UINT flags = MB_OK | MB_ICONINFORMATION;
  if (style == MessageStyle::YesNoQuestion) flags = MB_YESNO | MB_ICONQUESTION;
  if (style == MessageStyle::YesNoWarning) flags = MB_YESNO | MB_ICONWARNING;
  const int rc = MessageBoxW(nullptr, widen(text).c_str(), L"Pultwacht", flags | MB_SETFOREGROUND);
  switch (rc) {
    case IDYES:
      return MessageAnswer::Yes;
    case IDNO:
      return MessageAnswer::No;
    case IDOK:
      return MessageAnswer::Ok;
    default:
      // No box could be shown (no desktop to show it on): the text still reaches the user.
      std::fprintf(stderr, "%s\n", text.c_str());
      return MessageAnswer::None;
  }
}

}  // namespace pultwacht
