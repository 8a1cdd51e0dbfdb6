/*
 * Executes commands against a modal state that lives in the machine and outlasts a single run, and
 * passes the resulting moves to a MoveSink in absolute coordinates. Whether a command arrives
 * through run or step, it reaches execute, which counts it, repeats the last G code for statements
 * without one, and follows sub-function calls through runFunction back into itself. G codes go to
 * gCommand, where target turns words into a position, arcs are checked, and emit delivers the
 * record before it updates the position. costOf predicts what a call expands to, so that an
 * oversized one is refused before its first command.
 */
#include "app/import/gcode/GCodeMachine.h"

#include <cmath>

namespace gcode {
namespace {

constexpr double kInch = 25.4;
constexpr int64_t kCostCap = int64_t{1} << 62;

// Compares before adding, so the sum cannot overflow; b must lie between 0 and kCostCap.
int64_t addCapped(int64_t a, int64_t b) { return a >= kCostCap - b ? kCostCap : a + b; }
// The size is tested by division because the product itself could overflow: for n = 8 and each =
// 2^60 the bound is 2^62 / 8 = 2^59, which each exceeds, so the result is the cap.
int64_t timesCapped(int64_t n, int64_t each) {
  if (n <= 0 || each <= 0) return 0;
  return each >= kCostCap / n ? kCostCap : n * each;
}

// Must agree with the test in execute that skips a call, otherwise costOf would count calls that
// do not run.
bool runsCall(const GCodeCommand& c) {
  return (c.words & kClassMask) == kWordCall && (c.words & kWordN) != 0 && c.callCount > 0;
}

// Whether running the command emits a move record (if it does not fail).
bool makesMove(const GCodeCommand& c) {
  const int cls = c.words & kClassMask;
  // A lone feed moves nothing. Other statements of this class repeat lastGCode, which emit sets
  // only from move codes, so they count as moves.
  if (cls == 0) return (c.words & kWordF) == 0 || (c.words & kCoordinateWords) != 0;
  if (cls != kWordG) return false;
  return c.gCode == 0 || c.gCode == 1 || c.gCode == 2 || c.gCode == 3 || c.gCode == 7;
}

GCodeResult failAt(const GCodeCommand& c, const wchar_t* message) {
  return GCodeResult::failure(c.line, 0, message);
}

}  // namespace

// Neither the counters nor the modal state are reset here, so a second run on the same machine
// continues from the first and shares its limits.
GCodeResult GCodeMachine::run(const GCodeProgram& program, int functionNumber, MoveSink& moves) {
  return runFunction(program, functionNumber, moves);
}

GCodeResult GCodeMachine::runFunction(const GCodeProgram& program, int functionNumber,
                                      MoveSink& moves) {
  const std::vector<GCodeCommand>* commands = program.function(functionNumber);
  if (commands == nullptr) return GCodeResult::failure(0, 0, L"sub-functions can not be found");
  // Each entry starts from zero, repetitions of a call included, and the caller's value is not
  // brought back on return.
  u = 0.0;
  for (const GCodeCommand& c : *commands) {
    GCodeResult r = execute(program, c, moves);
    if (!r.ok) return r;
  }
  return {};
}

GCodeResult GCodeMachine::step(const GCodeProgram& program, const GCodeCommand& command,
                               MoveSink& moves) {
  return execute(program, command, moves);
}

// Sums the commands and multiplies in the callees, keeping one result per function. Two G1 and a
// call repeated 10 times of a function with three G1 cost 3 + 10 * 3 = 33 commands and 2 + 10 * 3
// = 32 moves. The cached costs belong to one program address and hold only while its functions
// stay unchanged.
GCodeMachine::RunCost GCodeMachine::costOf(const GCodeProgram& program, int functionNumber) {
  if (costProgram_ != &program) {
    costs_.clear();
    costProgram_ = &program;
  }
  if (auto it = costs_.find(functionNumber); it != costs_.end()) return it->second;
  const std::vector<GCodeCommand>* commands = program.function(functionNumber);
  if (commands == nullptr || commands->empty()) return RunCost{0, 0, false};
  costs_[functionNumber] = RunCost{0, 0, false};  // a call back into it while it is worked out
  RunCost cost;
  for (const GCodeCommand& c : *commands) {
    cost.commands = addCapped(cost.commands, 1);
    if (makesMove(c)) cost.moves = addCapped(cost.moves, 1);
    if (!runsCall(c)) continue;
    const RunCost callee = costOf(program, c.callTarget);
    // One unknown callee makes the whole sum meaningless, so the caller becomes unknown too and
    // the rest is not counted.
    if (!callee.known) {
      cost.known = false;
      break;
    }
    cost.commands = addCapped(cost.commands, timesCapped(c.callCount, callee.commands));
    cost.moves = addCapped(cost.moves, timesCapped(c.callCount, callee.moves));
  }
  costs_[functionNumber] = cost;
  return cost;
}

GCodeResult GCodeMachine::execute(const GCodeProgram& program, const GCodeCommand& command,
                                  MoveSink& moves) {
  // Counted before it runs, so a call statement costs one command besides those of its callee, as
  // costOf assumes.
  if (++commands_ > limits.maxCommands) {
    return failAt(command, L"The program runs too many commands");
  }
  const int cls = command.words & kClassMask;
  if (cls == 0) {
    const bool feed = (command.words & kWordF) != 0;
    const bool coordinates = (command.words & kCoordinateWords) != 0;
    if (feed && !coordinates) {
      workFeed = command.f;
      return {};
    }
    // A modal statement repeats the last G code (with its feed when it has one).
    if (lastGCode == -1) return failAt(command, L"G代码格式错误/G code format is error!");
    // Works on a copy, since the program's own command must keep its original words for the next
    // time it is run.
    GCodeCommand g = command;
    g.gCode = lastGCode;
    g.words |= kWordG;
    return gCommand(g, moves);
  }
  if (cls == kWordCall) {
    if ((command.words & kWordN) == 0 || command.callCount <= 0) return {};
    // The main function streamed from its build is not kept: a call of it could only recurse
    // until the depth bound, so it fails at once as it would there.
    const std::vector<GCodeCommand>* target = program.function(command.callTarget);
    // A missing target passes this test and has an unknown cost, so its failure comes from
    // runFunction. With a limit of 64, calls made at depths 0 to 63 are let through.
    if (depth_ >= limits.maxCallDepth || (target != nullptr && target->empty())) {
      return failAt(command, L"Sub-function calls are nested too deeply");
    }
    // A call that would run beyond the bounds fails before it runs.
    const RunCost cost = costOf(program, command.callTarget);
    if (cost.known) {
      // commands_ already includes the call itself: with a limit of 100 and 41 counted, 59 remain,
      // so 3 repetitions of 20 commands are refused. A call of unknown cost is held only by the
      // running counters and the depth limit.
      if (timesCapped(command.callCount, cost.commands) > limits.maxCommands - commands_) {
        return failAt(command, L"The program runs too many commands");
      }
      if (timesCapped(command.callCount, cost.moves) > limits.maxMoves - moves_) {
        beyondDrawing_ = true;
        movesAsked_ = addCapped(moves_, timesCapped(command.callCount, cost.moves));
        return failAt(command, L"The program makes too many moves");
      }
    }
    ++depth_;
    GCodeResult r;
    // A failure ends the loop instead of returning from it, so depth_ is lowered again on that
    // path too.
    for (int n = 0; n < command.callCount && r.ok; ++n) {
      r = runFunction(program, command.callTarget, moves);
    }
    --depth_;
    return r;
  }
  if (cls == kWordG) return gCommand(command, moves);
  return {};  // M, D and LP commands
}

// Resolves the words against the current position without changing it; an axis without a word
// stays where it is. In inches with originX = 10 and x = 5, X2 is 50.8 long and gives 60.8 in
// absolute mode, 55.8 in incremental mode. Rotary axes take neither the unit scale nor an origin.
void GCodeMachine::target(const GCodeCommand& cmd, double& tx, double& ty, double& tz, double& ta,
                          double& tb, double& tc) const {
  const double scale = unitMode == 1 ? kInch : 1.0;
  auto linear = [&](int bit, double word, double current, double origin) {
    if ((cmd.words & bit) == 0) return current;
    const double w = word * scale;
    return absolute ? origin + w : current + w;
  };
  auto rotary = [&](int bit, double word, double current) {
    if ((cmd.words & bit) == 0) return current;
    return absolute ? word : current + word;
  };
  tx = linear(kWordX, cmd.x, x, originX);
  ty = linear(kWordY, cmd.y, y, originY);
  tz = linear(kWordZ, cmd.z, z, originZ);
  ta = rotary(kWordA, cmd.a, a);
  tb = rotary(kWordB, cmd.b, b);
  tc = rotary(kWordC, cmd.c, c);
}

// The sink is asked whether it is full only after it took the record. On failure the position and
// lastGCode stay those of the previous move.
GCodeResult GCodeMachine::emit(const GCodeCommand& record, MoveSink& moves) {
  if (++moves_ > limits.maxMoves) {
    beyondDrawing_ = true;
    return failAt(record, L"The program makes too many moves");
  }
  moves.move(record);
  if (moves.full()) {
    beyondDrawing_ = true;
    return failAt(record, L"The program makes more than a drawing can hold");
  }
  lastGCode = record.gCode;
  x = record.x;
  y = record.y;
  z = record.z;
  a = record.a;
  b = record.b;
  c = record.c;
  return {};
}

GCodeResult GCodeMachine::gCommand(GCodeCommand cmd, MoveSink& moves) {
  const int g = cmd.gCode;
  const bool hasF = (cmd.words & kWordF) != 0;
  const bool hasS = (cmd.words & kWordS) != 0;
  switch (g) {
    case 0:
    case 1:
    case 7: {
      GCodeCommand rec;
      rec.line = cmd.line;
      rec.gCode = g;
      rec.words = cmd.words;
      target(cmd, rec.x, rec.y, rec.z, rec.a, rec.b, rec.c);
      // Rapid and working feeds are kept apart, so an F on a G0 does not change the feed of later
      // cutting moves.
      if (hasF) (g == 0 ? rapidFeed : workFeed) = cmd.f;
      if (hasS) spindleSpeed = cmd.s;
      // A G7 without U repeats the last knot value; other moves report 0 but leave the stored one
      // alone.
      if (g == 7 && (cmd.words & kWordU) != 0) u = cmd.u;
      rec.f = g == 0 ? rapidFeed : workFeed;
      rec.s = spindleSpeed;
      rec.u = g == 7 ? u : 0.0;
      return emit(rec, moves);
    }
    case 2:
    case 3: {
      GCodeCommand rec;
      rec.line = cmd.line;
      rec.gCode = g;
      rec.words = cmd.words;
      target(cmd, rec.x, rec.y, rec.z, rec.a, rec.b, rec.c);
      if (hasF) workFeed = cmd.f;
      if (hasS) spindleSpeed = cmd.s;
      const double scale = unitMode == 1 ? kInch : 1.0;
      const double ci = (cmd.words & kWordI) ? cmd.i : 0.0;
      const double cj = (cmd.words & kWordJ) ? cmd.j : 0.0;
      const double ck = (cmd.words & kWordK) ? cmd.k : 0.0;
      const double r = (cmd.words & kWordR) ? cmd.r * scale : 0.0;
      // Centre offsets count from the start point even in absolute mode, and x, y and z still hold
      // that start because emit has not run yet.
      rec.i = x + ci * scale;
      rec.j = y + cj * scale;
      rec.k = z + ck * scale;
      if (cmd.words & kWordR) {
        if (std::fabs(r) < 0.00001) return failAt(cmd, L"圆弧半径错误/Arc radius is error!");
        // The sign of R goes on to the record, while the checks use its size. A chord near zero
        // leaves the centre undetermined, so a full circle cannot be given by R. With R5 a chord
        // of 10 passes as a half circle and 10.1 fails.
        const double chord = std::hypot(rec.x - x, rec.y - y);
        if (chord < 0.001) return failAt(cmd, L"圆弧弦长太小/Arc chord is too small!");
        if (chord > 2.0 * std::fabs(r) + 1e-8) {
          return failAt(cmd, L"圆弧半径太小/Arc radius is too small!");
        }
      } else {
        if (std::fabs(rec.i - x) <= 1e-8 && std::fabs(rec.j - y) <= 1e-8 &&
            std::fabs(rec.k - z) <= 1e-8) {
          return failAt(cmd, L"圆心与起点重合/Arc center point overlap with start point!");
        }
        // Start and end must lie equally far from the centre in XY. From (0,0) with I5, an end at
        // (10,0) gives 5 and 5, while (10.02,0) gives 5 and 5.02 and fails. An end equal to the
        // start passes, so full circles work in this form.
        const double r0 = std::hypot(x - rec.i, y - rec.j);
        const double r1 = std::hypot(rec.x - rec.i, rec.y - rec.j);
        if (std::fabs(r0 - r1) >= 0.01) return failAt(cmd, L"圆心错误/Center point is error!");
      }
      rec.r = r;
      rec.f = workFeed;
      rec.s = spindleSpeed;
      return emit(rec, moves);
    }
    // Switching units affects only later words, as stored positions are already scaled.
    case 20: unitMode = 1; return {};
    case 21: unitMode = 0; return {};
    case 22: unitMode = 2; return {};
    // Moves nothing: later absolute words count from the current point, so X0 then means this x.
    case 29:
      originX = x;
      originY = y;
      originZ = z;
      return {};
    case 40: compensationMode = 0; return {};
    case 41: compensationMode = 1; return {};
    case 42: compensationMode = 2; return {};
    case 90: absolute = true; return {};
    case 91: absolute = false; return {};
    // Other G codes are accepted without effect. Like the mode codes above they leave lastGCode
    // alone, so a bare X2 after G1 and G90 is still a G1.
    default: return {};
  }
}

}  // namespace gcode
