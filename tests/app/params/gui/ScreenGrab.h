#pragma once
// Reads a rectangle of the X screen (the display of $DISPLAY, e.g. Xvfb) as RGB bytes.
#include <cstdint>
#include <vector>

namespace k7mtest {

bool grabScreen(int x, int y, int width, int height, std::vector<uint8_t>& rgb);

}  // namespace k7mtest
