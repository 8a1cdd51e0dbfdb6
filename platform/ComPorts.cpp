/*
 * Looks up the serial device of a COM port number in an INI table, with a ttyS name as fallback.
 */
#include "platform/ComPorts.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace platform {

std::string comPortDevice(int comNumber) {
  if (comNumber < 1 || comNumber > kMaxComPort) return {};
  const std::string key = "COM" + std::to_string(comNumber);
  const std::string fallback = "/dev/ttyS" + std::to_string(comNumber - 1);
  std::string device = getProfileString(exeDirPath() / "File" / "ComPorts.ini", "ComPorts", key, fallback);
  // An entry without a value ("COM5=") also gets the fallback.
  return device.empty() ? fallback : device;
}

}  // namespace platform
