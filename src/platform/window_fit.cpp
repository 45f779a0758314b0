/*
 * Sizes and places a window in a screen's work area; both functions cap each side at the area less
 * 20, so size and minimum share one ceiling.
 */
#include "platform/webview.h"

namespace pultwacht {

Rect fitIntoWorkArea(int wantWidth, int wantHeight, Rect area) {
  Rect out{0, 0, wantWidth, wantHeight};
  if (area.Width >= 1 && wantWidth > area.Width - 20) out.Width = area.Width - 20;
  if (area.Height >= 1 && wantHeight > area.Height - 20) out.Height = area.Height - 20;
  out.X = area.X + (area.Width - out.Width) / 2;
  out.Y = area.Y + (area.Height - out.Height) / 2;
  return out;
}

Size minimumInWorkArea(int minWidth, int minHeight, double scale, Rect area) {
  // The cast cuts off the fraction: 333 at a scale of 1.5 gives 499.
  Size out{int(minWidth * scale), int(minHeight * scale)};
  if (area.Width >= 1 && out.Width > area.Width - 20) out.Width = area.Width - 20;
  if (area.Height >= 1 && out.Height > area.Height - 20) out.Height = area.Height - 20;
  return out;
}

}  // namespace pultwacht
