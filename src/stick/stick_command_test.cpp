#include "stick/stick_command.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace pultwacht {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "the table ends with a line break";
  return out;
}

TEST(SticksTable, HeadsEveryColumnWithItsWordAndLinesUpUmlauts) {
  const std::vector<Drive> sticks = {
      {"/media/anna/GRÖSSE", "GRÖSSE (sdb1)", "GRÖSSE", 16 * kGiB, 14 * kGiB + kGiB * 9 / 10},
      {"/media/anna/B", "sdc1", "", 1000 * kGiB, 0},
  };
  EXPECT_EQ(renderSticksTable(sticks),
            "Name           Pfad                   Größe     Frei\n"
            "GRÖSSE (sdb1)  /media/anna/GRÖSSE     16 GB  14,9 GB\n"
            "sdc1           /media/anna/B       1.000 GB     0 GB\n");
  // Every column starts at the same character on every line, whatever the bytes.
  std::vector<std::string> lines = linesOf(renderSticksTable(sticks));
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_EQ(displayWidth(line), displayWidth(lines[0])) << line;
}

TEST(SticksTable, ShowsSizesInTheStickDialogsGigabytes) {
  // The page's figure: bytes / 2^30 to one decimal, the ",0" left out, thousands grouped.
  const struct {
    int64_t bytes;
    const char* shown;
  } cases[] = {
      {16 * kGiB, "16 GB"},
      {15'938'355'200, "14,8 GB"},  // a stick sold as 16 GB
      {kGiB * 3 / 2, "1,5 GB"},
      {kGiB / 20 + 1, "0,1 GB"},  // half a tenth rounds up
      {kGiB / 20 - 1000, "0 GB"},
      {0, "0 GB"},
      {kGiB * 1000 - kGiB / 100, "1.000 GB"},  // rounds up into the next thousand
      {kGiB * 1234 + kGiB * 56 / 100, "1.234,6 GB"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = linesOf(renderSticksTable({{"/media/s", "s", "", c.bytes, 0}}));
    ASSERT_EQ(lines.size(), 2u) << c.bytes;
    EXPECT_TRUE(lines[1].ends_with(" " + std::string(c.shown) + "  0 GB")) << c.bytes << ": " << lines[1];
  }
}

TEST(SticksTable, SaysSoWhenThereIsNoStick) {
  EXPECT_EQ(renderSticksTable({}), "Kein USB-Stick gefunden.\n");
}

}  // namespace
}  // namespace pultwacht
