/*
 * Carries out the operator's hardware commands: switching outputs and axes, zeroing, test values,
 * sensor calibration and focus teaching. The commands check that no calibration is running and
 * that the user level is high enough before they touch the motion module. A calibration that has
 * to move Z runs in steps: the caller waits calibrationWaitMs, calls advanceCalibration and
 * repeats until it ends. Results go straight into the shared parameter block, and modified stays
 * set until saveIfModified has written them.
 */
#include "app/operation/HardwareCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/TextFormat.h"
#include "app/operation/MachineGate.h"
#include "app/operation/MachiningText.h"
#include "app/params/HardwareParamSave.h"
#include "shared/IMotionCore.h"

namespace hwstatus {

namespace {

constexpr int kZAxis = 2;
constexpr size_t kHintMaxChars = 199;

// The text as ASCII, or nothing when it holds anything else.
std::optional<std::string> ascii(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) {
    // Refusing other characters here keeps the narrowing cast exact, so a full-width digit is not
    // mistaken for some other character.
    if (c <= 0 || c > 0x7F) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

void tell(const std::wstring& text) { showPrompt(text, PromptButtons::Ok); }

bool yes(const std::wstring& text) { return showPrompt(text, PromptButtons::YesNo) == PromptAnswer::Yes; }

double zOf(IMotionCore& motion) {
  AxisPosition p;
  motion.getAxisPositionKeep(&p);
  return p.z;
}

std::wstring focusLabel(int row) { return row == 0 ? tr(L"UI_H_AutoZ_laserFocusPos") : tr(L"UI_H_AutoZ_ZUpLimitPos"); }

// The machine gate of a command; when it is closed the operator is told why.
bool freeOrTell(IMotionCore& motion, const SysParaBlock& block) {
  // Shows a prompt when the gate is closed, so the call can block until the operator has answered.
  if (machineFreeForCommands(&motion, block)) return true;
  tell(tr(motion.getMotionState() != 0 ? L"Msg_SystemIsMoving_CannotExecuteCommand"
                                       : L"Msg_MachineBusy_CannotExecuteCommand"));
  return false;
}

}  // namespace

std::optional<double> parseDaValue(std::wstring_view text) {
  const std::optional<std::string> s = ascii(text);
  if (!s || s->empty()) return std::nullopt;
  double value = 0.0;
  const char* end = s->data() + s->size();
  const auto [ptr, ec] = std::from_chars(s->data(), end, value);
  // The whole text has to be a number: "12.5" passes, while "12.5V", " 5" and "+5" do not. The
  // isfinite test is needed because from_chars also reads "nan" and "inf", and nan would slip
  // through both comparisons.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0.0 || value > 100.0) return std::nullopt;
  return value;
}

std::optional<int> parsePwmDuty(std::wstring_view text) {
  std::optional<std::string> s = ascii(text);
  if (!s || s->empty()) return std::nullopt;
  const bool plus = s->front() == '+';
  const char* begin = s->data() + (plus ? 1 : 0);
  const char* end = s->data() + s->size();
  // from_chars takes no plus sign, so one is skipped by hand. Without the second test "+-0" would
  // then pass as 0.
  if (begin == end || (plus && *begin == '-')) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || value < 0 || value > 100) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Calibration

AdCalibration::AdCalibration(IMotionCore& motion, SysParaBlock& block) : motion_(motion), block_(block) {}

bool AdCalibration::inRange(double volts) const {
  return !(volts < record_->HeightMessureAdRange_min) && !(volts > record_->HeightMessureAdRange_max);
}

void AdCalibration::fail(const std::wstring& text) {
  // Read before end changes step_: only in these two steps can the jog still be under way and need
  // a stop.
  const bool moving = step_ == Step::Moving || step_ == Step::Settling;
  tell(text);
  end(Step::Ended, moving);
}

void AdCalibration::end(Step outcome, bool stopFirst) {
  // Before the jog there is nothing to undo, so the outcome takes effect at once. Afterwards it is
  // kept in outcome_ while Z returns, with the same time budget as the way out.
  if (!moved_) {
    step_ = outcome;
    return;
  }
  if (stopFirst) motion_.stopJog(kZAxis);
  outcome_ = outcome;
  step_ = Step::Returning;
  remainingMs_ = budgetMs_;
  waitMs_ = 0;
}

// Z goes back once it stands, unless something else took the machine meanwhile (a job, an
// alarm) or the card refuses the move: then it stays, and the operator is told where it stands.
// An axis that never stands within the move's budget stays too (its time-out was told).
void AdCalibration::returnStep() {
  const bool still = motion_.getMotionState() == 0;
  if (!still && remainingMs_ > 0) {
    remainingMs_ -= kPollWaitMs;
    waitMs_ = kPollWaitMs;
    return;
  }
  bool stays = false;
  if (still) {
    // Started at 10 and now at 15 gives -5. A rest of 0.0005 or less is not worth a move and
    // counts as returned.
    const double distance = first_.value - zOf(motion_);
    stays = !machineFreeForCommands(&motion_, block_) ||
            (std::fabs(distance) > 0.0005 && motion_.jogAxis(kZAxis, distance, block_.work.EmptyMoveSpeed) != 0);
  }
  moved_ = false;
  // The step is final before the prompt opens, so a call of advance meanwhile does nothing and
  // cannot start a second return.
  step_ = outcome_;
  if (stays) {
    const double z = zOf(motion_);
    tell(fillTextFormat(tr(L"Msg_AdCalib_ZNotReturned"), {formatFixed(z, 3), formatFixed(z - first_.value, 3)}));
  }
}

void AdCalibration::begin(int channel, const std::function<bool()>& editParams) {
  // Set first, so that each early return below leaves a calibration that has ended with nothing
  // changed.
  step_ = Step::Ended;
  changed_ = false;
  record_ = nullptr;
  for (AdPortSetting& r : block_.adGroup.adPorts) {
    if (r.port == channel) {
      // Points into the parameter block: the entry has to stay in place until the last step is
      // done.
      record_ = &r;
      break;
    }
  }
  if (!record_) return;
  if (!freeOrTell(motion_, block_)) return;
  moved_ = false;
  channel_ = channel;
  textBefore_ = record_->ADCaliStr;
  first_.measured = motion_.getAnalogInput(channel);
  first_.value = zOf(motion_);
  const std::wstring notMeasurable = tr(L"Msg_Ad_NotInMeasurableRange") + L"," + tr(L"Msg_AdCalib_fail");
  if (!inRange(first_.measured)) return fail(notMeasurable);
  // The first point is already taken here. The calibration type, slope and height are read only
  // afterwards, so they are the values the operator has just edited.
  if (!editParams || !editParams()) return;

  const GraphToolSetting& tool = block_.graphTool;
  if (tool.HeightCalibType == 1) {
    const double k = tool.HeightCalibK;
    // A slope this flat would put the second point volts away from any sensor's range.
    if (!(std::fabs(k) > 0.001)) return fail(tr(L"Msg_AdCalib_Invalid"));
    // With a known slope the second point is calculated and Z does not move: the height rises by
    // kKnownSlopeRise, the volts by that rise divided by k. moved_ is still false, so store
    // finishes at once.
    store({first_.measured + kKnownSlopeRise / k, first_.value + kKnownSlopeRise});
    return;
  }
  height_ = tool.HeightCalibH;
  std::wstring hint = fillTextFormat(tr(L"Msg_AdCalib_SafeOpertionHint"), {formatFixed(height_, 2)});
  if (hint.size() > kHintMaxChars) hint.resize(kHintMaxChars);
  if (showPrompt(hint, PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  const double speed = block_.work.EmptyMoveSpeed;
  if (!freeOrTell(motion_, block_)) return;  // the machine may have been taken while the operator answered
  motion_.jogAxis(kZAxis, height_, speed);
  // From here on every ending goes through the return of Z.
  moved_ = true;
  // The travel time in ms plus 500 ms of reserve: a height of 10 at speed 50 gives 200 + 500 =
  // 700.
  budgetMs_ = speed > 0.0 ? static_cast<int>(height_ * 1000.0 / speed + 500.0) : 500;
  remainingMs_ = budgetMs_;
  step_ = Step::Moving;
  waitMs_ = kStartWaitMs;
}

int AdCalibration::waitMs() const { return running() ? waitMs_ : 0; }

void AdCalibration::advance() {
  switch (step_) {
    case Step::Moving:
    case Step::Settling:
      if (remainingMs_ > 0 && motion_.getMotionState() != 0) {
        // The budget shrinks by the planned wait for each look, not by measured time, so advance
        // should be called no sooner than waitMs says.
        remainingMs_ -= kPollWaitMs;
        step_ = Step::Settling;
        waitMs_ = kPollWaitMs;
        return;
      }
      // A spent budget means the axis still moved at the last look.
      if (remainingMs_ <= 0) return fail(tr(L"Msg_AdCalib_timeOut") + L"," + tr(L"Msg_AdCalib_fail"));
      step_ = Step::Steady;
      // The machine gets time to come to rest before the second reading; a negative setting counts
      // as no wait.
      waitMs_ = std::max(0, block_.wireFeedAxis.WaitMachineSteadyTime);
      return;
    case Step::Steady: {
      const HeightCalibPoint second{motion_.getAnalogInput(channel_), zOf(motion_)};
      if (!inRange(second.measured)) return fail(tr(L"Msg_Ad_NotInMeasurableRange") + L"," + tr(L"Msg_AdCalib_fail"));
      const bool voltsTooClose = std::fabs(second.measured - first_.measured) < 0.5;
      // The volts must differ by at least 0.5 to give a usable slope, and Z must have moved the
      // set height within 0.1. For a height of 5 from Z 10, 14.95 passes and 14.8 does not. If
      // both fail, the volts are named.
      if (voltsTooClose || std::fabs(second.value - first_.value - height_) > 0.1) {
        const std::wstring why = voltsTooClose ? tr(L"Msg_AdCalib_Vol_Invaide") + formatFixed(0.5, 1) + L"V"
                                               : tr(L"Msg_AdCalib_MoveLen_Invaide");
        return fail(tr(L"Msg_AdCalib_Invalid") + L" - " + why);
      }
      store(second);
      return;
    }
    case Step::Returning:
      returnStep();
      return;
    default:
      return;
  }
}

void AdCalibration::cancel() {
  // A return under way is not cut short, as that would leave Z between the two points.
  if (!running() || step_ == Step::Returning) return;
  end(Step::Ended, step_ == Step::Moving || step_ == Step::Settling);
}

void AdCalibration::store(const HeightCalibPoint& second) {
  record_->calibration = {first_, second};
  record_->encodeCalibration();
  // Compares the encoded text, so a calibration that gives the same text again does not count as a
  // change.
  changed_ = record_->ADCaliStr != textBefore_;
  end(Step::Stored, false);
}

// ---------------------------------------------------------------------------------------------
// Commands

HardwareCommands::HardwareCommands(IMotionCore* motion, SysParaBlock& block) : motion_(motion), block_(block) {}

bool HardwareCommands::idle() const { return motion_ && !calibrating(); }

// Dereferences motion_, so callers test idle() first, which covers a null module.
bool HardwareCommands::machineFree() { return motion_->isConnected() && freeOrTell(*motion_, block_); }

bool HardwareCommands::sensorConfigured() const {
  return block_.portCounts.adPortCount > 0 && block_.adGroup.adPorts[0].port > 0;
}

void HardwareCommands::toggleOutput(int port) {
  if (!idle() || block_.soft.userLevel < 1 || !machineFree()) return;
  motion_->setOutput(port, !motion_->getOutput(port));
}

void HardwareCommands::toggleAxisEnable(int row) {
  if (!idle() || block_.soft.userLevel < 2 || !machineFree()) return;
  bool state = false;
  // The first call, with true, fills state with the present setting; the second applies the
  // opposite. If the first fails, nothing is switched.
  if (!motion_->enableAxis(&state, row, true)) return;
  state = !state;
  motion_->enableAxis(&state, row, false);
}

void HardwareCommands::setZero(int row) {
  if (!idle() || block_.soft.userLevel < 2 || !machineFree()) return;
  const int port = row + 1;
  // Finds the coordinate that belongs to the row's port: for row 2 the port is 3, and if axes[0]
  // has AxisNO 3, coordinate 0 is zeroed. Without a match the row itself is the index.
  int k = row;
  for (int axis = 0; axis < kAxisCount; ++axis) {
    if (block_.axes[axis].AxisNO == port) {
      k = axis;
      break;
    }
    if (block_.axes[axis].DoubleDriver == port) return;  // the second driver follows its axis
  }
  AxisPosition position;
  // All coordinates are handed back together, so the others must hold their present values to stay
  // unchanged.
  motion_->getAxisPositionKeep(&position);
  position.at(k) = 0.0;
  motion_->resetAxisCoords(&position);
}

// False means just one thing, a text that is no valid value. A command that is not allowed returns
// true, so the caller cannot take true as proof that the output was set.
bool HardwareCommands::testDa(int channel, std::wstring_view text) {
  if (!idle() || block_.soft.userLevel < 2 || !machineFree()) return true;
  const std::optional<double> value = parseDaValue(text);
  if (!value) {
    tell(L"DA " + tr(L"str_InputValueInvalid"));
    return false;
  }
  motion_->setAnalogOutput(channel + 1, *value);
  return true;
}

bool HardwareCommands::testPwm(int channel, std::wstring_view text) {
  if (!idle() || block_.soft.userLevel < 2 || !machineFree()) return true;
  const std::optional<int> duty = parsePwmDuty(text);
  if (!duty) {
    tell(L"PWM " + tr(L"str_InputValueInvalid"));
    return false;
  }
  motion_->setPwm(channel + 1, block_.work.PtLaserPWMFreq, *duty);
  return true;
}

bool HardwareCommands::calibrate(int channel, const std::function<bool()>& editParams) {
  if (!idle() || block_.soft.userLevel < 2 || !motion_->isConnected()) return false;
  calibration_ = std::make_unique<AdCalibration>(*motion_, block_);
  storedReported_ = false;
  calibration_->begin(channel + 1, editParams);
  // True at this point only for a calibration that needed no move; one with a move reports through
  // advanceCalibration.
  return calibrationStored();
}

int HardwareCommands::calibrationWaitMs() const { return calibration_ ? calibration_->waitMs() : 0; }

bool HardwareCommands::advanceCalibration() {
  if (!calibrating()) return false;
  calibration_->advance();
  return calibrationStored();
}

bool HardwareCommands::calibrationStored() {
  // The result is stored before Z has returned, so later steps still see the change.
  // storedReported_ lets it be reported once.
  if (!calibration_ || !calibration_->changed() || storedReported_) return false;
  storedReported_ = true;
  modified = true;
  return true;
}

void HardwareCommands::cancelCalibration() {
  if (calibration_) calibration_->cancel();
}

void HardwareCommands::endCalibrationNow() {
  cancelCalibration();
  // Blocks the calling thread and does the polling itself until Z has returned or its budget is
  // spent. A return already under way is simply waited for.
  while (calibrating()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(calibrationWaitMs()));
    advanceCalibration();
  }
}

std::optional<std::wstring> HardwareCommands::teachFocusRow(int row) {
  if (!idle() || row < 0 || row >= 2 || !block_.autoHeight.Enable || block_.soft.userLevel < 1 || !motion_->isConnected())
    return std::nullopt;
  if (!yes(L"[" + focusLabel(row) + L"] " + tr(L"UI_H_AutoZ_Hint_SurelUpdateValue"))) return std::nullopt;
  AdPortSetting& sensor = block_.adGroup.adPorts[0];
  const std::wstring textBefore = sensor.ADCaliStr;
  AutoHeightSetting& height = block_.autoHeight;
  // A reference into the parameter block, so the assignment further down is the actual change.
  double& value = row == 0 ? height.SysZPos : height.ZTopLimt;
  const double valueBefore = value;
  if (row == 0 && sensorConfigured()) {
    if (!yes(tr(L"UI_H_AutoZ_Hint_UpdateFocusCondition"))) return std::nullopt;
    const double volts = motion_->getAnalogInput(sensor.port);
    if (volts < sensor.HeightMessureAdRange_min || volts > sensor.HeightMessureAdRange_max) {
      tell(tr(L"UI_H_AutoZ_Hint_SensorNotMseasureValid"));
      return std::nullopt;
    }
    // The sensor's present reading stands for the present Z: slope and spacing are kept. (The
    // decoded calibration always has two points; a shorter list is left as it is.)
    std::vector<HeightCalibPoint>& points = sensor.calibration;
    if (points.size() >= 2) {
      const double dv = points[1].measured - points[0].measured;
      const double dh = points[1].value - points[0].value;
      const double z = zOf(*motion_);
      // With points (2 V, 10) and (4 V, 20), a reading of 3 V at Z 12 gives (3 V, 12) and (5 V,
      // 22). The differences are taken beforehand because points[0] is overwritten first.
      points[0] = {volts, z};
      points[1] = {volts + dv, z + dh};
      sensor.encodeCalibration();
    }
  }
  value = zOf(*motion_);
  // A move of 0.001 or less with the same calibration text counts as no change, so nothing is
  // marked for saving.
  if (sensor.ADCaliStr == textBefore && !(std::fabs(value - valueBefore) > 0.001)) return std::nullopt;
  modified = true;
  std::wstring caption = focusCaption(row);
  if (!sensorConfigured()) height.SensorZPos = 0.0;
  return caption;
}

std::wstring HardwareCommands::focusCaption(int row) const {
  const AutoHeightSetting& h = block_.autoHeight;
  if (row == 0) {
    // Only the plus has to be added, since a negative number brings its own sign: 12 and 1.5 show
    // as "12.00mm [+1.50mm]".
    return focusLabel(0) + L": " + formatFixed(h.SysZPos, 2) + L"mm [" + (h.SensorZPos >= 0.0 ? L"+" : L"") +
           formatFixed(h.SensorZPos, 2) + L"mm]";
  }
  if (row == 1) return focusLabel(1) + L": " + formatFixed(h.ZTopLimt, 2) + L"mm";
  return {};
}

bool HardwareCommands::saveIfModified() {
  // A failed save leaves modified set, so the next call tries again. The result is true when
  // nothing is left to save, also if there was nothing to begin with.
  if (modified && saveHardwareParams(block_)) modified = false;
  return !modified;
}

}  // namespace hwstatus
