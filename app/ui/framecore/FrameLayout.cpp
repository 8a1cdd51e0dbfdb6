/*
 * Turns the screen width into two font heights and those heights into pixel sizes with plain
 * arithmetic, keeping no state.
 */
#include "app/ui/framecore/FrameLayout.h"

#include <cmath>

namespace {
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double v) { return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
}  // namespace

UiFontHeights uiFontHeightsForScreen(int screenWidth) {
  return screenWidth < 1200 ? UiFontHeights{12, 14} : UiFontHeights{14, 16};
}

int functionPaneHeight(int large) { return large + 56; }
int ribbonPaneHeight(int small) { return 3 * small + 36; }
int machiningPaneWidth(int small, int addWidth) { return 3 * roundHalfAway(6.0 * small) + addWidth + 4; }
int messagePaneWidth(int small) { return 16 * small; }
int layerPaneHeight(int small) { return roundHalfAway(2.5 * small); }
// The row height is truncated before multiplying: L 15 gives 22, so two alarms need 56.
int alarmPaneHeight(int large, int count) { return count > 0 ? (3 * large / 2) * count + 12 : 0; }
