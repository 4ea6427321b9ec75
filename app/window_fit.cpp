#include "app/window_fit.h"

#include <algorithm>

namespace corvalith::app {

namespace {

// One axis: the window's [start, end) against the work area's. 64-bit so that no edge
// sum can overflow, whatever the rectangles hold.
void fitAxis(int64_t start, int64_t end, int64_t workStart, int64_t workEnd, int64_t& outStart, int64_t& outSize) {
  outSize = std::min(workEnd - workStart, end - start);
  outStart = std::max(start, workStart);
  if (outStart + outSize > workEnd) outStart = workEnd - outSize;
  outStart = std::max(outStart, workStart);
}

}  // namespace

std::optional<Rect> fitWindowToWorkarea(const Rect& window, const Rect& workArea) {
  if (window.right <= window.left || window.bottom <= window.top) return std::nullopt;
  if (workArea.right <= workArea.left || workArea.bottom <= workArea.top) return std::nullopt;
  int64_t x, width, y, height;
  fitAxis(window.left, window.right, workArea.left, workArea.right, x, width);
  fitAxis(window.top, window.bottom, workArea.top, workArea.bottom, y, height);
  // Every value now lies between edges of the two rectangles, so it fits in 32 bits.
  Rect fitted{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
              static_cast<int32_t>(y + height)};
  if (fitted == window) return std::nullopt;
  return fitted;
}

void fitWindow(WindowGeometry& window) {
  if (window.minimised()) return;
  auto frame = window.frame();
  if (!frame) return;
  auto workArea = window.workArea();
  if (!workArea) return;
  if (auto fitted = fitWindowToWorkarea(*frame, *workArea)) window.moveResize(*fitted);
}

}  // namespace corvalith::app
