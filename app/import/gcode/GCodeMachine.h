#pragma once
// The G-code interpreter: runs a function of a program with its modal state (units, absolute or
// incremental, origin, feeds, last G code), resolves sub-function calls, checks arcs and emits a
// move record for every G0, G1, G2, G3 and G7 command.
#include <cstdint>
#include <map>

#include "app/import/gcode/GCodeProgram.h"
#include "shared/ImportLimits.h"

namespace gcode {

// Receives the move records as the interpreter emits them.
class MoveSink {
 public:
  virtual ~MoveSink() = default;
  virtual void move(const GCodeCommand& record) = 0;
  // True once the sink holds all it can take: the run fails.
  virtual bool full() const { return false; }
};

// Bounds of one run: nested calls (self-calls included) and executed commands, and the move
// records, each of which makes at most one primitive (the import sets maxMoves to the primitives
// its budget allows, shared/ImportLimits.h).
struct GCodeLimits {
  int maxCallDepth = 64;
  int64_t maxCommands = 10'000'000;
  int64_t maxMoves = int64_t(1) << 40;
};

class GCodeMachine {
 public:
  // Runs a kept function of the program.
  GCodeResult run(const GCodeProgram& program, int functionNumber, MoveSink& moves);
  // One command of the main function, for a main function streamed from the build; calls run
  // the program's kept sub-functions.
  GCodeResult step(const GCodeProgram& program, const GCodeCommand& command, MoveSink& moves);

  GCodeLimits limits;

  // Interpreter state.
  double originX = 0.0, originY = 0.0, originZ = 0.0;
  double x = 0.0, y = 0.0, z = 0.0, a = 0.0, b = 0.0, c = 0.0;
  double u = 0.0;  // knot value of G7 points
  int compensationMode = 0;
  int unitMode = 0;  // 0 millimetres, 1 inches, 2
  bool absolute = true;
  double workFeed = -1.0;
  double rapidFeed = -1.0;
  double spindleSpeed = -1.0;
  int lastGCode = -1;

  int64_t commandsRun() const { return commands_; }
  int64_t movesMade() const { return moves_; }
  // The moves the run asked for: those made, and those of a call refused before it ran.
  int64_t movesAsked() const { return movesAsked_ > moves_ ? movesAsked_ : moves_; }
  // The run failed because the program expands beyond what a drawing can hold: more moves than
  // maxMoves (a call that would make them fails before it runs), or a sink that is full.
  bool beyondDrawing() const { return beyondDrawing_; }

 private:
  // What one run of a kept function costs, its calls included (saturating); unknown for a
  // function that calls itself on some path (the depth bound ends such a run).
  struct RunCost {
    int64_t commands = 0;
    int64_t moves = 0;
    bool known = true;
  };
  RunCost costOf(const GCodeProgram& program, int functionNumber);

  GCodeResult execute(const GCodeProgram& program, const GCodeCommand& command, MoveSink& moves);
  GCodeResult runFunction(const GCodeProgram& program, int functionNumber, MoveSink& moves);
  GCodeResult gCommand(GCodeCommand command, MoveSink& moves);
  void target(const GCodeCommand& command, double& tx, double& ty, double& tz, double& ta,
              double& tb, double& tc) const;
  GCodeResult emit(const GCodeCommand& record, MoveSink& moves);

  int depth_ = 0;
  int64_t commands_ = 0;
  int64_t moves_ = 0;
  int64_t movesAsked_ = 0;
  bool beyondDrawing_ = false;
  const GCodeProgram* costProgram_ = nullptr;
  std::map<int, RunCost> costs_;  // by function; an entry being worked out is marked unknown
};

}  // namespace gcode
