#pragma once
// The vision module "视觉" (libSightCore.so) and the records that cross its interface. The
// program finds it with findModuleAs<ISightCore>(kModuleSightCore).
//
// Vision kinds (the linkType of openLink and requestFeature): 1 the RM500 vision device (serial
// or Ethernet), 2 the O-Net vision unit, 3 the plug-in vision unit M1 (127.0.0.1:10011),
// 4 the plug-in vision unit M2 (127.0.0.1:60000). Kind 5, a camera with the HTTP vision service,
// uses the camera operations and httpFindFeature.
//
// Threads: the module has no threads and no locks. Every operation runs on the caller's thread
// and blocks for the length of its exchange (bounded by the link's time-outs); calls must not
// overlap.
#include <cstdint>
#include <string>
#include <vector>

#include "shared/ModuleProtocol.h"

// Link settings of one vision link, copied by the link when it is opened.
struct VisionLinkParams {
  int retryCount = 1;              // attempts per Ethernet exchange
  int linkKind = 0;                // 0 serial port, 1 Ethernet; other values: no transport
  int baudIndex = 0;               // 0..4: 9600, 19200, 38400, 57600, 115200
  int comPort = 0;                 // COM number; the serial link opens only above 0
  int parity = 2;                  // 0 even, 1 mark, 2 none, 3 odd, 4 space
  int dataBits = 8;
  int stopBits = 0;                // 0 one, 1 one and a half, 2 two
  int readTotalTimeoutMs = 200;    // serial read total time-out constant
  int readIntervalTimeoutMs = 50;  // serial read interval time-out
  std::wstring ip;                 // peer address, dotted
  std::wstring spareText;          // carried, used by no link
  int port = 0;                    // peer TCP port
  int timeoutMs = 0;               // Ethernet send and receive time-out
};

// One feature found: `id` 1 marks a found feature for kinds 2 and 4; the HTTP path keeps the
// match rate in `scale`.
struct VisionPoint {
  int id = 0;
  double x = 0.0;
  double y = 0.0;
  double angle = 0.0;
  double scale = 1.0;
};

// Error codes the module sets in VisionResult::errorCode.
namespace VisionError {
enum : int {
  Rm500Serial = 1,     // serial port not open, read failed, port exception, short write
  Rm500Ethernet = 2,   // command or result connection failed
  Rm500Frame = 3,      // frame not valid
  Rm500Data = 4,       // data not valid
  Rm500Algorithm = 5,
  UnitEthernet = 6,    // Ethernet exchange failed (or the link is not Ethernet)
  UnitFrame = 7,       // reply not valid or feature not found
  UnitVisionCore = 8,
  UnitNotFound = 9,
  HttpLink = 10,
  HttpCommunication = 11,  // connection, sending or reply failed
  HttpDataCoder = 12,      // request or reply JSON failed
};
}

// The outcome of one request. On failure the module sets errorCode and replaces message; on
// success it leaves both as the caller set them.
struct VisionResult {
  int errorCode = 0;
  std::wstring message;
  bool found = false;
  std::vector<VisionPoint> points;  // in the device's order (the HTTP path sorts them)
};

// The camera's information record.
struct CameraInfo {
  bool opened = false;
  bool streaming = false;
  uint8_t reserved0 = 0;
  uint8_t reserved1 = 1;
  int32_t reservedInt = 1;
  int32_t imageWidth = 0;   // pixels
  int32_t imageHeight = 0;
  int32_t frameWidth = 0;   // pixel size of each delivered image
  int32_t frameHeight = 0;
  int32_t reservedWords[8] = {};
};
static_assert(sizeof(CameraInfo) == 56);

// Six 32-bit words of camera settings, stored and returned unchanged. The vision service keeps
// words 2 and 3 together as one double (copied byte for byte).
struct CameraParams {
  int32_t words[6] = {500, 0, 0, 0, 0, 0};
};
static_assert(sizeof(CameraParams) == 24);

// The receiver of captured images. The camera fills the three fields, then calls onSample with
// the user value given to ISightCore::setSampleEvent. Handed over to the module, which deletes it.
class ICameraSampleEvent {
 public:
  virtual ~ICameraSampleEvent() = default;
  virtual void onSample(void* user) = 0;

  const uint8_t* imageData = nullptr;  // frameWidth x frameHeight pixels, rows bottom-up
  bool isColor = false;                // 3 bytes per pixel (BGR); else 1 grey byte
  bool captureOk = true;               // false: the capture failed
};

// Module states (getState).
namespace SightState {
enum : int { NotStarted = 0, Ready = 1, NoCamera = 2, DriverFailed = 3, CameraError = 4 };
}

class ISightCore : public IModule {
 public:
  // A copy of the camera's current information, kept in the module until the next call.
  virtual CameraInfo* getCameraInfo() = 0;
  virtual bool openCameraDevice() = 0;
  virtual bool closeCameraDevice() = 0;
  virtual bool startCameraSnap() = 0;
  virtual bool stopCameraSnap() = 0;
  virtual bool triggerCamera() = 0;
  // The camera's error text; copies the text and the code (0 none, 1..14) where given.
  virtual std::wstring getCameraError(std::wstring* text, int* code) = 0;
  // Reads the settings from the camera and returns the camera's record.
  virtual CameraParams* getCameraParams() = 0;
  // Stores the six words and writes them to the camera.
  virtual bool setCameraParams(int w0, int w1, int w2, int w3, int w4, int w5) = 0;
  // Replaces (and deletes) the receiver the camera held; the module owns `event` from now on.
  virtual void setSampleEvent(ICameraSampleEvent* event, void* user) = 0;
  virtual int getState() = 0;
  virtual int getSecondaryState() = 0;  // always 0
  // Image paths of the HTTP request: source image, debug output, destination image.
  virtual void setHttpImagePaths(const std::wstring& source, const std::wstring& debugOutput,
                                 const std::wstring& destination) = 0;
  virtual void setHttpAreaRange(int areaMin, int areaMax) = 0;
  // Kind 5: one request to the HTTP vision service.
  virtual bool httpFindFeature(VisionResult* result) = 0;
  // Kinds 1..4: opens the link with `params`; with null, tells whether it is connected.
  virtual bool openLink(const VisionLinkParams* params, int linkType) = 0;
  // Kinds 1..4: one request on a connected link. `reopen` opens the link first (kind 1 with
  // `params`, kinds 2..4 with the settings they hold).
  virtual bool requestFeature(VisionResult* result, int linkType, bool reopen, const VisionLinkParams* params) = 0;
};
