#pragma once
// The main view's machine port over the machining controller and the motion module: the view's
// jog keys (Shift and Ctrl give the step and fast flags for the press), teach letters, moves, the
// resume point and the job pick of a right press. UI thread.
#include "app/ui/viewcore/ViewPorts.h"

class ManuController;

class ControllerViewMachine final : public IViewMachine {
 public:
  ControllerViewMachine(ManuController& controller, IMotionCore* motion) : controller_(controller), motion_(motion) {}

  IMotionCore* motion() override { return motion_; }
  void jogKeyDown(JogKey key, bool shift, bool ctrl) override;
  void jogKeyUp(JogKey key) override;
  // The controller's teach commands, as the machining panel's letters run them (K and L ask first).
  bool teachKey(wchar_t letter) override;
  void moveToPosition(const AxisPosition& target) override;
  void moveToSelectedTeachPoint() override;
  // A stale job is built first (while the engine stands), so that the index names its pass.
  void setBreakPointAt(const Point2d& point, int index, double fraction) override;
  // Nothing while the engine computes or a job runs: its items stay as they are.
  bool prepareJobPick() override;

 private:
  ManuController& controller_;
  IMotionCore* motion_;
};
