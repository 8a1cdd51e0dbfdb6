#pragma once
// The link to the RM500 vision device (kind 1). Serial: the device is the bus master and writes
// its result as a Modbus-RTU write-multiple-registers request, which the PC acknowledges.
// Ethernet: a checked text command on the command connection, the checked result on a second
// connection to port 8601 of the same device.
#include <cstdint>
#include <string_view>
#include <vector>

#include "modules/vision/EnthNetServ.h"
#include "shared/ISightCore.h"
#include "shared/SerialPort.h"

namespace vision {

class CRM500Schedule {
 public:
  static constexpr std::size_t kSerialBufferSize = 4096;

  CRM500Schedule() : receiveBuffer_(kSerialBufferSize) {}

  // Copies the settings and opens the transport.
  bool openLink(const VisionLinkParams& params);
  bool isConnected() const;
  // One request; a null result gives true at once.
  bool request(VisionResult* result);
  void close();

  const VisionLinkParams& params() const { return params_; }
  CEnthNetServ& commandLink() { return command_; }
  CEnthNetServ& resultLink() { return result_; }

  // The result of a checked serial frame of `size` bytes (its payload), or of a result frame of
  // the Ethernet link, into `result`; false with the failure set when it holds no result.
  static bool takeSerialFrame(const uint8_t* frame, std::size_t size, VisionResult& result);
  static bool takeResultFrame(std::string_view frame, VisionResult& result);

 private:
  bool requestSerial(VisionResult& result);
  bool requestEthernet(VisionResult& result);

  CSerialPort serial_;
  CEnthNetServ command_;
  CEnthNetServ result_;
  VisionLinkParams params_;
  std::vector<uint8_t> receiveBuffer_;
};

}  // namespace vision
