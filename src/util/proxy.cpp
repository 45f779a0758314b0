#include "util/proxy.h"

#include <algorithm>
#include <array>

namespace pultwacht {
namespace {

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The part between "scheme://" and the path: "user:pw@host:port".
std::string_view authorityOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return url.substr(0, url.find_first_of("/?#"));
}

// The authority without "user:pw@".
std::string_view hostAndPort(std::string_view authority) {
  const size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

constexpr std::array<std::string_view, 6> kCurlSchemes = {"http",    "https",  "socks4",
                                                          "socks4a", "socks5", "socks5h"};

}  // namespace

std::string firstUsableProxy(const std::vector<std::string>& list) {
  for (const std::string& raw : list) {
    const std::string entry(trimmed(raw));
    const std::string lower = lowered(entry);
    if (lower.empty() || lower == "direct" || lower == "direct://") return {};
    const size_t scheme = lower.find("://");
    if (scheme == std::string::npos) return "http://" + entry;
    const std::string_view name = std::string_view(lower).substr(0, scheme);
    if (std::find(kCurlSchemes.begin(), kCurlSchemes.end(), name) != kCurlSchemes.end() &&
        !hostAndPort(authorityOf(entry)).empty())
      return entry;
  }
  return {};
}

std::string proxyShownName(std::string_view proxy) {
  return std::string(hostAndPort(authorityOf(proxy)));
}

std::string withoutProxySecrets(std::string text, std::string_view proxy) {
  auto replaceAll = [&](std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
      text.replace(pos, what.size(), with);
  };
  replaceAll(proxy, proxyShownName(proxy));
  const std::string_view authority = authorityOf(proxy);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    replaceAll(authority.substr(0, at + 1), "");
  return text;
}

std::string hostOfUrl(std::string_view url) {
  std::string_view host = hostAndPort(authorityOf(url));
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    return close == std::string_view::npos ? std::string() : lowered(host.substr(1, close - 1));
  }
  return lowered(host.substr(0, host.find(':')));
}

}  // namespace pultwacht
