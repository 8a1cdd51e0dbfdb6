/*
 * Checks a device frame's layout and size, then copies or converts it row by row into a packed
 * image with the row order reversed. convertDeviceFrame relies on isConvertibleLayout for its
 * arithmetic: the limits keep the sizes small, and a height of at least 1 keeps height - 1 from
 * wrapping. Neither function keeps state between frames.
 */
#include "modules/vision/FrameConvert.h"

#include <algorithm>
#include <cstring>

namespace vision {

namespace {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// One pixel from luma and the pair's chroma, as B, G, R.
inline void yuvToBgr(int y, int u, int v, uint8_t* out) {
  // Fixed-point arithmetic in 1/256 steps, where 128 rounds to nearest. With neutral chroma (128),
  // luma 16 gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255. Values outside that range are
  // clamped.
  const int c = 298 * (y - 16) + 128;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = clampByte((c + 516 * d) >> 8);
  out[1] = clampByte((c - 100 * d - 208 * e) >> 8);
  out[2] = clampByte((c + 409 * e) >> 8);
}

}  // namespace

int deviceBytesPerPixel(uint32_t format) {
  if (format == kFormatGrey) return 1;
  if (format == kFormatYuyv) return 2;
  return 0;
}

bool isConvertibleLayout(const DeviceFrameLayout& layout) {
  const int bpp = deviceBytesPerPixel(layout.format);
  if (bpp == 0) return false;
  if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxFrameSide || layout.height > kMaxFrameSide) return false;
  // The side limit alone would let through 16384 x 16384, four times the pixel limit.
  if (static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(layout.height) > kMaxFramePixels) return false;
  // Two neighbouring pixels share one U and one V, so an odd width would leave half a pair.
  if (layout.format == kFormatYuyv && layout.width % 2 != 0) return false;
  const uint64_t row = static_cast<uint64_t>(layout.width) * static_cast<uint64_t>(bpp);
  return layout.bytesPerLine == 0 || layout.bytesPerLine >= row;
}

bool convertDeviceFrame(const DeviceFrameLayout& layout, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                        bool& isColor) {
  out.clear();
  isColor = false;
  if (!data || !isConvertibleLayout(layout)) return false;
  const int bpp = deviceBytesPerPixel(layout.format);
  const size_t width = static_cast<size_t>(layout.width);
  const size_t height = static_cast<size_t>(layout.height);
  const size_t rowBytes = width * static_cast<size_t>(bpp);
  const size_t pitch = layout.bytesPerLine == 0 ? rowBytes : layout.bytesPerLine;
  // The last row needs only its own bytes, not a whole pitch.
  const uint64_t needed = static_cast<uint64_t>(pitch) * (height - 1) + rowBytes;
  if (needed > size) return false;

  if (layout.format == kFormatGrey) {
    out.resize(width * height);
    // With three rows, source row 0 goes to output row 2. Only width bytes are copied, which drops
    // the padding of the pitch.
    for (size_t r = 0; r < height; ++r) std::memcpy(out.data() + (height - 1 - r) * width, data + r * pitch, width);
    return true;
  }
  isColor = true;
  out.resize(width * height * 3);
  for (size_t r = 0; r < height; ++r) {
    const uint8_t* in = data + r * pitch;
    uint8_t* to = out.data() + (height - 1 - r) * width * 3;
    // Four bytes Y0 U Y1 V make two pixels, six bytes of output.
    for (size_t x = 0; x < width; x += 2, in += 4, to += 6) {
      yuvToBgr(in[0], in[1], in[3], to);
      yuvToBgr(in[2], in[1], in[3], to + 3);
    }
  }
  return true;
}

}  // namespace vision
