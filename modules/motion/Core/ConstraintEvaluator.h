#pragma once
// Constraint checks of job batches. Before a batch is buffered the evaluator walks it with a
// snapshot of the machine: it checks the axis blocks of the axes that move and the open- and
// close-output blocks of every output switch, refuses the batch at the first violation, and
// otherwise rewrites the batch so that the card watches the blocks' input conditions itself:
// input-watch items (kind 11) and analogue-watch items (kind 12) around the guarded output
// switches and moves.
//
// Not thread-safe: the module serialises it (its evaluator lock).
#include <cstdint>
#include <vector>

#include "modules/motion/Core/MotionConstraint.h"
#include "shared/IMotionCore.h"

// The input conditions of one block as the card watches them.
struct ConstraintWait {
  int diMask = 0;
  int diStates = 0;
  std::vector<int> adChannels;     // 1-based analogue inputs
  std::vector<double> adLimits;    // lower, upper per channel (volts)
  bool any = false;                // diMask != 0 or channels present
};

struct ConstraintWaitEvent {
  enum Kind : int { kOutputSwitch = 0, kAxisStart = 1, kAxisEnd = 2 };
  int itemIndex = 0;  // position of the guarded item in the incoming batch
  int kind = kOutputSwitch;
  ConstraintWait wait;
};

// The machine as the batches of a job leave it.
struct ConstraintSnapshot {
  double positions[6] = {};  // X Y Z A B C, mm or degrees
  int doWord = 0;
  int diWord = 0;
  double da[4] = {};         // analogue outputs 1 and 2 (3 and 4 stay 0), volts
  double ad[4] = {};         // analogue inputs 1 to 4, volts
};

class CConstraintEvaluator {
 public:
  CConstraintEvaluator();

  // Takes the constraint set (not owned) and lists the constrained axes 0..3 and outputs 0..19.
  void bind(IMotionConstraint* constraints);
  bool active() const { return active_; }
  const std::vector<int>& axisList() const { return axes_; }
  const std::vector<int>& openList() const { return openOutputs_; }
  const std::vector<int>& closeList() const { return closeOutputs_; }

  // Replaces the snapshot and the pulses per unit of X, Y, Z, A.
  void setSnapshot(const ConstraintSnapshot& snapshot, const double pulsesPerUnit[4]);
  const ConstraintSnapshot& snapshot() const { return snapshot_; }

  // True: the batch (possibly rewritten) may be buffered. False: refused; the constraint alarm
  // holds the failed block. Only the axis count and the output count are used.
  bool checkBatch(std::vector<MotionItem>& batch, int axisCount, int inputCount, int outputCount, int adCount);

  // Checks the blocks of the axes moved in one segment (`moved`: sums of the increments'
  // magnitudes in pulses) at the snapshot's positions, then advances the positions by the
  // signed movement (`travel`, pulses).
  bool checkMovedAxes(const int64_t moved[6], const int64_t travel[6]);
  bool checkOutputSwitch(int mask, int values);
  static void mergeWait(ConstraintWait& target, const ConstraintWait& source);
  // Analogue-watch items of the record (off: watch-off items); the number of items.
  static int buildAnalogWatchItems(std::vector<MotionItem>& out, const ConstraintWait& wait, bool off);

 private:
  void applyAnalog(const MotionItem& item);

  IMotionConstraint* constraints_ = nullptr;
  double pulsesPerUnit_[4] = {1000.0, 1000.0, 1000.0, 1000.0};
  bool active_ = false;
  std::vector<int> axes_;
  std::vector<int> openOutputs_;
  std::vector<int> closeOutputs_;
  ConstraintSnapshot snapshot_;
  int axisCount_ = 4;
  int outputCount_ = 20;
  std::vector<MotionItem> scratch_;  // the incoming items while a batch is rebuilt
};
