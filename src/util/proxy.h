// Which proxy carries a request to an address: the seam between the HTTP client and the
// system's proxy settings (the desktop's on Linux, the Internet options on Windows), plus the
// pure helpers that read and show a proxy's address.
//
// A proxy is written as a URL ("http://proxy.example:3128", "socks5://10.0.0.1:1080"), as
// libcurl takes it; it may carry a user and password the system passes on, which never
// appear in a message (proxyShownName). The empty string stands for a direct connection.
//
// Implementations are called from any thread the HTTP client runs on, at once; each must be
// safe for concurrent calls and bounded in time (a resolver that cannot answer in time says
// direct).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pultwacht {

class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  // The proxy for a request to `url` (an http or https address), or "" for none.
  virtual std::string proxyFor(const std::string& url) = 0;
};

// The first entry of a resolver's list that libcurl can use: "" when that is a direct
// connection ("direct://", "DIRECT", an empty entry) or the list holds nothing usable.
// Entries without a scheme are HTTP proxies ("host:port" becomes "http://host:port");
// schemes other than http, https and socks* are skipped.
std::string firstUsableProxy(const std::vector<std::string>& list);

// A proxy as it may be shown: its host and port ("proxy.example:3128"), without scheme,
// user, password or path. Used for every message and log line that names a proxy.
std::string proxyShownName(std::string_view proxy);

// `text` with every occurrence of the proxy's full URL replaced by proxyShownName(proxy) and
// every "user:password@" of it removed, so a library message that quotes the proxy gives no
// password away.
std::string withoutProxySecrets(std::string text, std::string_view proxy);

// The host of an http or https address, lowercase, without brackets, user or port; "" when
// the address has none.
std::string hostOfUrl(std::string_view url);

}  // namespace pultwacht
