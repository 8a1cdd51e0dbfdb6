#pragma once
// What the vision links share: opening a serial port from the link settings, and the frame log
// "Log/visionFrame.txt" of replies that could not be decoded.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "shared/ISightCore.h"
#include "shared/SerialPort.h"

namespace vision {

// Baud rate of a baud index 0..4; 0 for any other index.
uint32_t baudRateOfIndex(int index);

// Closes the port, then opens COM `comPort` with the record's line settings, no flow control and
// the record's read time-outs (a total time-out of 0 or less is taken as 200 ms: a read never
// waits unbounded). False when `comPort` is 0 or less, the baud index is outside 0..4 or the port
// fails (the port is closed again then).
bool openSerialLink(CSerialPort& port, const VisionLinkParams& params);

// One line per failed reply: its first 340 bytes as lowercase hexadecimal digits, each followed
// by a blank. The file moves to "visionFrame.txt.1" (replacing an older one) once it reaches
// kMaxBytes. A log that cannot be opened writes nothing.
class CVisionFrameLog {
 public:
  static constexpr std::size_t kMaxLineBytes = 340;
  static constexpr long kMaxBytes = 1 << 20;

  CVisionFrameLog() = default;
  ~CVisionFrameLog() { close(); }
  CVisionFrameLog(const CVisionFrameLog&) = delete;
  CVisionFrameLog& operator=(const CVisionFrameLog&) = delete;

  // <exe>/Log/visionFrame.txt, opened for appending unless already open.
  bool open();
  bool isOpen() const { return file_ != nullptr; }
  void write(std::string_view bytes);
  void close();
  static std::filesystem::path path();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace vision
