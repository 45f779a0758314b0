// A stand-in for the WebView2 runtime's browser DLL (EmbeddedBrowserWebView.dll), for the
// tests under Wine, which has no runtime. It implements the interfaces of webview2_win.h
// without any browser: it writes what the host does into a log and plays a scenario against
// the host as a page and its user would. The end-to-end tests point the program at it with
// PULTWACHT_WEBVIEW2_RUNTIME (the build puts it in fake-webview2/<version>/EBWebView/x64).
//
//   PULTWACHT_FAKE_WEBVIEW2_LOG   the log: one line per event, UTF-8, line breaks as \n;
//                                 the document the host loads goes to LOG.html
//   PULTWACHT_FAKE_WEBVIEW2_PLAY  the scenario: one step per line, started once the
//                                 document is loaded, one step at a time:
//       message TEXT     the page posts TEXT to the host
//       navigate URI     the user clicks a link to URI in the page
//       newwindow URI    the page asks for a new window showing URI
//       await TEXT       waits until the host has run a script holding TEXT (at most
//                        120 s; then "timeout TEXT" is logged and the window closed)
//       awaitfile PATH   waits until the file PATH exists (the same bound): the test's
//                        signal that it has done its part
//       minimize         the user minimises the window
//       close            the user closes the window
//
//   PULTWACHT_WEBVIEW2_RELAY      instead of a scenario, 127.0.0.1:PORT of the Chromium relay
//                                 (tools/chromium-relay): the document, the start scripts,
//                                 the scripts the host runs and its messages go to a real
//                                 page in Chromium, and the page's messages, navigations and
//                                 new windows come back as the runtime's events, with the
//                                 user's acts (minimise, resize, close) of the test
//                                 (fake_webview2_relay_win.h); the log is written as well.
//
// Like the real runtime, it refuses options without a target browser version, and calls
// the host's handlers later from the UI thread's message loop, never from inside a call.
// Everything runs on the thread that created the environment (the host's UI thread).
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com_object_win.h"
#include "platform/fake_webview2_relay_win.h"
#include "platform/webview2_win.h"
#include "util/atomic_write.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/json_file.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// Private message that tells the loop's window to run one piece of posted work. The WM_APP range
// keeps it clear of the messages Windows itself sends to a window.
constexpr UINT kRunMessage = WM_APP + 7;
// Identifies the scenario timer. Loop::proc compares it with the wParam of WM_TIMER, so SetTimer,
// KillTimer and proc have to use the same value.
constexpr UINT_PTR kStepTimer = 1;

// A path the test names in the variable, as UTF-8 for the file seam; empty when unset.
std::string variablePath(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, DWORD(std::size(buf)));
  // On success the returned length leaves out the terminator and is therefore below the buffer
  // size. A value that does not fit returns the size it would need, which is at least the buffer
  // size, so such a value counts as unset instead of being cut short.
  if (n == 0 || n >= std::size(buf)) return {};
  return narrow(std::wstring(buf, n));
}

// Keeps the log at one line per event: a line feed becomes the two characters \n and a carriage
// return is dropped. A text of a, CR, LF, b is thus logged as a\nb. Backslashes already in the
// text are left as they are.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string() : std::string(1, c);
  return out;
}

// Looks the path up anew for each line and does nothing when the variable is unset, so callers log
// without checking. The result of the append is dropped on purpose: a log that cannot be written
// must not change what the host sees.
void log(const std::string& line) {
  const std::string path = variablePath(L"PULTWACHT_FAKE_WEBVIEW2_LOG");
  if (path.empty()) return;
  (void)appendToFile(path, oneLine(line) + '\n');
}

// Copies a text into COM task memory, because the host that receives such a string frees it with
// CoTaskMemFree. The extra character is the terminator. Returns null when the allocation fails,
// which the getters turn into a failure code.
LPWSTR taskCopy(const std::wstring& text) {
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The posted work and the scenario's clock: a message-only window of the UI thread.
class Loop {
 public:
  // The window is created at the first call and belongs to the thread that makes it, and Windows
  // delivers its messages only there. The first use must therefore come from the host's UI thread,
  // which has to keep pumping messages for posted work to run.
  static Loop& get() {
    static Loop loop;
    return loop;
  }
  // Queues the function and posts one message for it, so work runs first in, first out, one
  // function for each message, and not before the current call has gone back to the message loop.
  // Whatever the function captures must still be alive by then, which is why callers take a COM
  // reference first.
  void post(std::function<void()> fn) {
    work_.push_back(std::move(fn));
    PostMessageW(hwnd_, kRunMessage, 0, 0);
  }
  // There is one timer and one tick for the whole loop, so a second call replaces the earlier
  // tick. Windows produces WM_TIMER only when no posted messages wait, so work queued with post
  // runs ahead of the next tick.
  void startTimer(std::function<void()> tick) {
    tick_ = std::move(tick);
    SetTimer(hwnd_, kStepTimer, 20, nullptr);
  }
  // Leaves tick_ in place, because a scenario stops the timer from inside its own tick; clearing
  // the function here would destroy it while it is still running.
  void stopTimer() { KillTimer(hwnd_, kStepTimer); }

 private:
  Loop() {
    instance_ = this;  // the window's procedure runs already while it is being created
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Loop::proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PultwachtFakeWebView2";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                            nullptr);
    // GetLastError is read while the argument is built, before log makes system calls of its own
    // that could overwrite the code.
    if (!hwnd_) log("no message window: " + std::to_string(GetLastError()));
  }
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!instance_) return DefWindowProcW(hwnd, msg, wp, lp);
    Loop& self = *instance_;
    if (msg == kRunMessage && !self.work_.empty()) {
      // The function is moved out and removed from the queue before it runs. It may post more
      // work, or call a host handler that pumps messages and so re-enters this procedure; a
      // function still at the front would then run a second time.
      auto fn = std::move(self.work_.front());
      self.work_.pop_front();
      fn();
      return 0;
    }
    // Shares the window with the posted work; the check on tick_ covers a timer message that
    // arrives before a tick has been set.
    if (msg == WM_TIMER && wp == kStepTimer && self.tick_) {
      self.tick_();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  static inline Loop* instance_ = nullptr;
  HWND hwnd_ = nullptr;
  std::deque<std::function<void()>> work_;
  std::function<void()> tick_;
};

// Shorthand for the COM base of the classes below. The code here counts on a new object starting
// with one reference that belongs to its creator: each place that makes one with new hands it to
// the host and then calls Release once.
template <class Top, class... Bases>
using Object = ComObject<Top, Bases...>;

// Carries one navigation question to the host. View::navigate passes the same object to the
// registered handlers in turn and reads cancelled() afterwards, so the last put_Cancel decides,
// and a host that never calls it allows the navigation.
class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  bool cancelled() const { return cancel_; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return (*uri = taskCopy(uri_)) ? S_OK : E_OUTOFMEMORY;
  }
  // The comma form used in these short accessors stores the value first and then returns S_OK; the
  // assignment binds tighter than the comma.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return *v = cancel_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return cancel_ = v, S_OK; }
  // The same number is given for each navigation, so a handler cannot tell two navigations apart
  // by it.
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override { return *v = 1, S_OK; }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL cancel_ = FALSE;
};

// Carries one new window request to the host. Since there is no deferral and no window can be
// supplied, the host has to decide through put_Handled while its handler runs; View::newWindow
// reads the answer as soon as the handlers return.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user) : uri_(std::move(uri)), user_(user) {}
  bool handled() const { return handled_; }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    return (*uri = taskCopy(uri_)) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** v) override { return *v = nullptr, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return handled_ = v, S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return *v = handled_, S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = user_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

 private:
  std::wstring uri_;
  BOOL user_;
  BOOL handled_ = FALSE;
};

// A message of the page, held as the JSON of the value it posted: a text the page posts
// comes as a JSON string, and only such a one is a string to TryGetWebMessageAsString.
class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit MessageArgs(std::string json) : json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override {
    return (*v = taskCopy(L"about:blank")) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override {
    if (!v) return E_POINTER;
    return (*v = taskCopy(widen(json_))) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    if (!v) return E_POINTER;
    *v = nullptr;
    // The stored JSON is parsed on each call. For example "hi" with its quotes yields the text hi,
    // while {"a":1} or text that does not parse yields E_INVALIDARG and leaves the caller's
    // pointer null.
    Expected<nlohmann::json> value = parseJsonText(json_);
    if (!value || !value->is_string()) return E_INVALIDARG;
    return (*v = taskCopy(widen(value->get<std::string>()))) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::string json_;
};

// Accepts the host's settings and writes them to the log, so a test can check which ones the host
// set. No setting changes how the view behaves.
class Settings final : public Object<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
 public:
// Defines a getter and setter pair for one switch. The setter only logs:
// put_IsStatusBarEnabled(FALSE) writes "setting IsStatusBarEnabled 0". The getter answers TRUE
// whatever was set before.
#define PW_FAKE_SETTING(name)                                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {    \
    return *v = TRUE, S_OK;                                   \
  }                                                           \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {     \
    log(std::string("setting " #name " ") + (v ? "1" : "0")); \
    return S_OK;                                              \
  }
  PW_FAKE_SETTING(IsScriptEnabled)
  PW_FAKE_SETTING(IsWebMessageEnabled)
  PW_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
  PW_FAKE_SETTING(IsStatusBarEnabled)
  PW_FAKE_SETTING(AreDevToolsEnabled)
  PW_FAKE_SETTING(AreDefaultContextMenusEnabled)
  PW_FAKE_SETTING(AreHostObjectsAllowed)
  PW_FAKE_SETTING(IsZoomControlEnabled)
  PW_FAKE_SETTING(IsBuiltInErrorPageEnabled)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    return E_NOTIMPL;
  }
  PW_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef PW_FAKE_SETTING
};

// The page as the host sees it. Calls from the host are logged and, when a relay is connected,
// passed on to it; without one, a loaded document starts the scenario. In the other direction
// fromRelay and step both end in navigate, newWindow and receiveMessage, so the host's handlers
// are reached in the same way from either source.
class View final : public Object<ICoreWebView2> {
 public:
  explicit View(HWND parent) : parent_(parent) {}
  ~View() override { closeDown(); }

  // With PULTWACHT_WEBVIEW2_RELAY set, connects the view to the relay and names its data
  // folder, so the test knows which window a page belongs to; false when the relay is
  // named but cannot be reached.
  bool connectRelay(const std::string& dataFolder) {
    const std::string address = relayAddress();
    if (address.empty()) return true;
    // The receiver holds a plain pointer to this view and no reference, so the link has to be
    // stopped before the view is gone. The destructor sees to that through closeDown.
    relay_ = RelayLink::connect(address, [this](const nlohmann::json& m) { fromRelay(m); });
    if (!relay_) {
      log("relay unreachable " + address);
      return false;
    }
    log("relay " + address);
    // The greeting is part of connecting: if it cannot be sent the result is false, and the
    // creation of the controller fails just as it does for an unreachable relay.
    return relay_->send({{"do", "hello"}, {"data", dataFolder}});
  }

  // The controller's part: the page's size and the keyboard focus.
  void relayBounds(const RECT& b) {
    // Only the size is sent, not the position: bounds of left 10, top 20, right 810, bottom 620 go
    // out as width 800 and height 600.
    if (relay_) relay_->send({{"do", "bounds"}, {"width", b.right - b.left}, {"height", b.bottom - b.top}});
  }
  void relayFocus() {
    if (relay_) relay_->send({{"do", "focus"}});
  }

  // Cuts the view off from the relay, the timer and the host. It runs from Controller::Close and
  // again from the destructor; the second run finds the lists empty and the pointers null and so
  // releases nothing twice.
  void closeDown() {
    if (relay_) {
      // Possibly called from inside the link's own receiver: stopped now, deleted later.
      relay_->send({{"do", "closed"}});
      relay_->stop();
      // relay_ becomes null at once, so later calls on the view no longer use the link. The posted
      // function holds a raw pointer because std::function needs a callable that can be copied,
      // which a captured unique_ptr would prevent.
      RelayLink* gone = relay_.release();
      Loop::get().post([gone] { delete gone; });
    }
    // Handlers of scripts the page has not answered are given back without being called, so a host
    // that closes the view must not wait for their results.
    for (auto& [id, h] : results_) h->Release();
    results_.clear();
    Loop::get().stopTimer();
    for (auto* h : navigation_) h->Release();
    for (auto* h : newWindow_) h->Release();
    for (auto* h : messages_) h->Release();
    navigation_.clear();
    newWindow_.clear();
    messages_.clear();
    if (settings_) settings_->Release();
    settings_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** s) override {
    if (!settings_) return E_FAIL;
    // The caller gets a reference of its own and has to release it, as COM requires; the view
    // keeps the one it was made with until closeDown.
    settings_->AddRef();
    *s = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    return (*uri = taskCopy(L"about:blank")) ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log("navigate-call " + narrow(uri ? uri : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    // The text is copied because the host's pointer need only be valid during this call, while the
    // loading happens later.
    std::wstring text = html ? html : L"";
    // Keeps the view alive until the posted function has run, even if the host lets go of it in
    // between; the Release at the end of that function is the counterpart.
    AddRef();
    Loop::get().post([this, text] {
      // The runtime names a document from text "about:blank" when it asks the host.
      if (navigate(L"about:blank", false)) {
        // The size in the log is that of the UTF-8 text in bytes, not in characters: a document
        // consisting of a single é is logged as 2. Nothing is logged as a document, saved or sent
        // when the host refuses the navigation.
        const std::string doc = narrow(text);
        log("document " + std::to_string(doc.size()));
        const std::string path = variablePath(L"PULTWACHT_FAKE_WEBVIEW2_LOG");
        if (!path.empty()) (void)writeFileAtomic(path + ".html", doc);
        if (relay_)
          relay_->send({{"do", "load"}, {"html", doc}});
        else
          startScenario();
      }
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(navigation_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    log("start-script " + narrow(script ? script : L""));
    // Sent at once, whereas the load command leaves from posted work. A start script added in the
    // same turn as NavigateToString, even just after it, therefore reaches the relay ahead of the
    // document.
    if (relay_) relay_->send({{"do", "script"}, {"text", narrow(script ? script : L"")}});
    if (handler) {
      // The handler is held until the posted call has been made, since the host may release its
      // own reference as soon as this method returns. The script id it receives is the fixed text
      // 1.
      handler->AddRef();
      Loop::get().post([handler] {
        handler->Invoke(S_OK, L"1");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    const std::string text = narrow(script ? script : L"");
    log("evaluate " + text);
    // Kept for the scenario's await step, which searches these texts; a script that ran before the
    // step was reached still counts if no earlier await has passed over it.
    evaluated_.push_back(text);
    if (relay_) {
      // The page's answer comes back with the run's number; 0 asks for none.
      const INT64 id = handler ? ++lastRun_ : 0;
      // Run numbers start at 1, so 0 never clashes with a waiting handler. The reference taken
      // here is given back by deliverResult when the answer comes, or by closeDown when it does
      // not.
      if (handler) {
        handler->AddRef();
        results_.emplace(id, handler);
      }
      relay_->send({{"do", "run"}, {"id", id}, {"script", text}});
      return S_OK;
    }
    // With no page to run the script, it completes with the JSON text null, and still from the
    // message loop rather than inside this call.
    if (handler) {
      handler->AddRef();
      Loop::get().post([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log("reload-call");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!json) return E_INVALIDARG;
    // The text is checked before anything is logged or sent, so invalid JSON leaves no trace but
    // the error code. The log keeps the host's own spelling while the relay gets the value written
    // out again: { "a" : 1 } is sent as {"a":1}.
    Expected<nlohmann::json> value = parseJsonText(narrow(json));
    if (!value) return E_INVALIDARG;
    log("post-json " + narrow(json));
    if (relay_) relay_->send({{"do", "post"}, {"json", value->dump()}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (!text) return E_INVALIDARG;
    log("post-string " + narrow(text));
    // The text is turned into a JSON string, so both ways of posting use the same command: hi
    // travels as "hi" including the quotes, and line breaks or quotes within it are escaped.
    if (relay_) relay_->send({{"do", "post"}, {"json", nlohmann::json(narrow(text)).dump()}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(messages_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(newWindow_, h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    log("devtools-call");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override { return *v = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR,
                                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

 private:
  // Registers an event handler for the life of the view: the list holds one reference for each
  // entry until closeDown. The token is the list's length after adding, so the first handler gets
  // 1 and 0 is never handed out. A null handler or token is refused before anything is stored.
  template <class H>
  HRESULT keep(std::vector<H*>& list, H* h, EventRegistrationToken* t) {
    if (!h || !t) return E_POINTER;
    h->AddRef();
    list.push_back(h);
    t->value = INT64(list.size());
    return S_OK;
  }

  // Takes the JSON of the posted value, not its plain text. All message handlers get the same
  // arguments object, and the creator's reference is dropped after the last call, so a handler
  // that wants to keep it needs its own reference.
  void receiveMessage(const std::string& json) {
    auto* args = new MessageArgs(json);
    for (auto* h : messages_) h->Invoke(this, args);
    args->Release();
  }

  // Asks the host about a new window; true when it handled it.
  bool newWindow(const std::wstring& uri, bool user) {
    auto* args = new NewWindowArgs(uri, user);
    for (auto* h : newWindow_) h->Invoke(this, args);
    // Read before the Release below, which may delete the object. With no handler registered the
    // answer stays false and the log says "opened", though no window is created here.
    const bool handled = args->handled();
    log("newwindow " + narrow(uri) + (handled ? " handled" : " opened"));
    args->Release();
    return handled;
  }

  // What the relay says: the page's messages, navigations, new windows and results, and
  // the test's acts as the window's user. A malformed line is logged and skipped.
  void fromRelay(const nlohmann::json& m) {
    // A missing field or a wrong type throws from the JSON library, and the exception must not
    // leave through the window procedure that delivers the line. For {"on":"resize","width":800}
    // the lookup of height throws before resizeWindow is called, so the window stays as it was and
    // the refusal is logged.
    try {
      const std::string on = m.value("on", "");
      if (on == "message") {
        receiveMessage(m.at("json").get<std::string>());
      } else if (on == "navigation") {
        const bool allowed = navigate(widen(m.at("uri").get<std::string>()), m.value("user", false));
        // The relay's id is sent back unchanged so that it can match the answer to its question.
        // navigate says whether the navigation may go ahead, hence the negation for cancel.
        relay_->send({{"do", "answer"}, {"id", m.at("id")}, {"cancel", !allowed}});
      } else if (on == "newwindow") {
        const bool handled = newWindow(widen(m.at("uri").get<std::string>()), m.value("user", false));
        relay_->send({{"do", "answer"}, {"id", m.at("id")}, {"handled", handled}});
      } else if (on == "result") {
        deliverResult(m.at("id").get<INT64>(), m.at("json").get<std::string>());
      } else if (on == "resize") {
        resizeWindow(m.at("width").get<int>(), m.at("height").get<int>());
      } else {
        actAsUser(on);
      }
    } catch (const nlohmann::json::exception& e) {
      log(std::string("relay line refused: ") + e.what());
    }
  }

  void deliverResult(INT64 id, const std::string& json) {
    auto it = results_.find(id);
    // An id with no waiting handler is ignored, for example that of a run sent with 0 because the
    // host asked for no result.
    if (it == results_.end()) return;
    auto* handler = it->second;
    // The entry leaves the map before the handler is called. The handler may run another script,
    // which adds to the map, or close the view, which releases what is still in it; an entry left
    // there would then be released twice.
    results_.erase(it);
    handler->Invoke(S_OK, widen(json).c_str());
    handler->Release();
  }

  // The user drags the window's frame to this outer size; the window's own limits apply,
  // as they do to a drag.
  void resizeWindow(int width, int height) {
    // The flags make the call ignore the position and the stacking order, so the zeros do not move
    // the window.
    SetWindowPos(parent_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The size is measured again instead of logging the one asked for, since the window may have
    // adjusted it: if it enforces a minimum of 640 by 480, a request for 200 by 100 is logged as
    // 640x480.
    RECT outer{};
    GetWindowRect(parent_, &outer);
    log("resized " + std::to_string(outer.right - outer.left) + "x" +
        std::to_string(outer.bottom - outer.top));
  }

  void actAsUser(const std::string& act) {
    if (act == "minimize") {
      ShowWindow(parent_, SW_MINIMIZE);
      log("minimized");
    } else if (act == "close" || act == "gone") {
      // The relay's end is the browser's: the window cannot go on without it.
      log(act == "gone" ? "relay gone" : IsIconic(parent_) ? "close minimized" : "close");
      // Posted and not sent, so the host's closing starts after this call has returned, not in the
      // middle of handling the relay's line.
      PostMessageW(parent_, WM_CLOSE, 0, 0);
    } else {
      log("unknown relay line " + act);
    }
  }

  // Asks the host whether a navigation may go ahead; true when it may.
  bool navigate(const std::wstring& uri, bool user) {
    auto* args = new NavigationArgs(uri, user);
    for (auto* h : navigation_) h->Invoke(this, args);
    // The verdict is taken before the Release, which may delete the arguments. Without any handler
    // the navigation is allowed.
    const bool allowed = !args->cancelled();
    args->Release();
    log("navigation " + narrow(uri) + (allowed ? " allowed" : " refused"));
    return allowed;
  }

  void startScenario() {
    const std::string play = variablePath(L"PULTWACHT_FAKE_WEBVIEW2_PLAY");
    // A view plays its scenario at most once: started_ is never reset, so loading a second
    // document does not start the steps again. With no scenario named, the page simply stays idle.
    if (play.empty() || started_) return;
    started_ = true;
    // A file that cannot be read counts as an empty scenario, which ends at the first tick.
    const std::string text = readFile(play).value_or(std::string());
    // Splits the text into steps, dropping a trailing carriage return and skipping empty lines;
    // the last line needs no line break. A file holding message hi, CR LF, an empty line and then
    // close gives the two steps "message hi" and "close".
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) steps_.push_back(line);
    }
    AddRef();  // the timer's; given back when the scenario ends
    Loop::get().startTimer([this] { step(); });
  }

  // Gives back the reference startScenario took, which may be the last one and delete the view.
  // Callers must not touch any member after this call and must make it only once for each started
  // scenario.
  void finishScenario() {
    Loop::get().stopTimer();
    steps_.clear();
    Release();
  }

  // Runs on each tick of the 20 ms timer and does at most one step, so the message loop gets a
  // turn between steps and the host can react. A waiting step stays at the front of the queue and
  // is checked again at each tick; the tick after the last step ends the scenario.
  void step() {
    if (steps_.empty()) return finishScenario();
    const std::string line = steps_.front();
    // Splits at the first space only: "message hello world" gives the verb message and the
    // argument "hello world". Without a space the search yields npos, so the whole line is the
    // verb and the argument is empty.
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::wstring arg = space == std::string::npos ? L"" : widen(line.substr(space + 1));
    if (verb == "await" || verb == "awaitfile") {
      const std::string want = narrow(arg);
      bool seen = false;
      if (verb == "awaitfile") {
        seen = pathExists(want);
      } else {
        // The position moves past each script looked at, including the one that matches, so one
        // script satisfies at most one await and awaits must follow the order of the scripts. With
        // scripts a, b, c, awaiting b leaves seen_ at 2; a later await for a does not find the
        // earlier one.
        for (; !seen && seen_ < evaluated_.size(); ++seen_)
          seen = evaluated_[seen_].find(want) != std::string::npos;
      }
      if (seen) {
        steps_.pop_front();
        // Clearing the start time gives the next waiting step its full time instead of what this
        // one left over.
        awaitStart_ = {};
        log("seen " + want);
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      // The default time point means that no wait is running. The first check of a step that is
      // not yet met sets the start, so the limit counts from there and not from the beginning of
      // the scenario.
      if (awaitStart_ == std::chrono::steady_clock::time_point{}) awaitStart_ = now;
      if (now - awaitStart_ > std::chrono::seconds(120)) {
        log("timeout " + want);
        PostMessageW(parent_, WM_CLOSE, 0, 0);
        // Drops the remaining steps, as the window is being closed. This may delete the view, so
        // nothing but the return follows.
        finishScenario();
      }
      return;
    }
    // The step is removed before it is carried out, because a host handler that pumps messages
    // lets the timer tick again, and the same step would otherwise be played twice.
    steps_.pop_front();
    if (verb == "message") {
      // Quoting the text as a JSON string gives the host the same form as a text coming from the
      // relay, so TryGetWebMessageAsString accepts it.
      receiveMessage(nlohmann::json(narrow(arg)).dump());
    } else if (verb == "navigate") {
      navigate(arg, true);
    } else if (verb == "newwindow") {
      newWindow(arg, true);
    } else if (verb == "minimize") {
      ShowWindow(parent_, SW_MINIMIZE);
      log("minimized");
    } else if (verb == "close") {
      // The minimised state is read and logged before the close is posted, so the line shows how
      // the window stood when the user closed it. Steps written after a close are never played.
      log(IsIconic(parent_) ? "close minimized" : "close");
      PostMessageW(parent_, WM_CLOSE, 0, 0);
      finishScenario();
    } else {
      // An unknown verb is logged with its full line and skipped; the scenario goes on with the
      // next step.
      log("unknown step " + line);
    }
  }

  // The host's window, which receives the minimise, resize and close acts. The view does not own
  // it and never destroys it.
  HWND parent_;
  // Made with the view and owned through its first reference; null after closeDown, from when
  // get_Settings fails.
  Settings* settings_ = new Settings();
  std::vector<ICoreWebView2NavigationStartingEventHandler*> navigation_;
  std::vector<ICoreWebView2NewWindowRequestedEventHandler*> newWindow_;
  std::vector<ICoreWebView2WebMessageReceivedEventHandler*> messages_;
  // The scripts the host has run, in order. Entries are only added, never removed, so the index in
  // seen_ stays valid.
  std::vector<std::string> evaluated_;
  // Index of the first script that no await has looked at yet; it only moves forward.
  size_t seen_ = 0;
  std::deque<std::string> steps_;
  bool started_ = false;
  std::chrono::steady_clock::time_point awaitStart_{};
  std::unique_ptr<RelayLink> relay_;
  // Handlers waiting for the page's answer, by run number, each holding one reference. Filled only
  // while a relay is connected.
  std::map<INT64, ICoreWebView2ExecuteScriptCompletedHandler*> results_;
  INT64 lastRun_ = 0;
};

// The host's handle on the view's place in its window. It owns one reference to the view, makes it
// together with itself, and forwards size and focus to it. After Close the view is gone from here,
// and the methods that use it check for null.
class Controller final : public Object<ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : parent_(parent), view_(new View(parent)) {}
  bool connectRelay(const std::string& dataFolder) { return view_->connectRelay(dataFolder); }
  ~Controller() override {
    // Covers a controller released without Close, including one whose relay could not be reached.
    // The view then closes itself down in its destructor once the last reference is gone.
    if (view_) view_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { return *v = visible_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    visible_ = v;
    log(std::string("visible ") + (v ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* b) override { return *b = bounds_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
    bounds_ = b;
    if (view_) view_->relayBounds(b);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* z) override { return *z = 1.0, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // The zoom factor is ignored, in keeping with get_ZoomFactor, which reports 1.0.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT b, double) override { return put_Bounds(b); }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    log("focus");
    if (view_) view_->relayFocus();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* w) override { return *w = parent_, S_OK; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND w) override { return parent_ = w, S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (view_) {
      log("closed");
      // closeDown is called explicitly because the host may still hold a reference from
      // get_CoreWebView2, so the Release alone might not end the view. Setting view_ to null
      // afterwards makes a second Close do nothing and log nothing.
      view_->closeDown();
      view_->Release();
      view_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    if (!view_) return E_FAIL;
    view_->AddRef();
    *v = view_;
    return S_OK;
  }

 private:
  HWND parent_;
  View* view_;
  BOOL visible_ = FALSE;
  RECT bounds_{};
};

// Makes controllers that all share one data folder name, which is passed to the relay in its
// greeting.
class Environment final : public Object<ICoreWebView2Environment> {
 public:
  explicit Environment(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Bad arguments are refused at once and the handler is then not called; later failures are
    // reported through the handler instead.
    if (!handler || !IsWindow(parent)) return E_INVALIDARG;
    handler->AddRef();
    // The folder name is copied into the posted work rather than read through this, so the host
    // may release the environment before the controller is made.
    Loop::get().post([parent, handler, data = dataFolder_] {
      log("controller");
      auto* controller = new Controller(parent);
      // A browser that cannot be reached fails the creation, as a runtime whose browser
      // process does not start does.
      if (controller->connectRelay(data))
        handler->Invoke(S_OK, controller);
      else
        handler->Invoke(E_FAIL, nullptr);
      // Drops the creator's reference. On success the controller lives on only if the handler took
      // its own; on failure this deletes it and its view.
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override {
    return (*v = taskCopy(L"120.0.0.1")) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }

 private:
  std::string dataFolder_;
};

}  // namespace
}  // namespace pultwacht

// The entry point through which the host gets into this DLL. It checks the arguments and options
// during the call and reports faults by return code; the environment itself is made later and
// reaches the host through the handler, which leads on to the controller and then the view.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL, int runtimeKind, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace pultwacht;
  if (!options || !handler) return E_INVALIDARG;
  ICoreWebView2EnvironmentOptions* opts = nullptr;
  // A successful query returns a counted reference, which is released as soon as the version has
  // been read. Options that do not offer this interface are refused.
  if (FAILED(options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions),
                                     reinterpret_cast<void**>(&opts))))
    return E_INVALIDARG;
  LPWSTR target = nullptr;
  // The result is not checked, because target starts as null: a call that sets nothing ends in an
  // empty version and is refused below like a missing one.
  opts->get_TargetCompatibleBrowserVersion(&target);
  opts->Release();
  // Copied before the task memory is freed in the next line; the string belongs to this function
  // once the getter has returned it.
  const std::string version = target ? narrow(target) : "";
  if (target) CoTaskMemFree(target);
  if (version.empty()) {
    log("environment refused: no target version");
    return E_INVALIDARG;
  }
  log("environment kind=" + std::to_string(runtimeKind) + " target=" + version +
      " data=" + narrow(userDataFolder ? userDataFolder : L""));
  // Holds the handler until the posted call has been made. The folder name is copied for the same
  // reason, as the caller's pointer need not outlive this call; a null folder becomes an empty
  // name.
  handler->AddRef();
  Loop::get().post([handler, data = narrow(userDataFolder ? userDataFolder : L"")] {
    auto* env = new Environment(data);
    handler->Invoke(S_OK, env);
    // The handler must take its own reference to keep the environment; otherwise it is deleted
    // here.
    env->Release();
    handler->Release();
  });
  return S_OK;
}
