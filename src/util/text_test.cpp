#include "util/text.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(TrimSpace, RemovesAsciiAndUnicodeBlanksOnlyAtTheEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  /a b  ", "/a b"},
      {"\t\r\n\v\f/a\n", "/a"},
      {"\xC2\xA0/a\xE3\x80\x80", "/a"},      // no-break space, ideographic space
      {"\xE2\x80\x83/a\xE2\x80\xAF", "/a"},  // em space, narrow no-break space
      {"\xC0\xA0/a", "\xC0\xA0/a"},          // an overlong blank is no blank
      {"/a\xC3\xA4", "/a\xC3\xA4"},          // "ä" at the end stays
      {" \xC2\xA0 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trimSpace(c.in), c.out) << c.in;
}

TEST(DisplayWidth, CountsCharactersNotBytes) {
  EXPECT_EQ(displayWidth(""), 0u);
  EXPECT_EQ(displayWidth("Frei"), 4u);
  EXPECT_EQ(displayWidth("Größe"), 5u);  // 7 bytes
  EXPECT_EQ(displayWidth("–"), 1u);      // the dash shown for nothing
}

TEST(Pad, FillsToTheWidthInCharacters) {
  struct Case {
    const char* in;
    size_t width;
    const char* right;
    const char* left;
  } cases[] = {
      {"ab", 4, "ab  ", "  ab"},
      {"Größe", 7, "Größe  ", "  Größe"},
      {"abcdef", 4, "abcdef", "abcdef"},  // never cut
      {"", 2, "  ", "  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(padRight(c.in, c.width), c.right) << c.in;
    EXPECT_EQ(padLeft(c.in, c.width), c.left) << c.in;
  }
}

}  // namespace
}  // namespace pultwacht
