/*
 * Finds the proxy for a URL by asking a helper, and holds both sides of the text exchanged with
 * it. A URL is first cut down to its origin; the resolver passes that to the run function, parses
 * the answer and remembers it. The answering side writes one line per origin, in order, and the
 * reading side checks lines by the same rule. A direct connection is the word DIRECT in the text
 * and an empty string in the results.
 */
#include "platform/proxy_helper.h"

#include <algorithm>
#include <map>

#include "util/mutex.h"

namespace pultwacht {
namespace {

constexpr char kDirect[] = "DIRECT";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// "host", "host:port" or "[v6]:port", already lowercase.
bool plainAuthority(std::string_view a) {
  std::string_view host = a;
  std::string_view port;
  if (!a.empty() && a.front() == '[') {
    const size_t close = a.find(']');
    // At least two characters must stand between the brackets: "[::]" closes at 3 and passes,
    // "[:]" closes at 2 and fails.
    if (close == std::string_view::npos || close < 3) return false;
    const std::string_view v6 = a.substr(1, close - 1);
    if (!std::all_of(v6.begin(), v6.end(), [](char c) { return isHostChar(c) || c == ':'; })) return false;
    host = "v6";
    const std::string_view rest = a.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
    if (!rest.empty() && port.empty()) return false;
  } else if (const size_t colon = a.find(':'); colon != std::string_view::npos) {
    // Split at the first colon, so an IPv6 address without brackets fails: "::1" leaves an empty
    // host, "fe80::1" the port ":1".
    host = a.substr(0, colon);
    port = a.substr(colon + 1);
    if (port.empty()) return false;
  }
  return !host.empty() && std::all_of(host.begin(), host.end(), isHostChar) && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool answerLineOk(std::string_view line) {
  if (line.empty() || line.size() > kMaxProxyAnswerLine) return false;
  if (line == kDirect) return true;
  if (!std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 0x7f; })) return false;
  // The line must come back unchanged, so one that would need any tidying is refused.
  return line.find("://") != std::string_view::npos && firstUsableProxy({std::string(line)}) == line;
}

// Remembers the result for each origin as long as it lives, failures included: a failed run or an
// unreadable answer counts as direct and is not asked again.
class HelperResolver final : public ProxyResolver {
 public:
  explicit HelperResolver(ProxyHelperRun run) : run_(std::move(run)) {}

  std::string proxyFor(const std::string& url) override {
    const std::string origin = proxyOrigin(url);
    if (origin.empty()) return {};
    MutexLock lock(mu_);
    auto it = known_.find(origin);
    // The lock is held while the helper runs, so other callers wait and no origin is asked for
    // twice.
    if (it == known_.end()) it = known_.emplace(origin, ask(origin)).first;
    return it->second;
  }

 private:
  std::string ask(const std::string& origin) {
    Expected<std::string> out = run_(origin);
    if (!out) return {};
    Expected<std::vector<std::string>> proxies = parseProxyHelperAnswer(*out, 1);
    return proxies ? proxies->front() : std::string();
  }

  const ProxyHelperRun run_;
  Mutex mu_;
  std::map<std::string, std::string> known_ GUARDED_BY(mu_);
};

}  // namespace

std::string proxyOrigin(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme(url.substr(0, sep));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
  if (scheme != "http" && scheme != "https") return {};
  const std::string_view rest = url.substr(sep + 3);
  std::string authority(rest.substr(0, rest.find_first_of("/?#")));
  // The path is already cut off, so an "@" in it is not taken for the end of the user name.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::transform(authority.begin(), authority.end(), authority.begin(), lower);
  if (!plainAuthority(authority)) return {};
  return scheme + "://" + authority + "/";
}

Expected<std::string> proxyHelperAnswer(ProxyResolver& resolver, const std::vector<std::string>& origins) {
  if (origins.empty() || origins.size() > kMaxProxyHelperOrigins)
    return fail(ErrorKind::InvalidInput, "Zu viele oder keine Adressen für die Proxy-Abfrage");
  std::string answer;
  for (const std::string& origin : origins) {
    // The empty text needs its own test: proxyOrigin gives an empty result for it too, and the two
    // would compare equal.
    if (origin.empty() || proxyOrigin(origin) != origin)
      return fail(ErrorKind::InvalidInput, "Keine Adresse für die Proxy-Abfrage: „" + origin + "“");
    const std::string proxy = resolver.proxyFor(origin);
    // What the parent would refuse goes as direct rather than spoiling the whole answer.
    answer += answerLineOk(proxy) && proxy != kDirect ? proxy : std::string(kDirect);
    answer += '\n';
  }
  return answer;
}

// Accepts exactly `count` lines, each closed by a line break. With a count of 1, "DIRECT\n" gives
// one empty string; "DIRECT" alone is refused as cut short, and a second line is refused as too
// many.
Expected<std::vector<std::string>> parseProxyHelperAnswer(std::string_view answer, size_t count) {
  std::vector<std::string> proxies;
  while (!answer.empty()) {
    const size_t end = answer.find('\n');
    const std::string_view line = answer.substr(0, end);
    if (end == std::string_view::npos || proxies.size() == count || !answerLineOk(line))
      return fail(ErrorKind::InvalidInput, "Unlesbare Antwort der Proxy-Abfrage");
    proxies.emplace_back(line == kDirect ? std::string_view() : line);
    answer.remove_prefix(end + 1);
  }
  if (proxies.size() != count)
    return fail(ErrorKind::InvalidInput, "Unvollständige Antwort der Proxy-Abfrage");
  return proxies;
}

std::shared_ptr<ProxyResolver> newProxyResolverThroughHelper(ProxyHelperRun run) {
  return std::make_shared<HelperResolver>(std::move(run));
}

}  // namespace pultwacht
