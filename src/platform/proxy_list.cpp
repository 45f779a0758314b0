/*
 * Picks a proxy from a Windows proxy list and decides whether a host goes around it. Both public
 * functions split their list with entriesOf and walk the entries in order, the first match
 * deciding; a socks entry is the exception, held back until the list has shown no entry for the
 * scheme. The entries are views into the caller's text and are copied only into the result.
 */
#include "platform/proxy_list.h"

#include <vector>

namespace pultwacht {
namespace {

std::vector<std::string_view> entriesOf(std::string_view list) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < list.size()) {
    // After the last separator find_first_of gives npos, which min turns into the end of the list.
    // Separators in a row make end equal start and add no entry, so "a:1; b:2" gives two.
    const size_t end = std::min(list.find_first_of("; \t\r\n", start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// `text` against a pattern where "*" stands for any run of characters; letter case ignored.
// Iterative, with one point to come back to, so no pattern costs more than its length times
// the text's.
bool wildcardMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // Mismatch after a star: the star swallows one more character and the rest is tried again.
      // With "*ab" on "aab" the first try fails at the second a; the next one starts there and
      // matches.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string asUrl(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return "http://" + std::string(proxy);
}

}  // namespace

std::string proxyFromList(std::string_view list, std::string_view scheme) {
  std::string socks;
  for (std::string_view entry : entriesOf(list)) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return asUrl(entry);
    const std::string_view name = entry.substr(0, eq), proxy = entry.substr(eq + 1);
    if (proxy.empty()) continue;
    if (equalNoCase(name, scheme)) return asUrl(proxy);
    // Only remembered, as an entry for the scheme may still follow and wins.
    if (equalNoCase(name, "socks") && socks.empty()) socks = "socks4://" + std::string(proxy);
  }
  return socks;
}

bool bypassesProxy(std::string_view host, std::string_view bypassList) {
  if (host.empty()) return false;
  for (std::string_view entry : entriesOf(bypassList)) {
    if (equalNoCase(entry, "<local>")) {
      // The colon test keeps an IPv6 address such as "::1", which has no dot either, from passing
      // as a local name.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
      continue;
    }
    for (std::string_view prefix : {"http://", "https://"})
      if (entry.size() > prefix.size() && equalNoCase(entry.substr(0, prefix.size()), prefix))
        entry.remove_prefix(prefix.size());
    if (wildcardMatch(host, entry)) return true;
  }
  return false;
}

}  // namespace pultwacht
