// The user's Internet options (what "Internet Options" and the system's proxy settings
// write) through WinHTTP's helpers: WinHttpGetIEProxyConfigForCurrentUser reads them; a PAC
// address or automatic detection (WPAD) is resolved per address with WinHttpGetProxyForUrl,
// which fetches and runs the script; else the fixed proxy for the address's scheme, unless
// the bypass list (with "<local>") lets the host go direct.
//
// The options are read on every lookup. A failed script or automatic detection that finds
// none falls back on the fixed proxy, and without one goes direct, as browsers do.
//
// WinHttpGetProxyForUrl cannot be bounded or cancelled from the caller's side: Wine 8
// fetches the script in a WinHTTP session of its own, with its own time-outs rather than
// ours, and waits for a server that accepts the connection but never answers for more than
// five minutes. So the script lookup runs only in the program's proxy helper child
// (main/desktop_proxy.cpp), which the program ends at its limit; the program itself asks
// newFixedProxyResolver(), which never runs a script, when the child gave no answer.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/proxy_list.h"
#include "platform/system_proxy.h"
#include "util/mutex.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// Fetching a PAC file: each step (resolve, connect, send, receive) at most this long, where
// WinHTTP takes the caller's time-outs for the fetch.
constexpr int kScriptStepLimitMs = 10'000;

// The strings WinHTTP hands over, given back with GlobalFree.
struct IeConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG Raw{};
  ~IeConfig() {
    for (LPWSTR s : {Raw.lpszAutoConfigUrl, Raw.lpszProxy, Raw.lpszProxyBypass})
      if (s) GlobalFree(s);
  }
  static std::string text(LPCWSTR s) { return s ? narrow(s) : std::string(); }
};

struct ProxyInfo {
  WINHTTP_PROXY_INFO Raw{};
  ~ProxyInfo() {
    for (LPWSTR s : {Raw.lpszProxy, Raw.lpszProxyBypass})
      if (s) GlobalFree(s);
  }
};

// A WinHTTP session (HINTERNET, not a kernel handle), closed on every way out.
struct Session {
  HINTERNET H = nullptr;
  Session() {
    H = WinHttpOpen(L"Mozilla/5.0 (Pultwacht)", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (H)
      WinHttpSetTimeouts(H, kScriptStepLimitMs, kScriptStepLimitMs, kScriptStepLimitMs, kScriptStepLimitMs);
  }
  ~Session() {
    if (H) WinHttpCloseHandle(H);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

std::string schemeOf(const std::string& url) {
  return url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0 ? "https" : "http";
}

// What a PAC script (or WPAD) said for one address.
enum class ScriptAnswer { None, Failed, Answered };

// What the PAC file at `pacUrl` (empty for none), or automatic detection, says for `url`:
// Answered with `proxy` set ("" for direct), Failed when the script could not be fetched or
// run, None when there is no script to ask. Blocks for as long as WinHTTP takes.
ScriptAnswer proxyByScript(const std::wstring& pacUrl, bool autoDetect, const std::string& url,
                           std::string& proxy) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (!pacUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = pacUrl.c_str();
  }
  if (autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (options.dwFlags == 0) return ScriptAnswer::None;
  options.fAutoLogonIfChallenged = TRUE;
  Session session;
  if (!session.H) return ScriptAnswer::Failed;
  ProxyInfo info;
  if (!WinHttpGetProxyForUrl(session.H, widen(url).c_str(), &options, &info.Raw)) return ScriptAnswer::Failed;
  proxy.clear();
  if (info.Raw.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.Raw.lpszProxy) {
    const std::string host = hostOfUrl(url);
    const std::string bypass = info.Raw.lpszProxyBypass ? narrow(info.Raw.lpszProxyBypass) : std::string();
    if (!bypassesProxy(host, bypass)) proxy = proxyFromList(narrow(info.Raw.lpszProxy), schemeOf(url));
  }
  return ScriptAnswer::Answered;
}

// The fixed proxy for `url` from `ie`, unless the bypass list lets its host go direct.
std::string fixedProxy(const IeConfig& ie, const std::string& url) {
  const std::string fixed = IeConfig::text(ie.Raw.lpszProxy);
  if (fixed.empty() || bypassesProxy(hostOfUrl(url), IeConfig::text(ie.Raw.lpszProxyBypass))) return {};
  return proxyFromList(fixed, schemeOf(url));
}

class InternetOptionsResolver final : public ProxyResolver {
 public:
  explicit InternetOptionsResolver(bool scripts) : scripts_(scripts) {}

  std::string proxyFor(const std::string& url) override {
    IeConfig ie;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie.Raw)) return {};
    if (scripts_) {
      const std::wstring pacUrl = ie.Raw.lpszAutoConfigUrl ? ie.Raw.lpszAutoConfigUrl : L"";
      std::string proxy;
      if (proxyByScript(pacUrl, ie.Raw.fAutoDetect, url, proxy) == ScriptAnswer::Answered) return proxy;
    }
    return fixedProxy(ie, url);
  }

 private:
  const bool scripts_;
};

}  // namespace

std::shared_ptr<ProxyResolver> newSystemProxyResolver() {
  return std::make_shared<InternetOptionsResolver>(true);
}

std::shared_ptr<ProxyResolver> newFixedProxyResolver() {
  return std::make_shared<InternetOptionsResolver>(false);
}

}  // namespace pultwacht
