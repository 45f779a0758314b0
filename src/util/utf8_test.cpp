#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

TEST(Utf8, WellFormedOnlyWhereEveryCodePointIsStrict) {
  const struct {
    std::string Text;
    bool WellFormed;
  } cases[] = {
      {"", true},
      {"grandMA3/x.txt", true},
      {"Größe", true},
      {"Ω€\xF0\x9F\x98\x80", true},  // two, three and four bytes
      {"\xF4\x8F\xBF\xBF", true},    // U+10FFFF, the last code point
      {"\xEF\xBF\xBD", true},        // U+FFFD itself
      {"\xFF", false},               // no UTF-8 byte
      {"\x80", false},               // a stray continuation byte
      {"a\xC3", false},              // cut short at the end
      {"\xC3"
       "a",
       false},  // cut short before another character
      {"\xE2\x82", false},
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},          // overlong, four bytes
      {"\xED\xA0\x80", false},              // a lone high surrogate
      {"\xED\xBF\xBF", false},              // a lone low surrogate
      {"\xED\xA0\xBD\xED\xB8\x80", false},  // a pair as CESU-8 writes it
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},      // five bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    EXPECT_EQ(isWellFormedUtf8(c.Text), c.WellFormed);
  }
}

// Every code point written and read again is itself, with the length its form has.
TEST(Utf8, WriteAndReadAgainAtEveryLengthsEdge) {
  for (char32_t code :
       {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xD7FF},
        char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    SCOPED_TRACE(static_cast<unsigned>(code));
    std::string text = "<";
    appendUtf8(text, code);
    const size_t expected = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    ASSERT_EQ(text.size(), 1 + expected);
    const std::optional<Utf8Char> got = decodeUtf8At(text, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Code, code);
    EXPECT_EQ(got->Length, expected);
  }
}

}  // namespace
}  // namespace pultwacht
