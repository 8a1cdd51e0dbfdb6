/*
 * Captures frames from one V4L2 device. openDevice settles the format, startSnap maps and queues
 * the kernel's buffers and starts a thread, and that thread takes out each filled buffer, converts
 * it, delivers the image and queues the buffer again. Two atomics link the sides: stop_ asks the
 * thread to end, and lost_ reports a failed device. The descriptor, layout and buffer list change
 * only while no capture thread runs, which is why stopSnap joins before it releases anything and
 * closeDevice goes through stopSnap first.
 */
#include "modules/vision/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/ThreadSetup.h"

namespace vision {

// Ties the converter's format constants to the kernel's, so a pixel format can pass between them
// without translation.
static_assert(kFormatGrey == V4L2_PIX_FMT_GREY && kFormatYuyv == V4L2_PIX_FMT_YUYV);

// ---------------------------------------------------------------------------------------------
// The kernel's calls

int VideoDeviceIo::open(const char* path, int flags) { return ::open(path, flags); }
int VideoDeviceIo::close(int fd) { return ::close(fd); }
int VideoDeviceIo::ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
void* VideoDeviceIo::mmap(size_t length, int fd, off_t offset) {
  // The mapping must be shared: the device fills these same pages, and a private mapping need not
  // show its writes.
  return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}
int VideoDeviceIo::munmap(void* address, size_t length) { return ::munmap(address, length); }
int VideoDeviceIo::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

std::filesystem::path configuredCameraDevice() {
  const auto ini = platform::exeDirPath() / "File" / "ipAdd.ini";
  return std::filesystem::path(platform::getProfileString(ini, "NetParam", "CameraDevice", ""));
}

// ---------------------------------------------------------------------------------------------

CV4l2Camera::CV4l2Camera(std::filesystem::path device, std::shared_ptr<VideoDeviceIo> io)
    : device_(std::move(device)), io_(io ? std::move(io) : std::make_shared<VideoDeviceIo>()) {}

// Closing joins the capture thread; destroying a std::thread that is still joinable would end the
// program.
CV4l2Camera::~CV4l2Camera() { closeDevice(); }

// Gives false in every case, so callers can return it directly. `err` is a saved errno, and 0
// leaves the system's text out.
bool CV4l2Camera::fail(int code, const std::wstring& what, int err) {
  errorCode = code;
  errorText = platform::fromUtf8(device_.string()) + L": " + what;
  if (err != 0) errorText += L" (" + platform::fromUtf8(std::strerror(err)) + L")";
  return false;
}

int CV4l2Camera::xioctl(unsigned long request, void* arg) {
  int r;
  do {
    // A signal can interrupt the call before it has done anything, so it is simply repeated.
    r = io_->ioctl(fd_, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

bool CV4l2Camera::initDriver() {
  // Only the name is tested; whether the device exists shows in openDevice.
  if (device_.empty()) return fail(CameraError::DriverInitUser, L"no camera device named", 0);
  return true;
}

bool CV4l2Camera::openDevice() {
  if (fd_ >= 0 && !lost_) return true;
  // A lost device still holds its descriptor and an unjoined thread, and both must go before a new
  // open.
  if (fd_ >= 0) closeDevice();
  errorCode = 0;
  errorText.clear();
  // Non-blocking, so that taking out a buffer never holds the capture thread where it cannot see
  // stop_. O_CLOEXEC keeps the descriptor out of programs started from this process.
  const int fd = io_->open(device_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENODEV || err == ENXIO) return fail(CameraError::NoDevice, L"no such device", err);
    if (err == EACCES || err == EPERM || err == EBUSY) return fail(CameraError::OpenUser, L"cannot be opened", err);
    return fail(CameraError::OpenSys, L"cannot be opened", err);
  }
  fd_ = fd;
  v4l2_capability cap{};
  if (xioctl(VIDIOC_QUERYCAP, &cap) < 0) {
    const int err = errno;
    // Closing comes before fail(), because a failing close records an error of its own that would
    // hide the cause.
    closeDevice();
    return fail(CameraError::NoDevice, L"not a video capture device", err);
  }
  // `capabilities` describes the whole physical device, `device_caps` just this node. A camera can
  // have further nodes that capture no video, so the narrower set is used when the driver supplies
  // it.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
    closeDevice();
    return fail(CameraError::NoDevice, L"not a streaming video capture device", 0);
  }
  if (!chooseFormat()) {
    // chooseFormat has already recorded the reason, which closeDevice could overwrite.
    const int code = errorCode;
    const std::wstring text = errorText;
    closeDevice();
    errorCode = code;
    errorText = text;
    return false;
  }
  // Cleared only after everything succeeded: a failed reopen keeps lost_ set, and the next
  // startSnap tries again.
  lost_ = false;
  info.opened = true;
  info.imageWidth = info.frameWidth = layout_.width;
  info.imageHeight = info.frameHeight = layout_.height;
  return true;
}

// Keeps the device's format when it is grey or YUYV, else asks for grey, then for YUYV, at the
// device's size.
bool CV4l2Camera::chooseFormat() {
  v4l2_format current{};
  current.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(VIDIOC_G_FMT, &current) < 0) return fail(CameraError::ParamError, L"format cannot be read", errno);
  v4l2_format chosen = current;
  if (deviceBytesPerPixel(current.fmt.pix.pixelformat) == 0) {
    bool taken = false;
    for (const uint32_t format : {kFormatGrey, kFormatYuyv}) {
      v4l2_format ask = current;
      ask.fmt.pix.pixelformat = format;
      ask.fmt.pix.field = V4L2_FIELD_NONE;
      // The old line length belongs to another pixel format; zero leaves the choice to the driver.
      ask.fmt.pix.bytesperline = 0;
      // A driver may accept the call and still substitute another format, so the answer is
      // compared with what was asked.
      if (xioctl(VIDIOC_S_FMT, &ask) == 0 && ask.fmt.pix.pixelformat == format) {
        chosen = ask;
        taken = true;
        break;
      }
    }
    if (!taken) return fail(CameraError::ParamError, L"the device offers neither grey nor YUYV frames", 0);
  }
  // Taken from the driver's answer, since it may have adjusted size and line length as well.
  layout_ = {chosen.fmt.pix.pixelformat, static_cast<int>(chosen.fmt.pix.width), static_cast<int>(chosen.fmt.pix.height),
             chosen.fmt.pix.bytesperline};
  if (!isConvertibleLayout(layout_)) return fail(CameraError::ParamError, L"frame size not supported", 0);
  frameBytes_ = chosen.fmt.pix.sizeimage;
  return true;
}

bool CV4l2Camera::closeDevice() {
  stopSnap();
  bool ok = true;
  if (fd_ >= 0) {
    ok = io_->close(fd_) == 0;
    const int err = errno;
    // Linux gives the number up even when close reports an error; a second close could hit a
    // descriptor opened since.
    fd_ = -1;
    if (!ok) fail(CameraError::CloseFail, L"cannot be closed", err);
  }
  info.opened = false;
  info.streaming = false;
  return ok;
}

bool CV4l2Camera::startSnap() {
  if (lost_) {
    closeDevice();
    if (!openDevice()) return false;
  }
  if (fd_ < 0) return fail(CameraError::SnapUser, L"not open", 0);
  // A thread ends by stop_ or lost_, and a lost device was handled above, so a joinable thread
  // here means a running stream.
  if (thread_.joinable()) return true;
  v4l2_requestbuffers request{};
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (xioctl(VIDIOC_REQBUFS, &request) < 0 || request.count < 1)
    return fail(CameraError::SnapSys, L"no capture buffers", errno);
  // The driver writes back how many buffers it granted, which may differ from kBufferCount.
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (xioctl(VIDIOC_QUERYBUF, &buffer) < 0) {
      const int err = errno;
      releaseBuffers();
      return fail(CameraError::SnapSys, L"capture buffer not available", err);
    }
    void* start = io_->mmap(buffer.length, fd_, static_cast<off_t>(buffer.m.offset));
    if (start == MAP_FAILED) {
      const int err = errno;
      releaseBuffers();
      return fail(CameraError::SnapSys, L"capture buffer cannot be mapped", err);
    }
    // Recorded before it is queued, so releaseBuffers also unmaps this buffer if queueing fails.
    buffers_.push_back({start, buffer.length});
    if (xioctl(VIDIOC_QBUF, &buffer) < 0) {
      const int err = errno;
      releaseBuffers();
      return fail(CameraError::SnapSys, L"capture buffer cannot be queued", err);
    }
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // All buffers are queued by now, so the device has room for its first frames.
  if (xioctl(VIDIOC_STREAMON, &type) < 0) {
    const int err = errno;
    releaseBuffers();
    return fail(CameraError::StreamFail, L"the stream does not start", err);
  }
  info.streaming = true;
  // Must be cleared before the thread starts: a true left by the last stopSnap would end the loop
  // at once.
  stop_ = false;
  thread_ = std::thread([this] {
    platform::ensureAltSignalStack();
    captureLoop();
  });
  return true;
}

void CV4l2Camera::releaseBuffers() {
  // Unmapping comes first because a driver can refuse to free buffers that are still mapped. The
  // request below has a count of zero, which frees them all.
  for (const Buffer& b : buffers_) io_->munmap(b.start, b.length);
  buffers_.clear();
  if (fd_ >= 0) {
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    xioctl(VIDIOC_REQBUFS, &none);
  }
}

bool CV4l2Camera::stopSnap() {
  if (!thread_.joinable()) {
    info.streaming = false;
    return true;
  }
  stop_ = true;
  // The loop reads the mapped memory, so it must have ended before the buffers go. The wait can
  // last one poll timeout plus a delivery under way. A sample receiver must not call this, as the
  // thread would then join itself.
  thread_.join();
  bool ok = true;
  int err = 0;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (!lost_ && xioctl(VIDIOC_STREAMOFF, &type) < 0) {
    ok = false;
    err = errno;
  }
  releaseBuffers();
  info.streaming = false;
  return ok || fail(CameraError::StopSnapSys, L"the stream does not stop", err);
}

bool CV4l2Camera::trigger() {
  // A thread that ended by itself stays joinable until stopSnap, so lost_ has to be tested too.
  if (thread_.joinable() && !lost_) return true;
  return fail(CameraError::TriggerFail, L"not capturing", 0);
}

bool CV4l2Camera::syncParams(bool readBack) {
  if (readBack && fd_ >= 0) {
    params.words[4] = layout_.width;
    params.words[5] = layout_.height;
  }
  return true;
}

void CV4l2Camera::captureLoop() {
  bool failing = false;  // the last frame was bad: the next bad one is not told again
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = io_->poll(&p, 1, kPollMs);
    if (ready < 0 && errno != EINTR) {
      lost_ = true;
      break;
    }
    // A timeout and an interrupted poll both return to the stop test.
    if (ready <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      lost_ = true;
      break;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_DQBUF, &buffer) < 0) {
      if (errno == EAGAIN) continue;
      lost_ = true;
      break;
    }
    bool good = false;
    bool isColor = false;
    // A bad index or a flagged frame is not converted, but its buffer is still queued again below.
    if (buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
      const Buffer& b = buffers_[buffer.index];
      // Capped at the mapped length, so the converter cannot be sent past the end of the mapping.
      const size_t used = std::min<size_t>(buffer.bytesused, b.length);
      good = convertDeviceFrame(layout_, static_cast<const uint8_t*>(b.start), used, image_, isColor);
    }
    if (good) {
      // image_ is overwritten by the next conversion, so the data holds only for this delivery.
      deliverSample(image_.data(), isColor, true);
      failing = false;
    } else if (!failing) {
      deliverSample(nullptr, false, false);
      failing = true;
    }
    // Bad frames give their buffer back too; otherwise four of them would use up a set of four and
    // stall the stream.
    if (xioctl(VIDIOC_QBUF, &buffer) < 0) {
      lost_ = true;
      break;
    }
  }
  // A loss that follows a bad frame already reported is not reported again.
  if (lost_ && !failing) deliverSample(nullptr, false, false);
}

}  // namespace vision
