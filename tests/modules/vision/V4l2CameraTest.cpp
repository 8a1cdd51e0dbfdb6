// The V4L2 camera: the frame conversion on its own, and the driver against a stand-in capture
// device at the system-call boundary (no camera is attached where the tests run): opening and its
// error codes, the format it takes, streaming on its own thread, bad frames, a lost device and
// the choice of camera by ipAdd.ini.
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "modules/vision/FrameConvert.h"
#include "modules/vision/SightCore.h"
#include "modules/vision/V4l2Camera.h"
#include "tests/support/TestEnv.h"

using namespace vision;

namespace {

// ---------------------------------------------------------------------------------------------
// Conversion

TEST(FrameConvert, GreyAndYuyvBecomeBottomUpGreyAndBgr) {
  std::vector<uint8_t> out;
  // Starts true, so the check below shows that the conversion itself sets the flag to false for
  // grey.
  bool colour = true;
  // Grey 3 x 2 with a pitch of 4: the padding byte is skipped, the rows turned.
  const uint8_t grey[] = {1, 2, 3, 99, 4, 5, 6};
  // The 7 bytes are one pitch of 4 plus a last row of 3, since padding after the last row is not
  // required.
  ASSERT_TRUE(convertDeviceFrame({kFormatGrey, 3, 2, 4}, grey, sizeof grey, out, colour));
  EXPECT_FALSE(colour);
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

  // YUYV 2 x 2: white and black over a red pair (studio range).
  const uint8_t yuyv[] = {235, 128, 16, 128, 81, 90, 41, 240};
  // A pitch of 0 stands for rows packed without padding, here 4 bytes for 2 pixels.
  ASSERT_TRUE(convertDeviceFrame({kFormatYuyv, 2, 2, 0}, yuyv, sizeof yuyv, out, colour));
  EXPECT_TRUE(colour);
  // 2 x 2 pixels of 3 bytes each, with nothing between the rows; the top row therefore starts at
  // byte 6.
  ASSERT_EQ(out.size(), 12u);
  // Bottom row first: Y 81 and 41 with U 90, V 240.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{0, 0, 255}));  // red (B, G, R)
  // With U and V at the neutral 128, studio-range Y 235 becomes 255 and Y 16 becomes 0.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 6, out.end()), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
}

TEST(FrameConvert, RefusesWhatTheDeviceCannotHaveMeant) {
  // Holds a byte beforehand, so the first refusal has to clear it rather than just leave it alone.
  std::vector<uint8_t> out{1};
  bool colour = false;
  const std::vector<uint8_t> bytes(64, 0);
  struct Case {
    DeviceFrameLayout layout;
    // The size told to the converter, separate from the 64 bytes really there: a grey 4 x 4 image
    // needs 16, so 15 must be refused.
    size_t size;
  };
  const Case cases[] = {
      {{kFormatGrey, 4, 4, 0}, 15},                      // one byte short
      {{kFormatGrey, 4, 4, 3}, 64},                      // a pitch shorter than a row
      {{kFormatYuyv, 3, 2, 0}, 64},                      // YUYV of an odd width
      {{fourcc('M', 'J', 'P', 'G'), 4, 4, 0}, 64},       // a format the driver does not take
      {{kFormatGrey, 0, 4, 0}, 64},
      {{kFormatGrey, 4, -1, 0}, 64},
      {{kFormatGrey, 20000, 1, 0}, 64},
      {{kFormatGrey, 16384, 16384, 0}, 64},              // more pixels than a frame may hold
      {{kFormatGrey, 2, 2, 0xFFFFFFFFu}, 64},            // a pitch past any buffer
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(convertDeviceFrame(c.layout, bytes.data(), c.size, out, colour)) << c.layout.width << "x" << c.layout.height;
    EXPECT_TRUE(out.empty());
  }
  // The last row needs only its own bytes.
  EXPECT_TRUE(convertDeviceFrame({kFormatGrey, 2, 2, 8}, bytes.data(), 10, out, colour));
}

// ---------------------------------------------------------------------------------------------
// A capture device at the system-call boundary

class StandInDevice final : public VideoDeviceIo {
 public:
  // Handed out by open; the other calls ignore the descriptor they get.
  static constexpr int kFd = 42;
  // Spacing of the mmap offsets. VIDIOC_QUERYBUF gives index * kPage and mmap divides it back:
  // buffer 3 has offset 12288, and 12288 / 4096 is 3.
  static constexpr uint32_t kPage = 4096;

  // Fails with openError as errno when that is set. Failed attempts are not counted, so opens
  // tells how often the camera really got a descriptor.
  int open(const char*, int) override {
    if (openError) {
      errno = openError;
      return -1;
    }
    ++opens;
    return kFd;
  }
  int close(int) override { return 0; }
  // Returns the vector's own memory, so bytes that VIDIOC_DQBUF copies in are visible to the
  // camera through its mapping. An offset beyond the requested buffers gives MAP_FAILED, as the
  // system call would.
  void* mmap(size_t, int, off_t offset) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t index = static_cast<size_t>(offset) / kPage;
    return index < buffers_.size() ? buffers_[index].data() : MAP_FAILED;
  }
  // Nothing to release: the memory belongs to buffers_ and stays until the next VIDIOC_REQBUFS.
  int munmap(void*, size_t) override { return 0; }
  // Sleeps until a frame can be dequeued, the device is lost or the timeout passes. A loss is
  // reported as POLLIN too, so the camera learns of it from the ENODEV of the VIDIOC_DQBUF that
  // follows.
  int poll(pollfd* fds, nfds_t, int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, which lets push and loseDevice in from the test's thread.
    const bool ready = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return readyLocked(); });
    fds->revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
  }
  // Plays the driver's side of the streaming protocol: request buffers, query and map them, queue
  // them, then dequeue them filled. The one lock covers the whole request, so the helpers called
  // from here must not take the mutex again.
  int ioctl(int, unsigned long request, void* arg) override {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        // ENOTTY is what a file that knows no such request answers; the camera is expected to turn
        // it into NoDevice.
        if (!isCapture) {
          errno = ENOTTY;
          return -1;
        }
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        return 0;
      }
      case VIDIOC_G_FMT:
        fill(*static_cast<v4l2_format*>(arg));
        return 0;
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        // A format that is not offered is no error: the current one stays and is written back, as
        // V4L2 drivers do. The caller has to read the answer to know what it got.
        if (std::find(offered.begin(), offered.end(), f->fmt.pix.pixelformat) != offered.end()) format = f->fmt.pix.pixelformat;
        fill(*f);
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Grants exactly the count asked for, each buffer sized for the format in force: 16 bytes
        // for YUYV at 4 x 2, 8 for grey. A format change therefore has to come before this
        // request.
        buffers_.assign(r->count, std::vector<uint8_t>(sizeImage()));
        queued_.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->length = sizeImage();
        b->m.offset = b->index * kPage;
        return 0;
      }
      case VIDIOC_QBUF:
        // Buffers are filled in the order they were queued; one that is not queued again gets no
        // further frame.
        queued_.push_back(static_cast<v4l2_buffer*>(arg)->index);
        return 0;
      case VIDIOC_DQBUF: {
        // Checked before the frames, so those still waiting when the device is lost are not
        // delivered.
        if (lost) {
          errno = ENODEV;
          return -1;
        }
        // A frame needs a queued buffer to land in; without either one the answer is that of a
        // non-blocking device.
        if (frames_.empty() || queued_.empty()) {
          errno = EAGAIN;
          return -1;
        }
        auto* b = static_cast<v4l2_buffer*>(arg);
        b->index = queued_.front();
        queued_.pop_front();
        const Frame f = frames_.front();
        frames_.pop_front();
        std::vector<uint8_t>& buffer = buffers_[b->index];
        // Bounded by both sizes. A short frame leaves the buffer's older bytes behind it, so
        // bytesused is what gives it away.
        std::copy_n(f.bytes.begin(), std::min(f.bytes.size(), buffer.size()), buffer.begin());
        // The length as pushed, not as copied: 15 bytes into a 16-byte buffer are told as 15.
        b->bytesused = static_cast<uint32_t>(f.bytes.size());
        b->flags = f.flags;
        return 0;
      }
      case VIDIOC_STREAMON:
        // Just a flag for the tests to read; frames and queued buffers are left as they are.
        streaming = true;
        return 0;
      case VIDIOC_STREAMOFF:
        streaming = false;
        return 0;
      default:
        errno = EINVAL;
        return -1;
    }
  }

  // Frames wait here until a buffer is free, so a test may push more of them than there are
  // buffers. The flags reach the camera unchanged in v4l2_buffer.
  void push(std::vector<uint8_t> bytes, uint32_t flags = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back({std::move(bytes), flags});
    changed_.notify_all();
  }
  // Wakes a poll in progress, so the loss is seen at once and not after its timeout.
  void loseDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    lost = true;
    changed_.notify_all();
  }
  // YUYV takes 2 bytes a pixel, any other format is counted as 1. Takes no lock, because ioctl
  // calls it with the mutex already held.
  uint32_t sizeImage() const { return static_cast<uint32_t>(width * height * (format == kFormatYuyv ? 2 : 1)); }

  int openError = 0;
  bool isCapture = true;
  // The format in force: what VIDIOC_G_FMT shows, and what stays when VIDIOC_S_FMT asks for one
  // not in offered.
  uint32_t format = kFormatYuyv;
  std::vector<uint32_t> offered = {kFormatYuyv};
  int width = 4;
  int height = 2;
  // Atomic because the tests read it without the mutex.
  std::atomic<bool> streaming{false};
  bool lost = false;
  int opens = 0;

 private:
  struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t flags;
  };
  // Call with the mutex held. True exactly when VIDIOC_DQBUF would not answer EAGAIN.
  bool readyLocked() const { return lost || (!frames_.empty() && !queued_.empty()); }
  void fill(v4l2_format& f) const {
    f.fmt.pix.pixelformat = format;
    f.fmt.pix.width = static_cast<uint32_t>(width);
    f.fmt.pix.height = static_cast<uint32_t>(height);
    // Zero gives no row length, so the rows count as packed.
    f.fmt.pix.bytesperline = 0;
    f.fmt.pix.sizeimage = sizeImage();
  }

  // Guards the buffers and both queues, which the test's thread and the camera's streaming thread
  // share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::deque<uint32_t> queued_;
  std::deque<Frame> frames_;
};

// What the receiver got, frame by frame.
class Receiver final : public ICameraSampleEvent {
 public:
  struct Got {
    std::vector<uint8_t> image;
    bool colour;
    bool ok;
  };
  // Keeps references, so the list and the mutex must outlive the receiver. frameBytes is trusted
  // as the image size: a non-null image must hold at least that many bytes.
  Receiver(std::vector<Got>& got, std::mutex& mutex, size_t frameBytes) : got_(got), mutex_(mutex), bytes_(frameBytes) {}
  // Runs on the streaming thread and copies the image, so the test can look at it after the camera
  // has reused its memory. A report without an image is stored with an empty one.
  void onSample(void*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    got_.push_back({imageData ? std::vector<uint8_t>(imageData, imageData + bytes_) : std::vector<uint8_t>{}, isColor, captureOk});
  }

 private:
  std::vector<Got>& got_;
  std::mutex& mutex_;
  size_t bytes_;
};

class V4l2CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_shared<StandInDevice>();
    camera_ = std::make_unique<CV4l2Camera>("/dev/video7", device_);
  }
  // Each call makes a new receiver that writes to the same list, so frames add up across
  // replacements.
  void receive(size_t frameBytes) { camera_->setSampleEvent(new Receiver(got_, mutex_, frameBytes), nullptr); }
  // Waits until n frames have come since the start of the test, not n more. The 60 seconds are a
  // limit for a hang; a normal run returns within about a millisecond of the last frame.
  bool waitForFrames(size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      {
        // Held for the look alone and released before the sleep, or the receiver could not add
        // frames.
        std::lock_guard<std::mutex> lock(mutex_);
        if (got_.size() >= n) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // A copy taken under the lock, so frames that arrive later do not disturb the checks.
  std::vector<Receiver::Got> got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }

  std::shared_ptr<StandInDevice> device_;
  std::unique_ptr<CV4l2Camera> camera_;
  std::mutex mutex_;
  std::vector<Receiver::Got> got_;
};

TEST_F(V4l2CameraTest, OpenFailuresGiveTheCameraErrorCodes) {
  struct Case {
    int openError;
    bool capture;
    std::vector<uint32_t> offered;
    // The format the device shows before any is asked for.
    uint32_t current;
    int code;
  };
  const Case cases[] = {
      {ENOENT, true, {kFormatYuyv}, kFormatYuyv, CameraError::NoDevice},
      {EACCES, true, {kFormatYuyv}, kFormatYuyv, CameraError::OpenUser},
      {EIO, true, {kFormatYuyv}, kFormatYuyv, CameraError::OpenSys},
      {0, false, {kFormatYuyv}, kFormatYuyv, CameraError::NoDevice},  // not a capture device
      {0, true, {fourcc('M', 'J', 'P', 'G')}, fourcc('M', 'J', 'P', 'G'), CameraError::ParamError},
  };
  // One camera goes through all cases, so a failed open must leave it closed, ready for a fresh
  // attempt.
  for (const Case& c : cases) {
    device_->openError = c.openError;
    device_->isCapture = c.capture;
    device_->offered = c.offered;
    device_->format = c.current;
    EXPECT_FALSE(camera_->openDevice());
    EXPECT_EQ(camera_->errorCode, c.code);
    // rfind at position 0 asks whether the text starts with the device path.
    EXPECT_EQ(camera_->errorText.rfind(L"/dev/video7: ", 0), 0u);
    EXPECT_FALSE(camera_->getInfo()->opened);
  }
  // After the last failure no device is open, so streaming and triggering must be refused with
  // codes of their own.
  EXPECT_FALSE(camera_->startSnap());
  EXPECT_EQ(camera_->errorCode, CameraError::SnapUser);
  EXPECT_FALSE(camera_->trigger());
  EXPECT_EQ(camera_->errorCode, CameraError::TriggerFail);
}

TEST_F(V4l2CameraTest, TakesGreyOrYuyvAndStreamsConvertedFrames) {
  // A device showing another format but offering grey: grey is asked for.
  device_->format = fourcc('M', 'J', 'P', 'G');
  device_->offered = {kFormatGrey, kFormatYuyv};
  ASSERT_TRUE(camera_->openDevice());
  EXPECT_EQ(camera_->layout().format, kFormatGrey);
  ASSERT_TRUE(camera_->closeDevice());

  device_->format = kFormatYuyv;
  device_->offered = {kFormatYuyv};
  ASSERT_TRUE(camera_->openDevice());
  // A reference, read again after each later step, so the camera must update this same object.
  const CameraInfo& info = *camera_->getInfo();
  EXPECT_TRUE(info.opened);
  EXPECT_EQ(info.frameWidth, 4);
  EXPECT_EQ(info.imageHeight, 2);
  EXPECT_TRUE(camera_->syncParams(true));
  // Words 4 and 5 of the parameters carry the frame's width and height.
  EXPECT_EQ(camera_->params.words[4], 4);
  EXPECT_EQ(camera_->params.words[5], 2);
  EXPECT_TRUE(camera_->openDevice());  // open already: kept
  // One open for grey and one for YUYV; the repeated call did not reach the device.
  EXPECT_EQ(device_->opens, 2);

  // 4 x 2 pixels of 3 bytes, set before streaming starts so that the first frame is not missed.
  receive(4 * 2 * 3);
  ASSERT_TRUE(camera_->startSnap());
  EXPECT_TRUE(info.streaming);
  EXPECT_TRUE(device_->streaming);
  EXPECT_TRUE(camera_->trigger());
  // Top row white, bottom row black.
  device_->push({235, 128, 235, 128, 235, 128, 235, 128, 16, 128, 16, 128, 16, 128, 16, 128});
  ASSERT_TRUE(waitForFrames(1));
  const Receiver::Got first = got()[0];
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.colour);
  // The first 12 bytes are the bottom row, 4 pixels of 3 bytes: black although it was pushed last.
  EXPECT_EQ(std::vector<uint8_t>(first.image.begin(), first.image.begin() + 12), std::vector<uint8_t>(12, 0));
  EXPECT_EQ(std::vector<uint8_t>(first.image.begin() + 12, first.image.end()), std::vector<uint8_t>(12, 255));

  // Frames keep coming through the four buffers.
  for (int i = 0; i < 10; ++i) device_->push(std::vector<uint8_t>(16, 128));
  // Eleven frames cannot pass through four buffers unless the camera queues them again after use.
  ASSERT_TRUE(waitForFrames(11));
  ASSERT_TRUE(camera_->stopSnap());
  EXPECT_FALSE(info.streaming);
  EXPECT_FALSE(device_->streaming);
  ASSERT_TRUE(camera_->closeDevice());
  EXPECT_FALSE(info.opened);
}

TEST_F(V4l2CameraTest, BadFramesAreToldOnceAndALostDeviceIsOpenedAfresh) {
  receive(4 * 2 * 3);
  ASSERT_TRUE(camera_->openDevice());
  ASSERT_TRUE(camera_->startSnap());
  // A full YUYV frame: 4 x 2 pixels of 2 bytes.
  const std::vector<uint8_t> good(16, 128);
  device_->push(std::vector<uint8_t>(15, 128));       // short
  device_->push(good, V4L2_BUF_FLAG_ERROR);           // flagged by the device
  device_->push(good);
  device_->push(std::vector<uint8_t>(3, 0));          // short again
  // Four pushes give three reports: the short and the flagged frame follow each other and share
  // one, the good frame ends that run, and the next short one is told again.
  ASSERT_TRUE(waitForFrames(3));
  // The wait returns as soon as there are three, so a wrong fourth report gets time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<Receiver::Got> g = got();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_FALSE(g[0].ok);
  EXPECT_TRUE(g[1].ok);
  EXPECT_FALSE(g[2].ok);

  // The device goes away: one more report, the stream ends.
  device_->loseDevice();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!camera_->lost() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(camera_->lost());
  EXPECT_FALSE(camera_->trigger());
  // Back again: the next open starts afresh, and frames flow.
  device_->lost = false;
  ASSERT_TRUE(camera_->openDevice());
  // Opened anew without closeDevice in between; an open that kept the lost device would leave this
  // at 1.
  EXPECT_EQ(device_->opens, 2);
  ASSERT_TRUE(camera_->startSnap());
  // Earlier reports are still in the list, so the new frame is counted from here.
  const size_t before = got().size();
  device_->push(good);
  ASSERT_TRUE(waitForFrames(before + 1));
  EXPECT_TRUE(got().back().ok);
}

TEST_F(V4l2CameraTest, ReceiverReplacedWhileFramesStream) {
  ASSERT_TRUE(camera_->openDevice());
  receive(4 * 2 * 3);
  ASSERT_TRUE(camera_->startSnap());
  std::atomic<bool> pushing{true};
  // Pushes a frame about every 200 microseconds, so the swaps below fall at changing moments of a
  // delivery.
  std::thread feeder([&] {
    while (pushing) {
      device_->push(std::vector<uint8_t>(16, 128));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Alternates between no receiver and a new one. What arrives is not checked: the point is that a
  // swap during delivery neither crashes nor hangs.
  for (int i = 0; i < 200; ++i) {
    if (i % 2) receive(4 * 2 * 3);
    else camera_->setSampleEvent(nullptr, nullptr);
  }
  pushing = false;
  // Joined first, so nothing is pushed any more while the camera is taken down.
  feeder.join();
  camera_.reset();  // stops the thread before the receiver goes
  EXPECT_FALSE(device_->streaming);
}

TEST(V4l2CameraChoice, IpAddNamesTheDevice) {
  k7mtest::ScopedAppDirs dirs;
  {
    CSightCore module;
    module.start();
    EXPECT_NE(dynamic_cast<CDHCamera*>(module.camera()), nullptr);
    module.shutdown();
  }
  k7mtest::writeAll(dirs.exeDir() / "File" / "ipAdd.ini", "[NetParam]\nCameraDevice=/dev/k7m-no-such-video\n");
  EXPECT_EQ(configuredCameraDevice(), std::filesystem::path("/dev/k7m-no-such-video"));
  CSightCore module;
  module.start();
  // The setting alone decides the type; that the device does not exist shows up when it is opened.
  EXPECT_NE(dynamic_cast<CV4l2Camera*>(module.camera()), nullptr);
  EXPECT_FALSE(module.openCameraDevice());
  EXPECT_EQ(module.getState(), SightState::NoCamera);
  int code = 0;
  module.getCameraError(nullptr, &code);
  EXPECT_EQ(code, CameraError::NoDevice);
  module.shutdown();
}

}  // namespace
