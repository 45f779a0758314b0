// The window on Windows: a top-level window of class "webview" whose client area is a
// WebView2 browser, hosted through our own interface declarations (webview2_win.h) and
// loader (webview2_loader_win.h). The browser's environment and controller are created
// asynchronously; newWindow() runs the message loop until they are there, so a window it
// returns is complete and a runtime that cannot start is reported before anything shows.
#include <windows.h>
// The shell's headers build on windows.h.
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "platform/com_object_win.h"
#include "platform/shell.h"
#include "platform/ui_queue.h"
#include "platform/webview.h"
#include "platform/webview2_loader_win.h"
#include "util/files.h"
#include "util/web_address.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// The class every window of ours is registered under; a second start finds the main
// window by it and the main window's title.
constexpr const wchar_t* kWindowClass = L"webview";
constexpr const wchar_t* kMainWindowTitle = L"Pultwacht";
constexpr int kIconResource = 2;
// The one message that wakes the UI thread for queued functions.
constexpr UINT kWakeMessage = WM_APP + 1;

constexpr const char* kRuntimeMissingText =
    "Für Pultwacht wird die Microsoft Edge WebView2 Runtime benötigt.\n\nSie ist normalerweise in Windows "
    "10/11 "
    "schon enthalten. Soll die Download-Seite von Microsoft geöffnet werden?";
constexpr const char* kRuntimeDownload = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The bridge script speaks to the GTK window's message handler; the same call goes to
// WebView2's message channel here. Runs before every other start script.
constexpr const char* kChannelShim =
    "(function(){if(window.webkit&&window.webkit.messageHandlers)return;"
    "var w=window.chrome&&window.chrome.webview;if(!w)return;"
    "window.webkit={messageHandlers:{pultwacht:{postMessage:function(t){w.postMessage(t);}}}};})();";

// A completion or event handler around a function: every handler the host needs takes two
// arguments.
template <class Iface, class A, class B>
class Handler final : public ComObject<Iface> {
 public:
  explicit Handler(std::function<HRESULT(A, B)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return fn_ ? fn_(a, b) : S_OK; }

 private:
  std::function<HRESULT(A, B)> fn_;
};

// Hands a new handler to `use` and drops our own reference afterwards.
template <class Iface, class A, class B, class Use>
HRESULT withHandler(std::function<HRESULT(A, B)> fn, Use use) {
  const ComPtr<Iface> h(new Handler<Iface, A, B>(std::move(fn)));
  return use(h.get());
}

// Takes a text the runtime allocated for us.
std::string takeText(LPWSTR text) {
  if (!text) return "";
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// A navigation or a new window the window refuses: when the user clicked a web address,
// it opens in the default browser instead; anything else is dropped.
template <class RequestArgs>
void openUserWebLink(RequestArgs* args, const std::function<void(const std::string&)>& openLink) {
  LPWSTR uri = nullptr;
  BOOL user = FALSE;
  args->get_Uri(&uri);
  args->get_IsUserInitiated(&user);
  const std::string address = takeText(uri);
  if (user && isWebAddress(address) && openLink) openLink(address);
}

double dpiScale(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (!getDpi || !hwnd) return 1.0;
  const UINT dpi = getDpi(hwnd);
  return dpi == 0 ? 1.0 : dpi / 96.0;
}

// The work area (the screen less the taskbar) of the monitor the window is on, else of the
// primary monitor.
Rect workAreaOf(HWND hwnd) {
  RECT work{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (HMONITOR m = hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST) : nullptr;
      m && GetMonitorInfoW(m, &monitor))
    work = monitor.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return Rect{work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// The outer size of `hwnd` whose page (its client area) is `width` × `height` pixels: the
// window's limits are on its frame, the minimum size is the page's.
SIZE outerSize(HWND hwnd, int width, int height) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto adjust = reinterpret_cast<AdjustForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
  static const auto getDpi =
      reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  RECT r{0, 0, width, height};
  const DWORD style = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD exStyle = DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  const UINT dpi = getDpi ? getDpi(hwnd) : 0;
  if (!(adjust && dpi != 0 && adjust(&r, style, FALSE, exStyle, dpi)))
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return {r.right - r.left, r.bottom - r.top};
}

// The pixel width of a PNG image (its IHDR), 0 when the bytes are no PNG.
int pngWidth(std::span<const unsigned char> png) {
  if (png.size() < 24 || png[0] != 0x89 || png[1] != 'P') return 0;
  return int(png[16]) << 24 | int(png[17]) << 16 | int(png[18]) << 8 | int(png[19]);
}

// An icon of about `size` pixels: the program's icon resource, else the best of the PNGs.
HICON loadIcon(const std::vector<std::span<const unsigned char>>& pngs, int size) {
  if (auto* icon = static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, 0)))
    return icon;
  std::span<const unsigned char> best;
  for (auto png : pngs) {
    best = png;
    if (pngWidth(png) >= size) break;
  }
  if (best.empty()) return nullptr;
  return CreateIconFromResourceEx(const_cast<PBYTE>(best.data()), DWORD(best.size()), TRUE, 0x00030000, size,
                                  size, LR_DEFAULTCOLOR);
}

class Win32WebWindow final : public WebWindow {
 public:
  explicit Win32WebWindow(const WindowSpec& spec);
  ~Win32WebWindow() override;

  // Creates the native window and the browser in it; false when the browser could not be
  // made (the window is gone again then).
  bool create(const WindowSpec& spec, const std::wstring& runtimeDll);

  void post(std::function<void()> fn) override;
  void evaluate(const std::string& script) override;
  void setMessageHandler(MessageFn fn) override { onMessage_ = std::move(fn); }
  void addStartScript(const std::string& script) override;
  void loadHtml(const std::string& html) override;
  void run() override;
  void quit() override;
  FolderChoice chooseFolder(const std::string& start, const std::string& title) override;
  void present() override;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool makeNativeWindow(const WindowSpec& spec);
  void placeWindow(const WindowSpec& spec);
  void setIcons(const WindowSpec& spec);
  HRESULT startBrowser(const std::wstring& runtimeDll, const std::wstring& dataDir);
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* env);
  bool awaitBrowser();
  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
  void configureSettings();
  void addEventHandlers();
  void fitBrowser();
  HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);

  // Queued functions; wakePending keeps at most one wake-up message in the window's queue.
  struct Queue {
    Queue() : tasks([this] { wake(); }) {}
    // Any thread: asks the window's thread to drain, unless a wake-up is already on its way.
    void wake() {
      HWND target = hwnd.load();
      if (!target || closed.load()) return;
      if (!wakePending.exchange(true)) PostMessageW(target, kWakeMessage, 0, 0);
    }
    UiQueue tasks;
    std::atomic<bool> closed{false};
    std::atomic<bool> wakePending{false};
    std::atomic<HWND> hwnd{nullptr};
  };
  // WebView2 and the folder picker need a single-threaded apartment on the UI thread; first,
  // so that COM is there before anything else and goes after everything.
  ComScope com_;
  std::shared_ptr<Queue> queue_;

  HWND hwnd_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  HRESULT createResult_ = S_OK;
  bool created_ = false;  // the controller's creation has ended, well or not
  MessageFn onMessage_;
  std::function<void(const std::string&)> openLink_;
  bool shimAdded_ = false;
  bool expectingLoad_ = false;
  bool running_ = false;
  int minWidth_ = 0, minHeight_ = 0;
  HICON smallIcon_ = nullptr, bigIcon_ = nullptr;
};

Win32WebWindow::Win32WebWindow(const WindowSpec& spec) : openLink_(spec.OpenLink) {
  queue_ = std::make_shared<Queue>();
  minWidth_ = spec.MinWidth;
  minHeight_ = spec.MinHeight;
}

Win32WebWindow::~Win32WebWindow() {
  queue_->closed.store(true);
  queue_->hwnd.store(nullptr);
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  if (hwnd_) DestroyWindow(hwnd_);
  if (smallIcon_) DestroyIcon(smallIcon_);
  if (bigIcon_) DestroyIcon(bigIcon_);
}

// Registers the class of our windows; a second registration fails harmlessly.
void registerWindowClass(HINSTANCE instance, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
}

bool Win32WebWindow::create(const WindowSpec& spec, const std::wstring& runtimeDll) {
  if (!makeNativeWindow(spec)) return false;
  // The data folder; a failure shows in the browser's own creation below.
  if (!spec.DataDir.empty()) (void)makeDirs(spec.DataDir, Access::Owner);
  if (const HRESULT hr = startBrowser(runtimeDll, widen(spec.DataDir)); FAILED(hr)) {
    std::fprintf(stderr, "pultwacht: WebView2-Laufzeit nicht geladen: %s\n", hresultText(hr).c_str());
    return false;
  }
  return awaitBrowser();
}

// The top-level window, placed and with its icons, not shown yet.
bool Win32WebWindow::makeNativeWindow(const WindowSpec& spec) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerWindowClass(instance, &Win32WebWindow::windowProc);
  hwnd_ = CreateWindowExW(0, kWindowClass, widen(spec.Title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, this);
  if (!hwnd_) {
    std::fprintf(stderr, "pultwacht: Fenster nicht angelegt: %s\n", windowsErrorText(GetLastError()).c_str());
    return false;
  }
  queue_->hwnd.store(hwnd_);
  placeWindow(spec);
  setIcons(spec);
  return true;
}

void Win32WebWindow::setIcons(const WindowSpec& spec) {
  const double scale = dpiScale(hwnd_);
  smallIcon_ = loadIcon(spec.IconPngs, int(16 * scale));
  bigIcon_ = loadIcon(spec.IconPngs, int(32 * scale));
  if (smallIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
  if (bigIcon_) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
}

// Asks the runtime for its environment; the answer comes through this thread's messages
// (awaitBrowser), first to onEnvironment, then to onController.
HRESULT Win32WebWindow::startBrowser(const std::wstring& runtimeDll, const std::wstring& dataDir) {
  return withHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                     ICoreWebView2Environment*>(
      [this](HRESULT result, ICoreWebView2Environment* env) { return onEnvironment(result, env); },
      [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
        return createWebView2Environment(runtimeDll, dataDir, h);
      });
}

HRESULT Win32WebWindow::onEnvironment(HRESULT result, ICoreWebView2Environment* env) {
  if (FAILED(result) || !env) {
    createResult_ = FAILED(result) ? result : E_FAIL;
    created_ = true;
    return S_OK;
  }
  HWND hwnd = hwnd_;
  const HRESULT started = withHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                      ICoreWebView2Controller*>(
      [this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); },
      [env, hwnd](ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) {
        return env->CreateCoreWebView2Controller(hwnd, h);
      });
  if (FAILED(started)) {
    createResult_ = started;
    created_ = true;
  }
  return S_OK;
}

// Runs this thread's messages until the browser's creation has ended; true when it stands.
bool Win32WebWindow::awaitBrowser() {
  MSG msg;
  while (!created_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (!created_ || FAILED(createResult_) || !view_) {
    std::fprintf(stderr, "pultwacht: WebView2 nicht gestartet: %s\n",
                 hresultText(FAILED(createResult_) ? createResult_ : E_FAIL).c_str());
    return false;
  }
  return true;
}

HRESULT Win32WebWindow::onController(HRESULT result, ICoreWebView2Controller* controller) {
  created_ = true;
  if (FAILED(result) || !controller) {
    createResult_ = FAILED(result) ? result : E_FAIL;
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    createResult_ = E_FAIL;
    return S_OK;
  }
  configureSettings();
  addEventHandlers();
  fitBrowser();
  controller_->put_IsVisible(TRUE);
  return S_OK;
}

void Win32WebWindow::configureSettings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.put())) || !settings) return;
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // Reload, print, find and the like from the keyboard; runtimes before this setting
  // refuse the reload's navigation below instead.
  if (ComPtr<ICoreWebView2Settings3> keys = settings.query<ICoreWebView2Settings3>())
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

void Win32WebWindow::addEventHandlers() {
  EventRegistrationToken token{};
  withHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
              ICoreWebView2NavigationStartingEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) { return onNavigationStarting(a); },
      [&](ICoreWebView2NavigationStartingEventHandler* h) {
        return view_->add_NavigationStarting(h, &token);
      });
  withHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2NewWindowRequestedEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) { return onNewWindow(a); },
      [&](ICoreWebView2NewWindowRequestedEventHandler* h) {
        return view_->add_NewWindowRequested(h, &token);
      });
  withHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
              ICoreWebView2WebMessageReceivedEventArgs*>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) { return onWebMessage(a); },
      [&](ICoreWebView2WebMessageReceivedEventHandler* h) {
        return view_->add_WebMessageReceived(h, &token);
      });
}

void Win32WebWindow::placeWindow(const WindowSpec& spec) {
  const double scale = dpiScale(hwnd_);
  const Rect fit = fitIntoWorkArea(int(spec.Width * scale), int(spec.Height * scale), workAreaOf(hwnd_));
  SetWindowPos(hwnd_, nullptr, fit.X, fit.Y, fit.Width, fit.Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WebWindow::fitBrowser() {
  if (!controller_ || !hwnd_) return;
  RECT bounds{};
  GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

HRESULT Win32WebWindow::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return S_OK;
  if (expectingLoad_) {
    // The one load we started ourselves: our document from its text.
    expectingLoad_ = false;
    return S_OK;
  }
  // Everything else stays out of the window (other addresses, reloads, downloads); a web
  // link the user clicked opens in the default browser instead.
  args->put_Cancel(TRUE);
  openUserWebLink(args, openLink_);
  return S_OK;
}

HRESULT Win32WebWindow::onNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (!args) return S_OK;
  // No second window, ever: handled without one, so the runtime opens none of its own.
  args->put_Handled(TRUE);
  openUserWebLink(args, openLink_);
  return S_OK;
}

HRESULT Win32WebWindow::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  if (!args || FAILED(args->TryGetWebMessageAsString(&text)) || !text) {
    std::fprintf(stderr, "pultwacht: Nachricht der Seite ist kein Text, verworfen\n");
    if (text) CoTaskMemFree(text);
    return S_OK;
  }
  const std::string message = takeText(text);
  if (onMessage_) onMessage_(message);
  return S_OK;
}

void Win32WebWindow::post(std::function<void()> fn) {
  if (queue_->closed.load()) return;
  queue_->tasks.post(std::move(fn));
}

void Win32WebWindow::evaluate(const std::string& script) {
  if (view_) view_->ExecuteScript(widen(script).c_str(), nullptr);
}

void Win32WebWindow::addStartScript(const std::string& script) {
  if (!view_) return;
  if (!shimAdded_) {
    shimAdded_ = true;
    view_->AddScriptToExecuteOnDocumentCreated(widen(kChannelShim).c_str(), nullptr);
  }
  view_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr);
}

void Win32WebWindow::loadHtml(const std::string& html) {
  if (!view_) return;
  expectingLoad_ = true;
  view_->NavigateToString(widen(html).c_str());
}

void Win32WebWindow::run() {
  if (!hwnd_) return;
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
  running_ = true;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  running_ = false;
  queue_->closed.store(true);
}

void Win32WebWindow::quit() {
  if (running_) PostQuitMessage(0);
}

FolderChoice Win32WebWindow::chooseFolder(const std::string& start, const std::string& title) {
  FolderChoice out;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              dialog.putVoid())))
    return out;
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(widen(title).c_str());
  if (!start.empty()) {
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(
            SHCreateItemFromParsingName(widen(start).c_str(), nullptr, IID_IShellItem, folder.putVoid())))
      dialog->SetFolder(folder.get());
  }
  ComPtr<IShellItem> chosen;
  if (SUCCEEDED(dialog->Show(hwnd_)) && SUCCEEDED(dialog->GetResult(chosen.put())) && chosen) {
    LPWSTR path = nullptr;
    if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
      out = FolderChoice{true, takeText(path)};
  }
  return out;
}

void Win32WebWindow::present() {
  if (!hwnd_) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

LRESULT CALLBACK Win32WebWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<Win32WebWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(hwnd, msg, wp, lp);
}

LRESULT Win32WebWindow::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kWakeMessage:
      queue_->wakePending.store(false);
      if (!queue_->closed.load()) queue_->tasks.drain();
      return 0;
    case WM_SIZE:
      fitBrowser();
      return 0;
    case WM_ACTIVATE:
      // Keyboard focus goes into the page whenever the window is active.
      if (LOWORD(wp) != WA_INACTIVE && controller_)
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_GETMINMAXINFO: {
      // The page's minimum, scaled and with the frame around it, but never more than the
      // work area holds: the footer must stay reachable on a small screen at high scaling.
      const double scale = dpiScale(hwnd);
      const SIZE outer = outerSize(hwnd, int(minWidth_ * scale), int(minHeight_ * scale));
      const Size least = minimumInWorkArea(outer.cx, outer.cy, 1.0, workAreaOf(hwnd));
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = LONG(least.Width);
      info->ptMinTrackSize.y = LONG(least.Height);
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      queue_->closed.store(true);
      queue_->hwnd.store(nullptr);
      if (controller_) controller_->Close();
      view_.reset();
      controller_.reset();
      hwnd_ = nullptr;
      if (running_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// The user is told that the runtime is missing and offered its download page.
void tellRuntimeMissing(const WindowSpec& spec) {
  const MessageAnswer answer = spec.Ask ? spec.Ask(kRuntimeMissingText, MessageStyle::YesNoWarning)
                                        : messageBox(kRuntimeMissingText, MessageStyle::YesNoWarning);
  if (answer == MessageAnswer::Yes && spec.OpenLink) spec.OpenLink(kRuntimeDownload);
}

}  // namespace

std::unique_ptr<WebWindow> newWindow(const WindowSpec& spec) {
  const std::optional<std::wstring> runtime = findWebView2Runtime(widen(spec.WebViewRuntime));
  if (!runtime) {
    tellRuntimeMissing(spec);
    return nullptr;
  }
  auto window = std::make_unique<Win32WebWindow>(spec);
  if (!window->create(spec, *runtime)) {
    window.reset();
    tellRuntimeMissing(spec);
    return nullptr;
  }
  return window;
}

bool focusExistingWindow() {
  HWND hwnd = FindWindowW(kWindowClass, kMainWindowTitle);
  if (!hwnd) return false;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  return true;
}

}  // namespace pultwacht
