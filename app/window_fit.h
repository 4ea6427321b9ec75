// Keeping the main window inside the work area of its monitor, each time the page loads.
// The fit itself is a pure function over rectangles; WindowGeometry is the little the shell
// must answer about its window.
// Thread-safety: fitWindow runs on the shell's GUI thread (WindowGeometry touches the window).
#pragma once

#include <cstdint>
#include <optional>

namespace corvalith::app {

// Edges in screen coordinates; right and bottom are exclusive (width = right - left).
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// The rectangle the window must take so that it lies in `workArea`: each side is narrowed
// to the work area's size and pushed back inside, never centred, no margins. nullopt when
// the window already has that rectangle, or when either rectangle is empty or inverted.
std::optional<Rect> fitWindowToWorkarea(const Rect& window, const Rect& workArea);

class WindowGeometry {
 public:
  virtual ~WindowGeometry() = default;
  virtual bool minimised() = 0;
  // The window's outer rectangle (frame included); nullopt when it cannot be read.
  virtual std::optional<Rect> frame() = 0;
  // The work area of the monitor nearest to the window; nullopt when there is none.
  virtual std::optional<Rect> workArea() = 0;
  virtual void moveResize(const Rect& frame) = 0;
};

// Applies the fit to the window; any step that fails leaves the window as it is.
void fitWindow(WindowGeometry& window);

}  // namespace corvalith::app
