/*
 * Runs both list readers over tables of settings and expected results, without a Windows call.
 * Each row stands alone, and a failing one prints its inputs.
 */
#include "platform/proxy_list.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(ProxyList, PicksTheProxyForTheScheme) {
  const struct {
    const char* list;
    const char* scheme;
    const char* want;
  } cases[] = {
      {"proxy.example:3128", "https", "http://proxy.example:3128"},
      {"proxy.example:3128", "http", "http://proxy.example:3128"},
      {"http=a:80;https=b:443", "https", "http://b:443"},
      {"http=a:80;https=b:443", "http", "http://a:80"},
      {"HTTP=a:80 ftp=f:21", "http", "http://a:80"},
      {"ftp=f:21", "https", ""},
      {"ftp=f:21;socks=s:1080", "https", "socks4://s:1080"},
      // Internet options' "Socks" field: SOCKS4 for every scheme without an entry of its own.
      {"socks=s:1080", "https", "socks4://s:1080"},
      {"socks=s:1080", "http", "socks4://s:1080"},
      {"SOCKS=s:1080;https=b:443", "https", "http://b:443"},
      {"socks=s:1080;https=b:443", "http", "socks4://s:1080"},
      {"http=a:80;https=b:443;socks=s:1080", "https", "http://b:443"},
      {"socks=;http=a:80", "https", ""},
      {"socks=s:1080 socks=t:1080", "https", "socks4://s:1080"},
      // Only an http entry: an https address goes direct, as Windows does.
      {"http=a:80", "https", ""},
      {"https=;http=a:80", "https", ""},
      {"", "http", ""},
      {"https=https://b:443", "https", "https://b:443"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxyFromList(c.list, c.scheme), c.want) << c.list << " / " << c.scheme;
}

TEST(ProxyList, BypassListAsInternetOptionsMeanIt) {
  const struct {
    const char* host;
    const char* list;
    bool direct;
  } cases[] = {
      {"intranet", "<local>", true},
      {"www.malighting.com", "<local>", false},
      {"::1", "<local>", false},
      {"www.malighting.com", "*.malighting.com", true},
      {"malighting.com", "*.malighting.com", false},
      {"www.malighting.com", "*.example;WWW.MALIGHTING.COM", true},
      {"10.1.2.3", "10.*", true},
      {"110.1.2.3", "10.*", false},
      {"cdn.example", "https://cdn.example", true},
      {"a.example", "*a*b*", false},
      {"ab.example", "*a*b*", true},
      {"host", "", false},
      {"", "*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bypassesProxy(c.host, c.list), c.direct) << c.host << " / " << c.list;
}

}  // namespace
}  // namespace pultwacht
