#pragma once
// The conversion of a frame as a video capture device delivers it into the image a camera hands
// to its receiver: rows bottom-up, one grey byte per pixel or three bytes B, G, R.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vision {

// Largest side and pixel count of a frame the driver takes.
inline constexpr int kMaxFrameSide = 16384;
inline constexpr uint64_t kMaxFramePixels = 64ull << 20;

// The device's pixel formats the driver takes (the kernel's four-character codes).
inline constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
inline constexpr uint32_t kFormatGrey = fourcc('G', 'R', 'E', 'Y');
inline constexpr uint32_t kFormatYuyv = fourcc('Y', 'U', 'Y', 'V');

// How the device lays out one frame: its format, size in pixels and the bytes from one row to
// the next (0: rows packed).
struct DeviceFrameLayout {
  uint32_t format = 0;
  int width = 0;
  int height = 0;
  uint32_t bytesPerLine = 0;
};

// Bytes of one row of pixels in the format (grey 1, YUYV 2 per pixel); 0 for another format.
int deviceBytesPerPixel(uint32_t format);
// The layout can be converted: a known format, a size within the limits (YUYV: an even width)
// and a row pitch that holds a row.
bool isConvertibleLayout(const DeviceFrameLayout& layout);

// Converts `size` bytes at `data` laid out as `layout`: grey stays grey, YUYV becomes BGR
// (BT.601, studio range); the rows of `out` run bottom-up. False, `out` emptied, when the layout
// cannot be converted or the bytes are fewer than the frame needs.
bool convertDeviceFrame(const DeviceFrameLayout& layout, const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                        bool& isColor);

}  // namespace vision
