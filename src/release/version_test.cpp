/*
 * Pins down how versions are split, read and compared, including junk, missing positions and
 * numbers too large for 64 bits. The functions keep no state, so the tests are plain tables and
 * single calls.
 */
#include "release/version.h"

#include <gtest/gtest.h>

#include <limits>

namespace pultwacht {
namespace {

TEST(CmpVer, OrdersNumericallyAndIgnoresTrailingZeros) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"2.1.1.2", "2.1.1", 1}, {"2.1.1", "2.1.1.0", 0},   {"2.9.9", "2.10.0", -1},  {"1.9", "1.9.0.1", -1},
      {"2.01.0", "2.1.0", 0},  {"2.2.1.1", "2.2.1.1", 0}, {"10.0.0", "9.99.99", 1}, {"", "0", 0},
      {"2.x.1", "2.0.1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmpVer(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, which also checks the padding with zeros from
    // both sides; 0 stays 0.
    EXPECT_EQ(cmpVer(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(ParseVer, KeepsEmptyPiecesAndReadsJunkAsZero) {
  EXPECT_EQ(parseVer("2.x.1"), (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(parseVer("1..2"), (std::vector<int64_t>{1, 0, 2}));
  // Even an empty text has one piece, so the result is never an empty vector.
  EXPECT_EQ(parseVer(""), (std::vector<int64_t>{0}));
  EXPECT_EQ(parseVer("+3.-4"), (std::vector<int64_t>{3, -4}));
  EXPECT_EQ(parseVer("1.2a"), (std::vector<int64_t>{1, 0}));
}

TEST(ParseVer, SaturatesBeyondSixtyFourBits) {
  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(parseVer("9223372036854775807"), (std::vector<int64_t>{max}));
  EXPECT_EQ(parseVer("9223372036854775808"), (std::vector<int64_t>{max}));
  EXPECT_EQ(parseVer("99999999999999999999999"), (std::vector<int64_t>{max}));
  EXPECT_EQ(parseVer("-9223372036854775808"), (std::vector<int64_t>{min}));
  EXPECT_EQ(parseVer("-9223372036854775809"), (std::vector<int64_t>{min}));
  // Both saturate to the same maximum, so versions beyond the range can no longer be told apart.
  EXPECT_EQ(cmpVer("99999999999999999999", "9223372036854775807"), 0);
}

}  // namespace
}  // namespace pultwacht
