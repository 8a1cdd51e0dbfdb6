// The teach block of the drawing file and the ".jtd" teach file, in a real temp folder.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/SerialEng.h"
#include "app/editing/EditableGlyph.h"
#include "app/model/drawing/TeachProgram.h"
#include "platform/IniFile.h"
#include "tests/app/model/drawing/TeachFixtures.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/TestEnv.h"

using namespace teachfix;
namespace fs = std::filesystem;

namespace {

// A text record file holding the lines given (header and trailer added), CR LF ended.
void writeRecordFile(const fs::path& file, const std::vector<std::string>& lines) {
  // The header word is spelt as the writer spells it; the write test below expects the same word
  // at the top of its file.
  std::string text = "KSevFlie\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  text += "eof\r\n";
  k7mtest::writeAll(file, text);
}

// Reads the teach block of the file with the version given; the program keeps what it holds.
bool readBlock(CTeachProgram& t, const fs::path& file, int version) {
  // A file that does not open gives false as well, so a false alone does not tell a bad block from
  // a missing file.
  CSerialEng r;
  if (!r.openRead(file)) return false;
  return t.read(r, version);
}

// Splits at CR LF and keeps empty lines, which the block has after each speed. A line end at the
// very end adds no empty entry, and a last line without one is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

}  // namespace

TEST(TeachBlock, WritesTheLinesAndReadsThemBack) {
  k7mtest::TempDir tmp;
  CTeachProgram t;
  TeachPoint a = pt(1.2345678, -2.5, TeachShape::Line, TeachMotionKind::Process, 3, 0.5);
  a.pose.a = 370.0000004;
  TeachPoint b = pt(10, 0, TeachShape::Line, TeachMotionKind::IdleMove, 4, 1e-7);
  load(t, {a, b});
  const fs::path file = tmp / "block.jwd";
  CSerialEng w;
  ASSERT_TRUE(w.openWrite(file, false));
  t.write(w);
  ASSERT_TRUE(w.closeWrite());
  EXPECT_EQ(lines(k7mtest::readAll(file)),
            (std::vector<std::string>{"KSevFlie", "<Begin Teach data>", "2", "##Node:1",
                                      "1.234568,-2.500000,0.000000,370.000000,0.000000,0.000000", "0", "0", "3",
                                      "0.500000", "", "", "##Node:2",
                                      "10.000000,0.000000,0.000000,0.000000,0.000000,0.000000", "0", "1", "4",
                                      "0.0000001000", "", "", "<End Teach data>", "eof"}));

  CTeachProgram back;
  // The program starts with another point and as unsaved, so the checks show that the read
  // replaces the points and sets the flag itself.
  teachAll(back, {pt(50, 50)});
  back.saved = false;
  ASSERT_TRUE(readBlock(back, file, 14));
  ASSERT_EQ(back.points.size(), 2u);
  EXPECT_EQ(back.currentIndex, 1);  // new points go after the last one read
  EXPECT_TRUE(back.saved && back.changed);
  // Equality is exact here because the value read is the one the six decimals spell, not the value
  // taught.
  EXPECT_EQ(back.points[0].pose.x, 1.234568);
  EXPECT_EQ(back.points[0].pose.a, 370.0);
  EXPECT_EQ(back.points[0].layer, 3);
  EXPECT_EQ(back.points[0].speed, 0.5);
  EXPECT_EQ(back.points[1].speed, 1e-7);
  EXPECT_TRUE(back.points[1].isIdle());
  // Two points make one leg, and each point has its own mark.
  EXPECT_EQ(back.primitives.size(), 1u);
  EXPECT_EQ(back.pointMarks.size(), 2u);
}

// Reads blocks of several format versions and blocks that are broken in one place. A block that
// fails empties the program, unlike a refused teach file, which leaves the old points in place.
// Fields that an older format lacks take layer 0 and speed 1.0.
TEST(TeachBlock, VersionsAndBrokenBlocks) {
  k7mtest::TempDir tmp;
  const std::string pose = "1.5,2,3,4,5,6";
  struct Case {
    const char* name;
    int version;
    std::vector<std::string> block;
    bool ok;
    size_t count;  // points after the read
    int layer;
    double speed;
  };
  // Good blocks with "<B>", "#" and "<E>" are read too, so the text of the marker lines does not
  // matter, only their place. The 400 nines exceed the largest double, about 1.8e308. The count of
  // 2000000000 has one point behind it and must end in a refusal.
  const Case cases[] = {
      {"format 3 has no block: the program stays", 3, {"x"}, true, 1, 0, 1.0},
      {"format 4: pose, shape, kind", 4, {"<Begin Teach data>", "1", "##Node:1", pose, "0", "2", "<End Teach data>"}, true, 1, 0, 1.0},
      {"format 11: the layer too", 11, {"<B>", "1", "#", pose, "0", "2", "7", "<E>"}, true, 1, 7, 1.0},
      {"format 12: the speed and two blank lines", 12, {"<B>", "1", "#", pose, "0", "2", "7", "0.25", "", "", "<E>"}, true, 1, 7, 0.25},
      {"a later format reads as the current one", 99, {"<B>", "1", "#", pose, "0", "2", "7", "0.25", "", "", "<E>"}, true, 1, 7, 0.25},
      {"an empty block", 14, {"<B>", "0", "<E>"}, true, 0, 0, 1.0},
      {"a count beyond the file", 12, {"<B>", "2000000000", "#", pose, "0", "2", "7", "0.25", "", "", "<E>"}, false, 0, 0, 1.0},
      {"a negative count", 12, {"<B>", "-3", "<E>"}, false, 0, 0, 1.0},
      {"a shape that is no number", 12, {"<B>", "1", "#", pose, "L", "2", "7", "0.25", "", "", "<E>"}, false, 0, 0, 1.0},
      {"a shape out of range", 12, {"<B>", "1", "#", pose, "5", "2", "7", "0.25", "", "", "<E>"}, false, 0, 0, 1.0},
      {"a layer out of range", 12, {"<B>", "1", "#", pose, "0", "2", "11", "0.25", "", "", "<E>"}, false, 0, 0, 1.0},
      {"a speed out of range", 12, {"<B>", "1", "#", pose, "0", "2", "7", std::string(400, '9'), "", "", "<E>"}, false, 0, 0, 1.0},
      {"a pose line without a number", 12, {"<B>", "1", "#", "<End Teach data>"}, false, 0, 0, 1.0},
      // A point beyond 100 m from the origin (its spline would take seconds to sample).
      {"a point beyond the coordinate range", 12,
       {"<B>", "2", "#", pose, "2", "2", "7", "0.25", "", "", "#", "1.5,2,-100000.5,0,0,0", "2", "2", "7", "0.25", "", "", "<E>"},
       false, 0, 0, 1.0},
      {"a cut block", 12, {"<B>", "1", "#", pose, "0", "2", "7"}, false, 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    const fs::path file = tmp / "b.jwd";
    writeRecordFile(file, c.block);
    CTeachProgram t;
    // The point held before lies at x -1, so a program that merely kept it cannot pass for one
    // that read the block's x of 1.5, though both hold one point.
    teachAll(t, {pt(-1, -1, 0, 0, 0)});
    EXPECT_EQ(readBlock(t, file, c.version), c.ok) << c.name;
    ASSERT_EQ(t.points.size(), c.count) << c.name;
    // After a failed read the lists derived from the points must be empty too and no point may be
    // current; otherwise they would refer to points that are gone.
    if (!c.ok) {
      EXPECT_TRUE(t.primitives.empty() && t.pointMarks.empty()) << c.name;
      EXPECT_EQ(t.currentIndex, -1) << c.name;
    }
    // An empty program has no point to look at, and with version 3 the one point is the taught
    // one, not the block's.
    if (c.count == 0 || c.version == 3) continue;
    const TeachPoint& p = t.points[0];
    EXPECT_EQ(p.pose.x, 1.5) << c.name;
    EXPECT_EQ(p.pose.c, 6) << c.name;
    EXPECT_EQ(p.motionKind, 2) << c.name;
    EXPECT_EQ(p.layer, c.layer) << c.name;
    EXPECT_EQ(p.speed, c.speed) << c.name;
  }
}

// A step holds x, y, z, a, b, c, shape, kind and an optional speed. The table varies the last step
// or the count, and notes whether the refusal is told as a file cut short.
TEST(TeachFile, StepValuesAndTheirEnds) {
  k7mtest::TempDir tmp;
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    size_t count;      // points after the read (the program held one point before)
    bool incomplete;   // refused as cut short
  };
  // Two good steps under a count of 3: what a case appends decides how the third one fares.
  const std::string head = "[sum]\r\ncount=3\r\n[steps]\r\nstep0=0,0,0,0,0,0,0,0,0.5\r\nstep1=5,0,0,0,0,0,0,0,1\r\n";
  // A cut can leave text that still parses: 0.2 may be the start of 0.25, a step ending after its
  // kind would read as one with speed 1.0, and count=1 may be the start of a longer number. Only
  // the missing line end gives these away. A step past the count is not read, so the same cut does
  // no harm there.
  const Case cases[] = {
      {"eight fields: speed 1.0", head + "step2=1,2,3,0,0,0,0,1\r\n", true, 3, false},
      {"seven fields: refused, the program as it was", head + "step2=1,2,3,0,0,0,0\r\n", false, 1, true},
      // A step that is no point leaves the file incomplete.
      {"a field that is no number: refused", head + "step2=1,2,x,0,0,0,0,0\r\n", false, 1, true},
      {"a shape that is no int: refused", head + "step2=1,2,3,0,0,0,0.5,0\r\n", false, 1, true},
      {"a value that is not finite: refused", head + "step2=1,2,inf,0,0,0,0,0\r\n", false, 1, true},
      {"a speed that is no number: refused", head + "step2=1,2,3,0,0,0,0,1,fast\r\n", false, 1, true},
      {"a point beyond the coordinate range: refused", head + "step2=1,200000,3,0,0,0,4,0\r\n", false, 1, true},
      {"a missing step: refused", head, false, 1, true},
      {"an empty step: refused", head + "step2=\r\n", false, 1, true},
      {"extra fields are ignored", head + "step2=1,2,3,0,0,0,0,1,0.25,9,9\r\n", true, 3, false},
      {"a huge count only bounds the loop", "[sum]\ncount=99999999999\n[steps]\nstep0=1,1,0,0,0,0,0,0\n", false, 1, true},
      {"a count of 0", "[sum]\ncount=0\n", true, 0, false},
      // The last step without its line end: the copy stopped inside it.
      {"the last step cut after a comma", head + "step2=1,2,3,0,0,0,0,1,", false, 1, true},
      {"the last step cut inside its speed", head + "step2=1,2,3,0,0,0,0,1,0.2", false, 1, true},
      {"the last step cut before its speed", head + "step2=1,2,3,0,0,0,0,1", false, 1, true},
      {"a count cut without its line end", "[steps]\nstep0=1,1,0,0,0,0,0,0\n[sum]\ncount=1", false, 1, true},
      {"a stale step after the count may end the file", head + "step2=1,2,3,0,0,0,0,1\r\nstep3=4,4,0,0,", true, 3, false},
      {"a last line without its end that is no step", head + "step2=1,2,3,0,0,0,0,1\r\n; note", true, 3, false},
  };
  for (const Case& c : cases) {
    const fs::path file = tmp / "t.jtd";
    k7mtest::writeAll(file, c.text);
    CTeachProgram t;
    teachAll(t, {pt(-7, -7)});
    // Starts as the opposite of what is expected, so the load has to set it in both directions.
    bool incomplete = !c.incomplete;
    EXPECT_EQ(t.loadTeachFile(file, &incomplete), c.ok) << c.name;
    EXPECT_EQ(incomplete, c.incomplete) << c.name;
    ASSERT_EQ(t.points.size(), c.count) << c.name;
    EXPECT_EQ(t.pointMarks.size(), c.count) << c.name;
    if (c.ok) {
      // The last point read becomes the current one; for a count of 0 this gives -1, no point.
      EXPECT_EQ(t.currentIndex, static_cast<int>(c.count) - 1) << c.name;
    } else {
      EXPECT_EQ(t.points[0].pose.x, -7) << c.name;
      EXPECT_FALSE(t.saved) << c.name;  // still the unsaved program it was
    }
  }

  // The idle point of the eight-field step.
  k7mtest::writeAll(tmp / "t.jtd", cases[0].text);
  CTeachProgram t;
  ASSERT_TRUE(t.loadTeachFile(tmp / "t.jtd"));
  EXPECT_EQ(t.points[0].speed, 0.5);
  const TeachPoint& p = t.points[2];
  EXPECT_TRUE(p.isIdle());
  EXPECT_EQ(p.pose.x, 1);
  EXPECT_EQ(p.pose.y, 2);
  EXPECT_EQ(p.pose.z, 3);
  EXPECT_EQ(p.speed, 1.0);
  EXPECT_EQ(p.layer, 0);
  EXPECT_TRUE(t.saved && t.changed);

  // A file that cannot be read, or has no count, changes nothing.
  for (const char* text : {"[sum]\ncount=\n[steps]\nstep0=1,1,0,0,0,0,0,0\n", "[steps]\nstep0=1,1,0,0,0,0,0,0\n"}) {
    k7mtest::writeAll(tmp / "n.jtd", text);
    EXPECT_FALSE(t.loadTeachFile(tmp / "n.jtd"));
    EXPECT_EQ(t.points.size(), 3u);
  }
  EXPECT_FALSE(t.loadTeachFile(tmp / "missing.jtd"));
  // The path of a folder is refused like that of a missing file.
  EXPECT_FALSE(t.loadTeachFile(tmp.path()));
  EXPECT_EQ(t.points.size(), 3u);
}

// A good teach file of 200 points with one step spoilt: the file is refused as incomplete wherever
// the step lies, and the program keeps the points it held.
TEST(TeachFile, AStepThatIsNoPointMakesTheFileIncomplete) {
  k7mtest::TempDir tmp;
  CTeachProgram saved;
  std::vector<TeachPoint> points;
  // 200 points allow a step to be spoilt at the start, in the middle and at the very end.
  for (int i = 0; i < 200; ++i) points.push_back(pt(i, (i % 7) * 3.5));
  load(saved, points);
  ASSERT_TRUE(saved.saveTeachFile(tmp / "good.jtd"));
  const std::string good = k7mtest::readAll(tmp / "good.jtd");
  {
    // Shows that the file loads as saved, so a later refusal comes from the spoilt value alone.
    CTeachProgram t;
    ASSERT_TRUE(t.loadTeachFile(tmp / "good.jtd"));
    ASSERT_EQ(t.points.size(), 200u);
  }
  const struct {
    int step;
    // Each value fails in its own way: text after the number, no number at all, a power beyond the
    // range of a double, a signed nan, and hexadecimal notation.
    const char* value;
  } spoilt[] = {{50, "0.000x"}, {0, "nan"}, {150, "1e999"}, {199, "-nan"}, {120, "0x10"}};
  for (const auto& c : spoilt) {
    SCOPED_TRACE(std::string("step") + std::to_string(c.step) + " " + c.value);
    std::string text = good;
    // The equals sign belongs to the key; without it a search for step1 could stop at step10.
    const std::string key = "step" + std::to_string(c.step) + "=";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    // The x runs from just after the key to the first comma, so the length replaced is the comma's
    // place less the key's place and length.
    text.replace(at + key.size(), text.find(',', at) - at - key.size(), c.value);  // its x
    k7mtest::writeAll(tmp / "spoilt.jtd", text);
    CTeachProgram t;
    teachAll(t, {pt(-7, -7), pt(-7, 7)});
    bool incomplete = false;
    EXPECT_FALSE(t.loadTeachFile(tmp / "spoilt.jtd", &incomplete));
    EXPECT_TRUE(incomplete);
    ASSERT_EQ(t.points.size(), 2u);
    EXPECT_EQ(t.points[1].pose.y, 7);
    EXPECT_FALSE(t.saved);
  }
}

// A teach file of 2800 points (95 kB) whose arcs, nearly whole turns 98 m across, would sample
// into half a gigabyte is refused as expanding beyond what a drawing can hold, as soon as the
// arcs reach the budget of one file; the program stays as it was. Its first points read.
TEST(TeachFile, AFileThatExpandsBeyondADrawingIsRefused) {
  k7mtest::TempDir tmp;
  const std::string large = k7mtest::largeArcsTeachFile();
  // The file itself is small, so it is what the steps expand into, not the size on disk, that has
  // it refused.
  EXPECT_LT(large.size(), 100000u);
  k7mtest::writeAll(tmp / "large.jtd", large);
  CTeachProgram t;
  teachAll(t, {pt(-7, -7), pt(-7, 7)});
  const std::size_t primitives = t.primitives.size();
  // Both flags start opposite to their expected values, so the load must set each of them. A file
  // that is too large is not told as cut short.
  bool incomplete = true, tooLarge = false;
  EXPECT_FALSE(t.loadTeachFile(tmp / "large.jtd", &incomplete, &tooLarge));
  EXPECT_TRUE(tooLarge);
  EXPECT_FALSE(incomplete);
  ASSERT_EQ(t.points.size(), 2u);
  EXPECT_EQ(t.points[1].pose.y, 7);
  // The points and their primitives must both survive the refusal, as the drawing is made from the
  // two together.
  EXPECT_EQ(t.primitives.size(), primitives);
  EXPECT_FALSE(t.saved);

  // Five points: two arcs of 30 000 points each.
  std::string few = large.substr(0, large.find("step5="));
  // The 10 is the length of "count=2801"; the count has to stand before step 5 in the text to be
  // found here.
  few.replace(few.find("count=2801"), 10, "count=5");
  k7mtest::writeAll(tmp / "few.jtd", few);
  EXPECT_TRUE(t.loadTeachFile(tmp / "few.jtd", &incomplete, &tooLarge));
  EXPECT_FALSE(tooLarge);
  ASSERT_EQ(t.points.size(), 5u);
  ASSERT_EQ(t.primitives.size(), 2u);
  // The same arcs are accepted when there are only two, so the refusal above comes from their sum.
  EXPECT_GT(t.primitives[0]->vertices.size(), 20000u);
}

TEST(TeachFile, ACopyCutShortIsRefusedWhereverItStops) {
  // A saved program of three points, cut after every byte: each cut either reads every point as
  // saved, or is refused and leaves the program in memory as it was.
  k7mtest::TempDir tmp;
  CTeachProgram saved;
  // Two speeds differ from 1.0 and one point is idle, so a cut that dropped a speed or a kind and
  // still loaded would show.
  load(saved, {pt(1.5, 2, TeachShape::Line, 0, 0, 0.5), pt(10, 2), pt(10, 20, TeachShape::Line, TeachMotionKind::IdleMove, 0, 0.25)});
  ASSERT_TRUE(saved.saveTeachFile(tmp / "whole.jtd"));
  const std::string whole = k7mtest::readAll(tmp / "whole.jtd");
  int refused = 0;
  // The length runs from the empty file up to and including the whole one.
  for (size_t n = 0; n <= whole.size(); ++n) {
    k7mtest::writeAll(tmp / "cut.jtd", whole.substr(0, n));
    CTeachProgram t;
    teachAll(t, {pt(-7, -7)});
    bool incomplete = false;
    if (t.loadTeachFile(tmp / "cut.jtd", &incomplete)) {
      ASSERT_EQ(t.points.size(), 3u) << n;
      for (size_t i = 0; i < 3; ++i) {
        // The file keeps three decimals of a pose, so a value may differ by up to half of 0.001.
        EXPECT_TRUE(isNearAxis(t.points[i].pose, saved.points[i].pose, 0.0005)) << n;
        EXPECT_EQ(t.points[i].speed, saved.points[i].speed) << n;
        EXPECT_EQ(t.points[i].motionKind, saved.points[i].motionKind) << n;
      }
    } else {
      ++refused;
      ASSERT_EQ(t.points.size(), 1u) << n;
      EXPECT_EQ(t.points[0].pose.x, -7) << n;
      // Once the count is in, a cut is told as one.
      EXPECT_EQ(incomplete, whole.substr(0, n).find("count=3") != std::string::npos) << n;
    }
  }
  // The loop makes one more file than there are bytes and all but one are refused; even the copy
  // that lacks just its last byte is among them.
  EXPECT_EQ(refused, static_cast<int>(whole.size()));  // only the whole file reads
}

TEST(TeachFile, SaveWritesStepsKeepsStaleKeysAndRounds) {
  k7mtest::TempDir tmp;
  const fs::path file = tmp / "prog.jtd";
  CTeachProgram t;
  // Saving an empty program returns false, creates no file and leaves the saved flag as it was.
  EXPECT_FALSE(t.saveTeachFile(file)) << "an empty program writes nothing";
  EXPECT_TRUE(t.saved);
  EXPECT_FALSE(fs::exists(file));

  std::vector<TeachPoint> five;
  for (int i = 0; i < 5; ++i) five.push_back(pt(10.0 * i, 0.0, 0, 0, 2, 0.1));
  // These three values show the rounding to three decimals: 1.23456 goes up to 1.235, -0.0004
  // keeps its sign as -0.000, and 359.9996 becomes 360.000 and is not wrapped to 0.
  five[0].pose.x = 1.23456;
  five[0].pose.y = -0.0004;
  five[0].pose.a = 359.9996;
  load(t, five);
  t.saved = false;
  ASSERT_TRUE(t.saveTeachFile(file));
  EXPECT_TRUE(t.saved);
  // The speed is written with 17 significant digits, enough to get the same double back; that is
  // why 0.1 can be compared exactly after the load below.
  EXPECT_EQ(platform::getProfileString(file, "steps", "step0", ""), "1.235,-0.000,0.000,360.000,0.000,0.000,0,0,0.10000000000000001");
  EXPECT_EQ(platform::getProfileString(file, "sum", "count", ""), "5");

  // The program shrinks from five points to three and goes into the same file again.
  t.points.resize(3);
  t.points[2].speed = 1.0;
  ASSERT_TRUE(t.saveTeachFile(file));
  EXPECT_EQ(platform::getProfileString(file, "sum", "count", ""), "3");
  EXPECT_EQ(platform::getProfileString(file, "steps", "step2", ""), "20.000,0.000,0.000,0.000,0.000,0.000,0,0,1");
  // The old step 4 stays in the file. The count of 3 keeps it from being read, as the load below
  // shows.
  EXPECT_EQ(platform::getProfileString(file, "steps", "step4", ""), "40.000,0.000,0.000,0.000,0.000,0.000,0,0,0.10000000000000001");
  CTeachProgram back;
  ASSERT_TRUE(back.loadTeachFile(file));
  ASSERT_EQ(back.points.size(), 3u);
  EXPECT_EQ(back.points[0].pose.x, 1.235);
  EXPECT_EQ(back.points[0].pose.a, 360.0);
  EXPECT_EQ(back.points[0].speed, 0.1);
  EXPECT_EQ(back.points[0].layer, 0) << "the teach file keeps no layer";

  // Other content of the file stays; the suffix rule decides the file written.
  k7mtest::writeAll(tmp / "keep.jtd", "; note\n[other]\nx=1\n");
  ASSERT_TRUE(t.saveTeachFile(tmp / "keep.jtd"));
  EXPECT_EQ(platform::getProfileString(tmp / "keep.jtd", "other", "x", ""), "1");
  // A search backwards from place 0 can match only at the start, so this checks how the file
  // begins: the old text unchanged, then a blank line and the new section, with the file's own
  // line ends.
  EXPECT_EQ(k7mtest::readAll(tmp / "keep.jtd").rfind("; note\n[other]\nx=1\n\n[sum]\ncount=3\n", 0), 0u);
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"a.txt", "a.txt.jtd"}, {"a", "a.jtd"}, {"a.jtd", "a.jtd"}, {"a.JTD", "a.JTD.jtd"}, {"dir.jtd/b", "dir.jtd/b.jtd"}};
  // The suffix is matched by case and on the file name alone: a.JTD gets a second suffix, and a
  // folder named dir.jtd does not count for the file in it.
  for (const auto& n : names) EXPECT_EQ(CTeachProgram::teachFilePath(n.in), fs::path(n.out)) << n.in;
  ASSERT_TRUE(t.saveTeachFile(tmp / "a.JTD"));
  EXPECT_TRUE(fs::exists(tmp / "a.JTD.jtd"));
  EXPECT_FALSE(fs::exists(tmp / "a.JTD"));
  // Saving does not create missing folders; it fails.
  EXPECT_FALSE(t.saveTeachFile(tmp / "no" / "such" / "dir.jtd"));
}
