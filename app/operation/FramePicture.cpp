/*
 * Fits an image into an area and resamples a camera frame to the size it is shown at. Both work in
 * 64-bit integers, so large sides do not overflow the products and no rounding of fractions comes
 * in. The scaler resolves the source columns once, then reuses them for every shown row.
 */
#include "app/operation/FramePicture.h"

#include <algorithm>

PixelRect fitPicture(const PixelRect& area, int imageWidth, int imageHeight) {
  PixelRect fit{area.x, area.y, 0, 0};
  if (area.width <= 0 || area.height <= 0 || imageWidth <= 0 || imageHeight <= 0) return fit;
  // Compare the ratios in integers: the width limits when area.w / area.h <= image.w / image.h.
  const int64_t lhs = static_cast<int64_t>(area.width) * imageHeight;
  const int64_t rhs = static_cast<int64_t>(area.height) * imageWidth;
  // An area of 800 x 600 and an image of 1920 x 1080 give 864000 <= 1152000: the width stays 800,
  // the height is 864000 / 1920 = 450, and y moves down by 75.
  if (lhs <= rhs) {
    fit.width = area.width;
    fit.height = static_cast<int>(std::max<int64_t>(1, lhs / imageWidth));
  } else {
    fit.height = area.height;
    fit.width = static_cast<int>(std::max<int64_t>(1, rhs / imageHeight));
  }
  fit.x = area.x + (area.width - fit.width) / 2;
  fit.y = area.y + (area.height - fit.height) / 2;
  return fit;
}

void scaleFrameToRgb(const CameraFrame& frame, int width, int height, std::vector<uint8_t>& rgb) {
  const size_t channels = frame.isColor ? 3 : 1;
  const size_t needed = static_cast<size_t>(std::max(frame.width, 0)) * static_cast<size_t>(std::max(frame.height, 0)) * channels;
  if (width <= 0 || height <= 0 || needed == 0 || frame.pixels.size() < needed) {
    rgb.clear();
    return;
  }
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  std::vector<size_t> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // For 4 frame columns shown as 2 this picks columns 1 and 3. The result is below frame.width
    // for every x, so no read passes the end of a row.
    const int64_t source = (2 * static_cast<int64_t>(x) + 1) * frame.width / (2 * static_cast<int64_t>(width));
    columns[static_cast<size_t>(x)] = static_cast<size_t>(source) * channels;
  }
  const size_t sourceRow = static_cast<size_t>(frame.width) * channels;
  uint8_t* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    // Shown top-down from rows stored bottom-up.
    const int64_t fromTop = (2 * static_cast<int64_t>(y) + 1) * frame.height / (2 * static_cast<int64_t>(height));
    // The top shown row has fromTop near 0 and so reads from the end of the buffer.
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(frame.height - 1 - fromTop) * sourceRow;
    if (frame.isColor) {
      for (const size_t c : columns) {
        // The frame stores B, G, R, so the outer two bytes change places.
        out[0] = row[c + 2];
        out[1] = row[c + 1];
        out[2] = row[c];
        out += 3;
      }
    } else {
      for (const size_t c : columns) {
        out[0] = out[1] = out[2] = row[c];
        out += 3;
      }
    }
  }
}
