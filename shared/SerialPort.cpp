/*
 * Drives one serial line through a non-blocking termios descriptor and reports failures as
 * CSerialException. Opening takes the device exclusively, rewrites its line settings in raw mode
 * and leaves the descriptor in the object, where the transfer, purge and time-out methods use it
 * after checkOpen. Reads and writes wait in poll for as long as the current time-outs allow, then
 * move what the device accepts and loop. The time-outs belong to the object and not to the device,
 * so they survive close and apply to the next port opened.
 */
#include "shared/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ComPorts.h"

namespace {

using Clock = std::chrono::steady_clock;

// Looks for an exact match, since the termios speed constants are codes and not the rates
// themselves. A rate outside the table, such as 14400, returns false and leaves out unset, so the
// result must be tested first.
bool baudConstant(uint32_t rate, speed_t& out) {
  struct Rate {
    uint32_t value;
    speed_t constant;
  };
  static const Rate rates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& r : rates) {
    if (r.value == rate) {
      out = r.constant;
      return true;
    }
  }
  return false;
}

int msLeft(Clock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left gives 0. A passed deadline also gives 0, because poll
  // would take a negative value as no time-out at all.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : (left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left));
}

// Waits for the events; 1 ready, 0 time-out (timeoutMs < 0: no time-out).
int waitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throwSerialException();
    if (r > 0 && (p.revents & POLLNVAL)) throwSerialException(EBADF);
    return r;
  }
}

}  // namespace

bool CSerialException::getErrorMessage(char* text, unsigned maxLength, unsigned* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (!text || maxLength == 0) return false;
  text[0] = '\0';
  const char* message = strerrordesc_np(static_cast<int>(code_));
  // Code 0 has a system text too, but it means success, so it counts as no message.
  if (!message || code_ == 0) return false;
  const std::size_t n = std::min<std::size_t>(std::strlen(message), maxLength - 1);
  std::memcpy(text, message, n);
  text[n] = '\0';
  return true;
}

std::string CSerialException::errorMessage() const {
  char text[256];
  return getErrorMessage(text, sizeof text) ? std::string(text) : std::string();
}

void throwSerialException(uint32_t code) {
  // errno is read here, so no other call may run between the failing one and this.
  if (code == 0) code = static_cast<uint32_t>(errno);
  throw CSerialException(code);
}

CSerialPort::~CSerialPort() { close(); }

void CSerialPort::open(int comNumber, uint32_t baudRate, int parity, int dataBits, int stopBits, int flowControl,
                       bool overlapped) {
  const std::string device = platform::comPortDevice(comNumber);
  // This comes before openDevice closes the old port, so an unmapped number leaves an open port as
  // it was.
  if (device.empty()) throwSerialException(ENOENT);
  openDevice(device, baudRate, parity, dataBits, stopBits, flowControl, overlapped);
}

void CSerialPort::openDevice(const std::string& device, uint32_t baudRate, int parity, int dataBits, int stopBits,
                             int flowControl, bool overlapped) {
  close();
  // O_NONBLOCK keeps the open from waiting for a carrier and lets read and write answer EAGAIN
  // instead of blocking; O_NOCTTY keeps the port from becoming the controlling terminal.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwSerialException();
  // Stored before the remaining steps, so that when one of them throws, close or the destructor
  // still releases the descriptor.
  fd_ = fd;
  overlapped_ = overlapped;
  // Not shared: a second open of the device fails.
  if (::ioctl(fd_, TIOCEXCL) != 0) throwSerialException();

  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) throwSerialException();
  applyLineSettings(tio, baudRate, parity, dataBits, stopBits, flowControl);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) throwSerialException();
}

void CSerialPort::applyLineSettings(termios& tio, uint32_t baudRate, int parity, int dataBits, int stopBits,
                                    int flowControl) {
  // cfmakeraw clears PARENB, so the parity bits are saved first and put back for the default case
  // of the parity switch.
  const tcflag_t parityBits = tio.c_cflag & (PARENB | PARODD | CMSPAR);
  cfmakeraw(&tio);
  tio.c_cflag = (tio.c_cflag & ~(PARENB | PARODD | CMSPAR)) | parityBits;  // kept unless set below
  tio.c_cflag |= CLOCAL | CREAD;
  // With both at 0 the driver returns what it has at once; the waiting is left to poll in waitFd.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  speed_t speed;
  if (!baudConstant(baudRate, speed)) throwSerialException(EINVAL);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);

  switch (parity) {
    case kEven: tio.c_cflag = (tio.c_cflag | PARENB) & ~(PARODD | CMSPAR); break;
    // CMSPAR turns the parity bit into a constant: with PARODD it is 1 (mark), without PARODD it
    // is 0 (space).
    case kMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case kNoParity: tio.c_cflag &= ~(PARENB | PARODD | CMSPAR); break;
    case kOdd: tio.c_cflag = (tio.c_cflag | PARENB | PARODD) & ~CMSPAR; break;
    case kSpace: tio.c_cflag = (tio.c_cflag | PARENB | CMSPAR) & ~PARODD; break;
    default: break;
  }
  tcflag_t size;
  switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: throwSerialException(EINVAL);
  }
  tio.c_cflag = (tio.c_cflag & ~CSIZE) | size;
  switch (stopBits) {
    case kOneStopBit: tio.c_cflag &= ~CSTOPB; break;
    case kTwoStopBits: tio.c_cflag |= CSTOPB; break;
    case kOnePointFiveStopBits: throwSerialException(EINVAL);
    default: break;
  }
  switch (flowControl) {
    case kNoFlowControl:
      tio.c_cflag &= ~CRTSCTS;
      tio.c_iflag &= ~(IXON | IXOFF | IXANY);
      break;
    case kCtsRts:
      tio.c_cflag |= CRTSCTS;
      tio.c_iflag &= ~(IXON | IXOFF | IXANY);
      break;
    case kCtsDtr:
    case kDsrRts:
    case kDsrDtr:
      throwSerialException(EINVAL);
    case kXonXoff:
      tio.c_cflag &= ~CRTSCTS;
      tio.c_iflag |= IXON | IXOFF;
      tio.c_cc[VSTART] = 0x11;
      tio.c_cc[VSTOP] = 0x13;
      break;
    default:
      break;
  }
}

void CSerialPort::close() {
  // The result is ignored, so close does not throw and the destructor can call it. Closing twice
  // is harmless, as fd_ is then -1.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  overlapped_ = false;
}

void CSerialPort::checkOpen() const {
  if (fd_ < 0) throwSerialException(EBADF);
}

std::size_t CSerialPort::read(void* buffer, std::size_t count) {
  checkOpen();
  if (count == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const SerialTimeouts t = timeouts_;
  const bool returnAtOnce = t.readInterval == kTimeoutMax && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
  const bool returnOnAny = t.readInterval == kTimeoutMax && t.readTotalMultiplier == kTimeoutMax &&
                           t.readTotalConstant > 0 && t.readTotalConstant < kTimeoutMax;
  const auto start = Clock::now();
  bool hasTotal = false;
  Clock::time_point totalDeadline;
  if (returnOnAny) {
    hasTotal = true;
    totalDeadline = start + std::chrono::milliseconds(t.readTotalConstant);
  } else if (!returnAtOnce && (t.readTotalMultiplier != 0 || t.readTotalConstant != 0)) {
    // Widened to 64 bits before multiplying. With multiplier 10, constant 50 and 100 bytes asked
    // for, the total is 1050 ms.
    const uint64_t total = static_cast<uint64_t>(t.readTotalMultiplier) * count + t.readTotalConstant;
    hasTotal = true;
    totalDeadline = start + std::chrono::milliseconds(total);
  }
  const bool useInterval = !returnAtOnce && !returnOnAny && t.readInterval != 0;

  std::size_t got = 0;
  while (got < count) {
    int wait = -1;
    if (returnAtOnce) {
      wait = 0;
    } else {
      if (hasTotal) wait = msLeft(totalDeadline);
      // The gap counts only once a byte has come; until then only the total limits the wait. With
      // 500 ms left and an interval of 20, the wait is 500 for the first byte and 20 after it.
      // Without a total, wait is still -1 and the interval replaces it.
      if (useInterval && got > 0) {
        const int interval = t.readInterval > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(t.readInterval);
        wait = wait < 0 ? interval : std::min(wait, interval);
      }
    }
    if (waitFd(fd_, POLLIN, wait) == 0) break;
    ssize_t n = ::read(fd_, out + got, count - got);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      throwSerialException();
    }
    if (n == 0) break;  // the other side is gone: nothing more will come
    got += static_cast<std::size_t>(n);
    if (returnOnAny || returnAtOnce) break;
  }
  return got;
}

std::size_t CSerialPort::write(const void* buffer, std::size_t count) {
  checkOpen();
  const auto* in = static_cast<const uint8_t*>(buffer);
  const SerialTimeouts t = timeouts_;
  const uint64_t total = static_cast<uint64_t>(t.writeTotalMultiplier) * count + t.writeTotalConstant;
  const bool hasTotal = total != 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(total);
  std::size_t done = 0;
  while (done < count) {
    // The stall limit applies to each wait, so a long write may take more than kWriteStallMs in
    // all while bytes keep moving. A total that ends sooner shortens the wait.
    int wait = kWriteStallMs;
    if (hasTotal) wait = std::min(wait, msLeft(deadline));
    if (waitFd(fd_, POLLOUT, wait) == 0) break;
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      throwSerialException();
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void CSerialPort::purge(uint32_t flags) {
  checkOpen();
  const bool tx = flags & (kPurgeTxAbort | kPurgeTxClear);
  const bool rx = flags & (kPurgeRxAbort | kPurgeRxClear);
  if (!tx && !rx) return;
  // Abort and clear bits act alike: flags 5 (both Tx bits) flush the output queue, 15 flushes both
  // queues.
  const int queue = tx && rx ? TCIOFLUSH : (tx ? TCOFLUSH : TCIFLUSH);
  if (tcflush(fd_, queue) != 0) throwSerialException();
}

void CSerialPort::getTimeouts(SerialTimeouts& timeouts) const {
  checkOpen();
  timeouts = timeouts_;
}

void CSerialPort::setTimeouts(const SerialTimeouts& timeouts) {
  checkOpen();
  timeouts_ = timeouts;
}

void CSerialPort::clearWriteTimeouts() {
  // The current values are fetched first so that the read time-outs stay. Afterwards only
  // kWriteStallMs limits a write.
  SerialTimeouts t;
  getTimeouts(t);
  t.writeTotalMultiplier = 0;
  t.writeTotalConstant = 0;
  setTimeouts(t);
}
