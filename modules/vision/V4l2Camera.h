#pragma once
// A camera on the kernel's video capture interface (V4L2: UVC and other capture devices). It
// opens the device named in File/ipAdd.ini ("CameraDevice" in "NetParam"), takes its grey or YUYV
// format, streams through memory-mapped buffers on a thread of its own and hands every frame,
// bottom-up as grey or BGR, to the sample receiver on that thread.
//
// Threads: the camera operations come from one thread at a time (the vision service's); frames
// are delivered on the capture thread. Replacing the receiver waits for a delivery under way, so
// a receiver is never called after it was replaced. The information record changes only while
// the capture thread is not running.
//
// A frame the driver cannot convert (short, flagged by the device, a size it cannot take) and a
// lost device are told to the receiver with captureOk false, once for each run of bad frames; a
// lost device ends the stream, and the next open starts afresh.
#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/vision/Camera.h"
#include "modules/vision/FrameConvert.h"

namespace vision {

// The calls the driver makes on a device: the kernel's by default; tests stand in a device of
// their own. Each returns as the system call does (-1 with errno set on failure).
class VideoDeviceIo {
 public:
  virtual ~VideoDeviceIo() = default;
  virtual int open(const char* path, int flags);
  virtual int close(int fd);
  virtual int ioctl(int fd, unsigned long request, void* arg);
  // A shared read-write mapping; MAP_FAILED on failure.
  virtual void* mmap(size_t length, int fd, off_t offset);
  virtual int munmap(void* address, size_t length);
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
};

// The device ipAdd.ini names ("CameraDevice" in "NetParam" of File/ipAdd.ini beside the
// program); empty when none.
std::filesystem::path configuredCameraDevice();

class CV4l2Camera final : public ICameraFactory {
 public:
  static constexpr int kBufferCount = 4;
  static constexpr int kPollMs = 100;  // the capture thread looks for a stop this often

  explicit CV4l2Camera(std::filesystem::path device, std::shared_ptr<VideoDeviceIo> io = {});
  ~CV4l2Camera() override;

  bool initDriver() override;
  // Opens the device and sets its format (keeps an open, working device as it is).
  bool openDevice() override;
  bool closeDevice() override;
  // Maps the buffers, starts the stream and the capture thread (keeps a running stream).
  bool startSnap() override;
  bool stopSnap() override;
  // Frames flow without a trigger: true while streaming.
  bool trigger() override;
  // Read: the frame size into words 4 and 5; write: the words are kept (the device takes none).
  bool syncParams(bool readBack) override;

  const DeviceFrameLayout& layout() const { return layout_; }
  // The stream ended because the device failed.
  bool lost() const { return lost_; }

 private:
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };

  bool fail(int code, const std::wstring& what, int err);
  int xioctl(unsigned long request, void* arg);
  bool chooseFormat();
  void releaseBuffers();
  void captureLoop();

  std::filesystem::path device_;
  std::shared_ptr<VideoDeviceIo> io_;
  int fd_ = -1;
  DeviceFrameLayout layout_;
  size_t frameBytes_ = 0;
  std::vector<Buffer> buffers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::vector<uint8_t> image_;  // the converted frame, reused (capture thread)
};

}  // namespace vision
