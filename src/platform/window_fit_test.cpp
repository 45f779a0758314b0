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

TEST(MinimumInWorkArea, ScalesAndNeverExceedsTheFittedWindow) {
  struct Case {
    int minW, minH;
    double scale;
    Rect area;
    Size want;
  };
  const Case cases[] = {
      // Room enough: the minimum at the screen's scale.
      {960, 640, 1.0, {0, 0, 1920, 1080}, {960, 640}},
      {960, 640, 1.5, {0, 0, 2560, 1400}, {1440, 960}},
      // 150 % on a 1024 x 768 work area: the scaled minimum (1440 x 960) would push the
      // footer off the screen; it is capped where fitIntoWorkArea puts the window.
      {960, 640, 1.5, {0, 0, 1024, 768}, {1004, 748}},
      // Only the height is too much (a panel on top).
      {960, 640, 1.25, {0, 40, 1600, 760}, {1200, 740}},
      // Unknown area: the scaled minimum as it is.
      {960, 640, 2.0, {0, 0, 0, 0}, {1920, 1280}},
  };
  for (const Case& c : cases) {
    const Size got = minimumInWorkArea(c.minW, c.minH, c.scale, c.area);
    EXPECT_EQ(got.Width, c.want.Width) << c.minW << " x " << c.scale << " in " << c.area.Width;
    EXPECT_EQ(got.Height, c.want.Height) << c.minH << " x " << c.scale << " in " << c.area.Height;
    // The window placed on a known area at its usual size is never held larger by it.
    const Rect placed = fitIntoWorkArea(int(1180 * c.scale), int(760 * c.scale), c.area);
    if (c.area.Width >= 1) {
      EXPECT_GE(placed.Width, got.Width);
      EXPECT_GE(placed.Height, got.Height);
    }
  }
}

}  // namespace
}  // namespace pultwacht
