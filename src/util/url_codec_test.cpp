#include "util/url_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pultwacht {
namespace {

using namespace std::string_view_literals;

struct UnescapeCase {
  std::string_view In;
  std::optional<std::string> Out;
};

TEST(UnescapePathSegment, DecodesPercentEscapesOnly) {
  const UnescapeCase cases[] = {
      {"", ""},
      {"plain+text/=", "plain+text/="},  // "+" is no space in a path segment
      {"a%2Bb%2fc%3D", "a+b/c="},        // either case of hex digit
      {"%41%62", "Ab"},
      {"%00%ff", std::string("\0\xFF", 2)},
      {"%25", "%"},  // decoded once, not twice
      {"%2541", "%41"},
      {"abc%", std::nullopt},   // "%" at the end
      {"abc%4", std::nullopt},  // one digit only
      {"%G1", std::nullopt},    // not hexadecimal
      {"%4g", std::nullopt},
      {"ok%20then%", std::nullopt},  // a later bad escape spoils the whole text
  };
  for (const auto& c : cases) EXPECT_EQ(unescapePathSegment(c.In), c.Out) << c.In;
}

TEST(EscapeQueryComponent, KeepsUnreservedAndEscapesTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"YTo+/w==", "YTo%2B%2Fw%3D%3D"},
      {"&?#%+", "%26%3F%23%25%2B"},
      {"\0\x7F\x80\xFF"sv, "%00%7F%80%FF"},
      {"\xC3\xA4", "%C3%A4"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escapeQueryComponent(in), out) << in;
}

TEST(UrlCodec, EscapedTokenUnescapesToTheSameBytes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string escaped = escapeQueryComponent(all);
  // A space turns into "+", which path unescaping keeps; every other byte comes back.
  std::string expected = all;
  expected[' '] = '+';
  EXPECT_EQ(unescapePathSegment(escaped), expected);
}

}  // namespace
}  // namespace pultwacht
