/*
 * Sends one request to a vision unit and decodes its reply into the caller's result. openLink
 * stores the settings and brings up the link they name; requestOfKind then picks the request
 * bytes, the test for a whole reply and the decoder, and these three must belong to the same kind.
 * A failed exchange marks the network link down, while a reply that cannot be decoded is logged
 * and leaves it alone.
 */
#include "modules/vision/VisionNetSchedule.h"

#include "modules/vision/VisionFrames.h"
#include "platform/Text.h"

namespace vision {

bool CVisionNetSchedule::openLink(const VisionLinkParams& params) {
  frameLog_.open();  // a log that cannot be opened only disables logging
  params_ = params;
  return open();
}

bool CVisionNetSchedule::open() {
  if (params_.linkKind == 1) {
    net_.setParams(params_.ip, params_.port, params_.timeoutMs, params_.retryCount, CEnthNetServ::kTcp);
    net_.connect();
    return net_.isUp();
  }
  // Link kinds other than 0 and 1 have nothing to open and count as connected, as in isConnected.
  if (params_.linkKind == 0) return openSerialLink(serial_, params_);
  return true;
}

bool CVisionNetSchedule::isConnected() const {
  if (params_.linkKind == 0) return serial_.isOpen();
  if (params_.linkKind == 1) return net_.isUp();
  return true;
}

void CVisionNetSchedule::close() {
  try {
    // A serial failure is swallowed so that the network link below is still closed.
    serial_.close();
  } catch (const CSerialException&) {
  }
  net_.close();
}

bool CVisionNetSchedule::request(VisionResult* result) { return requestOfKind(result, kind_); }

bool CVisionNetSchedule::requestOfKind(VisionResult* result, int kind) {
  // Without a result to fill, nothing is sent and the call counts as successful.
  if (!result) return true;
  if (params_.linkKind != 1) {
    // Requests go over Ethernet only.
    result->errorCode = VisionError::UnitEthernet;
    result->message = L"Vision module Net Core Error Code:-2";
    return false;
  }
  if (!isConnected()) return false;  // the result stays untouched
  result->points.clear();

  std::string_view request;
  // Tells exchange when the bytes received so far form a whole reply.
  CEnthNetServ::ReplyComplete whole;
  if (kind == 2) {
    request = kTextRequest;
    whole = holdsCarriageReturn;
  } else if (kind == 3) {
    request = kBinaryRequest;
    whole = [](std::string_view bytes) { return isWholeBinaryReply(bytes, kBinaryCommand); };
  } else {
    request = triggerText_;
    whole = [this](std::string_view bytes) { return isWholeTriggerReply(bytes, triggerText_); };
  }
  std::string reply;
  const int r = net_.exchange(reply, request, whole);
  if (r != 0) {
    net_.setDown();
    result->errorCode = VisionError::UnitEthernet;
    result->message = L"Vision module Net Core Error Code:" + std::to_wstring(r);
    return false;
  }

  int d = kDecodeOk;
  if (kind == 2) d = decodeTextReply(reply, *result);
  else if (kind == 3) d = decodeBinaryReply(reply, kBinaryCommand, *result);
  else d = decodeTriggerReply(reply, triggerText_, *result);
  if (d == kDecodeOk) return true;

  result->errorCode = VisionError::UnitFrame;
  result->message = L"Vision module decode error:" + platform::fromUtf8(unitDecodeReason(d));
  if (kind == 2 || kind == 4) result->found = false;
  frameLog_.write(reply);
  return false;
}

}  // namespace vision
