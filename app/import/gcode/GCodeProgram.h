#pragma once
// A G-code program: the text cut into statements, each parsed and turned into a command record
// of a function (0 the main function, others numbered sub-functions defined with Q). The text can
// be given at once (build) or in chunks (begin, feed, finish); then the main function's commands
// may go to a sink as they are made instead of being kept.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gcode {

class StatementParser;
struct ParseNode;

// Bit of each word in GCodeCommand::words.
enum WordBit : int {
  kWordN = 1,  // set by L calls
  kWordCall = 2,
  kWordLP = 4,
  kWordM = 8,
  kWordG = 16,
  kWordD = 32,
  kWordX = 64,
  kWordY = 128,
  kWordZ = 256,
  kWordU = 512,
  kWordI = 1024,
  kWordJ = 2048,
  kWordK = 4096,
  kWordR = 8192,
  kWordA = 16384,
  kWordB = 32768,
  kWordC = 65536,
  kWordF = 131072,
  kWordS = 262144,
  kWordT = 524288,
  kWordP = 1048576,
};
// words & kClassMask: kWordCall a sub-function call, kWordG a G command, 0 a modal statement.
inline constexpr int kClassMask = kWordCall | kWordLP | kWordM | kWordG | kWordD;
inline constexpr int kCoordinateWords = kWordX | kWordY | kWordZ | kWordU | kWordI | kWordJ |
                                        kWordK | kWordR | kWordA | kWordB | kWordC;

// One statement, or one move record of the interpreter (then i, j, k hold the absolute centre).
struct GCodeCommand {
  int line = 0;
  int mCode = 0;
  int gCode = 0;
  int dCode = 0;
  int callTarget = 0;
  int lpTarget = 0;
  int pValue = 0;
  double x = 0.0, y = 0.0, z = 0.0;
  double i = 0.0, j = 0.0, k = 0.0;
  double r = 0.0;
  double a = 0.0, b = 0.0, c = 0.0;
  double u = 0.0;
  double f = 0.0;
  double s = 0.0;
  int tValue = 0;
  int callCount = 0;
  int words = 0;
};

struct GCodeResult {
  bool ok = true;
  int line = 0;
  int column = 0;
  std::wstring message;

  static GCodeResult failure(int line, int column, std::wstring message) {
    return {false, line, column, std::move(message)};
  }
};

class GCodeProgram {
 public:
  // Receives each command of the main function as it is made; false stops the build.
  using MainSink = std::function<bool(const GCodeCommand&)>;

  // The longest statement; a longer one fails the build.
  static constexpr size_t kMaxStatement = 900;

  GCodeProgram();
  ~GCodeProgram();
  GCodeProgram(const GCodeProgram&) = delete;
  GCodeProgram& operator=(const GCodeProgram&) = delete;

  // The whole program from one text, every function kept.
  GCodeResult build(const char* text, size_t length);
  void clear();

  // Chunked build. With a sink the main function's commands go to it and are not kept; without
  // keepSubFunctions the other functions' commands are checked and counted only.
  void begin(MainSink sink = nullptr, bool keepSubFunctions = true);
  GCodeResult feed(std::string_view chunk);
  // Ends the last statement and checks that every function has commands.
  GCodeResult finish();
  // The last feed or finish failed because the sink answered false.
  bool stoppedBySink() const { return sinkStopped_; }

  // The kept commands of a function, or null when it does not exist.
  const std::vector<GCodeCommand>* function(int number) const;
  size_t functionCount() const { return functions_.size(); }

 private:
  struct Function {
    std::vector<GCodeCommand> commands;
    size_t count = 0;  // commands made, kept or not
  };
  static constexpr int kNone = -1;

  GCodeResult endStatement();
  GCodeResult buildStatement(std::string_view text);
  bool visit(const ParseNode& node);
  bool command(const ParseNode& node);
  bool intValue(const ParseNode& terminal, int& out);
  bool number(const ParseNode& signNum, double& out);
  bool fail(const wchar_t* message);
  Function& functionAt(int number);

  std::unique_ptr<StatementParser> parser_;
  std::map<int, Function> functions_;
  MainSink sink_;
  bool keepSubs_ = true;
  bool sinkStopped_ = false;
  int current_ = 0;
  // Cutting statements.
  std::string buffer_;
  bool inComment_ = false;
  int line_ = 1;
  int column_ = 1;
  int statementLine_ = 1;
  int statementColumn_ = 1;
  // Building one statement.
  GCodeCommand* cmd_ = nullptr;
  GCodeCommand scratch_;  // words outside a command (Q) land here
  std::wstring error_;
};

}  // namespace gcode
