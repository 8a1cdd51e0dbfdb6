#include "app/operation/CameraFrameSlot.h"

#include <cstring>

bool CameraFrameSlot::put(const uint8_t* pixels, int width, int height, bool isColor) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * (isColor ? 3u : 1u);
  std::lock_guard<std::mutex> guard(putMutex_);
  std::shared_ptr<Counted> frame = std::move(spare_);
  // The spare is no longer reachable through latest_: a count of one means no reader is left.
  // The fence orders the readers' last use of it before the writes below.
  if (frame && frame.use_count() == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
  } else {
    frame.reset();
    frame = std::make_shared<Counted>();
  }
  frame->pixels.resize(bytes);
  std::memcpy(frame->pixels.data(), pixels, bytes);
  frame->width = width;
  frame->height = height;
  frame->isColor = isColor;
  frame->sequence = ++count_;
  {
    std::lock_guard<std::mutex> swap(latestMutex_);
    std::swap(latest_, frame);
  }
  sequence_.store(count_, std::memory_order_release);
  spare_ = std::move(frame);
  return true;
}

std::shared_ptr<const CameraFrame> CameraFrameSlot::latest() const {
  std::lock_guard<std::mutex> guard(latestMutex_);
  return latest_;
}

void CameraFrameSlot::clear() {
  std::shared_ptr<Counted> old;
  {
    std::lock_guard<std::mutex> guard(putMutex_);
    std::lock_guard<std::mutex> swap(latestMutex_);
    old = std::move(latest_);
    spare_.reset();
  }
  sequence_.store(0, std::memory_order_release);
}
