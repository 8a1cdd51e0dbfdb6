#pragma once
// One serial port (termios): open with line settings, blocking read and write within the port's
// time-outs, purge, close. COM port numbers map to devices through platform::comPortDevice.
// Every failing system call throws CSerialException with the errno value.
//
// Time-outs keep their usual meaning (in ms): a read returns when `count` bytes came, when the
// gap between two bytes exceeds the read interval (0: not used), or when the total time
// (multiplier * count + constant; 0: not used) is over; a read interval of kTimeoutMax with both
// totals 0 returns at once with what is there; kTimeoutMax interval and multiplier with a
// constant returns as soon as any byte came or the constant is over. A read that times out
// without data returns 0. Writes stop at the write total (multiplier * count + constant; 0: none,
// but a write that makes no progress for kWriteStallMs gives up) and return what was written.
#include <cstddef>
#include <cstdint>
#include <string>

struct termios;

struct SerialTimeouts {
  uint32_t readInterval = 0;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

class CSerialException {
 public:
  explicit CSerialException(uint32_t code) : code_(code) {}
  uint32_t code() const { return code_; }
  // The system's text for the code, at most maxLength - 1 characters and a terminating zero;
  // false (empty text) when the system has no text for it. helpContext, when given, becomes 0.
  bool getErrorMessage(char* text, unsigned maxLength, unsigned* helpContext = nullptr) const;
  std::string errorMessage() const;

 private:
  uint32_t code_;
};

// Throws CSerialException with the code, or with the current errno when the code is 0.
[[noreturn]] void throwSerialException(uint32_t code = 0);

class CSerialPort {
 public:
  enum Parity { kEven = 0, kMark = 1, kNoParity = 2, kOdd = 3, kSpace = 4 };
  enum StopBits { kOneStopBit = 0, kOnePointFiveStopBits = 1, kTwoStopBits = 2 };
  enum FlowControl { kNoFlowControl = 0, kCtsRts = 1, kCtsDtr = 2, kDsrRts = 3, kDsrDtr = 4, kXonXoff = 5 };
  enum PurgeFlags { kPurgeTxAbort = 1, kPurgeRxAbort = 2, kPurgeTxClear = 4, kPurgeRxClear = 8 };
  static constexpr uint32_t kTimeoutMax = 0xFFFFFFFFu;
  static constexpr int kWriteStallMs = 10000;

  CSerialPort() = default;
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens the device of the COM number exclusively and sets the line. Baud rates are the
  // standard ones (50 to 4000000); data bits 5 to 8. Stop bits 1.5 and the DTR/DSR handshakes
  // (flow control 2, 3, 4) cannot be set on this system and throw EINVAL; other unknown parity,
  // stop-bit or flow-control values keep the current setting. A failure after the device was
  // opened leaves it open (close() it).
  void open(int comNumber, uint32_t baudRate, int parity = kNoParity, int dataBits = 8, int stopBits = kOneStopBit,
            int flowControl = kNoFlowControl, bool overlapped = false);
  // Opens a device by path (what open() does after mapping the COM number).
  void openDevice(const std::string& device, uint32_t baudRate, int parity = kNoParity, int dataBits = 8,
                  int stopBits = kOneStopBit, int flowControl = kNoFlowControl, bool overlapped = false);
  void close();
  // The line settings open() writes, applied to `tio` (raw mode); throws as open() does.
  static void applyLineSettings(termios& tio, uint32_t baudRate, int parity, int dataBits, int stopBits,
                                int flowControl);
  bool isOpen() const { return fd_ >= 0; }
  bool overlapped() const { return overlapped_; }
  int handle() const { return fd_; }

  std::size_t read(void* buffer, std::size_t count);
  std::size_t write(const void* buffer, std::size_t count);
  void purge(uint32_t flags);
  void getTimeouts(SerialTimeouts& timeouts) const;
  void setTimeouts(const SerialTimeouts& timeouts);
  // Sets both write time-outs to 0 (no total time-out).
  void clearWriteTimeouts();

 private:
  void checkOpen() const;

  int fd_ = -1;
  bool overlapped_ = false;
  // A new port returns from a read at once with what is there, so nothing waits unbounded.
  SerialTimeouts timeouts_{kTimeoutMax, 0, 0, 0, 0};
};
