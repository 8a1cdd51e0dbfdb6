#pragma once
// The vision service: the one place through which the program talks to the vision module. It
// reads the configured vision kind (VP.CameraType) on every call, opens the link (or the camera)
// of that kind, asks the module for feature positions and hands them out as integer image
// pixels, keeps a translated status or error text, pulses the camera-trigger output through the
// motion module, starts and ends the external vision application of kinds 3 and 4, and writes the
// camera frames that a kind-5 find waits for to "capture.bmp".
//
// Threads: connect, findFeature, isLinkReady, closeCamera, syncCameraParams and triggerCapture
// are serialised by one lock, so the vision panel (UI thread) and a job's vision step (worker
// thread) never overlap; each blocks its caller (kind 5: up to about 1 s; kinds 1..4: one link
// time-out per attempt). Frames arrive on the thread of the camera and never take that lock:
// each goes into the latest-frame slot (the panel's picture reads it) and, while a find waits,
// into the capture file.
//
// A job's vision step calls findFeature(pixels, VP.IsSwitchXY) on its worker thread: true with
// the features (possibly none) in the module's order, false with statusText() telling why.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/operation/CameraFrameSlot.h"
#include "platform/Process.h"
#include "shared/ISightCore.h"

class IMotionCore;

// A found feature in image pixels.
struct VisionPixel {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const VisionPixel&) const = default;
};

class CVisionSrv {
 public:
  CVisionSrv();
  virtual ~CVisionSrv();
  CVisionSrv(const CVisionSrv&) = delete;
  CVisionSrv& operator=(const CVisionSrv&) = delete;

  // Finds the modules, builds the camera error texts; kind 5: registers the frame receiver and
  // hands the image paths to the HTTP client; kinds 3 and 4 (VP.IsOpenPuginSoft): starts or
  // adopts the external vision application. False only when that application cannot be started.
  virtual bool init();
  // Opens the link (kinds 1..4) or the camera (kind 5) and sets the status text; true for kind 0.
  // Kind 5 registers the frame receiver again when closeCamera released it.
  virtual bool connect();
  // Kinds 1..4: the link is open; kind 5: the module is ready; other kinds: true.
  virtual bool isLinkReady();
  // One find. True: `pixels` replaced by the features (none when nothing was found). False: the
  // status text tells why, `pixels` is left as passed. With `swapXY` x and y of every pair of
  // `pixels` are exchanged.
  virtual bool findFeature(std::vector<VisionPixel>& pixels, bool swapXY);
  // Kind 5: releases the frame receiver, closes the camera and empties the frame slot; other
  // kinds: nothing.
  virtual void closeCamera();
  // Kind 5: one capture of the camera (its trigger); false, with the camera's error as the
  // status text, when it fails. Without an open camera (or for other kinds) false, the status
  // saying that there is no camera.
  virtual bool triggerCapture();
  // Kind 5 camera settings: read from (true) or write to (false) the camera; false unless the
  // module is ready.
  virtual bool syncCameraParams(bool read);
  // Kinds 3 and 4: true while the external vision application runs; other kinds: true.
  virtual bool showExternalApp();
  // The last status or error text.
  std::wstring statusText() const;

  // A frame from the camera (the frame receiver calls it on the camera's thread): kept as the
  // latest frame, and written while a find waits.
  void handleSample(const ICameraSampleEvent& event);
  // The latest camera frame.
  CameraFrameSlot& frameSlot() { return frameSlot_; }
  // Writes the frame as a BMP file while a find waits for one; false when nothing was written.
  bool writeCapturedImage(const uint8_t* imageData, bool isColor);

  // The pixels of a result of a vision kind: none unless found, else each point rounded half
  // away from zero; kinds 2 and 4 report records of other ids beside the features (id 1), and
  // only the features give pixels.
  static std::vector<VisionPixel> toPixelPairs(const VisionResult& result, int kind);
  // The 40-byte bitmap information header, followed for grey frames by a 256-entry grey palette.
  static std::vector<uint8_t> buildBitmapHeader(int width, int height, bool isColor);
  // The error key of a result's error code ("sightCoreNormal" for codes without one).
  static const wchar_t* errorKey(int code);

  const std::filesystem::path& capturePath() const { return capturePath_; }
  bool capturePending() const { return capturePending_; }
  bool hasExternalApp() const { return externalProcess_.valid(); }
  int externalAppPid() const { return externalProcess_.pid(); }

  // Settings for tests: where the text "Capture image failed" goes (default: a message box that
  // does not block the caller), and the waits after starting the external application.
  void setNoticeSink(std::function<void(const std::wstring&)> sink) { noticeSink_ = std::move(sink); }
  void setExternalAppWaits(int afterStartMs, int settleMs) {
    appStartWaitMs_ = afterStartMs;
    appSettleMs_ = settleMs;
  }

 protected:
  // The configured vision kind 0..5 (anything else counts as 0).
  static int currentKind();

 private:
  bool connectLocked();
  bool isLinkReadyLocked();
  bool syncCameraParamsLocked(bool read);
  bool startExternalApp(const std::filesystem::path& folder, const std::string& fileName);
  void setStatus(std::wstring text);
  std::wstring cameraErrorText(int code) const;
  void notice(const std::wstring& text);

  ISightCore* sightModule_ = nullptr;
  IMotionCore* motionModule_ = nullptr;
  mutable std::mutex statusMutex_;
  std::wstring statusTextValue_;
  std::map<int, std::wstring> cameraErrorTexts_;
  std::vector<uint8_t> bitmapInfo_;
  std::atomic<bool> capturePending_{false};
  std::filesystem::path capturePath_;
  std::filesystem::path resultImagePath_;
  std::filesystem::path debugImagePath_;
  platform::ProcessHandle externalProcess_;
  std::string externalAppName_;
  bool sampleRegistered_ = false;
  CameraFrameSlot frameSlot_;
  std::mutex lock_;  // serialises the operations that talk to the module
  std::function<void(const std::wstring&)> noticeSink_;
  int appStartWaitMs_ = 2000;
  int appSettleMs_ = 500;
};

// The process-wide service: created by the main frame, deleted by the application at exit.
CVisionSrv* createVisionSrv();
CVisionSrv* getVisionSrv();
void deleteVisionSrv();
// Puts another service in place of the current one (deleting it); for tests that stand in their own.
void setVisionSrv(CVisionSrv* service);
