// The WebView2 interfaces the window host uses, declared by this program.
//
// The facts come from Microsoft's published interface definitions of WebView2 (the
// webview2.idl of the WebView2 SDK and the reference pages of the Win32 API, release 1.0):
// each interface's IID and its methods in the published order. A COM call goes through the
// vtable slot given by a method's position, so an interface is declared here with every
// method up to the last one the host or the test runtime calls, in exactly that order, and
// nothing at compile time would notice a slip. Hence PW_SLOT: it numbers every method as it
// is declared, and the static_asserts below each interface compare the number of slots and
// the slot of every method the program calls with the published layout (IUnknown's three
// methods are slots 0 to 2).
//
// Interfaces only pass through here, no state: safe from any thread, though WebView2
// objects themselves belong to the UI thread that created their environment.
#pragma once

#include <windows.h>
// Interfaces, IStream and VARIANT build on windows.h.
#include <oaidl.h>
#include <objidl.h>
#include <unknwn.h>

// COM interfaces have no virtual destructor by design: objects end through Release().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Opens an interface body whose base interface has `baseSlots` slots.
#define PW_COM_BEGIN(baseSlots)                          \
  static constexpr int kPwCounterBase = __COUNTER__ + 1; \
  static constexpr int kPwBaseSlots = (baseSlots);
// Declares the next method of the interface and records its slot as kSlot_<name>.
#define PW_SLOT(name)                                                                \
  static constexpr int kSlot_##name = kPwBaseSlots + (__COUNTER__ - kPwCounterBase); \
  virtual HRESULT STDMETHODCALLTYPE name
// Closes the body: kSlots is the number of slots including the base interface's.
#define PW_COM_END static constexpr int kSlots = kPwBaseSlots + (__COUNTER__ - kPwCounterBase);

// IUnknown comes from the Windows headers and is not built with the PW macros, so it has no kSlots
// to read. Its QueryInterface, AddRef and Release make this 3, which is the first slot of an
// interface derived directly from it.
inline constexpr int kIUnknownSlots = 3;

// The add_ methods write a token and the matching remove_ methods take it back by value. The
// struct therefore has to stay exactly one 64-bit integer, or the argument would cross the COM
// boundary in the wrong shape.
struct EventRegistrationToken {
  INT64 value;
};

// The fixed underlying type keeps the argument of MoveFocus a 32-bit integer, as the binary
// interface expects. The numbers cross that boundary, so they must not be renumbered.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};
// Needed for the signature of CapturePreview, which is declared to hold its slot.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};
// One enumerator is enough for the filter methods' parameter type. Further contexts can be added
// with their published numbers without moving a slot.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

// Interfaces that only appear as parameters of methods the program never calls.
struct ICoreWebView2WebResourceResponse;
// An incomplete type is enough for a pointer parameter, and the pointee never affects the slot
// numbering. To call through one of these interfaces, give it a full body with its slots, an IID
// and layout asserts like the ones below.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;

// These are defined further down, but the handlers refer to them first. The references also run in
// circles: ICoreWebView2 takes handlers whose Invoke takes an ICoreWebView2 again, so no order of
// definitions would do without forward declarations.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

// --- Completion and event handlers (implemented by the host) ---------------------------

// 4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  // If __COUNTER__ stands at 40 here, kPwCounterBase becomes 41. Invoke then draws 41 and gets
  // slot 3 + (41 - 41) = 3, and PW_COM_END draws 42 and gives kSlots = 3 + 1 = 4. Nothing else in
  // an interface body may use __COUNTER__, and a virtual method declared without PW_SLOT would
  // take a vtable slot that the count does not see.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
  // The constants are static members, so they add nothing to the object or its vtable, and the
  // binary layout is that of the virtual methods alone.
  PW_COM_END
};
// 6c4819f3-c9b7-4260-8127-c9f5bde7f68c
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  // The controller arrives here and not as a return value of CreateCoreWebView2Controller. Check
  // errorCode before using result, and AddRef the pointer if it is to outlive the call, as COM
  // requires for a borrowed argument.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
  PW_COM_END
};
// 9adbe429-f36d-432b-9ddc-f8881fbd76e3
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  // ICoreWebView2 takes this same handler type for top-level and for frame navigations, so one
  // implementation can be registered with both add_ methods.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
  PW_COM_END
};
// d4c185fe-c81c-4989-97af-2d3fa7ab5651
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  // The decision about the new window goes back through args (put_Handled, put_NewWindow), not
  // through the HRESULT.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
  PW_COM_END
};
// 57213f19-00e6-49fa-8e07-898ea01ecbd2
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  // sender and args are borrowed for the duration of Invoke; text needed later has to be fetched
  // from args before returning.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
  PW_COM_END
};
// b99369f3-9b11-47b5-bc6f-8e7895fcea17
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  // id is the value RemoveScriptToExecuteOnDocumentCreated expects. The string belongs to the
  // caller, so a host that wants to remove the script later has to copy it.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(HRESULT errorCode, LPCWSTR id) = 0;
  PW_COM_END
};
// 49511172-cc67-4bca-9923-137112f4c4cc
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  // errorCode tells whether the script could be run, while resultObjectAsJson holds its value as
  // JSON text: a script that yields the string ok arrives with its quotation marks, as "ok".
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(Invoke)(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
  PW_COM_END
};

// --- Environment options (implemented by the host) -------------------------------------

// 2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  // Here the direction of the calls is reversed: the runtime calls these methods on an object of
  // the host. An implementation has to provide each of them, because a class with a pure virtual
  // method left over cannot be instantiated.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_AdditionalBrowserArguments)(LPWSTR* value) = 0;
  // The put_ methods keep their places even if nobody calls them. Leaving this one out would move
  // get_Language from slot 5 to slot 4, and the runtime would reach the wrong method.
  PW_SLOT(put_AdditionalBrowserArguments)(LPCWSTR value) = 0;
  PW_SLOT(get_Language)(LPWSTR* value) = 0;
  PW_SLOT(put_Language)(LPCWSTR value) = 0;
  // The runtime frees the returned string with CoTaskMemFree, so an implementation has to allocate
  // it with CoTaskMemAlloc. Handing out a pointer to a literal or to a std::wstring's buffer would
  // corrupt the heap.
  PW_SLOT(get_TargetCompatibleBrowserVersion)(LPWSTR* value) = 0;
  PW_SLOT(put_TargetCompatibleBrowserVersion)(LPCWSTR value) = 0;
  // BOOL is a 32-bit int. With C++ bool here, an implementation would write one byte of the four
  // the caller reads.
  PW_SLOT(get_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL* allow) = 0;
  PW_SLOT(put_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL allow) = 0;
  PW_COM_END
};

// --- The runtime's objects ---------------------------------------------------------------

// b96d755e-0319-4e92-a296-23436f46a1fc
struct ICoreWebView2Environment : public IUnknown {
  // First object of the chain: the environment creates a controller for a window, the controller
  // hands out the ICoreWebView2, and that hands out its settings. The first step answers through a
  // handler, the later two through out-parameters.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(CreateCoreWebView2Controller)
  (HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Keeps slot 4 occupied, so that get_BrowserVersionString stays at 5 and the two methods after
  // it at 6 and 7.
  PW_SLOT(CreateWebResourceResponse)
  (IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
   ICoreWebView2WebResourceResponse** response) = 0;
  // The string is allocated by the callee and has to be released with CoTaskMemFree; the same goes
  // for the other LPWSTR* getters of the runtime's objects.
  PW_SLOT(get_BrowserVersionString)(LPWSTR* versionInfo) = 0;
  PW_SLOT(add_NewBrowserVersionAvailable)
  (ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_NewBrowserVersionAvailable)(EventRegistrationToken token) = 0;
  PW_COM_END
};

// 4d00c0d1-9434-4eb6-8078-8697a560334f
struct ICoreWebView2Controller : public IUnknown {
  // The controller covers the browser as a part of the window: visibility, place, focus and end of
  // life. The content itself is reached through get_CoreWebView2.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_IsVisible)(BOOL* isVisible) = 0;
  PW_SLOT(put_IsVisible)(BOOL isVisible) = 0;
  PW_SLOT(get_Bounds)(RECT* bounds) = 0;
  // The rectangle is in client coordinates of the parent window. The browser does not follow the
  // parent's size by itself, so the host has to set new bounds when the window is resized.
  PW_SLOT(put_Bounds)(RECT bounds) = 0;
  PW_SLOT(get_ZoomFactor)(double* zoomFactor) = 0;
  PW_SLOT(put_ZoomFactor)(double zoomFactor) = 0;
  PW_SLOT(add_ZoomFactorChanged)
  (ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_ZoomFactorChanged)(EventRegistrationToken token) = 0;
  PW_SLOT(SetBoundsAndZoomFactor)(RECT bounds, double zoomFactor) = 0;
  // Hands the keyboard focus to the page. NEXT and PREVIOUS stand for tabbing in forwards or
  // backwards, PROGRAMMATIC for a move without a direction.
  PW_SLOT(MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  PW_SLOT(add_MoveFocusRequested)
  (ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_MoveFocusRequested)(EventRegistrationToken token) = 0;
  PW_SLOT(add_GotFocus)
  (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_GotFocus)(EventRegistrationToken token) = 0;
  PW_SLOT(add_LostFocus)
  (ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_LostFocus)(EventRegistrationToken token) = 0;
  PW_SLOT(add_AcceleratorKeyPressed)
  (ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_AcceleratorKeyPressed)(EventRegistrationToken token) = 0;
  PW_SLOT(get_ParentWindow)(HWND* parentWindow) = 0;
  PW_SLOT(put_ParentWindow)(HWND parentWindow) = 0;
  PW_SLOT(NotifyParentWindowPositionChanged)() = 0;
  // Ends the browser belonging to this controller. That is separate from Release(), which gives up
  // just one reference, so a host should close first and then drop its pointers.
  PW_SLOT(Close)() = 0;
  // get_CoreWebView2 is the last method declared, at slot 25. It returns a counted reference,
  // which the caller has to Release().
  PW_SLOT(get_CoreWebView2)(ICoreWebView2** coreWebView2) = 0;
  PW_COM_END
};

// e562e4f0-d7fa-43ac-8d71-c05150499f00
struct ICoreWebView2Settings : public IUnknown {
  // The properties come in get/put pairs starting at slot 3, so the getter of the n-th pair,
  // counted from 0, sits at 3 + 2n and its setter at 4 + 2n. For get_AreDevToolsEnabled n is 4,
  // which gives 11, and 12 for the setter.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_IsScriptEnabled)(BOOL* isScriptEnabled) = 0;
  PW_SLOT(put_IsScriptEnabled)(BOOL isScriptEnabled) = 0;
  PW_SLOT(get_IsWebMessageEnabled)(BOOL* isWebMessageEnabled) = 0;
  // Governs the message channel between page and host. When it is off, a handler registered with
  // add_WebMessageReceived gets nothing from the page.
  PW_SLOT(put_IsWebMessageEnabled)(BOOL isWebMessageEnabled) = 0;
  PW_SLOT(get_AreDefaultScriptDialogsEnabled)(BOOL* areDefaultScriptDialogsEnabled) = 0;
  PW_SLOT(put_AreDefaultScriptDialogsEnabled)(BOOL areDefaultScriptDialogsEnabled) = 0;
  PW_SLOT(get_IsStatusBarEnabled)(BOOL* isStatusBarEnabled) = 0;
  PW_SLOT(put_IsStatusBarEnabled)(BOOL isStatusBarEnabled) = 0;
  PW_SLOT(get_AreDevToolsEnabled)(BOOL* areDevToolsEnabled) = 0;
  PW_SLOT(put_AreDevToolsEnabled)(BOOL areDevToolsEnabled) = 0;
  PW_SLOT(get_AreDefaultContextMenusEnabled)(BOOL* enabled) = 0;
  PW_SLOT(put_AreDefaultContextMenusEnabled)(BOOL enabled) = 0;
  PW_SLOT(get_AreHostObjectsAllowed)(BOOL* allowed) = 0;
  // Concerns objects offered to scripts through AddHostObjectToScript, a channel separate from web
  // messages: either can be switched off without the other.
  PW_SLOT(put_AreHostObjectsAllowed)(BOOL allowed) = 0;
  PW_SLOT(get_IsZoomControlEnabled)(BOOL* enabled) = 0;
  PW_SLOT(put_IsZoomControlEnabled)(BOOL enabled) = 0;
  PW_SLOT(get_IsBuiltInErrorPageEnabled)(BOOL* enabled) = 0;
  PW_SLOT(put_IsBuiltInErrorPageEnabled)(BOOL enabled) = 0;
  PW_COM_END
};

// ee9a0f68-f46c-4e32-ac23-ef8cac224d2a
struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
  // Counting goes on where the base interface ends: kSlots of ICoreWebView2Settings is 21, so
  // get_UserAgent gets slot 21 and put_UserAgent 22. Starting from kIUnknownSlots would number
  // them 3 and 4, although the compiler places them behind the inherited methods. The constants
  // declared here hide those of the same name in the base.
  PW_COM_BEGIN(ICoreWebView2Settings::kSlots)
  PW_SLOT(get_UserAgent)(LPWSTR* userAgent) = 0;
  PW_SLOT(put_UserAgent)(LPCWSTR userAgent) = 0;
  PW_COM_END
};

// fdb5ab74-af33-4854-84f0-0a631deb5eba
struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
  // Continues at 23, the slot count of ICoreWebView2Settings2. A pointer to this interface comes
  // from QueryInterface on the settings object, never from a plain cast, and the query can fail on
  // a runtime that does not offer it.
  PW_COM_BEGIN(ICoreWebView2Settings2::kSlots)
  PW_SLOT(get_AreBrowserAcceleratorKeysEnabled)(BOOL* areBrowserAcceleratorKeysEnabled) = 0;
  PW_SLOT(put_AreBrowserAcceleratorKeysEnabled)(BOOL areBrowserAcceleratorKeysEnabled) = 0;
  PW_COM_END
};

// 76eceacb-0462-4d94-ac83-423a6793775e
struct ICoreWebView2 : public IUnknown {
  // The longest table here, slots 3 to 60. Events take two slots each, add_ and then remove_, so
  // leaving out one unused event would move the methods behind it by two.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_Settings)(ICoreWebView2Settings** settings) = 0;
  PW_SLOT(get_Source)(LPWSTR* uri) = 0;
  PW_SLOT(Navigate)(LPCWSTR uri) = 0;
  // Takes the document itself and no address. The call starts a navigation, so a
  // NavigationStarting handler sees it too and must let it pass if the page is to appear.
  PW_SLOT(NavigateToString)(LPCWSTR htmlContent) = 0;
  PW_SLOT(add_NavigationStarting)
  (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  PW_SLOT(add_ContentLoading)
  (ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_ContentLoading)(EventRegistrationToken token) = 0;
  PW_SLOT(add_SourceChanged)
  (ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_SourceChanged)(EventRegistrationToken token) = 0;
  PW_SLOT(add_HistoryChanged)
  (ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_HistoryChanged)(EventRegistrationToken token) = 0;
  PW_SLOT(add_NavigationCompleted)
  (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  // Navigations inside frames are reported here and not through add_NavigationStarting. A host
  // that wants to rule on both has to register for both, and can use the same handler object.
  PW_SLOT(add_FrameNavigationStarting)
  (ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_FrameNavigationStarting)(EventRegistrationToken token) = 0;
  PW_SLOT(add_FrameNavigationCompleted)
  (ICoreWebView2NavigationCompletedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_FrameNavigationCompleted)(EventRegistrationToken token) = 0;
  PW_SLOT(add_ScriptDialogOpening)
  (ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_ScriptDialogOpening)(EventRegistrationToken token) = 0;
  PW_SLOT(add_PermissionRequested)
  (ICoreWebView2PermissionRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_PermissionRequested)(EventRegistrationToken token) = 0;
  PW_SLOT(add_ProcessFailed)
  (ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_ProcessFailed)(EventRegistrationToken token) = 0;
  // The script runs in documents created after it has been added, before their own scripts.
  // Registration is asynchronous, so to be certain that the first page gets it, navigate after the
  // handler has been called.
  PW_SLOT(AddScriptToExecuteOnDocumentCreated)
  (LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  PW_SLOT(RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
  // Acts once on the document shown at the moment, unlike AddScriptToExecuteOnDocumentCreated,
  // which also covers later documents. The answer comes later through the handler.
  PW_SLOT(ExecuteScript)(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  PW_SLOT(CapturePreview)
  (COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  PW_SLOT(Reload)() = 0;
  // This and PostWebMessageAsString go from host to page; add_WebMessageReceived covers the
  // opposite direction. The argument here has to be valid JSON, whereas the String variant takes
  // plain text.
  PW_SLOT(PostWebMessageAsJson)(LPCWSTR webMessageAsJson) = 0;
  PW_SLOT(PostWebMessageAsString)(LPCWSTR webMessageAsString) = 0;
  // Register before the page is loaded, or messages it sends while starting up find no handler.
  PW_SLOT(add_WebMessageReceived)
  (ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  PW_SLOT(CallDevToolsProtocolMethod)
  (LPCWSTR methodName, LPCWSTR parametersAsJson,
   ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  PW_SLOT(get_BrowserProcessId)(UINT32* value) = 0;
  PW_SLOT(get_CanGoBack)(BOOL* canGoBack) = 0;
  PW_SLOT(get_CanGoForward)(BOOL* canGoForward) = 0;
  PW_SLOT(GoBack)() = 0;
  PW_SLOT(GoForward)() = 0;
  PW_SLOT(GetDevToolsProtocolEventReceiver)
  (LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  PW_SLOT(Stop)() = 0;
  // Without a handler that sets Handled or supplies a window, the runtime opens a window of its
  // own for the request.
  PW_SLOT(add_NewWindowRequested)
  (ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  PW_SLOT(add_DocumentTitleChanged)
  (ICoreWebView2DocumentTitleChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_DocumentTitleChanged)(EventRegistrationToken token) = 0;
  PW_SLOT(get_DocumentTitle)(LPWSTR* title) = 0;
  PW_SLOT(AddHostObjectToScript)(LPCWSTR name, VARIANT* object) = 0;
  PW_SLOT(RemoveHostObjectFromScript)(LPCWSTR name) = 0;
  PW_SLOT(OpenDevToolsWindow)() = 0;
  PW_SLOT(add_ContainsFullScreenElementChanged)
  (ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
   EventRegistrationToken* token) = 0;
  PW_SLOT(remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  PW_SLOT(get_ContainsFullScreenElement)(BOOL* containsFullScreenElement) = 0;
  PW_SLOT(add_WebResourceRequested)
  (ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  // Registering for WebResourceRequested is not enough: the event is raised for requests that
  // match a filter added here.
  PW_SLOT(AddWebResourceRequestedFilter)(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  PW_SLOT(RemoveWebResourceRequestedFilter)
  (LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  PW_SLOT(add_WindowCloseRequested)
  (ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  PW_SLOT(remove_WindowCloseRequested)(EventRegistrationToken token) = 0;
  PW_COM_END
};

// --- Event arguments ---------------------------------------------------------------------

// 5b495469-e119-438a-9b18-7604f25f2e49
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  // These arguments carry the answer as well as the question: the handler reads the target and its
  // circumstances, then writes Cancel before it returns.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_Uri)(LPWSTR* uri) = 0;
  // Tells a navigation started by a user's action from one started by a script. It is a BOOL
  // written through the pointer, so initialise the variable and check the HRESULT before relying
  // on it.
  PW_SLOT(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  PW_SLOT(get_IsRedirected)(BOOL* isRedirected) = 0;
  PW_SLOT(get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  PW_SLOT(get_Cancel)(BOOL* cancel) = 0;
  // TRUE stops the navigation. There is no GetDeferral in this interface, so the decision has to
  // be made before Invoke returns.
  PW_SLOT(put_Cancel)(BOOL cancel) = 0;
  PW_SLOT(get_NavigationId)(UINT64* navigationId) = 0;
  PW_COM_END
};

// 34acb11c-fc37-4418-9132-f9c21d1eafb9
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  // The order is not uniform: for NewWindow and Handled the setter comes before the getter, unlike
  // Cancel above. Tidying them into get/put order would make a call to put_Handled land in
  // get_Handled, which would take the BOOL for a pointer.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_Uri)(LPWSTR* uri) = 0;
  PW_SLOT(put_NewWindow)(ICoreWebView2* newWindow) = 0;
  PW_SLOT(get_NewWindow)(ICoreWebView2** newWindow) = 0;
  // TRUE without a window set through put_NewWindow suppresses the popup: the runtime opens
  // nothing, and the host may deal with the URI in its own way.
  PW_SLOT(put_Handled)(BOOL handled) = 0;
  PW_SLOT(get_Handled)(BOOL* handled) = 0;
  PW_SLOT(get_IsUserInitiated)(BOOL* isUserInitiated) = 0;
  // Lets a handler answer after Invoke has returned; the event stays pending until the deferral is
  // completed.
  PW_SLOT(GetDeferral)(ICoreWebView2Deferral** deferral) = 0;
  PW_SLOT(get_WindowFeatures)(ICoreWebView2WindowFeatures** value) = 0;
  PW_COM_END
};

// 0f99a40c-e962-4207-9e92-e3d542eff849
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  // The message can be read in two forms. get_WebMessageAsJson works for whatever value the page
  // posted, TryGetWebMessageAsString for strings alone.
  PW_COM_BEGIN(kIUnknownSlots)
  PW_SLOT(get_Source)(LPWSTR* source) = 0;
  // A string posted by the page comes back JSON-encoded here, with quotation marks and escapes, so
  // it is not interchangeable with the result of TryGetWebMessageAsString.
  PW_SLOT(get_WebMessageAsJson)(LPWSTR* webMessageAsJson) = 0;
  // Fails if the page posted something other than a string, for instance an object. That is an
  // ordinary outcome depending on the page, so the HRESULT has to be checked before the text is
  // used.
  PW_SLOT(TryGetWebMessageAsString)(LPWSTR* webMessageAsString) = 0;
  PW_COM_END
};

#pragma GCC diagnostic pop

// The published IIDs.
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6,
                0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
__CRT_UUID_DECL(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81,
                0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8,
                0x88, 0x1f, 0xbd, 0x76, 0xe3)
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d,
                0x3f, 0xa7, 0xab, 0x56, 0x51)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89,
                0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
__CRT_UUID_DECL(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5,
                0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
__CRT_UUID_DECL(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13,
                0x71, 0x12, 0xf4, 0xc4, 0xcc)
__CRT_UUID_DECL(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce,
                0xb9, 0xd1, 0xc5)
__CRT_UUID_DECL(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46,
                0xa1, 0xfc)
__CRT_UUID_DECL(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33,
                0x4f)
__CRT_UUID_DECL(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f,
                0x00)
__CRT_UUID_DECL(ICoreWebView2Settings2, 0xee9a0f68, 0xf46c, 0x4e32, 0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d,
                0x2a)
__CRT_UUID_DECL(ICoreWebView2Settings3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e,
                0xba)
__CRT_UUID_DECL(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)
__CRT_UUID_DECL(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04,
                0xf2, 0x5f, 0x2e, 0x49)
__CRT_UUID_DECL(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2,
                0x1d, 0x1e, 0xaf, 0xb9)
__CRT_UUID_DECL(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5,
                0x42, 0xef, 0xf8, 0x49)

// The published layout: slot counts, and the slot of every method the program calls.
static_assert(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::kSlots == 4);
// Each handler has Invoke as its single method behind IUnknown's three, hence 4. A second method
// added to one of them by mistake would show up here as 5.
static_assert(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::kSlots == 4);
static_assert(ICoreWebView2NavigationStartingEventHandler::kSlots == 4);
static_assert(ICoreWebView2NewWindowRequestedEventHandler::kSlots == 4);
static_assert(ICoreWebView2WebMessageReceivedEventHandler::kSlots == 4);
static_assert(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::kSlots == 4);
static_assert(ICoreWebView2ExecuteScriptCompletedHandler::kSlots == 4);
static_assert(ICoreWebView2EnvironmentOptions::kSlots == 11);
// The host implements this interface, so this slot matters for calls coming in from the runtime:
// three IUnknown methods and two get/put pairs precede it, 3 + 4 = 7.
static_assert(ICoreWebView2EnvironmentOptions::kSlot_get_TargetCompatibleBrowserVersion == 7);
static_assert(ICoreWebView2Environment::kSlots == 8);
static_assert(ICoreWebView2Environment::kSlot_CreateCoreWebView2Controller == 3);
// A count catches a method left out or added, but it stays the same when two methods change
// places. The slot asserts that follow it pin down the positions, so a newly called method should
// get its own line here.
static_assert(ICoreWebView2Controller::kSlots == 26);
static_assert(ICoreWebView2Controller::kSlot_put_IsVisible == 4);
static_assert(ICoreWebView2Controller::kSlot_put_Bounds == 6);
// Slots 3 to 11 hold visibility, bounds and zoom: two get/put pairs, a third pair, one
// add_/remove_ pair and SetBoundsAndZoomFactor, nine methods in all, which puts MoveFocus at 12.
static_assert(ICoreWebView2Controller::kSlot_MoveFocus == 12);
static_assert(ICoreWebView2Controller::kSlot_Close == 24);
static_assert(ICoreWebView2Controller::kSlot_get_CoreWebView2 == 25);
static_assert(ICoreWebView2Settings::kSlots == 21);
// Setters have even slots in this interface. An odd number for a put_ method would mean that a
// call reaches a getter, which would treat the BOOL as an address to write to.
static_assert(ICoreWebView2Settings::kSlot_put_IsWebMessageEnabled == 6);
static_assert(ICoreWebView2Settings::kSlot_put_IsStatusBarEnabled == 10);
static_assert(ICoreWebView2Settings::kSlot_put_AreDevToolsEnabled == 12);
static_assert(ICoreWebView2Settings::kSlot_put_AreDefaultContextMenusEnabled == 14);
static_assert(ICoreWebView2Settings::kSlot_put_AreHostObjectsAllowed == 16);
// 21 inherited slots plus 2 of its own; the next version adds another 2 and reaches 25. A method
// missing from ICoreWebView2Settings would therefore make these counts fail as well.
static_assert(ICoreWebView2Settings2::kSlots == 23);
static_assert(ICoreWebView2Settings3::kSlots == 25);
static_assert(ICoreWebView2Settings3::kSlot_put_AreBrowserAcceleratorKeysEnabled == 24);
// 61 is one past the last slot, 60, held by remove_WindowCloseRequested.
static_assert(ICoreWebView2::kSlots == 61);
static_assert(ICoreWebView2::kSlot_get_Settings == 3);
static_assert(ICoreWebView2::kSlot_NavigateToString == 6);
static_assert(ICoreWebView2::kSlot_add_NavigationStarting == 7);
// Ten add_/remove_ pairs fill slots 7 to 26, so this is 7 + 20 = 27. An event missing from that
// run would give 25.
static_assert(ICoreWebView2::kSlot_AddScriptToExecuteOnDocumentCreated == 27);
static_assert(ICoreWebView2::kSlot_ExecuteScript == 29);
static_assert(ICoreWebView2::kSlot_add_WebMessageReceived == 34);
static_assert(ICoreWebView2::kSlot_add_NewWindowRequested == 44);
// The highest slot checked in this interface, so it also notices a method missing anywhere before
// it.
static_assert(ICoreWebView2::kSlot_add_WebResourceRequested == 55);
static_assert(ICoreWebView2NavigationStartingEventArgs::kSlots == 10);
static_assert(ICoreWebView2NavigationStartingEventArgs::kSlot_get_IsUserInitiated == 4);
static_assert(ICoreWebView2NavigationStartingEventArgs::kSlot_put_Cancel == 8);
static_assert(ICoreWebView2NewWindowRequestedEventArgs::kSlots == 11);
// Guards the setter-first order of this interface: with Handled written as get before put, the
// setter would be at 7 and the build would stop here.
static_assert(ICoreWebView2NewWindowRequestedEventArgs::kSlot_put_Handled == 6);
static_assert(ICoreWebView2NewWindowRequestedEventArgs::kSlot_get_IsUserInitiated == 8);
static_assert(ICoreWebView2WebMessageReceivedEventArgs::kSlots == 6);
static_assert(ICoreWebView2WebMessageReceivedEventArgs::kSlot_TryGetWebMessageAsString == 5);

#undef PW_COM_BEGIN
#undef PW_SLOT
#undef PW_COM_END
