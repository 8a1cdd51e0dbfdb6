/*
 * Runs one request at a time against the device, over two TCP connections when the stored link
 * kind is 1 and over the serial port otherwise. openLink must come first, because the parameters
 * it stores decide which transport the later calls use. Both request paths obtain bytes, check the
 * frame, decode it and fill the caller's VisionResult, or leave an error code in it. The check has
 * to precede the decoding, since the Ethernet decoder cuts the frame's tail off without testing
 * its length.
 */
#include "modules/vision/RM500Schedule.h"

#include <string>

#include "modules/vision/VisionFrames.h"
#include "modules/vision/VisionLinkSupport.h"
#include "platform/Text.h"

namespace vision {

namespace {

enum SerialFault { kNotOpen = 71, kReadFailed = 72, kPortError = 73, kShortWrite = 74 };

// All serial faults share one error code, so only the message tells them apart.
void setSerialFault(VisionResult& result, int fault) {
  result.errorCode = VisionError::Rm500Serial;
  if (fault == kNotOpen) result.message = L"Serial is not open";
  else if (fault == kReadFailed) result.message = L"Read Serial-port data fail";
  else if (fault == kPortError) result.message = L"Exception occur when operate Serial-port";
  // a short write keeps the message
}

void setFailure(VisionResult& result, int code, const std::string& message) {
  result.errorCode = code;
  result.message = platform::fromUtf8(message);
}

// Reuses the first point, so repeated requests into one result overwrite it instead of growing the
// list.
VisionPoint& firstPoint(VisionResult& result) {
  if (result.points.empty()) result.points.emplace_back();
  return result.points.front();
}

}  // namespace

bool CRM500Schedule::openLink(const VisionLinkParams& params) {
  params_ = params;
  if (params_.linkKind == 1) {
    command_.setParams(params_.ip, params_.port, params_.timeoutMs, params_.retryCount, CEnthNetServ::kTcp);
    if (!command_.connect()) return false;
    // Only the address comes from the settings here; the port, the timeout of 1000 and the retry
    // count of 2 are fixed.
    result_.setParams(params_.ip, kRm500ResultPort, 1000, 2, CEnthNetServ::kTcp);
    return result_.connect();
  }
  if (params_.linkKind == 0) return openSerialLink(serial_, params_);
  return true;
}

bool CRM500Schedule::isConnected() const {
  if (params_.linkKind == 0) return serial_.isOpen();
  if (params_.linkKind == 1) return command_.isUp() && result_.isUp();
  return true;
}

void CRM500Schedule::close() {
  // An exception from the serial port ends here so that both network connections are still closed.
  try {
    serial_.close();
  } catch (const CSerialException&) {
  }
  command_.close();
  result_.close();
}

bool CRM500Schedule::request(VisionResult* result) {
  if (!result) return true;
  if (params_.linkKind == 1) return requestEthernet(*result);
  return requestSerial(*result);
}

bool CRM500Schedule::requestSerial(VisionResult& result) {
  std::size_t got = 0;
  if (!serial_.isOpen()) {
    setSerialFault(result, kNotOpen);
    return false;
  }
  try {
    // The buffer is reused, so bytes beyond `got` can stem from earlier frames; the checks below
    // must use `got`, not the buffer's size.
    got = serial_.read(receiveBuffer_.data(), receiveBuffer_.size());
  } catch (const CSerialException&) {
    setSerialFault(result, kPortError);
    return false;
  }
  if (got == 0) {
    setSerialFault(result, kReadFailed);
    return false;
  }
  const uint8_t* frame = receiveBuffer_.data();

  // A corrupt frame is not acknowledged: the device sends it again.
  if (const char* fault = checkRm500Frame(frame, got); *fault) {
    setFailure(result, VisionError::Rm500Frame, fault);
    return false;
  }
  try {
    if (frame[1] == 0x10) {
      // The acknowledgement repeats the first six bytes. A frame of 6 or 7 bytes goes unanswered
      // and then fails in decodeRm500Payload, which finds fewer than three payload bytes.
      if (got >= 8) {
        const std::vector<uint8_t> ack = rm500Acknowledgement(frame);
        // The frame is already in receiveBuffer_, so purging loses nothing of it, and the
        // acknowledgement starts with an empty transmit queue.
        serial_.purge(CSerialPort::kPurgeTxClear | CSerialPort::kPurgeRxClear);
        if (serial_.write(ack.data(), ack.size()) < ack.size()) {
          setSerialFault(result, kShortWrite);
          return false;
        }
      }
    } else {
      serial_.purge(CSerialPort::kPurgeTxClear | CSerialPort::kPurgeRxClear);
    }
  } catch (const CSerialException&) {
    setSerialFault(result, kPortError);
    return false;
  }

  return takeSerialFrame(frame, got, result);
}

bool CRM500Schedule::takeSerialFrame(const uint8_t* frame, std::size_t size, VisionResult& result) {
  Rm500SerialFrame data;
  if (const char* fault = decodeRm500Payload(frame, size, data); *fault) {
    setFailure(result, VisionError::Rm500Data, fault);
    return false;
  }
  result.found = data.found;
  // Without a feature the points already in the result stay as they were.
  if (data.found) {
    VisionPoint& p = firstPoint(result);
    // The device counts in thousandths: 12345 becomes 12.345.
    p.x = data.x * 0.001;
    p.y = data.y * 0.001;
  }
  return true;
}

bool CRM500Schedule::requestEthernet(VisionResult& result) {
  std::string reply;
  int r = command_.exchange(reply, rm500Command(), holdsCarriageReturn);
  if (r != 0) {
    command_.setDown();
    setFailure(result, VisionError::Rm500Ethernet, "RM500 Trigger Cmd send Error:" + std::to_string(r));
    return false;
  }
  const std::string replyFault = checkRm500CommandReply(reply);
  if (!replyFault.empty()) {
    // Only an empty reply marks the connection down; a malformed one leaves it up for the next
    // request.
    if (reply.empty()) command_.setDown();
    setFailure(result, VisionError::Rm500Frame, "RM500 Trigger Cmd decoder error:" + replyFault);
    return false;
  }

  std::string frame;
  r = result_.receive(frame, holdsCarriageReturn);
  if (r != 0) {
    // A failure on the result connection is recorded on the command connection; isConnected asks
    // for both.
    command_.setDown();
    setFailure(result, VisionError::Rm500Ethernet, "RM500 receive check reslut error:" + std::to_string(r));
    return false;
  }
  if (takeResultFrame(frame, result)) return true;
  if (frame.empty()) command_.setDown();
  return false;
}

bool CRM500Schedule::takeResultFrame(std::string_view frame, VisionResult& result) {
  if (const char* fault = checkRm500ResultFrame(frame); *fault) {
    setFailure(result, VisionError::Rm500Frame, std::string("RM500 receive check reslut decode error:") + fault);
    return false;
  }
  Rm500Result data;
  if (!decodeRm500Result(frame, data)) {
    setFailure(result, VisionError::Rm500Data, "RM500 receive data error:lenght is enought");
    return false;
  }
  result.found = data.found;
  VisionPoint& p = firstPoint(result);
  // Each axis stands alone: the fields "0", "" and "2500" give not found, x unchanged and y 2.5.
  if (data.hasX) p.x = data.x * 0.001;
  if (data.hasY) p.y = data.y * 0.001;
  return true;
}

}  // namespace vision
