/*
 * Checks both ends of the exchange between the program and its proxy helper without starting a
 * process. Addresses are cut down to origins, a table answers for origins on the child's side, and
 * fixed answer texts are read back on the parent's side. The last test joins these steps: a lambda
 * takes the child's place and counts its calls, so a kept answer shows up as a number. The tests
 * share no state and can run in any order.
 */
#include "platform/proxy_helper.h"

#include <gtest/gtest.h>

#include <map>

namespace pultwacht {
namespace {

TEST(ProxyHelper, OriginKeepsNeitherPathNorUser) {
  // Left the address, right the origin expected; "" means refused. User, path, query and fragment
  // are dropped and a missing final slash is added, but a colon followed by nothing or by "12a"
  // refuses the whole address instead of falling back on the scheme's port.
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.Example.com/de/downloads?token=geheim#x", "https://www.example.com/"},
      {"HTTP://user:pw@Host.example:8080/a", "http://host.example:8080/"},
      {"http://[::1]:3128/", "http://[::1]:3128/"},
      {"https://host.example", "https://host.example/"},
      {"ftp://host.example/", ""},
      {"host.example", ""},
      {"https://ho st.example/", ""},
      {"https://host.example:/", ""},
      {"https://host.example:12a/", ""},
      {"https:///pfad", ""},
      {"https://[::1/", ""},
      {"https://host.example;rm/", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(proxyOrigin(url), want) << url;
}

// The child's answer read back by the parent, and what the parent refuses.
TEST(ProxyHelper, AnswerIsReadStrictly) {
  const struct {
    const char* answer;
    size_t count;
    std::vector<std::string> want;  // empty with ok == false: refused
    bool ok;
  } cases[] = {
      {"DIRECT\n", 1, {""}, true},
      {"http://proxy.example:3128\n", 1, {"http://proxy.example:3128"}, true},
      {"socks5://u:p@s:1080\nDIRECT\n", 2, {"socks5://u:p@s:1080", ""}, true},
      {"DIRECT", 1, {}, false},                            // unterminated
      {"DIRECT\nDIRECT\n", 1, {}, false},                  // more lines than asked
      {"DIRECT\n", 2, {}, false},                          // fewer
      {"\n", 1, {}, false},                                // empty line
      {"direct\n", 1, {}, false},                          // only the exact word
      {"proxy.example:3128\n", 1, {}, false},              // no scheme
      {"gopher://p:70\n", 1, {}, false},                   // a scheme curl is not given
      {"http://p:1 http://q:2\n", 1, {}, false},           // blanks
      {"http://p:1\r\n", 1, {}, false},                    // control characters
      {"GLib-WARNING: no proxy\nDIRECT\n", 1, {}, false},  // chatter on the output
  };
  for (const auto& c : cases) {
    const Expected<std::vector<std::string>> got = parseProxyHelperAnswer(c.answer, c.count);
    // An ASSERT, as it ends the test on a mismatch: *got below may be read only when there is a
    // value.
    ASSERT_EQ(got.has_value(), c.ok) << c.answer;
    if (c.ok) {
      EXPECT_EQ(*got, c.want) << c.answer;
    }
  }
  // Well formed apart from its length: 7 + 2048 + 2 = 2057 characters before the line feed, 9 over
  // the limit.
  const std::string longLine = "http://" + std::string(kMaxProxyAnswerLine, 'p') + ":1\n";
  EXPECT_FALSE(parseProxyHelperAnswer(longLine, 1));
}

class TableResolver final : public ProxyResolver {
 public:
  std::map<std::string, std::string> Table;
  // Asks count() first, as Table[url] alone would insert an empty entry for an unknown address.
  // Such an address counts as direct.
  std::string proxyFor(const std::string& url) override { return Table.count(url) ? Table[url] : ""; }
};

TEST(ProxyHelper, ChildAnswersEachOriginInOrderAndRefusesOthers) {
  TableResolver resolver;
  resolver.Table["https://a.example/"] = "http://proxy.example:3128";
  // An unusable proxy must come out as DIRECT and keep its place, since the answer ties lines to
  // origins by position alone.
  resolver.Table["https://c.example/"] = "not a proxy";
  Expected<std::string> answer =
      proxyHelperAnswer(resolver, {"https://a.example/", "https://b.example/", "https://c.example/"});
  ASSERT_TRUE(answer) << answer.error().Message;
  EXPECT_EQ(*answer, "http://proxy.example:3128\nDIRECT\nDIRECT\n");
  // In turn: no origin, a path, a user, a text that is no address, and nine valid origins where 8
  // are allowed.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"https://a.example/pfad"},
      {"https://user@a.example/"},
      {"-x"},
      std::vector<std::string>(kMaxProxyHelperOrigins + 1, "https://a.example/"),
  };
  for (const auto& origins : refused) EXPECT_FALSE(proxyHelperAnswer(resolver, origins)) << origins.size();
}

// One child per origin for the whole run, asked only with the origin; a child that fails or
// answers nonsense means direct and is not asked again either.
TEST(ProxyHelper, ResolverAsksTheChildOncePerOrigin) {
  std::map<std::string, int> asked;
  auto resolver = newProxyResolverThroughHelper([&asked](const std::string& origin) -> Expected<std::string> {
    ++asked[origin];
    if (origin == "https://kaputt.example/") return fail(ErrorKind::Network, "child died");
    // Two lines for one origin: the usable proxy in the second must not be picked out of the
    // noise.
    if (origin == "https://laut.example/") return std::string("warning\nhttp://p:1\n");
    return std::string("http://proxy.example:3128\n");
  });
  // The order matters: the second and fifth requests repeat an origin already asked, so the kept
  // answer must serve them. http and https on one host are two origins.
  const std::pair<const char*, const char*> requests[] = {
      {"https://www.example.com/a?token=1", "http://proxy.example:3128"},
      {"https://WWW.example.com/b", "http://proxy.example:3128"},
      {"http://www.example.com/a", "http://proxy.example:3128"},
      {"https://kaputt.example/x", ""},
      {"https://kaputt.example/y", ""},
      {"https://laut.example/", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& [url, want] : requests) EXPECT_EQ(resolver->proxyFor(url), want) << url;
  // Comparing the whole map also proves that nothing else was asked: the file address has no
  // origin and must not reach the child.
  const std::map<std::string, int> once = {{"https://www.example.com/", 1},
                                           {"http://www.example.com/", 1},
                                           {"https://kaputt.example/", 1},
                                           {"https://laut.example/", 1}};
  EXPECT_EQ(asked, once);
}

}  // namespace
}  // namespace pultwacht
