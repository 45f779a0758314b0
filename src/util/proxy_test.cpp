#include "util/proxy.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(ProxyTest, FirstUsableProxyTakesTheFirstEntryCurlCanUse) {
  struct Case {
    std::vector<std::string> List;
    std::string Want;
  };
  const Case cases[] = {
      {{}, ""},
      {{"direct://"}, ""},
      {{"DIRECT", "http://p:1"}, ""},  // direct first: direct
      {{"http://proxy.example:3128"}, "http://proxy.example:3128"},
      {{"  proxy.example:3128 "}, "http://proxy.example:3128"},
      {{"ftp://a:21", "socks5://b:1080"}, "socks5://b:1080"},
      {{"HTTPS://Secure:443", "http://p:1"}, "HTTPS://Secure:443"},
      {{"http://", "http://user:pw@p:8080"}, "http://user:pw@p:8080"},
      {{"gopher://x:70"}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& e : c.List) shown += "[" + e + "]";
    EXPECT_EQ(firstUsableProxy(c.List), c.Want) << shown;
  }
}

TEST(ProxyTest, ShownNameHoldsOnlyHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://proxy.example:3128", "proxy.example:3128"},
      {"http://user:geheim@proxy.example:3128/", "proxy.example:3128"},
      {"socks5://a%40b:p%3Aw@[::1]:1080", "[::1]:1080"},
      {"proxy.example:8080", "proxy.example:8080"},
      {"http://u:p@x@y:1", "y:1"},
  };
  for (const auto& [proxy, want] : cases) EXPECT_EQ(proxyShownName(proxy), want) << proxy;
}

TEST(ProxyTest, MessagesLoseTheProxysPassword) {
  const std::string proxy = "http://anna:geheim@proxy.example:3128";
  EXPECT_EQ(withoutProxySecrets("Failed to connect to http://anna:geheim@proxy.example:3128 now", proxy),
            "Failed to connect to proxy.example:3128 now");
  EXPECT_EQ(
      withoutProxySecrets("user anna:geheim@proxy.example:3128 and anna:geheim@proxy.example:3128", proxy),
      "user proxy.example:3128 and proxy.example:3128");
  EXPECT_EQ(withoutProxySecrets("nothing to hide", "http://proxy.example:3128"), "nothing to hide");
}

TEST(ProxyTest, HostOfUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.MAlighting.com/de/x", "www.malighting.com"},
      {"http://127.0.0.1:8080/", "127.0.0.1"},
      {"http://u:p@Host.example", "host.example"},
      {"http://[::1]:80/a", "::1"},
      {"http://host.example?q=a:b", "host.example"},
      {"http:///path", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(hostOfUrl(url), want) << url;
}

}  // namespace
}  // namespace pultwacht
