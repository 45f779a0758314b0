/*
 * Feeds a table of header texts to parseContentRange and compares each answer, either three
 * numbers or nullopt, with the one written beside it.
 */
#include "util/content_range.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

TEST(ContentRange, ReadsOneRangeOfAKnownTotalAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<ContentRange> want;
  };
  // Both ends are inclusive, so 5-5/6 is a range of one byte, and 0-100/100 fails by one because
  // the last byte of a 100-byte file is 99.
  const Case cases[] = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {"bytes 943718400-1073741823/1073741824", ContentRange{943718400, 1073741823, 1073741824}},
      {"  bytes 5-5/6\t", ContentRange{5, 5, 6}},
      {"Bytes 1-2/3", ContentRange{1, 2, 3}},
      {"bytes 999999999999999999-999999999999999999/999999999999999999", std::nullopt},  // last == total
      {"bytes 0-999999999999999998/999999999999999999",
       ContentRange{0, 999999999999999998, 999999999999999999}},
      {"bytes 0-1/1000000000000000000", std::nullopt},  // 19 digits
      {"bytes */100", std::nullopt},
      {"bytes 0-99/*", std::nullopt},
      {"bytes 0-100/100", std::nullopt},
      {"bytes 10-9/100", std::nullopt},
      {"bytes -1-5/10", std::nullopt},
      {"bytes 0 -5/10", std::nullopt},
      {"bytes  0-5/10", std::nullopt},
      {"bytes 0-5/10x", std::nullopt},
      {"bytes 0-5/10, 20-30/40", std::nullopt},
      {"items 0-5/10", std::nullopt},
      {"bytes=0-5/10", std::nullopt},
      {"bytes 0x1-5/10", std::nullopt},
      {"bytes +1-5/10", std::nullopt},
      {"", std::nullopt},
      {"bytes ", std::nullopt},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the quotes in the
  // message make blanks and an empty text visible.
  for (const Case& c : cases) EXPECT_EQ(parseContentRange(c.text), c.want) << "'" << c.text << "'";
}

}  // namespace
}  // namespace pultwacht
