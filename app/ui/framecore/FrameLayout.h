#pragma once
// Sizes of the main window's fonts and panes, from the screen width and the two UI font heights.

struct UiFontHeights {
  int small = 14;  // SmallUiFontHeight
  int large = 16;  // LargeUiFontHeight
};

// 14 and 16 pixels; 12 and 14 on a primary screen narrower than 1200 pixels.
UiFontHeights uiFontHeightsForScreen(int screenWidth);

// Initial pane sizes in pixels (S small, L large font height).
int functionPaneHeight(int large);                    // L + 56
int ribbonPaneHeight(int small);                      // 3 S + 36
int machiningPaneWidth(int small, int addWidth);      // 3 round(6.0 S) + addWidth + 4
int messagePaneWidth(int small);                      // 16 S
int layerPaneHeight(int small);                       // round(2.5 S)
// The alarm pane for `count` alarms: (3 L / 2) count + 12, 0 without alarms.
int alarmPaneHeight(int large, int count);
