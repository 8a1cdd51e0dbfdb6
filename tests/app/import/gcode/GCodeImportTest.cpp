#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/import/gcode/GCodeMachine.h"
#include "platform/Text.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/TestEnv.h"

namespace {

std::wstring firstLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

namespace fs = std::filesystem;

// A number rounded to 4 decimals without trailing zeros.
std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  if (s == "-0.0000") s = "0.0000";
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// "S x1 y1 x2 y2" for a segment, "A cx cy r start sweep" for an arc; layer 1 and z 0 checked.
std::string dump(const IEditableGlyph& g) {
  EXPECT_EQ(g.layer, 1);
  if (auto* s = dynamic_cast<const CEditableSegment*>(&g)) {
    EXPECT_EQ(s->start().z, 0.0);
    return "S " + num(s->start().x) + " " + num(s->start().y) + " " + num(s->end().x) + " " +
           num(s->end().y);
  }
  if (auto* a = dynamic_cast<const CEditableArc*>(&g)) {
    const ArcGeom& arc = a->arc();
    return "A " + num(arc.centre.x) + " " + num(arc.centre.y) + " " + num(arc.radius) + " " +
           num(arc.startAngle) + " " + num(arc.sweep());
  }
  return "?";
}

struct Outcome {
  int code = 0;
  std::wstring message;
  int line = 0;
  std::vector<std::string> primitives;
  std::vector<std::unique_ptr<IEditableGlyph>> glyphs;
};

Outcome importText(const std::string& text) {
  Outcome o;
  CGCodeFileParse reader;
  const bool ok = reader.loadBytes(o.glyphs, text);
  o.code = reader.errorCode();
  EXPECT_EQ(ok, o.code == 0);
  o.message = reader.errorMessage();
  o.line = reader.errorLine();
  for (const auto& g : o.glyphs) o.primitives.push_back(dump(*g));
  if (!ok) {
    EXPECT_TRUE(o.glyphs.empty());
  }
  return o;
}

using Dump = std::vector<std::string>;

struct Case {
  const char* name;
  std::string program;
  Dump expected;
  int code = 0;
  const wchar_t* message = L"";
  int line = 0;
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const Outcome o = importText(c.program);
  EXPECT_EQ(o.code, c.code);
  if (c.code == 0) {
    EXPECT_EQ(o.primitives, c.expected);
  } else {
    EXPECT_EQ(o.message, c.message);
    EXPECT_EQ(o.line, c.line);
  }
}

}  // namespace

TEST(GCodeImport, ModalStateUnitsAndOrigin) {
  const Case cases[] = {
      {"G91 modal", "G91 G1 X10\nX10\n", {"S 0 0 10 0", "S 10 0 20 0"}},
      {"G20 then G21", "G20 G1 X1\nG21 G1 X2 Y1\n", {"S 0 0 25.4 0", "S 25.4 0 2 1"}},
      {"G29 origin", "G1 X10 Y0\nG29\nG90 G1 X5\n", {"S 0 0 10 0", "S 10 0 15 0"}},
      {"G0 moves only", "G0 X3 Y4\nG1 X5\n", {"S 3 4 5 4"}},
      {"A B C Z change no x/y", "G1 X1 Z5 A10\nG1 Z-2 B3\n", {"S 0 0 1 0", "S 1 0 1 0"}},
      {"modal line after a comment line", "G1 X5\n; a remark\nX7 Y3\n(another)\n\nY4\n",
       {"S 0 0 5 0", "S 5 0 7 3", "S 7 3 7 4"}},
      {"blanks before the first word", "G1 X5\n  \tX7\n", {"S 0 0 5 0", "S 5 0 7 0"}},
      {"skipped statements", "G1 X5\nF100 X9\nZ5\nT1\nS300 X8\nG1 X6\n",
       {"S 0 0 5 0", "S 5 0 6 0"}},
      {"G1 X5 M3 on one line", "G1 X5 M3\nG1 X6\n", {"S 0 0 5 0", "S 5 0 6 0"}},
      {"coordinates with F repeat the last G code", "G1 X1 F100\nX2 F200\nG0 X5\nX6 F50\nG1 X7\n",
       {"S 0 0 1 0", "S 1 0 2 0", "S 6 0 7 0"}},
      {"N words and CR LF", "N10 G0 X1\r\nN20 G1 X2 Y2\r\nN30 X3\r\n", {"S 1 0 2 2", "S 2 2 3 2"}},
      {"comment characters", "G1 X1 (move) X9\nG1 X2 # rest\nG1 X3 ; rest\n",
       {"S 0 0 1 0", "S 1 0 2 0", "S 2 0 3 0"}},
      {"first statement without G code", "X10 Y10\n", {}, 5,
       L"G代码格式错误/G code format is error!", 1},
  };
  for (const Case& c : cases) check(c);
}

TEST(GCodeImport, Arcs) {
  const Case cases[] = {
      {"G2 half circle", "G2 X10 Y0 I5 J0\n", {"A 5 0 5 3.1416 -3.1416"}},
      {"G3 full circle", "G3 X0 Y0 I5 J0\n", {"A 5 0 5 3.1416 6.2832"}},
      {"G2 full circle", "G0 X10\nG2 X10 Y0 I-5 J0\n", {"A 5 0 5 0 -6.2832"}},
      {"R within half a turn and beyond", "G2 X10 Y0 R5\nG3 X20 Y0 R-5\n",
       {"A 5 0 5 3.1416 -3.1416", "A 15 0 5 3.1416 3.1416"}},
      {"R minor and major", "G2 X2 Y0 R1.4142136\nG2 X4 Y0 R-1.4142136\n",
       {"A 1 -1 1.4142 2.3562 -1.5708", "A 3 1 1.4142 -2.3562 -4.7124"}},
      {"G20 scales R", "G20\nG2 X1 Y0 R0.5\n", {"A 12.7 0 12.7 3.1416 -3.1416"}},
      {"incremental arc centre", "G0 X10 Y10\nG91 G3 X-10 Y10 I-10 J0\n",
       {"A 0 10 10 0 1.5708"}},
      {"R too small", "G2 X10 Y0 R4\n", {}, 5, L"圆弧半径太小/Arc radius is too small!", 1},
      {"R0", "G1 X1\nG2 X10 Y0 R0\n", {}, 5, L"圆弧半径错误/Arc radius is error!", 2},
      {"chord too small", "G2 X0.0005 Y0 R4\n", {}, 5, L"圆弧弦长太小/Arc chord is too small!", 1},
      {"centre on the start", "G2 X1 Y1\n", {}, 5,
       L"圆心与起点重合/Arc center point overlap with start point!", 1},
      {"centre off both ends", "G3 X10 Y0 I4 J0\n", {}, 5, L"圆心错误/Center point is error!", 1},
      // Moves reaching beyond 100 m from the origin make no primitive; the program goes on.
      {"beyond the coordinate range", "G1 X100000\nG1 Y-100000.5\nG1 Y0\nG3 X99990 Y0 I-5 J0\nG0 X0\n"
                                      "G2 X0 Y0 I-50000 J0\nG2 X0 Y0 I50001 J0\nG1 X1000000000\n",
       {"S 0 0 100000 0", "A 99995 0 5 0 3.1416", "A -50000 0 50000 0 -6.2832"}},
  };
  for (const Case& c : cases) check(c);

  // Three quarters of a turn whose end lies 0.005 off the circle keeps its sweep.
  const Outcome o = importText("G3 X10 Y10.005 I10 J0\n");
  ASSERT_EQ(o.code, 0);
  ASSERT_EQ(o.glyphs.size(), 1u);
  const ArcGeom& arc = dynamic_cast<const CEditableArc&>(*o.glyphs[0]).arc();
  EXPECT_NEAR(arc.sweep(), 3 * geo::kPi / 2, 0.002);
  EXPECT_NEAR(arc.endPoint.x, 10, 1e-9);
  EXPECT_NEAR(arc.endPoint.y, 10.005, 1e-9);
}

TEST(GCodeImport, G7Runs) {
  const Case cases[] = {
      {"two points", "G7 X1 Y1\nG7 X2 Y2\nG0 X0\n", {"S 1 1 2 2"}},
      {"three points, modal", "G0 X5\nG7 X1 U0\nX2 U0.5\nX3 Y1 U1\n", {"S 1 0 2 0", "S 2 0 3 1"}},
      {"one point", "G7 X1\nG1 X2\n", {"S 1 0 2 0"}},
      {"four points", "G7 X1\nG7 X2\nG7 X3\nG7 X4\nG1 X5\n", {"S 4 0 5 0"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(GCodeImport, SubFunctions) {
  const std::string example = "G0 X0 Y0\nN1 L5 2\nM02\nN2 Q5\nG91 G1 X10\nM17\n";
  const Case cases[] = {
      {"called twice", example, {"S 0 0 10 0", "S 10 0 20 0"}},
      {"called from a sub-function",
       "N1 L5 1\nG1 Y5\nM02\nN2 Q5\nN3 L6 2\nM17\nN4 Q6\nG91 G1 X1\nM17\n",
       {"S 0 0 1 0", "S 1 0 2 0", "S 2 0 2 5"}},
      {"count 0 does nothing", "N1 L5 0\nG1 X1\nM02\nN2 Q5\nG1 Y9\nM17\n", {"S 0 0 1 0"}},
      {"without N the calls are skipped", "G0 X0 Y0\nL5 2\nM02\nQ5\nG91 G1 X10\nM17\n", {}, 4,
       L"Command is not in a function", 5},
      {"Q inside a function", "G0 X0\nN2 Q5\nG1 X1\nM17\n", {}, 4,
       L"Subfunction can not define in function", 2},
      {"Q defined twice", "N1 L5 1\nM02\nN2 Q5\nG1 X1\nM17\nN3 Q5\nG1 X2\nM17\n", {}, 4,
       L"Subfunction is redefined", 6},
      {"LP in a sub-function", "N1 L5 1\nM02\nN2 Q5\nN3 LP5\nM17\n", {}, 4,
       L"Sub program can not call LP instruct", 4},
      {"LP in the main function", "N1 LP5\nG1 X1\nM02\nN2 Q5\nG1 X2\nM17\n", {"S 0 0 1 0"}},
      {"call without its Q", "G0 X1\nN1 L7 1\nM02\n", {}, 4, L"sub-functions can not be found\n",
       0},
      {"M02 in a sub-function", "N1 L5 1\nM02\nN2 Q5\nG1 X1\nM02\n", {}, 4,
       L"M02 is not in main function", 5},
      {"M17 in the main function", "G1 X1\nM17\n", {}, 4, L"M17 can not in main function", 2},
      {"self-call", "N1 L5 1\nM02\nN2 Q5\nG1 X1\nN3 L5 1\nM17\n", {}, 5,
       L"Sub-function calls are nested too deeply", 5},
      {"call of the main function", "G1 X1\nN1 L0 1\nM02\n", {}, 5,
       L"Sub-function calls are nested too deeply", 2},
      {"failing sub-run", "G1 X1\nN1 L5 1\nG1 X2\nM02\nN2 Q5\nG2 X10 Y0 R1\nM17\n", {}, 5,
       L"圆弧半径太小/Arc radius is too small!", 6},
      {"empty main function", "F100\n", {}, 4, L"sub-functions can not be found\n", 0},
  };
  for (const Case& c : cases) check(c);

  // A call that would run beyond the bound on executed commands, or on moves, fails at the call
  // before it runs; lower bounds here only to show where they bite.
  CGCodeFileParse reader;
  reader.limits.maxCommands = 100000;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  EXPECT_FALSE(reader.loadBytes(out, "N1 L5 2000000000\nM02\nN2 Q5\nG90\nM17\n"));
  EXPECT_EQ(reader.errorCode(), 5);
  EXPECT_EQ(reader.errorMessage(), L"The program runs too many commands");
  EXPECT_EQ(reader.errorLine(), 1);
  // More moves than a drawing holds primitives: the program expands beyond it.
  reader.limits.maxMoves = 1000;
  EXPECT_FALSE(reader.loadBytes(out, "N1 L5 2000\nM02\nN2 Q5\nG0 X1\nM17\n"));
  EXPECT_EQ(reader.errorCode(), CGCodeFileParse::kTooLarge);
  EXPECT_EQ(firstLine(reader.errorMessage()), tr(L"FileError_ExpandsBeyondDrawing"));
  EXPECT_EQ(reader.errorLine(), 0);
  EXPECT_TRUE(out.empty());
  // Just within the bounds it runs: 999 calls of a sub-function of one move, and one move more.
  EXPECT_TRUE(reader.loadBytes(out, "N1 L5 999\nG1 X1\nM02\nN2 Q5\nG91 G1 X1\nM17\n"));
  EXPECT_EQ(out.size(), 1000u);
  // The same number of moves in the main function.
  std::string moves;
  for (int k = 1; k <= 1001; ++k) moves += "G1 X" + std::to_string(k) + "\n";
  EXPECT_FALSE(reader.loadBytes(out, moves));
  EXPECT_EQ(reader.errorCode(), CGCodeFileParse::kTooLarge);
}

// A program pays for what it states. One that states thousands of circles 5 m across (beyond
// the former fixed budget of 8 000 000 outline points) opens whole; 58 bytes calling a
// sub-function of two moves 999 999 times is refused at the call, before it runs, and the text
// says what it asks for and what this program opens.
TEST(GCodeImport, AProgramPaysForWhatItStates) {
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  ASSERT_TRUE(reader.loadBytes(out, k7mtest::honestCirclesGCode())) << platform::toUtf8(reader.errorMessage());
  std::size_t points = 0;
  for (const auto& p : out) points += p->vertices.size();
  EXPECT_EQ(out.size(), 2u * k7mtest::kHonestCircles);
  EXPECT_GT(points, 8'000'000u);

  const std::string calls = k7mtest::subFunctionCallsGCode();
  EXPECT_LT(calls.size(), 64u);
  out.clear();
  EXPECT_FALSE(reader.loadBytes(out, calls));
  EXPECT_EQ(reader.errorCode(), CGCodeFileParse::kTooLarge);
  EXPECT_TRUE(out.empty());
  const std::wstring text = reader.errorMessage();
  EXPECT_EQ(firstLine(text), tr(L"FileError_ExpandsBeyondDrawing"));
  const std::wstring detail = tr(L"FileError_ExpandsToEntities");
  EXPECT_EQ(text.substr(text.find(L'\n') + 1, detail.find(L'%')), detail.substr(0, detail.find(L'%')))
      << platform::toUtf8(text);
}

// A program expands within the budget of every import (shared/ImportLimits.h), whatever its
// size: its primitives' outline points are counted as the arcs are made, and a program beyond
// the budget is refused with the text of every import before any outline is sampled.
TEST(GCodeImport, AProgramThatExpandsBeyondADrawingIsRefused) {
  const std::wstring why = tr(L"FileError_ExpandsBeyondDrawing");
  const std::string circles = k7mtest::largeCirclesGCode();
  ASSERT_LT(circles.size(), 1100000u);
  // 300 calls of a circle 98 m across (some 30 000 points each) ask for more points than the budget.
  const std::string called = "N1 L5 300\nM02\nN2 Q5\nG2 X0 Y0 I49000 J0\nM17\n";
  for (const std::string* program : {&circles, &called}) {
    CGCodeFileParse reader;
    std::vector<std::unique_ptr<IEditableGlyph>> out;
    EXPECT_FALSE(reader.loadBytes(out, *program));
    EXPECT_EQ(reader.errorCode(), CGCodeFileParse::kTooLarge);
    EXPECT_EQ(firstLine(reader.errorMessage()), why);
    EXPECT_EQ(reader.errorLine(), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(reader.leftOut().empty());
  }
  // From a file too, for every caller's road.
  k7mtest::TempDir dir;
  k7mtest::writeAll(dir / "circles.nc", circles);
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  EXPECT_FALSE(reader.load(out, dir / "circles.nc"));
  EXPECT_EQ(reader.errorCode(), CGCodeFileParse::kTooLarge);
  EXPECT_EQ(firstLine(reader.errorMessage()), why);

  // Within the budget every arc has its whole outline, as one made on its own (with a call and
  // without).
  ArcSpec whole;
  ASSERT_TRUE(arcFromCentre(whole.arc, {49000, 0}, {0, 0}, {0, 0}, true, 0.01));
  whole.arc.endAngle = whole.arc.startAngle - geo::kTwoPi;
  whole.resetEnds();
  const CEditableArc alone(whole);
  ASSERT_GT(alone.vertices.size(), 30000u);
  for (const std::string program : {"N1 L5 20\nM02\nN2 Q5\nG2 X0 Y0 I49000 J0\nM17\n",
                                    "G2 X0 Y0 I49000 J0\nG1 X1\nG2 X1 Y0 I48999 J0\n"}) {
    ASSERT_TRUE(reader.loadBytes(out, program)) << program;
    size_t arcs = 0;
    for (const auto& g : out) {
      if (g->type != GlyphType::Arc) continue;
      ++arcs;
      if (arcs == 1) {
        EXPECT_EQ(g->vertices, alone.vertices);
      }
      EXPECT_EQ(g->vertices.size(), CEditableArc::outlinePoints(static_cast<const CEditableArc&>(*g).arc()));
    }
    EXPECT_GE(arcs, 2u);
    out.clear();
  }
}

// Moves beyond the drawing's range (100 m from the origin; a program is not moved to the table)
// make no primitive; they are counted by line.
TEST(GCodeImport, MovesBeyondTheDrawingAreCounted) {
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  ASSERT_TRUE(reader.loadBytes(out, "G1 X10\nG1 X200000\nG1 X0\nG2 X0 Y0 I99999 J0\nG1 Y10\n"));
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(reader.leftOut().count(import::LeftOutReason::BeyondTable), 3u);
  const std::string text = platform::toUtf8(reader.leftOut().logText(L"p.nc"));
  EXPECT_NE(text.find("3 beyond 100 m from the origin (the first: line 2, segment)"), std::string::npos) << text;
  EXPECT_FALSE(reader.loadBytes(out, "X1\n"));
  EXPECT_TRUE(reader.leftOut().empty());
}

// A 67-byte program whose call count is 2147483647 fails at once at its call with the program's
// own bounds: the call's cost is known before it runs (no command of it runs).
TEST(GCodeImport, AHugeCallCountFailsBeforeItRuns) {
  const fs::path file = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "gcode_huge_call_count.nc";
  const std::string text = k7mtest::readAll(file);
  ASSERT_LT(text.size(), 80u);
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  EXPECT_FALSE(reader.loadBytes(out, text));
  EXPECT_EQ(reader.errorCode(), 5);
  EXPECT_EQ(reader.errorMessage(), L"The program runs too many commands");
  EXPECT_EQ(reader.errorLine(), 3);
  EXPECT_TRUE(out.empty());

  gcode::GCodeProgram program;
  ASSERT_TRUE(program.build(text.data(), text.size()).ok);
  gcode::GCodeMachine machine;
  struct Count final : gcode::MoveSink {
    void move(const gcode::GCodeCommand&) override { ++moves; }
    int moves = 0;
  } sink;
  const gcode::GCodeResult r = machine.run(program, 0, sink);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.line, 3);
  EXPECT_LT(machine.commandsRun(), 10);
  EXPECT_EQ(sink.moves, 1);
  // A call of a function that calls itself is ended by the depth bound, as before.
  gcode::GCodeProgram loop;
  const std::string looping = "N1 L5 2147483647\nM02\nN2 Q5\nG1 X1\nN3 L5 2147483647\nM17\n";
  ASSERT_TRUE(loop.build(looping.data(), looping.size()).ok);
  gcode::GCodeMachine again;
  EXPECT_EQ(again.run(loop, 0, sink).message, L"Sub-function calls are nested too deeply");
  EXPECT_LT(again.commandsRun(), 1000);
}

TEST(GCodeImport, BuildErrorsNameTheirPlace) {
  const Case cases[] = {
      {"lexical error", "G1 X5\nG1 E5\n", {}, 4,
       L"Lexical error:The grammar does not specify what to do with E", 2},
      {"lone point", "G1 X.\n", {}, 4, L"invalid stod argument", 1},
      {"integer overflow", "G1 X1\nG1 X99999999999\n", {}, 4, L"stol argument out of range", 2},
      {"statement over 900 characters", "G1 X1\nX2" + std::string(899, ' ') + "\n", {}, 4,
       L"Statement in line 2 is longer than 900 characters", 2},
      {"build error after a run error", "X1\nG1 E5\n", {}, 4,
       L"Lexical error:The grammar does not specify what to do with E", 2},
  };
  for (const Case& c : cases) check(c);
  // 900 characters are still one statement.
  EXPECT_EQ(importText("G1 X1\nX2" + std::string(898, ' ') + "\n").primitives.size(), 2u);

  // The column of an engine error counts from the start of the file line.
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  ASSERT_FALSE(reader.loadBytes(out, "G0 X1\nN5 G1 X2 Y3 X4\n"));
  EXPECT_EQ(reader.errorLine(), 2);
  EXPECT_EQ(reader.errorColumn(), 13);
}

TEST(GCodeImport, FeedsAndRecordsOfTheInterpreter) {
  struct Recorder : gcode::MoveSink {
    std::vector<gcode::GCodeCommand> records;
    void move(const gcode::GCodeCommand& r) override { records.push_back(r); }
  } sink;
  const std::string text =
      "G0 X1 F500 S9\nG1 X2 F100\nX3 F200\nN5 F300\nG1 X4\nG0 X5\nG7 X6 U2\nG1 X7 M3\n";
  gcode::GCodeProgram program;
  ASSERT_TRUE(program.build(text.data(), text.size()).ok);
  ASSERT_NE(program.function(0), nullptr);
  EXPECT_EQ(program.function(0)->size(), 9u);  // M3 is kept
  gcode::GCodeMachine machine;
  ASSERT_TRUE(machine.run(program, 0, sink).ok);
  const struct {
    int g;
    double x, f, s, u;
  } expected[] = {{0, 1, 500, 9, 0}, {1, 2, 100, 9, 0}, {1, 3, 200, 9, 0}, {1, 4, 300, 9, 0},
                  {0, 5, 500, 9, 0}, {7, 6, 300, 9, 2}, {1, 7, 300, 9, 0}};
  ASSERT_EQ(sink.records.size(), std::size(expected));
  for (size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(sink.records[k].gCode, expected[k].g) << k;
    EXPECT_EQ(sink.records[k].x, expected[k].x) << k;
    EXPECT_EQ(sink.records[k].f, expected[k].f) << k;
    EXPECT_EQ(sink.records[k].s, expected[k].s) << k;
    EXPECT_EQ(sink.records[k].u, expected[k].u) << k;
  }
  EXPECT_EQ(program.build("", 0).message, L"Input buffer is empty");
}

TEST(GCodeImport, FileErrors) {
  k7mtest::TempDir dir;
  CGCodeFileParse reader;
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  EXPECT_FALSE(reader.load(out, dir / "missing.nc"));
  EXPECT_EQ(reader.errorCode(), 2);
  EXPECT_FALSE(reader.load(out, dir.path()));
  EXPECT_EQ(reader.errorCode(), 2);
  k7mtest::writeAll(dir / "empty.g", "");
  EXPECT_FALSE(reader.load(out, dir / "empty.g"));
  EXPECT_EQ(reader.errorCode(), 1);
  // A file without write permission opens (read-only); out keeps what it held.
  k7mtest::writeAll(dir / "part.txt", "G1 X1 Y1\nG2 X3 Y1 I1 J0\n");
  ::chmod((dir / "part.txt").c_str(), 0444);
  out.push_back(std::make_unique<CEditableSegment>());
  ASSERT_TRUE(reader.load(out, dir / "part.txt"));
  EXPECT_EQ(reader.errorCode(), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(dump(*out[2]), "A 2 1 1 3.1416 -3.1416");
}
