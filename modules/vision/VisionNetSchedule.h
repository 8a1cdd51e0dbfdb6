#pragma once
// The link to one vision unit (kinds 2, 3 and 4): triggered by a request over Ethernet, it
// answers with the positions it found. Replies that cannot be decoded go to the frame log.
#include <string>

#include "modules/vision/EnthNetServ.h"
#include "modules/vision/VisionFrames.h"
#include "modules/vision/VisionLinkSupport.h"
#include "shared/ISightCore.h"
#include "shared/SerialPort.h"

namespace vision {

class CVisionNetSchedule {
 public:
  // `kind` 2, 3 or 4; the frame log is shared by the module's links and outlives them.
  CVisionNetSchedule(int kind, CVisionFrameLog& frameLog) : kind_(kind), frameLog_(frameLog) {}

  // Opens the frame log, copies the settings and opens the transport.
  bool openLink(const VisionLinkParams& params);
  // Opens the transport of the settings held: Ethernet (TCP), the serial port, or nothing for
  // any other link kind (true).
  bool open();
  bool isConnected() const;
  // One request of the link's kind. Null result: true at once. A link that is not Ethernet fails
  // with code 6.
  bool request(VisionResult* result);
  bool requestText(VisionResult* result) { return requestOfKind(result, 2); }
  bool requestBinary(VisionResult* result) { return requestOfKind(result, 3); }
  bool requestTrigger(VisionResult* result) { return requestOfKind(result, 4); }
  void close();

  int kind() const { return kind_; }
  const VisionLinkParams& params() const { return params_; }
  CEnthNetServ& net() { return net_; }

 private:
  bool requestOfKind(VisionResult* result, int kind);

  int kind_;
  CVisionFrameLog& frameLog_;
  CSerialPort serial_;
  CEnthNetServ net_;
  VisionLinkParams params_;
  std::string triggerText_{kTriggerText};
};

}  // namespace vision
