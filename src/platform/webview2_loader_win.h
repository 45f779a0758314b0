// Finds the installed WebView2 runtime and creates a browser environment through the
// runtime's own entry point, so the program ships no loader DLL of Microsoft's: the loader
// is this file, linked into the program.
//
// UI thread only: the environment and everything it creates belong to the thread that
// asked for it, and the completion handler is called on it from its message loop.
#pragma once

#include <optional>
#include <string>

#include "platform/webview2_win.h"

namespace pultwacht {

// The runtime's DLL inside a runtime version folder ("…\EdgeWebView\Application\<version>").
std::wstring webView2DllIn(const std::wstring& versionFolder);

// Whether a version folder's last element names a runtime this host can use: four
// dot-separated numbers, the first at least kMinimumBrowserMajor.
bool isUsableWebView2Version(const std::wstring& versionFolder);

// The runtime's DLL. With `overrideFolder` (tests: a version folder of a stand-in runtime,
// an absolute path) only that folder is looked at; otherwise the folders the runtime's
// installer records in the registry. nullopt when no usable runtime is installed.
std::optional<std::wstring> findWebView2Runtime(const std::wstring& overrideFolder);

// Loads the runtime's DLL (kept loaded for the life of the process) and asks it for an
// environment whose browser keeps its data below `userDataFolder`. The handler is called
// later, from the message loop, unless this returns a failure.
HRESULT createWebView2Environment(const std::wstring& runtimeDll, const std::wstring& userDataFolder,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The oldest browser version the host declares itself compatible with (the first release
// of the WebView2 API, 1.0; every interface in webview2_win.h is part of it).
inline constexpr const wchar_t* kTargetBrowserVersion = L"86.0.616.0";
inline constexpr int kMinimumBrowserMajor = 86;

}  // namespace pultwacht
