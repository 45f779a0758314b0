// The user's Internet options (what "Internet Options" and the system's proxy settings
// write) through WinHTTP's helpers: WinHttpGetIEProxyConfigForCurrentUser reads them; a PAC
// address or automatic detection (WPAD) is resolved per address with WinHttpGetProxyForUrl,
// which fetches and runs the script; else the fixed proxy for the address's scheme, unless
// the bypass list (with "<local>") lets the host go direct.
//
// The options are read on every lookup (main keeps the answers per origin for the run,
// main/desktop_proxy_win.cpp). A failed script or automatic detection that finds none falls
// back on the fixed proxy, and without one goes direct, as browsers do. WinHttpGetProxyForUrl
// is bounded by kScriptLimit from outside (platform/bounded_call.h): Wine 8 fetches the
// script in a WinHTTP session of its own, with its own time-outs rather than ours, and waits
// for a server that accepts the connection but never answers for more than five minutes. A
// script that overran counts as failed, and its address (with the detection flag) is not
// asked again in this run, so a dead PAC server costs its wait once.
//
// Automatic detection alone (what Wine reports when nothing is stored, so every quiet check
// at login under Wine) is done in two steps, as WinHttpGetProxyForUrl does it inside:
// WinHttpDetectAutoProxyConfigUrl asks DHCP and DNS for a script's address on the caller's
// thread, and only a script it found is fetched on the bounded thread. Detection fetches
// nothing; it waits as long as the system's resolver and DHCP client take, which have time
// limits of their own (Wine: about half a second when there is none). A thread costs about
// 1 MiB of working set under Wine whatever its stack, which the quiet check would otherwise
// pay for a detection that finds nothing. The asynchronous WinHttpGetProxyForUrlEx, which
// could be given up without a thread of ours, is no way out: Wine 8's
// WinHttpCreateProxyResolver fails (ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR).
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/bounded_call.h"
#include "platform/proxy_list.h"
#include "platform/system_proxy.h"
#include "util/mutex.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

// Fetching a PAC file: each step (resolve, connect, send, receive) at most this long, where
// WinHTTP takes the caller's time-outs for the fetch.
constexpr int kScriptStepLimitMs = 10'000;
// A whole script lookup (fetch and run) at most this long, as the Linux helper's.
constexpr auto kScriptLimit = std::chrono::seconds(20);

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

// The script address that automatic detection finds (DHCP, then DNS), or "" for none.
std::wstring detectedScriptUrl() {
  LPWSTR found = nullptr;
  if (!WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
                                       &found))
    return {};
  if (!found) return {};
  std::wstring url(found);
  GlobalFree(found);
  return url;
}

class InternetOptionsResolver final : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override {
    IeConfig ie;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie.Raw)) return {};
    std::string proxy;
    if (boundedScript(ie, url, proxy)) return proxy;
    const std::string fixed = IeConfig::text(ie.Raw.lpszProxy);
    if (fixed.empty() || bypassesProxy(hostOfUrl(url), IeConfig::text(ie.Raw.lpszProxyBypass))) return {};
    return proxyFromList(fixed, schemeOf(url));
  }

 private:
  // The script's answer for `url` when it gave one within kScriptLimit; false when there is
  // no script, it failed, or it overran now or before in this run.
  bool boundedScript(const IeConfig& ie, const std::string& url, std::string& proxy) {
    std::wstring pacUrl = ie.Raw.lpszAutoConfigUrl ? ie.Raw.lpszAutoConfigUrl : L"";
    bool autoDetect = ie.Raw.fAutoDetect;
    if (pacUrl.empty() && !autoDetect) return false;
    const std::wstring key = (autoDetect ? L"auto " : L"pac ") + pacUrl;
    {
      MutexLock lock(mu_);
      if (overran_.count(key)) return false;
    }
    if (pacUrl.empty()) {  // detection alone: a thread only for a script it finds
      pacUrl = detectedScriptUrl();
      if (pacUrl.empty()) return false;
      autoDetect = false;
    }
    struct Answer {
      ScriptAnswer Kind = ScriptAnswer::None;
      std::string Proxy;
    };
    std::optional<Answer> answer = callWithin(kScriptLimit, [pacUrl, autoDetect, url] {
      Answer a;
      a.Kind = proxyByScript(pacUrl, autoDetect, url, a.Proxy);
      return a;
    });
    if (!answer) {
      MutexLock lock(mu_);
      overran_.insert(key);
      return false;
    }
    if (answer->Kind != ScriptAnswer::Answered) return false;
    proxy = std::move(answer->Proxy);
    return true;
  }

  Mutex mu_;
  std::set<std::wstring> overran_ GUARDED_BY(mu_);  // script settings that did not answer in time
};

}  // namespace

std::shared_ptr<ProxyResolver> newSystemProxyResolver() {
  return std::make_shared<InternetOptionsResolver>();
}

}  // namespace pultwacht
