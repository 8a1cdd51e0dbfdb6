/*
 * Opens a serial port from link settings and appends undecoded replies as hexadecimal lines to a
 * log file. openSerialLink checks the settings before opening and turns serial exceptions into
 * false. The log's file handle is null while closed, so write does nothing until open has
 * succeeded.
 */
#include "modules/vision/VisionLinkSupport.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/Paths.h"

namespace vision {

uint32_t baudRateOfIndex(int index) {
  static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
  return index >= 0 && index < 5 ? rates[index] : 0;
}

bool openSerialLink(CSerialPort& port, const VisionLinkParams& params) {
  try {
    port.close();
    const uint32_t baud = baudRateOfIndex(params.baudIndex);
    if (params.comPort <= 0 || baud == 0) return false;
    port.open(params.comPort, baud, params.parity, params.dataBits, params.stopBits, CSerialPort::kNoFlowControl, false);
    port.clearWriteTimeouts();
    // The current time-outs are read first, so those not set below keep the port's values.
    SerialTimeouts t;
    port.getTimeouts(t);
    t.readInterval = static_cast<uint32_t>(std::max(0, params.readIntervalTimeoutMs));
    // With no share per byte, the total read time-out is the constant alone, however many bytes
    // are asked for.
    t.readTotalMultiplier = 0;
    t.readTotalConstant = static_cast<uint32_t>(params.readTotalTimeoutMs > 0 ? params.readTotalTimeoutMs : 200);
    port.setTimeouts(t);
    return true;
  } catch (const CSerialException&) {
    try {
      port.close();
    } catch (const CSerialException&) {
    }
    return false;
  }
}

std::filesystem::path CVisionFrameLog::path() { return platform::exeDirPath() / "Log" / "visionFrame.txt"; }

bool CVisionFrameLog::open() {
  if (file_) return true;
  std::error_code ec;
  std::filesystem::create_directories(path().parent_path(), ec);
  file_ = std::fopen(path().c_str(), "a");
  return file_ != nullptr;
}

void CVisionFrameLog::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void CVisionFrameLog::write(std::string_view bytes) {
  if (!file_) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path(), ec);
  // The size is tested before writing, so the file can pass the limit by at most one line: 340 * 3
  // + 1 = 1021 characters.
  if (!ec && size >= static_cast<std::uintmax_t>(kMaxBytes)) {
    close();
    std::filesystem::rename(path(), std::filesystem::path(path()).concat(".1"), ec);
    if (!open()) return;
  }
  static const char digits[] = "0123456789abcdef";
  std::string line;
  const std::size_t n = std::min(bytes.size(), kMaxLineBytes);
  line.reserve(n * 3 + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    line.push_back(digits[b >> 4]);
    line.push_back(digits[b & 0x0F]);
    line.push_back(' ');
  }
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), file_);
  // Flushed at once, so the size check of the next call sees this line.
  std::fflush(file_);
}

}  // namespace vision
