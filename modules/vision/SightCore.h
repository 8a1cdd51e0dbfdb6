#pragma once
// The vision module's one module object: the camera, the RM500 link, the vision unit links of
// kinds 2, 3 and 4 and the HTTP vision service client behind ISightCore.
#include <functional>
#include <memory>

#include "modules/vision/Camera.h"
#include "modules/vision/RM500Schedule.h"
#include "modules/vision/VisionHttp.h"
#include "modules/vision/VisionLinkSupport.h"
#include "modules/vision/VisionNetSchedule.h"
#include "shared/ISightCore.h"

class ISystemLog;

namespace vision {

class CSightCore final : public ISightCore {
 public:
  using CameraMaker = std::function<std::unique_ptr<ICameraFactory>()>;

  // Builds the four links; the camera and the HTTP client come with start(). `makeCamera`
  // replaces the camera of this system: the V4L2 device ipAdd.ini names, else CDHCamera.
  explicit CSightCore(CameraMaker makeCamera = {});
  ~CSightCore() override;

  const ModuleInfo* getModuleInfo() override;
  // Creates the HTTP client and the camera; a camera driver that does not initialise leaves
  // state 3 and a line on the system log's "Error" channel.
  bool start() override;
  // Releases the camera, the HTTP client and the links; the object stays and answers as a
  // module that was never started.
  void shutdown() override;

  // A copy of the camera's record, kept per thread until that thread's next call.
  CameraInfo* getCameraInfo() override;
  bool openCameraDevice() override;
  bool closeCameraDevice() override;
  bool startCameraSnap() override;
  bool stopCameraSnap() override;
  bool triggerCamera() override;
  std::wstring getCameraError(std::wstring* text, int* code) override;
  CameraParams* getCameraParams() override;
  bool setCameraParams(int w0, int w1, int w2, int w3, int w4, int w5) override;
  void setSampleEvent(ICameraSampleEvent* event, void* user) override;
  int getState() override { return state_; }
  int getSecondaryState() override { return 0; }
  void setHttpImagePaths(const std::wstring& source, const std::wstring& debugOutput,
                         const std::wstring& destination) override;
  void setHttpAreaRange(int areaMin, int areaMax) override;
  bool httpFindFeature(VisionResult* result) override;
  bool openLink(const VisionLinkParams* params, int linkType) override;
  bool requestFeature(VisionResult* result, int linkType, bool reopen, const VisionLinkParams* params) override;

  // For tests: the parts behind the interface.
  ICameraFactory* camera() { return camera_.get(); }
  CVisionHttp* http() { return http_.get(); }
  CRM500Schedule& rm500() { return rm500_; }
  CVisionNetSchedule* unitLink(int kind);

 private:
  // State 1 after a successful camera operation, else 4.
  bool cameraResult(bool ok);
  void releaseAll();

  CameraMaker makeCamera_;
  ModuleInfo info_;
  bool infoFilled_ = false;
  CameraParams spareParams_;  // returned while there is no camera
  std::unique_ptr<ICameraFactory> camera_;
  int state_ = SightState::NotStarted;
  std::unique_ptr<CVisionHttp> http_;
  CVisionFrameLog frameLog_;
  CRM500Schedule rm500_;
  CVisionNetSchedule unit2_{2, frameLog_};
  CVisionNetSchedule unit3_{3, frameLog_};
  CVisionNetSchedule unit4_{4, frameLog_};
};

}  // namespace vision
