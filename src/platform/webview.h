// A top-level window whose whole client area is a web view showing the program's own
// document, and nothing else: navigations away from it and new windows are refused
// (http and https link clicks go to the default browser instead), the context menu and
// the developer tools are off.
//
// Thread contract: everything except post() runs on the UI thread, the thread that created
// the window; post() may be called from any thread. After run() returns, posted functions
// are dropped.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script_host.h"
#include "platform/shell.h"

namespace pultwacht {

enum class AutomationMode { Off, On };

// Which of the program's windows a window is. A second start of the program brings the
// main window forward; the setup window must never answer in its place.
enum class WindowRole { Main, Setup };

// The name on the session bus a window of `role` claims, through which a second start
// finds it (focusExistingWindow() asks for the main window's); empty for a window that
// stays off the bus. Pure; safe from any thread.
std::string_view busNameFor(WindowRole role);

struct WindowSpec {
  WindowRole Role = WindowRole::Main;
  std::string Title;
  std::string DataDir;  // the web engine's data and cache folders live below it; empty: kept in memory
  int Width = 0;        // logical pixels; clamped to the monitor's work area less 20, centred
  int Height = 0;
  int MinWidth = 0;
  int MinHeight = 0;
  std::vector<std::span<const unsigned char>> IconPngs;  // square PNGs, small to large
  AutomationMode Automation = AutomationMode::Off;
  std::string AutomationName;  // the application name a WebDriver client asks for
  // Where a web link the user clicked goes (the desktop's browser, or the tests' log).
  std::function<void(const std::string& uri)> OpenLink;
  // Benchmarks: print the load and first-paint moments on standard error.
  bool BenchMarks = false;
  // Asks the user a question newWindow() cannot do without (Windows: the web engine is
  // missing); empty: the desktop's message box.
  std::function<MessageAnswer(const std::string& text, MessageStyle style)> Ask;
  // Windows, tests: the version folder of a stand-in WebView2 runtime, looked at instead of
  // the installed runtime's. Unused elsewhere.
  std::string WebViewRuntime;
};

struct FolderChoice {
  bool Ok = false;
  std::string Path;
};

class WebWindow : public ScriptHost {
 public:
  using MessageFn = std::function<void(std::string_view text)>;

  // The page's messages (UI thread). Set before the document loads.
  virtual void setMessageHandler(MessageFn fn) = 0;
  // A script that runs at document start in the main frame of the program's document only.
  virtual void addStartScript(const std::string& script) = 0;
  // Loads the document from text; it is the only document the window ever shows.
  virtual void loadHtml(const std::string& html) = 0;
  // Runs the loop until the window is closed or quit() is called.
  virtual void run() = 0;
  virtual void quit() = 0;
  // The modal folder picker, owned by the window, starting at `start` when it exists.
  virtual FolderChoice chooseFolder(const std::string& start, const std::string& title) = 0;
  // Brings the window to the front, restoring it when minimised.
  virtual void present() = 0;
};

// Creates the window, or returns nullptr when there is no display to show it on (the
// user has been told on standard error).
std::unique_ptr<WebWindow> newWindow(const WindowSpec& spec);

// Asks the running instance (over the session bus) to bring its window forward. False when
// no instance with a window answered.
bool focusExistingWindow();

// Where the window would go: `want` clamped to the work area less 20 in each dimension
// (when the area is known, i.e. at least 1 wide/high) and centred in it.
struct Rect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
Rect fitIntoWorkArea(int wantWidth, int wantHeight, Rect area);

// The smallest size the user may drag the window to: the page's minimum at the screen's
// `scale`, capped where it does not fit the work area at the size fitIntoWorkArea leaves
// (the area less 20 in each dimension, when the area is known). A small screen at a high
// scale then keeps the whole window, its footer included, on the screen, and the window
// can still be made smaller.
struct Size {
  int Width = 0, Height = 0;
};
Size minimumInWorkArea(int minWidth, int minHeight, double scale, Rect area);

}  // namespace pultwacht
