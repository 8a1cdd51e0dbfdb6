/*
 * Carries out feature finds along one of two routes, chosen by the configured kind. Kinds 1 to 4
 * send a request over an open link and repeat it on failure. Kind 5 raises capturePending_ and
 * sleeps until the camera's thread has written a frame to the capture file and lowered the flag,
 * then has the module evaluate that file. Operations that take lock_ go on to the "Locked"
 * methods, which expect it to be held already, since a std::mutex cannot be taken twice by one
 * thread. init comes first: it looks up the modules and sets the image paths.
 */
#include "app/operation/VisionSrv.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"

namespace fs = std::filesystem;

namespace {

// The trigger output is held on this long, and a find's worker thread sleeps through it once per
// attempt.
constexpr int kTriggerPulseMs = 50;
constexpr int kCaptureWaitMs = 1000;
// Indexed by vision kind; connectLocked reads it for kinds 3 and 4 alone, so the leading zeros are
// just fillers.
constexpr int kUnitPorts[5] = {0, 0, 0, 10011, 60000};
constexpr int kMaxFrameSide = 65535;

// The frame receiver handed to the vision module; its user value is the service.
class CCameraSampleEvent final : public ICameraSampleEvent {
 public:
  void onSample(void* user) override {
    // The user value is the service pointer given to setSampleEvent along with this receiver;
    // after a release with null there is nobody to pass the frame to.
    if (user) static_cast<CVisionSrv*>(user)->handleSample(*this);
  }
};

// Converting a double outside the int range is undefined in C++, so infinities and NaN become 0
// and large values stop at the ends of the range. Examples: 2.5 gives 3, -2.5 gives -3, 1e12 gives
// INT_MAX.
int roundToInt(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);  // halves away from zero
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(r);
}

// A plain decimal number, as short as it reads back exactly.
std::wstring plainNumber(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the length has to come from the returned end pointer.
  return platform::fromUtf8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Stores the low byte first, as BMP fields need, whatever the byte order of the machine. The
// caller makes sure that at + 1 lies inside the vector.
void putLe16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The one owned instance. The four functions below use it without a lock, so creating, replacing
// and deleting must not overlap with use on other threads.
CVisionSrv* theService = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------

CVisionSrv* createVisionSrv() {
  if (!theService) theService = new CVisionSrv();
  return theService;
}

CVisionSrv* getVisionSrv() { return theService; }

void deleteVisionSrv() {
  delete theService;
  theService = nullptr;
}

void setVisionSrv(CVisionSrv* service) {
  // Installing the current service again must do nothing, or the delete below would destroy the
  // object that is then stored. Otherwise ownership passes to this pointer.
  if (service == theService) return;
  delete theService;
  theService = service;
}

// ---------------------------------------------------------------------------------------------

CVisionSrv::CVisionSrv() = default;

CVisionSrv::~CVisionSrv() {
  // Waits for a running connect or find to end before the members go away.
  std::lock_guard<std::mutex> guard(lock_);
  // The receiver must not call back into a service that is gone.
  if (sampleRegistered_ && sightModule_) sightModule_->setSampleEvent(nullptr, nullptr);
  // Only the application this service started or adopted is ended.
  if (externalProcess_.isRunning()) externalProcess_.terminate();
}

int CVisionSrv::currentKind() {
  const SysParaBlock* block = getSysParaBlock();
  const int kind = block ? block->vision.CameraType : 0;
  // Values outside 1 to 5 are folded to 0 here, so callers can index the name and port tables by
  // kind without checking again.
  return kind >= 1 && kind <= 5 ? kind : 0;
}

std::wstring CVisionSrv::statusText() const {
  // A mutex of its own: a find may hold lock_ for a second or longer, and the text must stay
  // readable meanwhile.
  std::lock_guard<std::mutex> guard(statusMutex_);
  return statusTextValue_;
}

void CVisionSrv::setStatus(std::wstring text) {
  std::lock_guard<std::mutex> guard(statusMutex_);
  statusTextValue_ = std::move(text);
}

// A code without an entry gives an empty text, which the callers take as a sign to choose a text
// of their own or to show none.
std::wstring CVisionSrv::cameraErrorText(int code) const {
  const auto it = cameraErrorTexts_.find(code);
  return it == cameraErrorTexts_.end() ? std::wstring() : it->second;
}

const wchar_t* CVisionSrv::errorKey(int code) {
  static const wchar_t* const keys[] = {
      L"rm500etSerialLinkError",     L"rm500etEthernetLinkError",   L"rm500etFrameError",
      L"rm500etDataError",           L"rm500etAlgorithmError",      L"sightCoreEthernetLinkError",
      L"sightCoreFrameError",        L"sightCoreVisionCoreError",   L"sightCoreVisionNotFind",
      L"httpLinkError",              L"httpCommunicationError",     L"httpDataCoderError"};
  // Codes start at 1 and the table at 0, so code 6 picks keys[5], "sightCoreEthernetLinkError".
  return code >= 1 && code <= 12 ? keys[code - 1] : L"sightCoreNormal";
}

// ---------------------------------------------------------------------------------------------
// Initialisation

bool CVisionSrv::init() {
  std::lock_guard<std::mutex> guard(lock_);
  // Drops the handle of an earlier init, so that startExternalApp begins with none.
  externalProcess_.close();
  // Either lookup may leave a null pointer; that does not fail init, and the users of both
  // pointers test for it.
  motionModule_ = findModuleAs<IMotionCore>(kModuleMotionCore);
  sightModule_ = findModuleAs<ISightCore>(kModuleSightCore);

  static const wchar_t* const keys[] = {
      L"vter_CameraDriverInitFail_User", L"vter_CameraDriverInitFail_Sys", L"vter_CameraParaError",
      L"vter_CameraNoDevice",            L"vter_DeviceStreamFail",         L"vter_OpenDeviceFail_User",
      L"vter_OpenDeviceFail_Sys",        L"vter_CloseDeviceFail",          L"vter_SnapFail_User",
      L"vter_SnapFail_Sys",              L"vter_StopSnapFail_User",        L"vter_StopSnapFail_Sys",
      L"vter_TriggerFail",               L"vter_WriteCameraParaFial"};
  cameraErrorTexts_.clear();
  // Code 0 means no error and has an empty text, so a working camera leaves the status blank. The
  // keys above then take codes 1 to 14 in their order, which makes that order significant.
  cameraErrorTexts_[0] = L"";
  for (int i = 0; i < 14; ++i) cameraErrorTexts_[i + 1] = tr(keys[i]);
  setStatus(L"");

  const int kind = currentKind();
  if (kind == 5) {
    const fs::path folder = platform::localAppDataPath() / "K7M" / "VisionFile";
    capturePath_ = folder / "capture.bmp";
    resultImagePath_ = folder / "find_reslut.bmp";
    debugImagePath_ = folder / "DebugFile" / "last";
    std::error_code ec;
    // With the error_code overload a failure does not throw; writeCapturedImage creates the
    // capture folder again before it writes.
    fs::create_directories(debugImagePath_.parent_path(), ec);
    capturePending_ = false;
    if (sightModule_) {
      // The service keeps no pointer to the receiver, only the note that one is registered.
      // connectLocked and the destructor go by that note.
      sightModule_->setSampleEvent(new CCameraSampleEvent(), this);
      sampleRegistered_ = true;
      int code = 0;
      sightModule_->getCameraError(nullptr, &code);
      setStatus(cameraErrorText(code));
      // The HTTP vision service reads the captured image and writes its results beside it.
      sightModule_->setHttpImagePaths(capturePath_.wstring(), debugImagePath_.wstring(), resultImagePath_.wstring());
    }
  }
  const SysParaBlock* block = getSysParaBlock();
  // This comes last because a failure here makes init return false, with the module pointers and
  // error texts already in place.
  if ((kind == 3 || kind == 4) && block && block->vision.IsOpenPuginSoft) {
    externalAppName_ = "Ostrelo";
    if (!startExternalApp(platform::exeDirPath() / "Vision", externalAppName_)) return false;
  }
  return true;
}

// Runs under init's lock_ and sleeps in it: with the default waits a fresh start takes 2000 + 500
// ms, an adopted process 500 ms. Exceptions from the path or process calls end here as a status
// text and false.
bool CVisionSrv::startExternalApp(const fs::path& folder, const std::string& fileName) {
  try {
    const fs::path path = folder / fileName;
    // An instance already running from that very file, as this user, is adopted.
    const std::vector<int> running = platform::findProcessesByExe(path);
    if (!running.empty()) {
      // With several matches the last one listed is taken.
      const int pid = running.back();
      if (!externalProcess_.open(pid)) return false;
      // The process may have ended between the search and the open, and its number may have gone
      // to another program. The path is therefore compared once more, now that the handle is held,
      // before the process counts as ours to terminate.
      if (platform::processExePath(pid) != fs::weakly_canonical(path)) {
        externalProcess_.close();
        return false;
      }
    } else {
      if (platform::startProcess({path.string()}, &externalProcess_) < 0 || !externalProcess_.valid()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(appStartWaitMs_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(appSettleMs_));
    return true;
  } catch (...) {
    setStatus(tr(L"Open vision process exception"));
    return false;
  }
}

// Only reports whether the process is alive; it neither starts the application nor brings it to
// the front, and it does not take lock_.
bool CVisionSrv::showExternalApp() {
  const int kind = currentKind();
  if (kind != 3 && kind != 4) return true;
  return externalProcess_.isRunning();
}

// ---------------------------------------------------------------------------------------------
// Connecting

bool CVisionSrv::connect() {
  std::lock_guard<std::mutex> guard(lock_);
  return connectLocked();
}

bool CVisionSrv::connectLocked() {
  // Indexed by kind. Kinds 0 and 5 never reach the line that uses the names, so their places stay
  // empty.
  const std::wstring names[6] = {L"", tr(L"RM500"), tr(L"O-Net"), tr(L"vt_visionName_PluginM1"),
                                 tr(L"vt_visionName_PluginM2"), L""};
  setStatus(L"");
  SysParaBlock* block = getSysParaBlock();
  const int kind = currentKind();
  // Nothing to connect counts as success, so a machine without vision does not report a failure.
  if (!block || kind == 0) return true;
  VisionSetting& v = block->vision;
  bool result = true;

  if (kind <= 4) {
    VisionLinkParams p;
    p.retryCount = v.RetryTime;
    p.linkKind = v.VisionLinkType;
    // Type 1 is a network link; other values fall to the serial settings. The same configured
    // time-out serves both, but in different fields.
    if (p.linkKind == 1) {
      p.ip = v.VisionEthernerIPAddr;
      p.port = v.VisionEthernerAppPort;
      p.timeoutMs = v.CommunicationTimeout;
    } else {
      p.baudIndex = v.VisionSerialBaudRate;
      p.comPort = v.VisionSerialPort;
      p.readTotalTimeoutMs = v.CommunicationTimeout;
    }
    // The application of these kinds runs on this computer, so the loopback address and a fixed
    // port replace the configured ones: kind 3 gets port 10011, kind 4 gets 60000. The link type
    // and time-out set above stay.
    if (kind == 3 || kind == 4) {
      p.ip = L"127.0.0.1";
      p.port = kUnitPorts[kind];
    }
    result = sightModule_ && sightModule_->openLink(&p, kind);
    setStatus(L"[" + names[kind] + L"] " + tr(result ? L"vhint_visionConnectSuccess" : L"vhint_visionConnectFailed"));
    return result;
  }

  // Kind 5: the camera.
  if (!sightModule_) {
    setStatus(tr(L"vhint_visionConnectFailed"));
    return false;
  }
  if (!sampleRegistered_) {
    sightModule_->setSampleEvent(new CCameraSampleEvent(), this);
    sampleRegistered_ = true;
  }
  // A failed open is followed by a close and one more try, so that the second attempt starts from
  // a closed device.
  if (!sightModule_->openCameraDevice()) sightModule_->closeCameraDevice();
  if (!sightModule_->getCameraInfo()->opened) sightModule_->openCameraDevice();
  const CameraInfo opened = *sightModule_->getCameraInfo();
  result = opened.opened;
  if (result) {
    // The size must be stored before the parameters are written, because that write sends
    // ImageWidth and ImageHeight along.
    v.ImageWidth = opened.imageWidth;
    v.ImageHeight = opened.imageHeight;
    // Read first, then write: the camera's own values replace the stored settings and are sent
    // back together with the image size. In the reverse order the stored values would overwrite
    // the camera's.
    syncCameraParamsLocked(true);
    syncCameraParamsLocked(false);
    sightModule_->startCameraSnap();
  }
  // Fetched again because the start of the stream above can change both flags; the error code is
  // asked for only when one of them is not set.
  const CameraInfo after = *sightModule_->getCameraInfo();
  int code = 0;
  if (!after.opened || !after.streaming) sightModule_->getCameraError(nullptr, &code);
  std::wstring text = cameraErrorText(code);
  // A camera that did not open without a code of its own: there is none.
  if (text.empty() && !result) text = tr(L"vter_CameraNoDevice");
  setStatus(std::move(text));
  // Applied after a failed open as well, so later users of the size find at least 10 by 10.
  if (v.ImageWidth < 10) v.ImageWidth = 10;
  if (v.ImageHeight < 10) v.ImageHeight = 10;
  return result;
}

bool CVisionSrv::isLinkReady() {
  std::lock_guard<std::mutex> guard(lock_);
  return isLinkReadyLocked();
}

bool CVisionSrv::isLinkReadyLocked() {
  const int kind = currentKind();
  // Without link parameters this call serves as a question about the present link; connectLocked
  // is the one that passes parameters.
  if (kind >= 1 && kind <= 4) return sightModule_ && sightModule_->openLink(nullptr, kind);
  if (kind == 5) return sightModule_ && sightModule_->getState() == SightState::Ready;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Finding a feature

std::vector<VisionPixel> CVisionSrv::toPixelPairs(const VisionResult& result, int kind) {
  std::vector<VisionPixel> pixels;
  if (!result.found) return pixels;
  const bool featuresOnly = kind == 2 || kind == 4;
  for (const VisionPoint& p : result.points) {
    // For example, kind 2 with an id 1 point at (10.5, 20.4) and an id 2 point yields the single
    // pixel (11, 20).
    if (featuresOnly && p.id != 1) continue;
    pixels.push_back({roundToInt(p.x), roundToInt(p.y)});
  }
  return pixels;
}

bool CVisionSrv::findFeature(std::vector<VisionPixel>& pixels, bool swapXY) {
  std::lock_guard<std::mutex> guard(lock_);
  setStatus(L"");
  VisionResult res;
  bool result = true;
  const int kind = currentKind();
  const SysParaBlock* block = getSysParaBlock();

  if (block && kind >= 1 && kind <= 4) {
    // On failure the status text is the one connectLocked has just set.
    if (!isLinkReadyLocked() && !connectLocked()) return false;
    const VisionSetting& v = block->vision;
    const int triggerPort = block->doGroup.doPorts[kDoTriggerCamera].port;
    // An answer without a feature is asked for again just like an error; the result of the last
    // attempt stands.
    for (int attempt = 0; attempt < v.RetryTime; ++attempt) {
      if (v.IsDoTriggerCamera && triggerPort > 0 && motionModule_) {
        motionModule_->setOutput(triggerPort, true);
        // The pulse is complete before the request goes out, and each repeat gets a pulse, and so
        // a new picture, of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(kTriggerPulseMs));
        motionModule_->setOutput(triggerPort, false);
      }
      result = sightModule_->requestFeature(&res, kind, false, nullptr);
      if (result && res.found) break;
      // Errors that asking again cannot mend.
      const int code = res.errorCode;
      // For kinds 1 and 2 these are the two link errors and the algorithm error, for kinds 3 and 4
      // the link, frame and vision core errors. Other codes, such as 3 and 4 for kind 1, use up
      // the remaining attempts.
      if ((kind <= 2 && (code == 1 || code == 2 || code == 5)) || (kind >= 3 && (code == 6 || code == 7 || code == 8)))
        break;
    }
  } else if (kind == 5) {
    // From here on, the next good frame is written by handleSample on the camera's thread. This
    // thread keeps lock_ while it waits, which works because handleSample does not take it.
    capturePending_ = true;
    const auto start = std::chrono::steady_clock::now();
    int step = 5;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
      // The sleeps shrink from 5 ms to 1 ms: five of them cover about 15 ms, after which the flag
      // is polled about every millisecond.
      if (step > 1) --step;
      const auto waited = std::chrono::steady_clock::now() - start;
      // The flag is tested before the time limit, so a frame that arrives during the last sleep
      // still counts.
      if (!capturePending_) {
        result = sightModule_ && sightModule_->httpFindFeature(&res);
        break;
      }
      if (waited > std::chrono::milliseconds(kCaptureWaitMs)) {
        setStatus(tr(L"vhint_TakePhotosTimeout"));
        return false;
      }
    }
  }

  if (result) {
    pixels = toPixelPairs(res, kind);
    std::wstring text = fillTextFormat(tr(L"vhint_FindFeatureOkInfo"), {res.found ? L"OK" : L"Failed"});
    // Lists the module's unrounded coordinates in their original order of x and y, including
    // records that toPixelPairs left out.
    for (const VisionPoint& p : res.points) text += L"/(" + plainNumber(p.x) + L"," + plainNumber(p.y) + L")";
    setStatus(std::move(text));
  } else {
    setStatus(fillTextFormat(tr(L"vhint_FindFeatureFailInfo"), {std::to_wstring(res.errorCode), errorKey(res.errorCode), res.message}));
  }
  // Done after the text is built, so the status shows image coordinates even when the caller gets
  // exchanged ones.
  if (swapXY) {
    for (VisionPixel& p : pixels) std::swap(p.x, p.y);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Camera

void CVisionSrv::closeCamera() {
  std::lock_guard<std::mutex> guard(lock_);
  if (currentKind() != 5 || !sightModule_) return;
  // The receiver goes first, so that no frame is delivered while the device closes and the slot is
  // emptied. Clearing sampleRegistered_ lets the next connect register a new one.
  sightModule_->setSampleEvent(nullptr, nullptr);
  sampleRegistered_ = false;
  sightModule_->closeCameraDevice();
  frameSlot_.clear();
}

bool CVisionSrv::triggerCapture() {
  std::lock_guard<std::mutex> guard(lock_);
  // Without an open camera there is nothing to trigger: that is what the operator is told.
  if (currentKind() != 5 || !sightModule_ || !sightModule_->getCameraInfo()->opened) {
    setStatus(tr(L"vter_CameraNoDevice"));
    return false;
  }
  if (sightModule_->triggerCamera()) return true;
  int code = 0;
  sightModule_->getCameraError(nullptr, &code);
  std::wstring text = cameraErrorText(code);
  // A failure the camera gave no code for: its trigger failed, or it closed meanwhile.
  if (text.empty()) text = tr(sightModule_->getCameraInfo()->opened ? L"vter_TriggerFail" : L"vter_CameraNoDevice");
  setStatus(std::move(text));
  return false;
}

bool CVisionSrv::syncCameraParams(bool read) {
  std::lock_guard<std::mutex> guard(lock_);
  return syncCameraParamsLocked(read);
}

// Copies settings between the parameter block and the camera; the caller holds lock_. The image
// size is sent on a write but not taken over on a read.
bool CVisionSrv::syncCameraParamsLocked(bool read) {
  SysParaBlock* block = getSysParaBlock();
  if (!block || !sightModule_ || sightModule_->getState() != SightState::Ready) return false;
  VisionSetting& v = block->vision;
  if (read) {
    const CameraParams* p = sightModule_->getCameraParams();
    if (!p) return false;
    v.CommunicationTimeout = p->words[0];
    v.cameraParamA = p->words[1];
    double d = 0.0;
    // The third and fourth words together hold one double. memcpy joins them without breaking the
    // alignment and aliasing rules; the setting keeps the rounded value, so 2.6 is stored as 3.
    std::memcpy(&d, &p->words[2], sizeof d);
    v.cameraParamB = roundToInt(d);
    return true;
  }
  const double d = v.cameraParamB;
  int32_t halves[2];
  // The reverse split. On a little-endian machine a setting of 1 becomes the halves 0 and
  // 1072693248 (0x3FF00000), low half first as the read expects.
  std::memcpy(halves, &d, sizeof d);
  return sightModule_->setCameraParams(v.CommunicationTimeout, v.cameraParamA, halves[0], halves[1], v.ImageWidth,
                                       v.ImageHeight);
}

// ---------------------------------------------------------------------------------------------
// Frames

void CVisionSrv::notice(const std::wstring& text) {
  // The sink runs on the calling thread, here the camera's, so it should return quickly.
  if (noticeSink_) {
    noticeSink_(text);
    return;
  }
  // The camera's thread must not wait for the operator: the box is shown from a thread of its
  // own, one at a time.
  static std::atomic<bool> showing{false};
  // exchange tests and sets in one step: of two threads arriving together one shows the box, and
  // notices that come while it is open are dropped.
  if (showing.exchange(true)) return;
  try {
    std::thread([text] {
      showPrompt(text, PromptButtons::Ok);
      showing = false;
    }).detach();
  } catch (...) {
    // If the thread could not be started, nobody else would reset the flag and later notices would
    // be lost.
    showing = false;
  }
}

void CVisionSrv::handleSample(const ICameraSampleEvent& event) {
  // Nothing may escape into the camera's thread.
  try {
    if (!event.captureOk) {
      notice(tr(L"Capture image failed"));
      return;
    }
    if (!sightModule_ || !event.imageData) return;
    const CameraInfo* info = sightModule_->getCameraInfo();
    // The slot gets the frame whether or not a find waits, so the live picture continues during a
    // capture.
    frameSlot_.put(event.imageData, info->frameWidth, info->frameHeight, event.isColor);
    if (capturePending_) writeCapturedImage(event.imageData, event.isColor);
  } catch (...) {
    appLog("Error", L"Vision frame could not be handled");
  }
}

std::vector<uint8_t> CVisionSrv::buildBitmapHeader(int width, int height, bool isColor) {
  // 40 bytes for colour, 40 + 1024 = 1064 for grey. The fields not set below stay zero, which for
  // the compression field means uncompressed.
  std::vector<uint8_t> info(isColor ? 40 : 40 + 256 * 4, 0);
  putLe32(info, 0, 40);
  putLe32(info, 4, static_cast<uint32_t>(width));
  // A positive height marks the rows as stored from the bottom up, so the first row of the buffer
  // is the lowest row of the picture.
  putLe32(info, 8, static_cast<uint32_t>(height));
  putLe16(info, 12, 1);
  putLe16(info, 14, isColor ? 24 : 8);
  if (!isColor) {
    for (int i = 0; i < 256; ++i) {
      for (int b = 0; b < 4; ++b) info[40 + 4 * i + b] = static_cast<uint8_t>(i);
    }
  }
  return info;
}

bool CVisionSrv::writeCapturedImage(const uint8_t* imageData, bool isColor) {
  if (!sightModule_ || !imageData) return false;
  // A copy, so that the check and the size calculations below work with the same width and height.
  const CameraInfo info = *sightModule_->getCameraInfo();
  const int width = info.frameWidth;
  const int height = info.frameHeight;
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
    appLog("Error", L"Vision frame of " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                        L" pixels not written");
    return false;
  }
  bitmapInfo_ = buildBitmapHeader(width, height, isColor);
  // The header is refreshed even without a waiting find; the file is not.
  if (!capturePending_) return false;

  // Rows are padded to whole 4-byte words, as every BMP reader expects.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * (isColor ? 3 : 1);
  // Rounds up to a multiple of 4: a colour row of 5 pixels has 15 bytes and takes 16, a grey one
  // has 5 and takes 8.
  const std::size_t stride = (rowBytes + 3) & ~static_cast<std::size_t>(3);
  const std::size_t pixelSize = stride * static_cast<std::size_t>(height);
  // Pixels start at 14 + 40 = 54 for colour and at 14 + 1064 = 1078 for grey. A colour frame of 5
  // by 2 thus makes a file of 54 + 2 * 16 = 86 bytes.
  const std::size_t offset = 14 + bitmapInfo_.size();
  std::string file(offset + pixelSize, '\0');
  std::vector<uint8_t> head(14, 0);
  head[0] = 'B';
  head[1] = 'M';
  putLe32(head, 2, static_cast<uint32_t>(offset + pixelSize));
  putLe32(head, 10, static_cast<uint32_t>(offset));
  std::memcpy(file.data(), head.data(), head.size());
  std::memcpy(file.data() + 14, bitmapInfo_.data(), bitmapInfo_.size());
  // Source rows lie back to back, target rows one stride apart; the padding between them keeps the
  // zeros the string was filled with.
  for (int row = 0; row < height; ++row)
    std::memcpy(file.data() + offset + stride * static_cast<std::size_t>(row), imageData + rowBytes * static_cast<std::size_t>(row), rowBytes);

  std::error_code ec;
  fs::create_directories(capturePath_.parent_path(), ec);
  std::string error;
  if (capturePath_.empty() || !platform::writeFileAtomic(capturePath_, file, &error)) {
    // The waiting find times out; the next frame is tried again.
    appLog("Error", L"Vision capture image not written: " + platform::fromUtf8(error));
    return false;
  }
  // Lowered only once the file is complete, because findFeature takes this as the signal to have
  // the image evaluated.
  capturePending_ = false;
  return true;
}
