/*
 * Forwards the module's interface calls to one camera, one HTTP client, the RM500 link and three
 * unit links. The camera and the HTTP client exist only between start() and shutdown(), so calls
 * that need them test the pointer and answer with a failure or a neutral value when it is empty.
 * Camera operations record their outcome in one shared state value, which stays unchanged when
 * there is no camera. Link calls are routed by number: 1 is the RM500, 2 to 4 are the unit links,
 * and other numbers fail.
 */
#include "modules/vision/SightCore.h"

#include "modules/vision/V4l2Camera.h"

#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace vision {

namespace {
constexpr int kHttpConnectTimeoutMs = 10000;

// The camera that ipAdd.ini names, else the camera without hardware.
std::unique_ptr<ICameraFactory> systemCamera() {
  const std::filesystem::path device = configuredCameraDevice();
  if (device.empty()) return std::make_unique<CDHCamera>();
  return std::make_unique<CV4l2Camera>(device);
}
}  // namespace

CSightCore::CSightCore(CameraMaker makeCamera) : makeCamera_(std::move(makeCamera)) {}

CSightCore::~CSightCore() { releaseAll(); }

const ModuleInfo* CSightCore::getModuleInfo() {
  // Filled on the first call; the returned pointer refers to a member and stays valid as long as
  // this object.
  if (!infoFilled_) {
    info_.id = {kModuleSightCore, static_cast<uint16_t>(kSightCoreVersion[0]), static_cast<uint16_t>(kSightCoreVersion[1]),
                static_cast<uint16_t>(kSightCoreVersion[2])};
    info_.secondId = info_.id;
    info_.dependencies = {{kModuleSystemLog, 1, 0, 1}};
    info_.date = kSightCoreDate;
    info_.author = L"K7M";
    info_.description = L"视觉管理及处理";
    infoFilled_ = true;
  }
  return &info_;
}

bool CSightCore::start() {
  http_ = std::make_unique<CVisionHttp>();
  http_->connect(kHttpConnectTimeoutMs);
  camera_ = makeCamera_ ? makeCamera_() : systemCamera();
  // Success leaves state_ alone: it becomes Ready only with the first camera operation that
  // succeeds.
  if (camera_ && camera_->initDriver()) return true;
  state_ = SightState::DriverFailed;
  // A module shows no message box: the reason goes to the system log.
  if (auto* log = host ? static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog)) : nullptr) {
    // The maker may have returned no camera at all, in which case the reason is empty.
    log->write("Error", L"Vision camera driver failed: " + (camera_ ? camera_->errorText : std::wstring()), 1);
  }
  // Still true, so that the links and the HTTP client remain usable without a camera; the failure
  // shows in state_ and the log.
  return true;
}

void CSightCore::releaseAll() {
  // The camera goes first, so that a V4L2 capture thread has ended before the rest is taken down.
  // The frame log goes last, because the unit links were constructed with it. After shutdown() the
  // destructor runs this sequence again, so each step must bear repetition.
  camera_.reset();
  http_.reset();
  unit4_.close();
  unit3_.close();
  unit2_.close();
  rm500_.close();
  frameLog_.close();
}

void CSightCore::shutdown() {
  releaseAll();
  state_ = SightState::NotStarted;
}

CVisionNetSchedule* CSightCore::unitLink(int kind) {
  // Kind 1 gives null like an unknown kind, so callers must deal with the RM500 link before asking
  // here.
  if (kind == 2) return &unit2_;
  if (kind == 3) return &unit3_;
  if (kind == 4) return &unit4_;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Camera

bool CSightCore::cameraResult(bool ok) {
  state_ = ok ? SightState::Ready : SightState::CameraError;
  return ok;
}

CameraInfo* CSightCore::getCameraInfo() {
  // A copy per thread: the camera's thread reads it for every frame while the service's may ask.
  thread_local CameraInfo copy;
  // Cleared first, so a missing camera or record yields defaults instead of the previous call's
  // data.
  copy = CameraInfo();
  if (camera_) {
    if (const CameraInfo* info = camera_->getInfo()) copy = *info;
  }
  return &copy;
}

bool CSightCore::openCameraDevice() {
  if (!camera_) return false;
  if (camera_->openDevice()) return cameraResult(true);
  // A missing device has a state of its own, which cameraResult(false) could not express.
  state_ = camera_->errorCode == CameraError::NoDevice ? SightState::NoCamera : SightState::CameraError;
  return false;
}

bool CSightCore::closeCameraDevice() { return camera_ && cameraResult(camera_->closeDevice()); }
bool CSightCore::startCameraSnap() { return camera_ && cameraResult(camera_->startSnap()); }
bool CSightCore::stopCameraSnap() { return camera_ && cameraResult(camera_->stopSnap()); }
bool CSightCore::triggerCamera() { return camera_ && cameraResult(camera_->trigger()); }

std::wstring CSightCore::getCameraError(std::wstring* text, int* code) {
  const std::wstring error = camera_ ? camera_->errorText : std::wstring();
  if (text) *text = error;
  if (code) *code = camera_ ? camera_->errorCode : 0;
  return error;
}

CameraParams* CSightCore::getCameraParams() {
  // The caller gets a usable record even without a camera; what it writes there reaches no device.
  if (!camera_) return &spareParams_;
  camera_->syncParams(true);
  return &camera_->params;
}

bool CSightCore::setCameraParams(int w0, int w1, int w2, int w3, int w4, int w5) {
  if (!camera_) return false;
  const int words[6] = {w0, w1, w2, w3, w4, w5};
  // The words are stored before the sync and stay stored even if it fails.
  for (int i = 0; i < 6; ++i) camera_->params.words[i] = words[i];
  return camera_->syncParams(false);
}

void CSightCore::setSampleEvent(ICameraSampleEvent* event, void* user) {
  if (camera_) camera_->setSampleEvent(event, user);
  else delete event;  // owned from now on, and nothing can use it
}

// ---------------------------------------------------------------------------------------------
// HTTP vision service

void CSightCore::setHttpImagePaths(const std::wstring& source, const std::wstring& debugOutput,
                                   const std::wstring& destination) {
  if (http_) http_->setImagePaths(source, debugOutput, destination);
}

void CSightCore::setHttpAreaRange(int areaMin, int areaMax) {
  if (http_) http_->setAreaRange(areaMin, areaMax);
}

bool CSightCore::httpFindFeature(VisionResult* result) { return http_ && http_->findFeature(result); }

// ---------------------------------------------------------------------------------------------
// Links

bool CSightCore::openLink(const VisionLinkParams* params, int linkType) {
  // Null parameters turn the call into a question: is the link connected now?
  if (linkType == 1) return params ? rm500_.openLink(*params) : rm500_.isConnected();
  CVisionNetSchedule* link = unitLink(linkType);
  if (!link) return false;
  return params ? link->openLink(*params) : link->isConnected();
}

bool CSightCore::requestFeature(VisionResult* result, int linkType, bool reopen, const VisionLinkParams* params) {
  if (linkType == 1) {
    // Reopening needs parameters here; without them the existing connection is used as it is.
    if (reopen && params && !rm500_.openLink(*params)) return false;
    if (!rm500_.isConnected()) return false;
    return rm500_.request(result);
  }
  CVisionNetSchedule* link = unitLink(linkType);
  if (!link) return false;
  // A unit link reopens with open() and no parameters, so `params` plays no part on this path.
  if (reopen && !link->open()) return false;
  if (!link->isConnected()) return false;
  return link->request(result);
}

}  // namespace vision
