#pragma once
// The camera behind the vision module's camera operations.
#include <cstdint>
#include <mutex>
#include <string>

#include "shared/ISightCore.h"

namespace vision {

// Camera error codes 1..14 (the vision service shows a text for each).
namespace CameraError {
enum : int {
  DriverInitUser = 1, DriverInitSys = 2, ParamError = 3, NoDevice = 4, StreamFail = 5, OpenUser = 6,
  OpenSys = 7, CloseFail = 8, SnapUser = 9, SnapSys = 10, StopSnapUser = 11, StopSnapSys = 12,
  TriggerFail = 13, WriteParams = 14,
};
}

// A camera. Operations return false after setting errorCode and errorText.
class ICameraFactory {
 public:
  virtual ~ICameraFactory();
  virtual bool initDriver() = 0;
  virtual bool openDevice() = 0;
  virtual bool closeDevice() = 0;
  virtual bool startSnap() = 0;
  virtual bool stopSnap() = 0;
  virtual bool trigger() = 0;
  virtual CameraInfo* getInfo() { return &info; }
  // readBack true: the device's values into `params`; false: `params` to the device.
  virtual bool syncParams(bool readBack) = 0;

  // Replaces the receiver (deleting the one held, unless it is the same object); a delivery
  // under way on the camera's thread ends first.
  void setSampleEvent(ICameraSampleEvent* event, void* user);
  ICameraSampleEvent* sampleEvent() const { return sampleEvent_; }
  void* sampleUser() const { return sampleUser_; }

  CameraParams params;
  int errorCode = 0;
  std::wstring errorText;
  CameraInfo info;

 protected:
  // Fills the receiver's fields and calls it with the user value (nothing without a receiver).
  void deliverSample(const uint8_t* image, bool isColor, bool ok);

  ICameraSampleEvent* sampleEvent_ = nullptr;
  void* sampleUser_ = nullptr;

 private:
  std::mutex sampleMutex_;
};

// The camera of this system: every operation succeeds without touching any hardware; it never
// reports itself open and delivers no image.
class CDHCamera final : public ICameraFactory {
 public:
  bool initDriver() override { return true; }
  bool openDevice() override { return true; }
  bool closeDevice() override { return true; }
  bool startSnap() override { return true; }
  bool stopSnap() override { return true; }
  bool trigger() override { return true; }
  bool syncParams(bool) override { return true; }
};

}  // namespace vision
