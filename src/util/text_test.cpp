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

}  // namespace
}  // namespace pultwacht
