#pragma once
// The vision panel without its window: the operator's camera workbench over the vision service
// and the motion module. It records the laser and camera centres (the camera offsets), finds the
// feature, calibrates the image scale, moves the machine until the mark lies in the image
// origin, adds vision nodes to the drawing and logs every result as lines (text, colour, bold)
// that the window shows. For kind 5 it also holds the camera's settings as a property list.
//
// The calibration and the move to the mark are step sequences: the window waits waitMs() (a
// timer) and calls advance(); tests call advance() with a clock of their own. Meanwhile every
// command is disabled; closing the panel stops the sequence (the move under way ends by itself).
// Moves are made only while positioning is allowed; message boxes go through the dialog
// services.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Geometry.h"
#include "app/operation/FramePicture.h"
#include "app/operation/VisionSrv.h"
#include "app/params/ParamDialogModel.h"

class IMotionCore;

// The panel's commands (button ids).
enum VisionPanelCommand : int {
  kVisionReconnect = 10000,
  kVisionCapture = 10001,
  kVisionExternalApp = 10002,
  kVisionMoveToMark = 10003,
  kVisionCalibrate = 10004,
  kVisionLaserCentre = 10005,
  kVisionCameraCentre = 10006,
  kVisionAddNode = 10010,
  kVisionFind = 10011,
};

struct VisionLogLine {
  std::wstring text;
  uint32_t rgb = 0;  // 0xRRGGBB
  bool bold = false;
  bool operator==(const VisionLogLine&) const = default;
};

namespace visionpanel {

inline constexpr uint32_t kBlack = 0x000000;
inline constexpr uint32_t kRed = 0xFF0000;
inline constexpr uint32_t kBlue = 0x0000FF;
inline constexpr int kMargin = 10;
inline constexpr int kGap = 5;

// The six buttons of every kind in their order, and the two camera buttons of kind 5.
inline constexpr std::array<int, 6> kCommonButtons = {kVisionLaserCentre, kVisionCameraCentre, kVisionFind,
                                                      kVisionCalibrate,   kVisionMoveToMark,    kVisionAddNode};
inline constexpr std::array<int, 2> kCameraButtons = {kVisionReconnect, kVisionCapture};

// The window's place and outer size on a screen of that size (font height H = the large UI
// font): kinds 0..4 a button column and the log; kind 5 beside it the picture, as large as 80 %
// of the screen allows at the image's aspect ratio.
PixelRect placeWindow(int kind, int fontHeight, int screenWidth, int screenHeight, int imageWidth, int imageHeight);

struct Layout {
  std::map<int, PixelRect> buttons;  // by command id
  PixelRect log;
  PixelRect props;          // kind 5
  int propsNameWidth = 0;   // kind 5: the name column
  PixelRect picture;        // kind 5: the picture at the image's aspect ratio
};
// The controls in a client area of that size; none while it is smaller than 20 x 20 (kind 5:
// 400 x 200).
std::optional<Layout> layoutControls(int kind, int fontHeight, int clientWidth, int clientHeight, int imageWidth,
                                     int imageHeight);

}  // namespace visionpanel

class VisionPanelModel : public ParamDialogModel {
 public:
  enum class Sequence { none, calibration, moveToMark };

  VisionPanelModel(CVisionSrv* vision, IMotionCore* motion, ParamDialogServices* services = nullptr);

  // Kind 5: the camera list (time-out, the two camera settings, the image size read-only).
  void open() override;
  // A camera setting edited: written to its field; a change marks the parameters modified and
  // is sent to the camera.
  void onPropertyChanged(int item) override;
  Close ok() override { return Close::stay; }
  // The panel is hidden: the sequence stops, changed parameters are saved.
  Close cancel() override;

  // VP.CameraType as the service reads it (0..5).
  int kind() const;
  // The camera list of the grid (-1 unless kind 5).
  int cameraList() const { return cameraList_; }
  bool commandShown(int id) const;
  // Shown, allowed at the user level (centres and calibration from level 2, the node from level
  // 1) and no sequence running.
  bool commandEnabled(int id) const;

  // ---- Commands ----
  // Connects the service again and logs its status and the alignment hints; the lines of an
  // earlier reconnect are taken out of the log (onLogReplaced).
  void reconnect();
  // 10005 the laser centre, 10006 the camera centre: the machine position; the offsets follow.
  void recordCentre(int id);
  void findFeature();
  // Starts the image-scale calibration; `editDistances` shows the calibration distances (true
  // for OK).
  void beginCalibration(const std::function<bool()>& editDistances);
  void beginMoveToMark();
  void addVisionNode();
  // One capture of the camera (kind 5).
  void captureImage();
  // Logs the scales, the swap and the camera offsets.
  void showCalibrationResult();

  // ---- The running sequence ----
  bool busy() const { return sequence_ != Sequence::none; }
  Sequence sequence() const { return sequence_; }
  // The wait before the next advance() (0 when nothing runs).
  int waitMs() const { return busy() ? waitMs_ : 0; }
  void advance();
  // Ends the sequence at once; no further move is made.
  void stopSequence();

  // A pixel of the camera as a machine offset in mm.
  Point2d pixelToMachine(int x, int y) const;
  // The machine is free for commands (MachineGate.h): connected, standing, no job under way, no
  // alarm, no homing run.
  bool positioningAllowed() const;

  // ---- Log ----
  const std::vector<VisionLogLine>& log() const { return log_; }
  // Called for every line appended (the window shows it).
  std::function<void(const VisionLogLine&)> onLog;
  // Called when lines were taken out of the log (the window shows the whole log again).
  std::function<void()> onLogReplaced;
  // Called after a node was added to the drawing.
  std::function<void()> graphsChanged;

  // ---- Closing ----
  // Saves the hardware parameters when the panel changed them; true when nothing is left to save.
  bool saveVisionParams();
  // The window is destroyed: the sequence stops, the camera closes, changed parameters are saved.
  void destroy();

  double markPrecision = 0.01;  // mm: move-to-mark ends within it; set by each calibration
  double markMaxTries = 5.0;    // find-and-move rounds of move-to-mark

 private:
  enum class Step { find, moving, settled };

  void appendLog(std::wstring text, uint32_t rgb, bool bold = false);
  void end();
  bool refuseMove();
  void calibrationStep();
  void finishCalibration();
  void moveToMarkStep();

  CVisionSrv* vision_;
  IMotionCore* motion_;
  int cameraList_ = -1;
  std::vector<ParaDef> cameraRows_;
  std::vector<VisionLogLine> log_;
  // The lines the last reconnect wrote: [first, first + count) of log_.
  size_t reconnectFirst_ = 0;
  size_t reconnectCount_ = 0;

  Sequence sequence_ = Sequence::none;
  Step step_ = Step::find;
  int waitMs_ = 0;
  double speed_ = 0.0;
  // Calibration.
  int round_ = 0;
  double distance_[2] = {0.0, 0.0};
  std::array<VisionPixel, 3> marks_{};
  // Move to the mark.
  int attempt_ = 0;
  Point2d previous_;
};
