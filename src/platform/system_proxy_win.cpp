// The user's Internet options (what "Internet Options" and the system's proxy settings
// write) through WinHTTP's helpers: WinHttpGetIEProxyConfigForCurrentUser reads them; a PAC
// address or automatic detection (WPAD) is resolved per address with WinHttpGetProxyForUrl,
// which fetches and runs the script; else the fixed proxy for the address's scheme, unless
// the bypass list (with "<local>") lets the host go direct.
//
// The options are read on every lookup (main keeps the answers per origin for the run,
// main/desktop_proxy_win.cpp). WinHTTP's own time-outs bound the script's fetch; a failed
// script or automatic detection that finds none falls back on the fixed proxy, and without
// one goes direct, as browsers do.
#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "platform/proxy_list.h"
#include "platform/system_proxy.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// Fetching a PAC file: each step (resolve, connect, send, receive) at most this long.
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

// What the PAC file (or WPAD) says for `url`: true with `proxy` set ("" for direct) when it
// answered, false when there was no script or it failed.
bool proxyByScript(const IeConfig& ie, const std::string& url, std::string& proxy) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (ie.Raw.lpszAutoConfigUrl && *ie.Raw.lpszAutoConfigUrl) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = ie.Raw.lpszAutoConfigUrl;
  }
  if (ie.Raw.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (options.dwFlags == 0) return false;
  options.fAutoLogonIfChallenged = TRUE;
  Session session;
  if (!session.H) return false;
  ProxyInfo info;
  if (!WinHttpGetProxyForUrl(session.H, widen(url).c_str(), &options, &info.Raw)) return false;
  proxy.clear();
  if (info.Raw.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.Raw.lpszProxy) {
    const std::string host = hostOfUrl(url);
    const std::string bypass = info.Raw.lpszProxyBypass ? narrow(info.Raw.lpszProxyBypass) : std::string();
    if (!bypassesProxy(host, bypass)) proxy = proxyFromList(narrow(info.Raw.lpszProxy), schemeOf(url));
  }
  return true;
}

class InternetOptionsResolver final : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override {
    IeConfig ie;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie.Raw)) return {};
    std::string proxy;
    if (proxyByScript(ie, url, proxy)) return proxy;
    const std::string fixed = IeConfig::text(ie.Raw.lpszProxy);
    if (fixed.empty() || bypassesProxy(hostOfUrl(url), IeConfig::text(ie.Raw.lpszProxyBypass))) return {};
    return proxyFromList(fixed, schemeOf(url));
  }
};

}  // namespace

std::shared_ptr<ProxyResolver> newSystemProxyResolver() {
  return std::make_shared<InternetOptionsResolver>();
}

}  // namespace pultwacht
