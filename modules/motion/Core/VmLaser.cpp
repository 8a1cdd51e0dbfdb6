// The laser link: its thread, and the shutter, peak power and guide light commands sent to the
// laser source over the network, the card's serial channel or a PC serial port.
#include "modules/motion/Core/LaserLinks.h"
#include "modules/motion/Core/VirtualMachine.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/HalAPI/LaserProtocolAdapters.h"
#include "platform/Ping.h"
#include "platform/Socket.h"
#include "platform/ThreadSetup.h"

namespace {

// LaserSerialBaudRate is an index into this table: option 3 opens the port at 57600, and an option
// outside 0 to 4 falls back to the first entry, 9600.
constexpr int kBaudRates[] = {9600, 19200, 38400, 57600, 115200};

}  // namespace

// While laserLinkUp_ is set the thread only sleeps. When a command below clears the flag after a
// bad reply, the loop moves on to the wait and opens nothing until laserWake_ is signalled. A
// failed open ends in the same wait, so this loop does not retry by itself.
void CVirtualMachine::laserLinkThread() {
  platform::ensureAltSignalStack();
  while (!stopThreads_) {
    if (laserLinkUp_) {
      if (!threadSleep(settings_.laserCyclePeriodMs)) break;
      continue;
    }
    // Down: wait for the next connect request (or the shutdown), then open the chosen link.
    laserWake_.wait();
    if (stopThreads_) break;
    // The link counts as up only once it is open (a source on outputs only needs none).
    bool up = true;
    // Without a settings block the type is 0, which opens no transport and leaves the link counted
    // as up.
    const int controlType = block_ ? block_->work.LaserControlType : 0;
    if (controlType == 1) {
      std::unique_ptr<IHalAPI> link(CLaserNetHalAPI::create());
      // Without an answer to the echoes there is no transport: the link counts as down.
      up = false;
      uint32_t address = 0;
      if (platform::resolveIPv4(settings_.laserIp, address) &&
          platform::ping(address, 2, 50, 32, settings_.laserPort) > 0) {
        up = link->open(address, settings_.laserPort, settings_.laserTimeoutMs, settings_.accessType);
      }
      {
        // Ping and open run before the lock is taken, so a slow or absent source does not hold up
        // a sender. The move destroys the former link under the lock, when no transfer can be
        // using it. The new link is stored even if it did not open; laserLinkUp_ tells the
        // difference.
        std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
        laserNetLink_ = std::move(link);
      }
    } else if (controlType == 2) {
      // The card's channel is up with the card link: wait for the connect just requested.
      if (!connected_) threadSleep(settings_.configuredCycleMs * 5 / 4);
      // The limit counts sleeps, not clock time: with a cycle of 10 ms the loop gives up after
      // 3000 of them. Running out is not an error in itself, as connected_ decides the result
      // below.
      for (int waited = 0; connectsQueued_ > 0 && waited < 30000; waited += settings_.configuredCycleMs) {
        if (!threadSleep(settings_.configuredCycleMs)) break;
      }
      up = connected_.load();
    } else if (controlType == 3) {
      std::unique_ptr<IHalAPI> link(CSerialHalAPI::create());
      const int option = block_->work.LaserSerialBaudRate;
      const int baud = option >= 0 && option < 5 ? kBaudRates[option] : kBaudRates[0];
      up = link->open(static_cast<uint32_t>(baud), block_->work.LaserSerialPort, 0, settings_.serialTimeoutMs);
      {
        std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
        laserSerialLink_ = std::move(link);
      }
    }
    // Set after the link pointer is in place, so a command that sees the flag up finds the new
    // link and not the former one.
    laserLinkUp_ = up;
    if (!threadSleep(settings_.laserCyclePeriodMs)) break;
  }
}

// The card's serial FIFO is cleared first, so that leftovers do not mix with this request. The
// frame carries the length in bytes ahead of the packed words, because the word count alone does
// not give it.
bool CVirtualMachine::writeCardSerial(const std::vector<uint8_t>& request) {
  if (!connected_) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::ClearM4SerialFifo.code}, r, 1, CardCmd::ClearM4SerialFifo.name, true)) return false;
  std::vector<uint32_t> packed;
  packBytesToWords(request, packed);
  CardWords words{CardCmd::WriteM4SerialData.code, static_cast<uint32_t>(request.size())};
  words.insert(words.end(), packed.begin(), packed.end());
  for (int i = 0; i < 2; ++i) execRegCmd(words, r, 2, CardCmd::WriteM4SerialData.name, true);
  return true;
}

// The reply is emptied first, so a route that returns no bytes leaves it empty and not holding an
// earlier answer. A control type other than 1, 2 or 3 sends nothing and counts as success.
bool CVirtualMachine::sendLaserBytes(std::vector<uint8_t>& reply, const std::vector<uint8_t>& request,
                                     const std::string& name, int controlType, int laserType) {
  reply.clear();
  if (controlType == 1) {
    // Held for the whole exchange: requests of two threads cannot interleave, and the link thread
    // cannot replace the link in the middle of one.
    std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
    if (!laserNetLink_) return false;
    const int result = laserNetLink_->transfer(request, reply);
    if (result != 0) {
      reportLaserLinkError(result, name + " - false WirteLaser[Net]:", 1);
      return false;
    }
    return true;
  }
  if (controlType == 2) return writeCardSerial(request);
  if (controlType == 3) {
    std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
    if (!laserSerialLink_) return true;
    // The read needs to know how many bytes to expect: 3 for laser type 1, otherwise as many as
    // were sent, so an 8-byte request waits for 8.
    const int expected = laserType == 1 ? 3 : static_cast<int>(request.size());
    const int result = laserSerialLink_->writeAndRead(request, expected, reply);
    if (result != 0) {
      reportLaserLinkError(result, name + " - false WirteLaser[PCSerial]:", 3);
      return false;
    }
    return true;
  }
  return true;
}

// The link flag is tested before the control type, so even a source without a transport needs the
// link thread to have marked it up. The adapter of the laser type both builds the request and
// judges the answer.
bool CVirtualMachine::setLaserShutter(int laserType, int controlType, bool open) {
  if (!laserLinkUp_) return false;
  if (controlType < 1) return true;
  ILaserProtocolAdapter* adapter = laserProtocolAdapter(laserType);
  const std::string name = "Laser Shutter";
  std::vector<uint8_t> request, reply;
  if (!adapter || !adapter->shutterCommand(request, open)) {
    logError(name + " -- Encoder Error!");
    return false;
  }
  if (!sendLaserBytes(reply, request, name, controlType, laserType)) return false;
  // The card's serial channel returns no bytes: a source on it is not confirmed.
  if (controlType == 2) return true;
  const int code = adapter->checkShutterReply(reply, open);
  if (code != 0) {
    // Later shutter and power commands now fail at their first test until a connect request makes
    // the link thread open the link again.
    laserLinkUp_ = false;
    reportLaserProtocolError(name, code, laserType, controlType);
    return false;
  }
  return true;
}

bool CVirtualMachine::setLaserPeakPower(int percent, int laserType, int controlType) {
  // A repeat of the last accepted value succeeds without any traffic, and this test comes before
  // the link test.
  if (percent == lastLaserPower_) return true;
  if (!laserLinkUp_) return false;
  if (controlType < 1) return true;
  ILaserProtocolAdapter* adapter = laserProtocolAdapter(laserType);
  const std::string name = "Laser Set peak power";
  std::vector<uint8_t> request, reply;
  if (!adapter || !adapter->powerCommand(request, percent)) {
    logError(name + " -- Encoder Error!");
    return false;
  }
  if (!sendLaserBytes(reply, request, name, controlType, laserType)) return false;
  if (controlType != 2) {
    const int code = adapter->checkPowerReply(reply);
    if (code != 0) {
      laserLinkUp_ = false;
      reportLaserProtocolError(name, code, laserType, controlType);
      return false;
    }
  }
  // Stored only once the command went through, so a failed value is sent again on the next call.
  // On the card's serial channel the send alone counts, since no reply can be checked.
  lastLaserPower_ = percent;
  return true;
}

// Only a network source is sent this command; for the other control types the call succeeds
// without doing anything. The adapter only encodes here: the bytes of the reply are not examined,
// just the transfer result.
bool CVirtualMachine::setLaserGuideLight(int laserType, int controlType, bool on) {
  if (!connected_) return false;
  if (controlType != 1) return true;
  const std::string name = "Laser guide light";
  ILaserProtocolAdapter* adapter = laserProtocolAdapter(laserType);
  if (!adapter) {
    logError(name + " -- Laser Protocol Adapter Error!");
    return false;
  }
  std::vector<uint8_t> request, reply;
  if (!adapter->guideLightCommand(request, on)) {
    logError(name + " -- Encoder Error!");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  if (!laserNetLink_) return false;
  const int result = laserNetLink_->transfer(request, reply);
  if (result != 0) {
    // A failed laser transfer concerns the laser link, not the card link.
    reportLaserLinkError(result, "false WirteLaser Net:", 1);
    return false;
  }
  return true;
}
