/*
 * Lays out the camera panel in pixels and carries out its commands on the vision service, the
 * motion module and the shared parameter block. Recording a centre, finding, capturing and adding
 * a node finish within one call; calibration and the move to the mark only set up a state, which
 * advance() then carries on by one step per call. Both sequences share sequence_, step_, speed_
 * and waitMs_, so one at a time can run, and end() frees the commands again. finishCalibration
 * stores the scales and the angle with which pixelToMachine turns found pixels into the
 * millimetres that the move to the mark jogs by. Edits and results set modified, and
 * saveVisionParams writes them when the panel is cancelled or destroyed.
 */
#include "app/operation/VisionPanel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/MachineGate.h"
#include "app/operation/MachiningText.h"
#include "app/params/HardwareParamSave.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

namespace visionpanel {

namespace {

int truncated(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

PixelRect placeWindow(int kind, int fontHeight, int screenWidth, int screenHeight, int imageWidth, int imageHeight) {
  const int h = fontHeight;
  int width = 0;
  int height = 0;
  if (kind != 5) {
    // The divisions are integer ones: font height 24 gives a column of (16 + 5) * 40 = 840, a
    // width of 865 and a height of 535.
    const int column = (2 * h / 3 + 5) * 40;
    width = column + kGap + 2 * kMargin;
    height = static_cast<int>(std::lround(width * 0.618));
  } else {
    const int column = (2 * h / 3) * 20;
    // Before an image size is known the picture counts as square, which also avoids a division by
    // zero.
    const double ratio = imageHeight > 0 && imageWidth > 0 ? static_cast<double>(imageWidth) / imageHeight : 1.0;
    const int tall = truncated(0.8 * screenHeight);
    const int wide = truncated(0.8 * screenWidth);
    // Two candidate picture widths, one limited by the screen height and one by its width; the
    // smaller fits both. Font 24, a 1920 x 1080 screen and a 1280 x 1024 image give 1067.5 and
    // 1191, so the height decides and the window becomes 1412 x 912.
    const double byHeight = ratio * (tall - kMargin);
    const double byWidth = wide - column - kGap - 2 * kMargin;
    width = column + kGap + 2 * kMargin + truncated(std::min(byHeight, byWidth));
    height = kMargin + 2 * h + truncated(byHeight < byWidth ? tall - kMargin : byWidth / ratio);
  }
  // Centred across the screen, but with only a quarter of the spare height above the window.
  return {(screenWidth - width) / 2, (screenHeight - height) / 4, width, height};
}

std::optional<Layout> layoutControls(int kind, int fontHeight, int clientWidth, int clientHeight, int imageWidth,
                                     int imageHeight) {
  const int h = fontHeight;
  const int w = clientWidth;
  const int buttonHeight = 2 * h;
  const int rowStep = 2 * h + 2 * kGap;
  Layout out;
  // Three rows of button pairs from `top`, in two columns; the log below them down to the bottom.
  auto rows = [&](int top, int left, int right, int buttonWidth) {
    for (int row = 0; row < 3; ++row) {
      const int y = top + row * rowStep;
      out.buttons[kCommonButtons[2 * row]] = {left, y, buttonWidth, buttonHeight};
      out.buttons[kCommonButtons[2 * row + 1]] = {right, y, buttonWidth, buttonHeight};
    }
    return top + 3 * rowStep;
  };
  if (kind != 5) {
    if (clientWidth < 20 || clientHeight < 20) return std::nullopt;
    // An odd remainder widens the gap, not a button: the right column is placed from the right
    // edge, so both outer margins stay exact.
    const int b = (w - kGap - 2 * kMargin) / 2;
    const int logTop = rows(kMargin, kMargin, w - kMargin - b, b);
    out.log = {kMargin, logTop, w - 2 * kMargin, std::max(0, clientHeight - kMargin - logTop)};
    return out;
  }
  if (clientWidth < 400 || clientHeight < 200) return std::nullopt;
  const int column = (2 * h / 3) * 20;
  const int left = w - column - kMargin;
  // The list gives way first when the client area is low. With font 24 and a height of 600 it gets
  // 262 instead of 360, which still leaves 76 pixels for the log below the four button rows.
  const int listHeight = std::max(0, std::min(15 * h, clientHeight - 12 * h - 8 * kGap - kMargin));
  out.props = {left, kGap, column, listHeight};
  out.propsNameWidth = column * 2 / 3;
  const int b = (column - kGap) / 2;
  const int right = w - kMargin - b;
  int y = kGap + listHeight + 3 * kGap;
  out.buttons[kVisionReconnect] = {left, y, b, buttonHeight};
  out.buttons[kVisionCapture] = {right, y, b, buttonHeight};
  const int logTop = rows(y + rowStep, left, right, b);
  out.log = {left, logTop, column, std::max(0, clientHeight - kMargin - logTop)};
  // The picture gets what is left of the control column. The clamps keep the area from turning
  // negative when a large font makes the column wider than the window.
  const PixelRect area{kMargin, 0, std::max(0, w - column - 2 * kMargin - kGap), std::max(0, clientHeight - kMargin)};
  out.picture = fitPicture(area, imageWidth, imageHeight);
  return out;
}

}  // namespace visionpanel

using namespace visionpanel;

namespace {

constexpr double kCentreTolerance = 0.001;
constexpr double kOffsetTolerance = 0.00001;
constexpr double kAngleTolerance = 0.001;
// Shortest wait between a jog and the first look at the motion state, so that a move that has not
// yet begun is not taken for a finished one.
constexpr int kMoveStartMs = 200;
constexpr int kCalibrationPollMs = 100;
constexpr int kCalibrationSteadyExtraMs = 200;
constexpr int kMarkPollMs = 20;
constexpr int kMarkSteadyExtraMs = 100;
// Stands for "no earlier offset" in the move to the mark: the first offset passes the growth test
// up to 999 mm per axis.
constexpr double kNoPrevious = 999.0;

int signOf(int v) { return (v > 0) - (v < 0); }

std::wstring pixelText(const VisionPixel& p, const wchar_t* separator) {
  return L"(" + std::to_wstring(p.x) + separator + std::to_wstring(p.y) + L")";
}

// The speed of a calibration move: WCP.EmptyMoveSpeed in whole mm/s (a speed below 1 mm/s as
// it is, never 0).
double calibrationSpeed(double emptyMoveSpeed) {
  // 12.7 becomes 12, while 0.4 stays 0.4 because truncating would stop the move. A setting of 0 or
  // less comes back unchanged and is refused by beginCalibration.
  return emptyMoveSpeed >= 1.0 ? std::trunc(emptyMoveSpeed) : emptyMoveSpeed;
}

}  // namespace

VisionPanelModel::VisionPanelModel(CVisionSrv* vision, IMotionCore* motion, ParamDialogServices* services)
    : ParamDialogModel(services), vision_(vision), motion_(motion) {}

int VisionPanelModel::kind() const {
  // A camera type outside 1 to 5 counts as kind 0, so the other methods need not check the range
  // again.
  const int k = block().vision.CameraType;
  return k >= 1 && k <= 5 ? k : 0;
}

// ---------------------------------------------------------------------------------------------
// The camera list

void VisionPanelModel::open() {
  // The list is built once; opening the panel again keeps the existing one.
  if (kind() != 5 || cameraList_ >= 0) return;
  VisionSetting& v = block().vision;
  const ParaDef* hard = getHardParaTable();
  // A negative index falls back to row 0, which keeps the table access in range.
  auto hardRow = [&](std::wstring_view key) { return hard[std::max(0, hardParaIndex(key))]; };
  ParaDef a;
  a.section = L"VisionParam";
  a.key = L"VP.CameraParamA";
  a.labelKey = L"vui_cameraParamA";
  a.target = &v.cameraParamA;
  a.type = kParaInt;
  a.defaultText = L"30";
  a.minValue = INT_MIN;
  a.maxValue = INT_MAX;
  // Copied after the first row is complete, so section, type and limits carry over and only the
  // differing fields are set below.
  ParaDef b = a;
  b.key = L"VP.CameraParamB";
  b.labelKey = L"vui_cameraParamB";
  b.target = &v.cameraParamB;
  b.defaultText = L"0";
  // The rows live in a member, so the pointer given to the grid stays valid after this method
  // returns.
  cameraRows_ = {hardRow(L"VP.CommunicationTimeout"), a, b, hardRow(L"VP.ImageWidth"), hardRow(L"VP.ImageHeight")};
  cameraList_ = grid().addList();
  grid().buildItems(cameraList_, cameraRows_.data(), 0, static_cast<int>(cameraRows_.size()) - 1, false);
  grid().refreshValues();
  grid().setEnabled(grid().itemOf(L"VP.ImageWidth"), false);
  grid().setEnabled(grid().itemOf(L"VP.ImageHeight"), false);
}

void VisionPanelModel::onPropertyChanged(int item) {
  const ParaDef* row = grid().rowOfItem(item);
  // Disabled rows, such as the image size, and values that applyPropValue turns down leave the
  // settings unmarked and the camera untouched.
  if (!row || !grid().item(item).enabled || !grid().applyPropValue(item, *row)) return;
  modified = true;
  if (vision_) vision_->syncCameraParams(false);
}

ParamDialogModel::Close VisionPanelModel::cancel() {
  // The sequence ends before the save. The panel closes even if saving fails; modified then stays
  // set and destroy() tries again.
  stopSequence();
  saveVisionParams();
  return Close::cancel;
}

// ---------------------------------------------------------------------------------------------
// Commands

bool VisionPanelModel::commandShown(int id) const {
  if (id == kVisionReconnect || id == kVisionCapture) return kind() == 5;
  // kVisionExternalApp belongs to neither button group, so it is not shown for any kind.
  return std::find(kCommonButtons.begin(), kCommonButtons.end(), id) != kCommonButtons.end();
}

bool VisionPanelModel::commandEnabled(int id) const {
  // A running sequence blocks every command, because another find or move in between would spoil
  // its marks and its state.
  if (busy() || !commandShown(id)) return false;
  const int level = block().soft.userLevel;
  switch (id) {
    case kVisionLaserCentre:
    case kVisionCameraCentre:
    case kVisionCalibrate:
      return level >= 2;
    case kVisionAddNode:
      return level >= 1;
    default:
      return true;
  }
}

void VisionPanelModel::appendLog(std::wstring text, uint32_t rgb, bool bold) {
  if (text.empty()) return;  // a status without text says nothing: no empty line
  log_.push_back({std::move(text), rgb, bold});
  // The listener gets a reference into log_, which a later append or erase can invalidate; it must
  // copy what it wants to keep.
  if (onLog) onLog(log_.back());
}

void VisionPanelModel::reconnect() {
  // A reconnect's status and hints replace those of the one before.
  if (reconnectCount_ > 0 && reconnectFirst_ + reconnectCount_ <= log_.size()) {
    const auto first = log_.begin() + static_cast<std::ptrdiff_t>(reconnectFirst_);
    log_.erase(first, first + static_cast<std::ptrdiff_t>(reconnectCount_));
    if (onLogReplaced) onLogReplaced();
  }
  reconnectFirst_ = log_.size();
  if (vision_) {
    vision_->connect();
    // The camera's settings and image size as the connect read them.
    if (cameraList_ >= 0) grid().refreshValues();
    appendLog(vision_->statusText(), kBlack);
  }
  appendLog(tr(L"vhint_IfRotateMustCoordAlign"), kBlue, true);
  appendLog(tr(L"vhint_CoordAlignMethod"), kBlack);
  // Counted from the log size, not assumed, since appendLog drops empty texts.
  reconnectCount_ = log_.size() - reconnectFirst_;
}

void VisionPanelModel::showCalibrationResult() {
  const VisionSetting& v = block().vision;
  std::wstring scales = fillTextFormat(tr(L"vhint_Calibration_results"), {fixedText(v.ImageScaleX, 6), fixedText(v.ImageScaleY, 6)});
  if (v.IsSwitchXY) scales += L"," + tr(L"vhint_Calib_XYSwitch");
  appendLog(std::move(scales), kBlack);
  appendLog(tr(L"vhint_CameraCenter2LaserVct") + L"(" + fixedText(v.CameraOffsetX, 3) + L", " +
                fixedText(v.CameraOffsetY, 3) + L", " + fixedText(v.CameraOffsetZ, 3) + L")(mm)",
            kBlack);
}

void VisionPanelModel::recordCentre(int id) {
  if (!motion_ || (id != kVisionLaserCentre && id != kVisionCameraCentre) || !commandEnabled(id)) return;
  // The centres set the camera-to-laser offset, a machine setting: not while a job is under way
  // (it corrects the job's vision nodes), and never from a moving head.
  if (const wchar_t* key = jobCommandRefusal(JobCommand::MachineSettings, block())) {
    services().notice(tr(key));
    return;
  }
  if (!motion_->isConnected()) {
    services().notice(tr(L"Msg_ControllerIsNotConnect"));
    return;
  }
  if (motion_->getMotionState() != 0) {
    services().notice(tr(L"Msg_SystemIsMoving_CannotExecuteCommand"));
    return;
  }
  AxisPosition p;
  motion_->getAxisPosition(&p);
  VisionSetting& v = block().vision;
  Position3d& centre = id == kVisionLaserCentre ? v.calibPosFirst : v.calibPosSecond;
  // A press at practically the same place keeps the stored centre, so position noise up to 0.001
  // mm does not alter it.
  if (std::fabs(p.x - centre.x) > kCentreTolerance || std::fabs(p.y - centre.y) > kCentreTolerance ||
      std::fabs(p.z - centre.z) > kCentreTolerance)
    centre = {p.x, p.y, p.z};
  const double before[3] = {v.CameraOffsetX, v.CameraOffsetY, v.CameraOffsetZ};
  v.updateCameraOffset();
  appendLog(tr(L"vhint_CameraCenter2LaserVct") + L"(" + fixedText(v.CameraOffsetX, 3) + L", " +
                fixedText(v.CameraOffsetY, 3) + L", " + fixedText(v.CameraOffsetZ, 3) + L")(mm)",
            kBlue);
  const double after[3] = {v.CameraOffsetX, v.CameraOffsetY, v.CameraOffsetZ};
  // modified is only set here, not cleared, so an earlier unsaved change stays marked when this
  // press changes nothing.
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(after[i] - before[i]) > kOffsetTolerance) modified = true;
  }
}

void VisionPanelModel::findFeature() {
  if (!vision_ || !commandEnabled(kVisionFind)) return;
  std::vector<VisionPixel> pixels;
  if (vision_->findFeature(pixels, block().vision.IsSwitchXY)) {
    std::wstring line = tr(L"vhint_FeatureParamter");
    for (const VisionPixel& p : pixels) line += pixelText(p, L", ");
    appendLog(line + L"(Pixel)", kBlack);
  } else {
    // The cause first, then what it means.
    appendLog(vision_->statusText(), kRed);
    appendLog(tr(L"vhint_FindFeatureFailStr"), kRed);
  }
}

void VisionPanelModel::captureImage() {
  if (!commandEnabled(kVisionCapture)) return;
  if (!vision_) {
    appendLog(tr(L"vter_CameraNoDevice"), kRed);
    return;
  }
  if (!vision_->triggerCapture()) appendLog(vision_->statusText(), kRed);
}

void VisionPanelModel::addVisionNode() {
  if (!vision_ || !motion_ || !commandEnabled(kVisionAddNode)) return;
  // The node joins the drawing a paused job (or a simulation) still works on.
  if (const wchar_t* held = drawingHeldKey(block())) {
    services().inform(tr(held));
    return;
  }
  AxisPosition at;
  motion_->getAxisPosition(&at);
  CGraphManager& manager = getGraphManager();
  {
    // The lock covers only this early overlap test. It is released for the find, so the drawing is
    // not blocked while the camera works.
    std::lock_guard<std::mutex> guard(manager.lock);
    if (manager.pointGraphAt(at)) {
      services().inform(tr(L"vhint_NodeOverlap_AddFailed"));
      return;
    }
  }
  std::vector<VisionPixel> pixels;
  if (!vision_->findFeature(pixels, block().vision.IsSwitchXY) || pixels.empty()) {
    services().inform(tr(L"vhint_FindFeatureFailStr"));
    return;
  }
  std::vector<VisionNode> nodes(pixels.size());
  // The node keeps the found pixel coordinates; they are not converted to millimetres here.
  for (size_t i = 0; i < pixels.size(); ++i) nodes[i].point = {static_cast<double>(pixels[i].x), static_cast<double>(pixels[i].y)};
  CGlyContour* added = nullptr;
  {
    std::lock_guard<std::mutex> guard(manager.lock);
    added = manager.addPointContour(at, nodes);
  }
  // The drawing may have changed during the find: the check of addPointContour refused it then.
  if (!added) {
    services().inform(tr(L"vhint_NodeOverlap_AddFailed"));
    return;
  }
  // Called after the lock is released, so the listener can take manager.lock itself; that mutex is
  // not recursive.
  if (graphsChanged) graphsChanged();
}

// ---------------------------------------------------------------------------------------------
// Machine offsets

Point2d VisionPanelModel::pixelToMachine(int x, int y) const {
  const VisionSetting& v = block().vision;
  Point2d p{static_cast<double>(x), static_cast<double>(y)};
  const int k = kind();
  // These kinds may count pixels from the image corner, so the origin is shifted to the centre: at
  // 640 x 480, pixel (420, 200) becomes (100, -40) before scaling and turning. Otherwise the pixel
  // is taken as already relative to the origin.
  if ((k == 1 || k == 2) && !v.IsOriginInImageCenter) {
    p.x -= v.ImageWidth * 0.5;
    p.y -= v.ImageHeight * 0.5;
  }
  return rotateScale2d(p, {v.ImageScaleX, v.ImageScaleY}, v.CameraAngle);
}

bool VisionPanelModel::positioningAllowed() const { return machineFreeForCommands(motion_, block()); }

// Tells the operator and ends the sequence when the machine may not be moved now.
bool VisionPanelModel::refuseMove() {
  if (positioningAllowed()) return false;
  // Ended before the message appears, so an advance() that arrives while it is open does nothing.
  // On true the caller must return without jogging.
  end();
  services().inform(tr(L"Msg_SystemIsMoving_CannotExecuteCommand"));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sequences

void VisionPanelModel::end() {
  // step_, round_ and marks_ keep their values; the begin methods reset the state they need, and
  // finishCalibration reads the marks after this call.
  sequence_ = Sequence::none;
  waitMs_ = 0;
}

void VisionPanelModel::stopSequence() { end(); }

void VisionPanelModel::advance() {
  if (sequence_ == Sequence::calibration) calibrationStep();
  else if (sequence_ == Sequence::moveToMark) moveToMarkStep();
}

void VisionPanelModel::beginCalibration(const std::function<bool()>& editDistances) {
  if (!vision_ || !commandEnabled(kVisionCalibrate) || !vision_->isLinkReady()) return;
  if (!positioningAllowed()) {
    services().inform(tr(L"Msg_SystemIsMoving_CannotExecuteCommand"));
    return;
  }
  // The dialog comes before the distances are read, because it may change them. Cancelling it
  // leaves nothing started.
  if (!editDistances || !editDistances()) return;
  const SysParaBlock& b = block();
  distance_[0] = b.graphTool.VisionCalibVctX;
  distance_[1] = b.graphTool.VisionCalibVctY;
  speed_ = calibrationSpeed(b.work.EmptyMoveSpeed);
  // Written so that NaN is refused too; the speed is later the divisor of the move time.
  if (!(speed_ > 0.0)) return;
  appendLog(tr(L"vhint_CalibrationScale"), kBlack);
  sequence_ = Sequence::calibration;
  step_ = Step::find;
  round_ = 0;
  waitMs_ = 0;
}

// Finds the mark three times with two moves between: find, jog X, find, jog Y, find. round_ is
// both the index of the mark and the number of the axis to jog next, and it rises only after a
// move has settled.
void VisionPanelModel::calibrationStep() {
  const int steadyMs = std::max(0, block().vision.WaitMachineSteadyTime);
  switch (step_) {
    case Step::moving:
      if (motion_->getMotionState() != 0) {
        // Without this test a link lost during the move could keep the sequence polling, with
        // every command disabled.
        if (!motion_->isConnected()) {
          appendLog(tr(L"Msg_ControllerIsNotConnect"), kBlack);
          end();
          return;
        }
        waitMs_ = kCalibrationPollMs;
        return;
      }
      step_ = Step::settled;
      // The picture must be taken at rest: a steady time of 300 ms gives a wait of 500 ms. A
      // negative setting counts as 0.
      waitMs_ = steadyMs + kCalibrationSteadyExtraMs;
      return;
    case Step::settled:
      ++round_;
      [[fallthrough]];
    case Step::find: {
      std::vector<VisionPixel> pixels;
      // The find is asked for unswapped axes, because finishCalibration decides from them whether
      // a swap is needed. Exactly one feature is required, since with two it would be unclear
      // which one moved.
      if (!vision_->findFeature(pixels, false) || pixels.size() != 1) {
        appendLog(tr(L"vhint_FindFeatureFailStr"), kBlack);
        end();
        services().inform(tr(L"vhint_TutFeatureInCenter_recalibrate"));
        return;
      }
      marks_[static_cast<size_t>(round_)] = pixels.front();
      appendLog(tr(L"vhint_FeatureParamter") + pixelText(pixels.front(), L",") + L" (Pixel)", kBlack);
      if (round_ == 2) {
        // finishCalibration may open a question, so the sequence is over before it starts.
        end();
        finishCalibration();
        return;
      }
      if (refuseMove()) return;
      const double distance = distance_[round_];
      motion_->jogAxis(round_, distance, speed_);
      step_ = Step::moving;
      // The expected travel time plus the start time: 10 mm at 20 mm/s gives 700 ms. Polling
      // begins only after that.
      waitMs_ = kMoveStartMs + static_cast<int>(std::fabs(distance) / speed_ * 1000.0);
      return;
    }
  }
}

void VisionPanelModel::finishCalibration() {
  VisionSetting& v = block().vision;
  VisionPixel p0 = marks_[0], p1 = marks_[1], p2 = marks_[2];
  // The X move shows mostly in the image's y: the camera's axes are exchanged.
  const bool swapped = std::abs(static_cast<int64_t>(p1.y) - p0.y) > 5 * std::abs(static_cast<int64_t>(p1.x) - p0.x);
  // The y shift must exceed five times the x shift: a shift of (10, 90) counts as exchanged, (20,
  // 90) does not.
  if (swapped) {
    // Answering no leaves every setting as it was.
    if (!services().confirm(tr(L"vhint_Calib_CameraXYisNotMatch"), tr(L"UI_Btn_Yes"), tr(L"UI_Btn_No"))) return;
    // From here on x belongs to the X move and y to the Y move, whichever way the camera is
    // mounted.
    for (VisionPixel* p : {&p0, &p1, &p2}) std::swap(p->x, p->y);
  }
  if (v.IsSwitchXY != swapped) modified = true;
  v.IsSwitchXY = swapped;

  // Each sign is 1 when the mark's coordinate falls during its move, -1 when it rises and 0 when
  // it stays. It later becomes part of the scale's sign.
  const int sx = signOf(p0.x - p1.x);
  const int sy = signOf(p1.y - p2.y);
  if (sx == 0 || sy == 0) {
    appendLog(tr(L"Valid marak point"), kBlack);
    return;
  }
  const Point2d a{static_cast<double>(p0.x - p1.x), static_cast<double>(p0.y - p1.y)};  // the X move, reversed
  const Point2d b{static_cast<double>(p2.x - p1.x), static_cast<double>(p2.y - p1.y)};  // the Y move
  const double la = std::hypot(a.x, a.y);
  const double lb = std::hypot(b.x, b.y);
  double between = 0.0;
  // The clamp keeps rounding from pushing the cosine past 1, where acos would return NaN.
  if (la >= 1e-8 && lb >= 1e-8)
    between = std::acos(std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0)) * 180.0 / geo::kPi;
  // Only a notice: at 87.9 degrees between the moves it reports 2.1, and the calibration still
  // goes on.
  if (std::fabs(between - 90.0) > 1.5)
    appendLog(tr(L"vhint_Calibration_XYAngle") + L":" + fixedText(std::fabs(between - 90.0), 2) + L"\u00b0", kBlack);

  // The turn of the camera: the direction in which the mark moved for a move along +X, measured
  // from the image's +x axis (pixelToMachine turns back by it).
  double angle = 0.0;
  // Multiplying both parts by sx keeps the angle between -90 and 90 degrees and leaves a mirrored
  // direction to the scale's sign. For a = (100, 10) and for a = (-100, -10) the result is 5.71
  // degrees.
  if (std::fabs(a.y) >= 1e-8) angle = std::atan2(sx * a.y, sx * a.x) * 180.0 / geo::kPi;
  if (angle <= -180.0) angle += 360.0;

  const double oldScaleX = v.ImageScaleX, oldScaleY = v.ImageScaleY, oldAngle = v.CameraAngle;
  v.CameraAngle = angle;
  // Millimetres per pixel along the real path, so a turned camera does not distort them: 10 mm
  // over 500 pixels gives 0.02. A negative distance also flips sx, so the scale's sign does not
  // depend on which way the test move went.
  if (la > 0.001) v.ImageScaleX = sx * distance_[0] / la;
  if (lb > 0.001) v.ImageScaleY = sy * distance_[1] / lb;
  appendLog(fillTextFormat(tr(L"vhint_Calibration_results"), {fixedText(v.ImageScaleX, 6), fixedText(v.ImageScaleY, 6)}),
            kBlack);
  // Two pixels of the coarser axis: scales of 0.02 and -0.019 give 0.04 mm. A finer goal would lie
  // within the error of the find.
  markPrecision = 2.0 * std::max(std::fabs(v.ImageScaleX), std::fabs(v.ImageScaleY));
  if (std::fabs(v.ImageScaleX - oldScaleX) > kOffsetTolerance || std::fabs(v.ImageScaleY - oldScaleY) > kOffsetTolerance ||
      std::fabs(v.CameraAngle - oldAngle) > kAngleTolerance)
    modified = true;
}

void VisionPanelModel::beginMoveToMark() {
  if (!vision_ || !motion_ || !commandEnabled(kVisionMoveToMark) || !vision_->isLinkReady() || markMaxTries < 1.0) return;
  // A fifth of the empty-move speed, so 100 mm/s becomes 20.
  speed_ = block().work.EmptyMoveSpeed / 5.0;
  if (!(speed_ > 0.0)) return;
  sequence_ = Sequence::moveToMark;
  step_ = Step::find;
  // Counts finds, and the first advance() makes one without a move before it.
  attempt_ = 1;
  previous_ = {kNoPrevious, kNoPrevious};
  waitMs_ = 0;
}

// Repeats find, jog, settle until the offset is small enough, the tries are used up or an offset
// looks wrong. Each find measures anew, so errors of the scale or the angle shrink from round to
// round instead of adding up.
void VisionPanelModel::moveToMarkStep() {
  const VisionSetting& v = block().vision;
  switch (step_) {
    case Step::moving:
      if (motion_->getMotionState() != 0) {
        waitMs_ = kMarkPollMs;
        return;
      }
      step_ = Step::settled;
      waitMs_ = std::max(0, v.WaitMachineSteadyTime) + kMarkSteadyExtraMs;
      return;
    case Step::settled:
      ++attempt_;
      // With 5 tries there are at most five finds, each followed by a move; the count reaches 6
      // after the fifth move and the sequence ends without another find.
      if (attempt_ > markMaxTries) {
        end();
        return;
      }
      [[fallthrough]];
    case Step::find: {
      std::vector<VisionPixel> pixels;
      if (!vision_->findFeature(pixels, v.IsSwitchXY) || pixels.size() != 1) {
        appendLog(vision_->statusText(), kBlack);
        end();
        return;
      }
      const VisionPixel p = pixels.front();
      const Point2d o = pixelToMachine(p.x, p.y);
      appendLog(fillTextFormat(tr(L"vhint_FindMark_xTimes"), {std::to_wstring(attempt_)}) + L"  offset " +
                    pixelText(p, L",") + L"(" + fixedText(o.x, 4) + L"," + fixedText(o.y, 4) + L")",
                kBlack);
      // Each axis is tested on its own, so the distance logged below can be larger than the
      // precision: 0.04 on both axes gives 0.0566.
      if (std::fabs(o.x) <= markPrecision && std::fabs(o.y) <= markPrecision) {
        appendLog(tr(L"vhint_FindMark_precision") + L": " + fixedText(std::hypot(o.x, o.y), 4) + L"mm", kBlack);
        end();
        return;
      }
      // An offset the camera cannot have seen (a wrong scale) or one that grew: no move.
      const double fieldX = (v.IsSwitchXY ? v.ImageHeight : v.ImageWidth) * std::fabs(v.ImageScaleX);
      // With swapped axes the x offset comes from the image height, so the sizes change places as
      // well. A 640 x 480 image at 0.02 mm per pixel allows 12.8 and 9.6 mm.
      const double fieldY = (v.IsSwitchXY ? v.ImageWidth : v.ImageHeight) * std::fabs(v.ImageScaleY);
      // The negated comparisons make a NaN offset count as outside, so it does not reach a jog.
      const bool outsideField = !(std::fabs(o.x) <= fieldX) || !(std::fabs(o.y) <= fieldY);
      // One growing axis is enough to stop: after (2.0, 1.0) an offset of (0.5, 1.2) ends the
      // sequence although the distance fell. An equal offset may go on.
      if (outsideField || std::fabs(o.x) > previous_.x || std::fabs(o.y) > previous_.y) {
        appendLog(tr(L"vhint_ImageScaleDivergent"), kBlack);
        end();
        return;
      }
      previous_ = {std::fabs(o.x), std::fabs(o.y)};
      if (!motion_->isConnected()) {
        appendLog(tr(L"vhint_MCNotConnected"), kBlack);
        end();
        return;
      }
      // Asked again right before the jogs, because the machine's state may have changed since the
      // sequence began.
      if (refuseMove()) return;
      motion_->jogAxis(0, o.x, speed_);
      motion_->jogAxis(1, o.y, speed_);
      step_ = Step::moving;
      // The straight distance is at least as long as either axis's own travel. At 20 mm/s, 4 mm
      // gives 220 ms, while 0.5 mm would give 45 and is raised to 200.
      waitMs_ = std::max(kMoveStartMs, kMarkPollMs + static_cast<int>(std::hypot(o.x, o.y) / speed_ * 1000.0));
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Closing

bool VisionPanelModel::saveVisionParams() {
  // A failed save keeps modified set, so a later call tries again; with nothing changed no save is
  // attempted.
  if (modified && saveHardwareParams(block(), services(), modules())) modified = false;
  return !modified;
}

void VisionPanelModel::destroy() {
  // Stopped before the camera closes, so a late advance() does not ask a closed camera for a find.
  stopSequence();
  if (vision_) vision_->closeCamera();
  saveVisionParams();
}
