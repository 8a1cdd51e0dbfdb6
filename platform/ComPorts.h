#pragma once
// COM port numbers (1 to 32) map to serial devices through the table "ComPorts.ini" in the
// program's File folder (section "ComPorts", keys "COM1".."COM32", e.g. COM5=/dev/ttyUSB0).
// A number without an entry maps to /dev/ttyS<n-1>.
#include <string>

namespace platform {

inline constexpr int kMaxComPort = 32;

// The device path of COM port n; empty when n is outside 1..32.
std::string comPortDevice(int comNumber);

}  // namespace platform
