#pragma once
// Reads a rectangle of the X screen (the display of $DISPLAY, e.g. Xvfb) as RGB bytes; the title
// of the window the window manager has made active.
#include <cstdint>
#include <string>
#include <vector>

namespace k7mtest {

bool grabScreen(int x, int y, int width, int height, std::vector<uint8_t>& rgb);
// The UTF-8 title of the window named by the root's _NET_ACTIVE_WINDOW; empty when there is none.
std::string activeWindowTitle();
// Turns the mouse wheel down by `clicks` at the pointer (X's button 5, through the XTest
// extension); false when the extension cannot be reached.
bool wheelDown(int clicks);
// Presses (down) or lets go of a mouse button (1 left, 2 middle, 3 right) at the pointer through
// the XTest extension, sent to the X server before it returns; false when the extension cannot
// be reached.
bool mouseButton(int button, bool down);
// Moves the pointer to a screen point through the XTest extension, sent before it returns (unlike
// wxUIActionSimulator's move it runs no event loop); false when the extension cannot be reached.
bool movePointer(int x, int y);

}  // namespace k7mtest
