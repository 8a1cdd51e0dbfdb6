// The latest-frame slot between the camera's thread and the picture, and the picture's fitting
// and scaling of a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/operation/CameraFrameSlot.h"
#include "app/operation/FramePicture.h"

namespace {

TEST(CameraFrameSlot, KeepsTheLatestFrameInTwoBuffersAndNeverChangesOneTaken) {
  const int aliveBefore = CameraFrameSlot::buffersAlive();
  {
    CameraFrameSlot slot;
    EXPECT_EQ(slot.latest(), nullptr);
    const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(slot.put(nullptr, 3, 2, false));
    EXPECT_FALSE(slot.put(pixels, 0, 2, false));
    EXPECT_FALSE(slot.put(pixels, 3, 70000, false));
    EXPECT_EQ(slot.sequence(), 0u);

    for (int i = 0; i < 50; ++i) ASSERT_TRUE(slot.put(pixels, 3, 2, false));
    EXPECT_EQ(slot.sequence(), 50u);
    EXPECT_EQ(CameraFrameSlot::buffersAlive() - aliveBefore, 2);

    // A reader holds the latest frame: the next puts never write into it.
    const std::shared_ptr<const CameraFrame> held = slot.latest();
    const uint8_t other[6] = {9, 9, 9, 9, 9, 9};
    for (int i = 0; i < 5; ++i) slot.put(other, 3, 2, false);
    EXPECT_EQ(held->pixels, std::vector<uint8_t>(pixels, pixels + 6));
    EXPECT_EQ(held->sequence, 50u);
    EXPECT_EQ(CameraFrameSlot::buffersAlive() - aliveBefore, 3);
    EXPECT_EQ(slot.latest()->pixels, std::vector<uint8_t>(other, other + 6));

    slot.clear();
    EXPECT_EQ(slot.latest(), nullptr);
    EXPECT_EQ(slot.sequence(), 0u);
    EXPECT_EQ(CameraFrameSlot::buffersAlive() - aliveBefore, 1);  // the one still held
  }
  EXPECT_EQ(CameraFrameSlot::buffersAlive(), aliveBefore);
}

TEST(CameraFrameSlot, AReaderOnAnotherThreadSeesWholeFramesOnly) {
  CameraFrameSlot slot;
  constexpr int kWidth = 640, kHeight = 480, kFrames = 400;
  std::atomic<bool> done{false};
  std::thread camera([&] {
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int i = 1; i <= kFrames; ++i) {
      std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(i));
      slot.put(pixels.data(), kWidth, kHeight, false);
    }
    done = true;
  });
  int seen = 0;
  uint64_t last = 0;
  while (!done || last < kFrames) {
    const std::shared_ptr<const CameraFrame> frame = slot.latest();
    if (!frame || frame->sequence == last) continue;
    ASSERT_GT(frame->sequence, last);
    last = frame->sequence;
    const uint8_t value = static_cast<uint8_t>(frame->sequence);
    ASSERT_EQ(std::count(frame->pixels.begin(), frame->pixels.end(), value), kWidth * kHeight) << frame->sequence;
    ++seen;
  }
  camera.join();
  EXPECT_GT(seen, 0);
  EXPECT_LE(CameraFrameSlot::buffersAlive(), 3);
}

TEST(FramePicture, FitsTheImageCentredInTheArea) {
  EXPECT_EQ(fitPicture({10, 0, 400, 400}, 800, 600), (PixelRect{10, 50, 400, 300}));
  EXPECT_EQ(fitPicture({0, 20, 400, 100}, 800, 600), (PixelRect{133, 20, 133, 100}));
  EXPECT_EQ(fitPicture({0, 0, 640, 480}, 2592, 1944), (PixelRect{0, 0, 640, 480}));
  EXPECT_EQ(fitPicture({5, 5, 0, 100}, 800, 600), (PixelRect{5, 5, 0, 0}));
  EXPECT_EQ(fitPicture({5, 5, 100, 100}, 0, 600), (PixelRect{5, 5, 0, 0}));
  EXPECT_EQ(fitPicture({0, 0, 3, 1000}, 1000, 1), (PixelRect{0, 499, 3, 1}));  // never below one pixel
}

TEST(FramePicture, ScalesBottomUpFramesTopDownAsRgb) {
  // Grey 4 x 2, stored bottom-up: the top row shown holds 5..8.
  CameraFrame grey;
  grey.width = 4;
  grey.height = 2;
  grey.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> rgb;
  scaleFrameToRgb(grey, 4, 2, rgb);
  ASSERT_EQ(rgb.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<uint8_t>{5, 5, 5, 6, 6, 6}));
  EXPECT_EQ(rgb[12], 1);
  // Halved: the pixel under each shown pixel's centre (on a border, the one after it).
  scaleFrameToRgb(grey, 2, 1, rgb);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{2, 2, 2, 4, 4, 4}));

  // Colour B, G, R becomes R, G, B; enlarged pixels repeat.
  CameraFrame colour;
  colour.width = 1;
  colour.height = 1;
  colour.isColor = true;
  colour.pixels = {10, 20, 30};
  scaleFrameToRgb(colour, 2, 2, rgb);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10}));

  // A frame shorter than its size, or no size asked: nothing.
  colour.pixels.pop_back();
  scaleFrameToRgb(colour, 2, 2, rgb);
  EXPECT_TRUE(rgb.empty());
  scaleFrameToRgb(grey, 0, 2, rgb);
  EXPECT_TRUE(rgb.empty());
}

}  // namespace
