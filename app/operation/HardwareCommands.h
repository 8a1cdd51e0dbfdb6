#pragma once
// The commands of the hardware status dialog without its window: toggling an output, switching an
// axis drive, zeroing the coordinate of the axis on a port, driving an analogue or PWM output,
// the height-sensor calibration, the two focus-height rows, and the save of the hardware
// parameters they changed (the modified flag). Messages go through showPrompt; a command whose
// level or link gate fails does nothing and shows nothing.
//
// Every command that moves, switches or rewrites coordinates passes the machine gate
// (MachineGate.h): nothing while the card is not connected, a message while the machine moves,
// a job is under way (also paused), a homing run works or the card reports an alarm.
//
// The calibration is a sequence of steps: the dialog waits waitMs() (a timer, never a sleep on
// the UI thread) and calls advance(); tests call advance() at once. While it runs every other
// command does nothing. A calibration that moved Z moves it back where it began when it ends,
// fails or is cancelled.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/SysParaBlock.h"

class IMotionCore;

namespace hwstatus {

// The DA edit's text: a decimal number, the whole text, 0..100; nothing otherwise.
std::optional<double> parseDaValue(std::wstring_view text);
// The PWM edit's text: a whole decimal number (optional sign), 0..100; nothing otherwise.
std::optional<int> parsePwmDuty(std::wstring_view text);

// The height-sensor calibration of one AD record: two points {volts, height} stored into the
// record's calibration. Type 1 (GBPP.HeightCalibType) takes the second point from the known
// slope GBPP.HeightCalibK at once; type 0 moves Z by GBPP.HeightCalibH and measures it.
class AdCalibration {
 public:
  enum class Step {
    Idle,      // nothing runs
    Moving,    // the Z move started: 350 ms
    Settling,  // still moving: 100 ms more of the budget
    Steady,    // the axis stands: the steady time (HMP.WaitMachineSteadyTime)
    Returning, // Z goes back where the calibration began (stopped first when it still moved)
    Stored,    // the points were stored (changed() tells whether the text changed)
    Ended,     // refused, failed or cancelled; nothing stored
  };
  static constexpr int kStartWaitMs = 350;
  static constexpr int kPollWaitMs = 100;
  static constexpr double kKnownSlopeRise = 10.625;  // mm, the second point of a type-1 calibration

  AdCalibration(IMotionCore& motion, SysParaBlock& block);

  // Steps up to the Z move (or the whole of a type-1 calibration) for AD channel `channel`:
  // the first point, the range check, `editParams` (the graph parameter dialog's height page,
  // true for OK), the safety question, the move.
  void begin(int channel, const std::function<bool()>& editParams);
  bool running() const {
    return step_ == Step::Moving || step_ == Step::Settling || step_ == Step::Steady || step_ == Step::Returning;
  }
  // The wait before the next advance().
  int waitMs() const;
  void advance();
  // Ends a running calibration without storing (points already stored stay); Z goes back.
  void cancel();

  Step step() const { return step_; }
  // Points were stored and their text differs from the one before (also while Z goes back).
  bool changed() const { return changed_; }
  // The move's time budget: H x 1000 / WCP.EmptyMoveSpeed + 500 ms, truncated.
  int budgetMs() const { return budgetMs_; }

 private:
  void fail(const std::wstring& text);
  void store(const HeightCalibPoint& second);
  // The end of a calibration: `outcome` at once, or after Z went back when it was moved.
  void end(Step outcome, bool stopFirst);
  void returnStep();
  bool inRange(double volts) const;

  IMotionCore& motion_;
  SysParaBlock& block_;
  Step step_ = Step::Idle;
  AdPortSetting* record_ = nullptr;
  int channel_ = 0;
  std::wstring textBefore_;
  HeightCalibPoint first_;
  double height_ = 0.0;  // H
  bool moved_ = false;   // Z was sent on the calibration move and is not back yet
  Step outcome_ = Step::Ended;
  int budgetMs_ = 0;
  int remainingMs_ = 0;
  int waitMs_ = 0;
  bool changed_ = false;
};

class HardwareCommands {
 public:
  HardwareCommands(IMotionCore* motion, SysParaBlock& block);

  // Clicking the LED of DO port `port` (level 1): the output toggles.
  void toggleOutput(int port);
  // Clicking the enable LED of axis row `row` (level 2): the drive's enable bit toggles.
  void toggleAxisEnable(int row);
  // The set-zero button of card port `row` + 1 (level 2, connected): the coordinate of the axis
  // on that port becomes 0, the others are written back unchanged; nothing on the port of a
  // second driver; coordinate `row` when no axis names the port.
  void setZero(int row);
  // The DA and PWM test buttons (level 2) with their edits' texts. False when the text is
  // refused ("DA " / "PWM " + "str_InputValueInvalid" shown): the edit takes the focus back.
  bool testDa(int channel, std::wstring_view text);
  bool testPwm(int channel, std::wstring_view text);
  // The AD button of channel `channel` + 1 (level 2, connected): starts the calibration. True
  // when it stored points that changed the record's text (its summary is shown anew).
  bool calibrate(int channel, const std::function<bool()>& editParams);
  bool calibrating() const { return calibration_ && calibration_->running(); }
  // The wait before advanceCalibration (0 when none runs), and the next step; true as calibrate.
  int calibrationWaitMs() const;
  bool advanceCalibration();
  const AdCalibration* calibration() const { return calibration_.get(); }
  // Ends a running calibration without storing (the dialog closes); Z still goes back, on the
  // steps that follow.
  void cancelCalibration();
  // Cancels and runs what is left of the way back at once, sleeping between the looks (bounded
  // by the move's time budget): the dialog is destroyed.
  void endCalibrationNow();

  // The focus-height rows (level 1, connected): row 0 the laser focus position, row 1 the upper
  // Z limit. When the row's value or the sensor's calibration changed: the row's new caption
  // (written before AHP.SensorZPos is cleared for a machine without a sensor).
  std::optional<std::wstring> teachFocusRow(int row);
  // The caption of a focus row; "" for another row.
  std::wstring focusCaption(int row) const;

  // Set by every command that changed the parameter block.
  bool modified = false;
  // Saves the hardware parameters when modified (the flag is cleared when both files were
  // written); true when nothing was left to save.
  bool saveIfModified();

 private:
  // The machine gate: false when the card is not connected; false with a message while the
  // machine moves, a job is under way or the card reports an alarm.
  bool machineFree();
  bool idle() const;
  bool sensorConfigured() const;
  bool calibrationStored();

  IMotionCore* motion_;
  SysParaBlock& block_;
  std::unique_ptr<AdCalibration> calibration_;
  bool storedReported_ = false;  // the running calibration's stored points were reported
};

}  // namespace hwstatus
