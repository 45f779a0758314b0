// The WebView2 loader. What it relies on, all of it public (Microsoft's documentation of the
// runtime's distribution and the open-source hosts that load the runtime themselves):
//
// - The Evergreen runtime's client id is {F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}. Its
//   installer writes, under SOFTWARE\Microsoft\EdgeUpdate\ClientState\<id>, the value
//   "EBWebView": the runtime's version folder ("…\EdgeWebView\Application\<version>"), and
//   under SOFTWARE\Microsoft\EdgeUpdate\Clients\<id> the value "pv": the installed version
//   ("0.0.0.0" or missing: none). Both live in the 32-bit view of the registry
//   (WOW6432Node on 64-bit Windows), in HKLM for a per-machine install and in HKCU for a
//   per-user one; the per-machine install is preferred, as Microsoft's loader does.
// - Without "EBWebView", the version folder is "Microsoft\EdgeWebView\Application\<pv>" below
//   the 32-bit program files folder (per machine) or below %LOCALAPPDATA% (per user).
// - The browser DLL is EBWebView\x64\EmbeddedBrowserWebView.dll inside the version folder
//   (this program is x86-64 only).
// - It exports CreateWebViewEnvironmentWithOptionsInternal(checkRunningInstance, runtime
//   kind (0: installed runtime), user data folder, options, completed handler). The options
//   object must answer TargetCompatibleBrowserVersion with a version text: with none the
//   runtime fails the call with E_INVALIDARG.
#include "platform/webview2_loader_win.h"

#include <cwchar>
#include <vector>

#include "platform/com_object_win.h"
#include "util/file_system.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

constexpr const wchar_t* kClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kClientsKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kRuntimeSubFolder = L"Microsoft\\EdgeWebView\\Application\\";
constexpr int kInstalledRuntime = 0;

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(BOOL checkRunningInstance, int runtimeKind, PCWSTR userDataFolder,
                             IUnknown* options, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// A string value of the 32-bit registry view, or nullopt.
std::optional<std::wstring> readString(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  if (RegGetValueW(root, key, value, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t) || bytes > 64 * 1024)
    return std::nullopt;
  std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD got = DWORD(buf.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key, value, flags, nullptr, buf.data(), &got) != ERROR_SUCCESS) return std::nullopt;
  std::wstring out(buf.data());
  if (out.empty()) return std::nullopt;
  return out;
}

std::wstring variable(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, DWORD(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return L"";
  return std::wstring(buf, n);
}

bool isFile(const std::wstring& path) {
  Expected<FileFacts> facts = examine(narrow(path), Follow::Yes);
  return facts && facts->Type != FileType::Missing && facts->Type != FileType::Folder;
}

bool isAbsolute(const std::wstring& path) {
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

std::optional<std::wstring> usableDll(const std::wstring& folder) {
  if (!isAbsolute(folder) || !isUsableWebView2Version(folder)) return std::nullopt;
  std::wstring dll = webView2DllIn(folder);
  if (!isFile(dll)) return std::nullopt;
  return dll;
}

wchar_t* taskCopy(const wchar_t* text) {
  const size_t n = wcslen(text) + 1;
  auto* out = static_cast<wchar_t*>(CoTaskMemAlloc(n * sizeof(wchar_t)));
  if (out) wmemcpy(out, text, n);
  return out;
}

// The options handed to the runtime: no extra arguments, the system's language, and the
// browser version the host was written against.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return answer(value, L"");
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return answer(value, L""); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return answer(value, kTargetBrowserVersion);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

 private:
  static HRESULT answer(LPWSTR* value, const wchar_t* text) {
    if (!value) return E_POINTER;
    *value = taskCopy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

std::wstring webView2DllIn(const std::wstring& versionFolder) {
  std::wstring out = versionFolder;
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
  return out + L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

bool isUsableWebView2Version(const std::wstring& versionFolder) {
  std::wstring_view v = versionFolder;
  while (!v.empty() && (v.back() == L'\\' || v.back() == L'/')) v.remove_suffix(1);
  const size_t cut = v.find_last_of(L"\\/");
  if (cut != std::wstring_view::npos) v.remove_prefix(cut + 1);
  int parts = 0;
  long first = -1;
  size_t i = 0;
  while (i <= v.size()) {
    size_t j = i;
    long n = 0;
    while (j < v.size() && v[j] >= L'0' && v[j] <= L'9' && j - i < 9) n = n * 10 + (v[j++] - L'0');
    if (j == i) return false;
    if (parts == 0) first = n;
    ++parts;
    if (j == v.size()) break;
    if (v[j] != L'.') return false;
    i = j + 1;
  }
  return parts == 4 && first >= kMinimumBrowserMajor;
}

std::optional<std::wstring> findWebView2Runtime(const std::wstring& overrideFolder) {
  if (!overrideFolder.empty()) return usableDll(overrideFolder);
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  for (HKEY root : roots) {
    if (auto folder = readString(root, kClientStateKey, L"EBWebView"))
      if (auto dll = usableDll(*folder)) return dll;
    auto pv = readString(root, kClientsKey, L"pv");
    if (!pv || *pv == L"0.0.0.0") continue;
    const std::wstring base =
        root == HKEY_LOCAL_MACHINE ? variable(L"ProgramFiles(x86)") : variable(L"LOCALAPPDATA");
    if (base.empty()) continue;
    if (auto dll = usableDll(base + L"\\" + kRuntimeSubFolder + *pv)) return dll;
  }
  return std::nullopt;
}

HRESULT createWebView2Environment(const std::wstring& runtimeDll, const std::wstring& userDataFolder,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The runtime's own dependencies lie beside it: the search starts in its folder.
  HMODULE module = LoadLibraryExW(runtimeDll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  const ComPtr<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions());
  return create(TRUE, kInstalledRuntime, userDataFolder.empty() ? nullptr : userDataFolder.c_str(),
                options.get(), handler);
}

}  // namespace pultwacht
