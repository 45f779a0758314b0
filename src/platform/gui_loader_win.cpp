// The window on Windows: its web view is not part of this build yet. Everything that needs
// the window says so plainly instead of pretending; what the shell can do without a window
// (opening a folder or a web address, showing a file, a message box) is in shell_win.cpp.
#include <cstdio>

#include "platform/shell.h"
#include "platform/webview.h"

namespace pultwacht {

// The text the user reads when the program is asked for its window.
constexpr const char* kNoWindowText =
    "Das Fenster von Pultwacht gibt es in dieser Windows-Ausgabe noch nicht. Die Befehle "
    "--check, --download, --sticks und --to-stick arbeiten ohne Fenster.";

std::unique_ptr<WebWindow> newWindow(const WindowSpec&) {
  std::fprintf(stderr, "%s\n", kNoWindowText);
  std::fflush(stderr);
  return nullptr;
}

// No window of ours exists that could be brought forward.
bool focusExistingWindow() {
  return false;
}

bool canShowWindows() {
  return false;
}

}  // namespace pultwacht
