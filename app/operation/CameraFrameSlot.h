#pragma once
// The latest camera frame, handed from the camera's thread to the picture of the vision panel.
// The camera puts every frame; the picture takes the latest at its refresh. A frame nobody took
// before the next one came is dropped, never queued; the camera never waits for a reader (the
// lock is held only to swap a pointer). Two buffers are kept and reused: the latest frame and
// the one it replaced, unless a reader still holds that one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct CameraFrame {
  std::vector<uint8_t> pixels;  // rows bottom-up: grey, or B, G, R
  int width = 0;
  int height = 0;
  bool isColor = false;
  uint64_t sequence = 0;  // 1 for the first frame put, counting up
};

class CameraFrameSlot {
 public:
  static constexpr int kMaxSide = 65535;

  // Copies a frame in (camera's thread). False, nothing kept, for a size out of range or no data.
  bool put(const uint8_t* pixels, int width, int height, bool isColor);
  // The latest frame, or null when none was put since the last clear.
  std::shared_ptr<const CameraFrame> latest() const;
  // The sequence number of the latest frame (0: none).
  uint64_t sequence() const { return sequence_.load(std::memory_order_acquire); }
  // Forgets the frames (the camera was closed).
  void clear();
  // Frame buffers alive now, the slot's and its readers' (for the memory checks).
  static int buffersAlive() { return alive_.load(); }

 private:
  struct Counted : CameraFrame {
    Counted() { ++alive_; }
    ~Counted() { --alive_; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
  };

  mutable std::mutex latestMutex_;  // guards latest_ (a pointer swap or copy)
  std::shared_ptr<Counted> latest_;
  std::mutex putMutex_;             // one put at a time; guards spare_ and count_
  std::shared_ptr<Counted> spare_;  // the frame latest_ replaced, reused when nobody holds it
  uint64_t count_ = 0;
  std::atomic<uint64_t> sequence_{0};
  static inline std::atomic<int> alive_{0};
};
