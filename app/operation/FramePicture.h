#pragma once
// The camera picture of the vision panel without its window: where an image of a given size fits
// in an area, and a camera frame scaled for showing.
#include <cstdint>
#include <vector>

#include "app/operation/CameraFrameSlot.h"

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The largest rectangle of the image's aspect ratio inside the area, centred in it; empty (at
// the area's corner) when the area or the image has no size.
PixelRect fitPicture(const PixelRect& area, int imageWidth, int imageHeight);

// The frame scaled to width x height (each shown pixel takes the frame pixel under its centre)
// as RGB rows top-down, 3 bytes per pixel; `rgb` is resized (and reused between calls). Empty
// for a size of 0 or an empty frame.
void scaleFrameToRgb(const CameraFrame& frame, int width, int height, std::vector<uint8_t>& rgb);
