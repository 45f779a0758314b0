// Calls into the desktop: opening a folder or web address with its default handler,
// showing a file in the file manager, and message boxes.
//
// Shell::openPath and Shell::revealFile are safe from any thread and never wait for the
// program they start. messageBox runs on the UI thread (or at start-up before there is
// one) and blocks.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pultwacht {

class Shell {
 public:
  virtual ~Shell() = default;
  // A folder path, a file path or an http/https address.
  virtual void openPath(const std::string& target) = 0;
  // Shows the file selected in the file manager; opens its folder when that is not possible.
  virtual void revealFile(const std::string& path) = 0;
  // An information box without owner window, waited for (UI thread, or start-up).
  virtual void showMessage(const std::string& text) = 0;
};

// The desktop's own handlers. With a log path (tests only), each call appends a line
// "open TARGET", "reveal PATH" or "message TEXT" (line feeds written as \n) to that file
// instead of starting or showing anything, so tests can
// see what would have been opened without a browser or file manager.
std::unique_ptr<Shell> newDesktopShell(const std::string& logPath);

enum class MessageStyle { YesNoQuestion, YesNoWarning, OkInfo };
enum class MessageAnswer { None, Yes, No, Ok };

// Whether a window can be shown at all: on Linux, the window module loads and a display
// answers; on Windows, the process runs on a desktop the user sees (not in a service's
// hidden one). A message box needs nothing more, the web view's runtime included.
// Start-up thread or UI thread.
bool canShowWindows();

// A modal box titled "Pultwacht". Without a display the text goes to standard error and
// the answer is None.
MessageAnswer messageBox(const std::string& text, MessageStyle style);

// How the program puts a question or a notice to the user: messageBox, or in tests the
// shell's log with a fixed answer (askerFor in environment.h).
using MessageAsker = std::function<MessageAnswer(const std::string& text, MessageStyle style)>;

}  // namespace pultwacht
