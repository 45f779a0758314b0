// The desktop's proxy asked in a short-lived child of the program itself, so the main
// process never maps what asking takes (on Linux GIO and its proxy modules, some 5 MB that
// would stay for the rest of the run, the quiet check at login included).
//
// The child is the program started with kProxyHelperSwitch and the origins to ask about
// ("https://host:port/": never a path, which may carry a token, and never a user, as the
// command line is visible to others). It answers on standard output with one line per
// origin, in order: the proxy as a URL libcurl takes, or "DIRECT"; then it ends. The parent
// reads that answer strictly and keeps it per origin for the rest of the run.
//
// proxyHelperAnswer and parseProxyHelperAnswer are pure. The resolver is safe for concurrent
// calls: one child at a time, a second caller for the same origin waits for the first one's
// answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/proxy.h"

namespace pultwacht {

inline constexpr char kProxyHelperSwitch[] = "--desktop-proxy";
// The most origins one child is asked about, and the longest line it may answer.
inline constexpr size_t kMaxProxyHelperOrigins = 8;
inline constexpr size_t kMaxProxyAnswerLine = 2048;
inline constexpr size_t kMaxProxyAnswer = kMaxProxyHelperOrigins * (kMaxProxyAnswerLine + 1);

// The origin of an http or https address as the child is asked about it: scheme and host in
// lowercase, the port if given, "/" ("https://downloads.example:8443/"). "" for any other
// address, or one whose host holds anything but letters, digits, ".", "-", "_" (or an IPv6
// address in brackets).
std::string proxyOrigin(std::string_view url);

// The child's answer for `origins` from `resolver`. ErrorKind::InvalidInput when there are
// none, more than kMaxProxyHelperOrigins, or one is not its own proxyOrigin.
Expected<std::string> proxyHelperAnswer(ProxyResolver& resolver, const std::vector<std::string>& origins);

// The proxies in an answer for `count` origins ("" for DIRECT). ErrorKind::InvalidInput
// unless it is exactly `count` lines, each ending in "\n", each "DIRECT" or a proxy that
// firstUsableProxy takes unchanged, of printable ASCII without blanks and at most
// kMaxProxyAnswerLine long.
Expected<std::vector<std::string>> parseProxyHelperAnswer(std::string_view answer, size_t count);

// Runs the child for one origin and gives its standard output, or an error when it could not
// be started, failed, or took too long.
using ProxyHelperRun = std::function<Expected<std::string>(const std::string& origin)>;

// A resolver that asks `run` once per origin and run. A failed child or an answer that does
// not parse counts as direct (as a resolver that cannot answer in time does) and is kept
// too, so a broken setting costs one child, not one per request.
std::shared_ptr<ProxyResolver> newProxyResolverThroughHelper(ProxyHelperRun run);

}  // namespace pultwacht
