#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

struct Vector {
  std::string Plain;
  std::string Encoded;
};

// RFC 4648's test vectors plus bytes that use "+", "/" and the high bit.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    {std::string("\x00\x00\x00\xFF", 4), "AAAA/w=="},
};

TEST(Base64, EncodesAndDecodesKnownVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64Encode(v.Plain), v.Encoded) << v.Encoded;
    auto decoded = base64Decode(v.Encoded);
    ASSERT_TRUE(decoded.has_value()) << v.Encoded;
    EXPECT_EQ(*decoded, v.Plain) << v.Encoded;
  }
}

TEST(Base64, RoundTripsEveryByteAtEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (size_t len = 0; len <= all.size(); ++len) {
    std::string part = all.substr(all.size() - len);
    auto back = base64Decode(base64Encode(part));
    ASSERT_TRUE(back.has_value()) << len;
    ASSERT_EQ(*back, part) << len;
  }
}

TEST(Base64, IgnoresSpareBitsOfTheLastCharacter) {
  // "QQ==" is the canonical "A"; "QR==" and "QUJ=" set bits that carry no data.
  EXPECT_EQ(base64Decode("QR=="), std::optional<std::string>("A"));
  EXPECT_EQ(base64Decode("QUJ="), std::optional<std::string>("AB"));
  EXPECT_EQ(base64Decode("QUI/"), std::optional<std::string>("AB?"));
}

TEST(Base64, RejectsMalformedText) {
  using namespace std::string_view_literals;
  const std::string_view bad[] = {
      "Zg"sv,        // padding missing
      "Zm9"sv,       // length not a multiple of four
      "Zm9vY"sv,     //
      "Z==="sv,      // more than two "="
      "===="sv,      //
      "Zg=a"sv,      // data after "="
      "Zg==Zm9v"sv,  // "=" before the last quantum
      "=Zm9"sv,      //
      "Zm-v"sv,      // URL-safe alphabet
      "Zm_v"sv,      //
      "Zm-vZm9v"sv,  // bad character in a quantum before the last
      "Zm\n9"sv,     // line break
      "Zm 9"sv,      // blank
      "Zm9\xC3"sv,   // non-ASCII byte
      "Zm9\0"sv,     // NUL
  };
  for (std::string_view text : bad) EXPECT_FALSE(base64Decode(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace pultwacht
