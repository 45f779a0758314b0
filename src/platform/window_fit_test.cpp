#include <gtest/gtest.h>

#include "platform/webview.h"

namespace pultwacht {
namespace {

TEST(FitIntoWorkArea, ClampsToTheAreaLessTwentyAndCentres) {
  struct Case {
    int w, h;
    Rect area;
    Rect want;
  };
  const Case cases[] = {
      // Fits: unchanged size, centred.
      {1180, 760, {0, 0, 1920, 1080}, {370, 160, 1180, 760}},
      // Too wide for a 1366 area: 1346 wide, 10 px from the left edge.
      {1770, 760, {0, 0, 1366, 900}, {10, 70, 1346, 760}},
      // Too high as well, area not at the origin (a panel on top).
      {1180, 760, {0, 32, 1024, 736}, {10, 42, 1004, 716}},
      // Unknown area: the size as asked, placed around the origin.
      {1180, 760, {0, 0, 0, 0}, {-590, -380, 1180, 760}},
  };
  for (const Case& c : cases) {
    Rect r = fitIntoWorkArea(c.w, c.h, c.area);
    EXPECT_EQ(r.X, c.want.X);
    EXPECT_EQ(r.Y, c.want.Y);
    EXPECT_EQ(r.Width, c.want.Width);
    EXPECT_EQ(r.Height, c.want.Height);
  }
}

}  // namespace
}  // namespace pultwacht
