// The drawing file: fixtures of every format, write-read-write round trips, the empty drawing,
// broken files, the layer section, temporary corrections and sub-graph files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/LayerSection.h"
#include "app/model/drawing/OperationCmds.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/DrawingDump.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/OutOfMemory.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

const fs::path kFixtures = fs::path(K7M_TEST_DATA_DIR) / "drawing";

using k7mtest::CapturedLog;

class RecordingView final : public IDrawingView {
 public:
  void fitToBounds(const Rect2d& box) override {
    ++fits;
    last = box;
  }
  void appendOperatorLog(const std::wstring& line, uint32_t rgb, bool, bool) override {
    logLines.push_back(platform::toUtf8(line));
    colour = rgb;
  }
  int fits = 0;
  Rect2d last;
  std::vector<std::string> logLines;
  uint32_t colour = 0;
};

class DrawingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    getCmdDeque().clear();
    setPromptHandler([this](const std::wstring& text, PromptButtons) {
      prompts.push_back(platform::toUtf8(text));
      return answer;
    });
    block->soft.IsSaveLayerParaWtihGraphFile = true;
    setSubGraphPathSource(nullptr);
  }
  void TearDown() override {
    setPromptHandler(nullptr);
    setSubGraphPathSource(nullptr);
    clearSubGraphManagers();
    getCmdDeque().clear();
  }

  // The prompts but the one that names the contours standing for a sub-graph no file was
  // loaded for (the fixtures hold such contours; no sub-graph file list is set).
  std::vector<std::string> otherPrompts() const {
    const std::string unlinked = platform::toUtf8(tr(L"Msg_SubGraphNotLoaded"));
    std::vector<std::string> out;
    for (const std::string& p : prompts)
      if (p.rfind(unlinked, 0) != 0) out.push_back(p);
    return out;
  }
  // Reads into a fresh manager.
  std::unique_ptr<CGraphManager> read(const fs::path& p, bool expectOk = true) {
    auto m = std::make_unique<CGraphManager>();
    EXPECT_EQ(readDrawingFile(p, *m, *block, &view), expectOk) << p;
    return m;
  }
  std::string write(CGraphManager& m, const std::string& name) {
    const fs::path p = dir / name;
    std::wstring reason;
    EXPECT_TRUE(writeDrawingFile(p, m, *block, &view, DrawingSaveKind::Save, &reason)) << platform::toUtf8(reason);
    return k7mtest::readAll(p);
  }

  k7mtest::TempDir dir;
  CapturedLog log;
  RecordingView view;
  std::unique_ptr<SysParaBlock> block = std::make_unique<SysParaBlock>();
  std::vector<std::string> prompts;
  PromptAnswer answer = PromptAnswer::Yes;
};

// ---- Fixtures made by tests/data/drawing/make_fixtures.py ----

TEST_F(DrawingFileTest, FixturesOfEveryFormatReadAsTheirDumps) {
  for (int v = 1; v <= 14; ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "format%02d", v);
    SCOPED_TRACE(name);
    block = std::make_unique<SysParaBlock>();
    block->soft.IsSaveLayerParaWtihGraphFile = true;
    const std::string expected = k7mtest::readAll(kFixtures / (std::string(name) + ".dump"));
    ASSERT_FALSE(expected.empty());
    auto m = read(kFixtures / (std::string(name) + ".jwd"));
    drawdump::expectSameDump(expected, drawdump::dumpDrawing(*m, v, block.get()), name);

    // Written and read back, every format gives the same drawing, and the next write the same bytes.
    const std::string first = write(*m, "first.jwd");
    auto again = read(dir / "first.jwd");
    EXPECT_EQ(drawdump::dumpDrawing(*again, 14, nullptr), drawdump::dumpDrawing(*m, 14, nullptr));
    EXPECT_EQ(write(*again, "second.jwd"), first);
  }
  EXPECT_TRUE(otherPrompts().empty());
  EXPECT_EQ(drawingFileFormat(kFixtures / "format01.jwd"), 1);
  EXPECT_EQ(drawingFileFormat(kFixtures / "format12.jwd"), 12);
}

// ---- A drawing with every record kind ----

std::unique_ptr<CGlyContour> single(std::unique_ptr<IEditableGlyph> p, int direction, int layer) {
  auto c = std::make_unique<CGlyContour>(0.01);
  c->elements.push_back({std::move(p), direction});
  c->update();
  c->setLayer(layer);
  return c;
}

std::vector<std::unique_ptr<IEditableGlyph>> everyKind() {
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  out.push_back(std::make_unique<CEditablePoint>(AxisPosition{5, 6, 7, 8, 9, 10}));
  out.push_back(seg({1, 2, 3, 4, 5, 6}, {11.5, 2.25, 3, 4, 5, 6}));
  out.push_back(arc({20, 5}, 4.5, 0.25, 2.5, {0, 0, 1.5, 0, 0, 0}, {0, 0, 2.5, 0, 0, 0}));
  out.push_back(std::make_unique<CEditableCircle>(Point2d{40, 5}, 3.25, AxisPosition{0, 0, 1, 2, 3, 4}));
  out.push_back(std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, 50, 0}, {0.5, 60, 0}, {0, 60, 10}, {0, 50, 10}}, 1, {0, 0, 2.5, 0, 0, 0}}));
  SplinePiece piece;
  piece.degree = 3;
  piece.flags = 8;
  piece.controlPoints = {{70, 0, 0}, {75, 5.5, 0}, {80, -2.5, 1}, {85, 0.125, 1}, {90, 3, 1}};
  piece.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  auto s = std::make_unique<CEditableSpline>();
  EXPECT_TRUE(s->setSpline(piece, {0, 0, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0}));
  out.push_back(std::move(s));
  return out;
}

// Every kind both ways, the process records, references, a group, teach points and layers.
void buildFullDrawing(CGraphManager& m, SysParaBlock& block) {
  // A closed contour with every process record.
  auto main = std::make_unique<CGlyContour>(0.01);
  main->elements.push_back({seg({0, 0, 1.5, 2.25, 0, 0}, {40, 0, 1.5, 2.25, 0, 0}), 1});
  main->elements.push_back({arc({40, 20}, 20, -1.5, 1.5, {0, 0, 1.5, 2.25, 0, 0}, {0, 0, 1.5, 2.25, 0, 0}), 1});
  main->elements.push_back({seg({0, 0, 1.5, 2.25, 0, 0}, {40, 40, 1.5, 2.25, 0, 0}), -1});
  main->update();
  EXPECT_TRUE(main->closed);
  main->setLayer(2);
  main->setStartFraction(0.25);
  main->setOverCut(2.5);
  main->extras().fixedPositions = {0.125, 0.5};
  main->extras().openCrafts = {{0.25, {}, 3}, {0.75, {}, 4}};
  main->extras().closeCrafts = {{0.5, {}, 5}};
  main->headPlcNodes = {{1, 2, 1.5, 2.5}};
  main->tailPlcNodes = {{6, 3, 10, 0.25}, {2, 1, 0, 0}};
  main->doubleStationPort = 4;
  main->upZ = true;
  main->extras().laserPower = {{10, 50}, {90, 80.5}};
  main->graphFlag = 3;
  main->refreshDerived();
  m.graphs.push_back(main.release());

  int layer = 0;
  for (int direction : {1, -1}) {
    for (auto& p : everyKind()) m.graphs.push_back(single(std::move(p), direction, layer++ % 10).release());
  }
  // A vision contour referring to graphs 3 and 5, a height contour to graph 4, a sub-graph one.
  auto vision = single(std::make_unique<CEditableCircle>(Point2d{200, 50}, 10, AxisPosition{}), 1, 10);
  vision->vision.subGraph = 0;
  vision->vision.nodeType = 0;
  vision->vision.nodes.resize(2);
  vision->vision.nodes[0].point = {1.5, 2.5};
  vision->vision.nodes[0].point2 = {3.5, 4.5};
  vision->vision.nodes[0].refs.byNumber.values = {3, 5};
  vision->vision.nodes[0].refs.byNumber.convert(true);
  vision->vision.nodes[1].point = {5.5, 6.5};
  auto height = single(std::make_unique<CEditablePoint>(AxisPosition{300, 300, 2, 0, 0, 0}), 1, 10);
  height->height.heightId = 2;
  height->height.destValue = 1.25;
  height->height.refs.own().byNumber.values = {4};
  height->height.refs.own().byNumber.convert(true);
  auto sub = single(seg({600, 0, 0, 0, 0, 0}, {650, 0, 0, 0, 0, 0}), 1, 10);
  sub->subGraphId = 2;
  m.graphs.push_back(vision.release());
  m.graphs.push_back(height.release());
  m.graphs.push_back(sub.release());
  // A group of members whose stored values are exact in the file's six decimals (a generated
  // bend has irrational points, which the file rounds once).
  auto group = std::make_unique<CGlyBendPipe>();
  std::vector<std::unique_ptr<CGlyContour>> members;
  members.push_back(single(seg({1000, 0, 0, 0, 0, 0}, {1020.5, 0, 1, 0, 0, 0}), 1, 1));
  members.push_back(single(seg({1000, 10, 0, 0, 0, 0}, {1020.5, 10, 1, 0, 0, 0}), -1, 1));
  EXPECT_TRUE(group->setMembers(std::move(members)));
  m.graphs.push_back(group.release());
  m.assignGraphIds();
  m.remapNodeRefs(nullptr, VisionNodeRefs, true);
  m.remapNodeRefs(nullptr, HeightNodeRefs, true);
  m.refreshBounds();

  m.headPlcNodes = {{2, 7, 0.5, 1.5}};
  m.tailPlcNodes = {{3, 1, 0, 0}, {6, 2, 3, 4}};
  m.teachProgram.points = {{{0, 0, 1.5, 2.25, 0, 0}, 0, 0, 2, 0.5}, {{10, 5, 1.5, 0, 0, 0}, 0, 1, 3, 1.25},
                           {{20, 0, 0, 0, 0, 0}, 2, 2, 3, 2.0}};
  m.teachProgram.rebuild();

  block.soft.IsSaveLayerParaWtihGraphFile = true;
  for (int k = 0; k < kLayerCount; ++k) {
    LayerSetting& l = block.layers[k];
    l.MaunSpeed = 10.5 + k;
    l.PulseWidth = 5 + k;
    l.IsPulseMode = k % 2;
    l.PWMFreq = 2000 + k;
    l.pwmCurve = {{10, 20 + k}, {100, 90}};
    l.freqCurve = k % 2 ? std::vector<IntPair>{} : std::vector<IntPair>{{50, 60}};
    l.WireFeedAdvanceStopTime = 7 * k;
    l.SwingHeadWorkVel = 100.25;
    l.slowStart = {1, 100, 5, 2.5, 0.5, 30, 20};
    l.slowEnd = {2, 200, 6, 3.5, 1.5, 40, 10};
    l.Note = L"note with blanks " + std::to_wstring(k);
  }
}

TEST_F(DrawingFileTest, FullDrawingIsWrittenReadAndWrittenAgainUnchanged) {
  CGraphManager original;
  buildFullDrawing(original, *block);
  const std::string before = drawdump::dumpDrawing(original, 14, block.get());
  const std::string first = write(original, "full.jwd");

  block = std::make_unique<SysParaBlock>();
  block->soft.IsSaveLayerParaWtihGraphFile = true;
  auto copy = read(dir / "full.jwd");
  drawdump::expectSameDump(before, drawdump::dumpDrawing(*copy, 14, block.get()), "reloaded");
  EXPECT_EQ(write(*copy, "again.jwd"), first);

  // The group came back as a group with its members; references by id and by number.
  const auto* group = dynamic_cast<const CGlyBendPipe*>(copy->graphs.back());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->getMembers().size(), 2u);
  const auto* vision = dynamic_cast<const CGlyContour*>(copy->graphs.at(13));
  ASSERT_NE(vision, nullptr);
  EXPECT_EQ(vision->vision.nodes[0].refs.byNumber.values, (std::vector<int>{3, 5}));
  // The height node's references came back; a contour that has none keeps them unmade.
  const auto* height = dynamic_cast<const CGlyContour*>(copy->graphs.at(14));
  ASSERT_NE(height, nullptr);
  EXPECT_EQ(height->height.refs->byNumber.values, (std::vector<int>{4}));
  const auto* plain = dynamic_cast<const CGlyContour*>(copy->graphs.at(0));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->height.refs.made());
  EXPECT_EQ(view.fits, 1);
  // Its contour that stands for sub-graph 2 gets no copy: said when the drawing opens.
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].rfind(platform::toUtf8(tr(L"Msg_SubGraphNotLoaded")) + "\n2: ", 0), 0u) << prompts[0];
  EXPECT_TRUE(otherPrompts().empty());
}

// The taught points of a drawing file can be extended at once: the last point read is the
// current one, and a new point goes after it.
TEST_F(DrawingFileTest, TaughtPointsReadFromADrawingAreExtendedAfterTheLastOne) {
  CGraphManager original;
  buildFullDrawing(original, *block);
  write(original, "taught.jwd");
  auto back = read(dir / "taught.jwd");
  CTeachProgram& teach = back->teachProgram;
  ASSERT_EQ(teach.points.size(), 3u);
  EXPECT_EQ(teach.currentIndex, 2);
  TeachPoint next;
  next.pose = {30, 5, 0, 0, 0, 0};
  EXPECT_EQ(teach.insertPoint(next, false), TeachInsert::Inserted);
  ASSERT_EQ(teach.points.size(), 4u);
  EXPECT_EQ(teach.points[3].pose.x, 30);
  EXPECT_EQ(teach.currentIndex, 3);
}

TEST_F(DrawingFileTest, EmptyDrawingBytes) {
  CGraphManager m;
  block->soft.IsSaveLayerParaWtihGraphFile = false;
  EXPECT_EQ(write(m, "empty.jwd"),
            "KSevFlie\r\n14\r\n<Begin Graphs>\r\n0\r\n<End Graphs>\r\n<Manu PLC Nodes>\r\n--Head Plc node\r\n0\r\n"
            "--Tail Plc node\r\n0\r\n<End Manu PLC Nodes>\r\n<Begin Teach data>\r\n0\r\n<End Teach data>\r\n"
            "Is_Write_LayerPara\r\n0\r\neof\r\n");
  // Read back: nothing changes and nothing is asked.
  block->layers[3].MaunSpeed = 77;
  auto back = read(dir / "empty.jwd");
  EXPECT_TRUE(back->graphs.empty());
  EXPECT_EQ(block->layers[3].MaunSpeed, 77);
  EXPECT_TRUE(prompts.empty());
}

// ---- Reading rules ----

// The fixture of a format with one line replaced (1-based line numbers of the file).
std::string withLine(const std::string& file, int number, const std::string& text) {
  std::string out;
  size_t pos = 0;
  for (int n = 1; pos < file.size(); ++n) {
    const size_t end = file.find("\r\n", pos);
    const std::string line = file.substr(pos, end - pos);
    out += (n == number ? text : line) + "\r\n";
    pos = end + 2;
  }
  return out;
}

int lineOf(const std::string& file, const std::string& text, int from = 1) {
  size_t pos = 0;
  for (int n = 1; pos < file.size(); ++n) {
    const size_t end = file.find("\r\n", pos);
    if (n >= from && file.compare(pos, end - pos, text) == 0) return n;
    pos = end + 2;
  }
  return -1;
}

TEST_F(DrawingFileTest, BrokenFilesLeaveNothingAndTellWhy) {
  const std::string good = k7mtest::readAll(kFixtures / "format14.jwd");
  const int firstType = lineOf(good, "####graph NO:1") + 1;
  const int plcCount = lineOf(good, "<Manu PLC Nodes>") + 2;
  struct Case {
    const char* name;
    std::string data;
    const char* message;
  } cases[] = {
      {"unknown graph type", withLine(good, firstType, "9"), "FileError_Broken"},
      {"broken value", withLine(good, firstType + 1, "0.01x"), "FileError_Broken"},
      {"layer out of range", withLine(good, lineOf(good, "<End Glyphs>") + 1, "11"), "FileError_Broken"},
      {"step count beyond the file", withLine(good, plcCount, "99999999"), "FileError_Incomplete"},
      {"negative element count", withLine(good, lineOf(good, "<Glyphs>") + 11, "-3"), "FileError_Broken"},
      {"format number 0", withLine(good, 2, "0"), "FileError_Broken"},
      {"cut short", good.substr(0, good.size() / 2), "FileError_Incomplete"},
      {"foreign header", withLine(good, 1, "KSevFile"), "FileError_NotMatchType"},
      {"empty", std::string(), "FileError_Empty"},
      // The spline of the fixture with a control point 1 km down (seconds of sampling before it
      // was refused).
      {"spline beyond 100 m",
       k7mtest::readAll(fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "drawing_far_spline.jwd"),
       "FileError_Broken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.clear();
    k7mtest::writeAll(dir / "bad.jwd", c.data);
    auto m = read(dir / "bad.jwd", false);
    EXPECT_TRUE(m->graphs.empty());
    EXPECT_TRUE(m->headPlcNodes.empty());
    EXPECT_TRUE(m->teachProgram.points.empty());
    // The message names the file and the reason.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], platform::toUtf8(tr(L"FileError_ReadJWfileFailed")) + "\n" + (dir / "bad.jwd").string() +
                              "\n" + platform::toUtf8(tr(platform::fromUtf8(c.message))));
  }
  auto missing = read(dir / "none.jwd", false);
  EXPECT_EQ(prompts.back(), platform::toUtf8(tr(L"FileError_ReadJWfileFailed")) + "\n" + (dir / "none.jwd").string() +
                                "\n" + platform::toUtf8(tr(L"FileError_InvalidPath")));
}

// A drawing file of 1200 circles 98 m across (115 kB that would sample into half a gigabyte) is
// refused with the text that it expands beyond what a drawing can hold, as soon as its circles
// reach the budget of one file; its graph section alone (the preview, the insert of a drawing) is
// refused the same way. The same file with a few circles reads.
TEST_F(DrawingFileTest, AFileThatExpandsBeyondADrawingIsRefused) {
  const std::string one = k7mtest::readAll(fs::path(K7M_TEST_DATA_DIR) / "jobs" / "circle.jwd");
  const std::string large = k7mtest::largeCirclesDrawing(one);
  ASSERT_FALSE(large.empty());
  EXPECT_LT(large.size(), 150000u);
  k7mtest::writeAll(dir / "large.jwd", large);
  auto m = read(dir / "large.jwd", false);
  EXPECT_TRUE(m->graphs.empty());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], platform::toUtf8(tr(L"FileError_ReadJWfileFailed")) + "\n" + (dir / "large.jwd").string() +
                            "\n" + platform::toUtf8(tr(L"FileError_ExpandsBeyondDrawing")));
  EXPECT_EQ(std::wstring(CSerialEng::errorTextKey(6)), L"FileError_ExpandsBeyondDrawing");
  for (bool quick : {true, false}) {
    std::vector<std::unique_ptr<IGraph>> list;
    int code = 0;
    EXPECT_FALSE(readDrawingGraphs(dir / "large.jwd", list, quick, &code));
    EXPECT_EQ(code, 6);
    EXPECT_TRUE(list.empty());
  }
  k7mtest::writeAll(dir / "few.jwd", k7mtest::largeCirclesDrawing(one, 5));
  auto few = read(dir / "few.jwd");
  ASSERT_EQ(few->graphs.size(), 1u);
  EXPECT_EQ(static_cast<const CGlyContour&>(*few->graphs[0]).elements.size(), 5u);
}

// A circle of 31 mm whose over-cut is 4.4e80 mm (found by the fuzz target: a million samples and
// a second to read): it reads, and its over-cut track runs once to the path's end.
TEST_F(DrawingFileTest, AnOverCutLongerThanTheContourStopsAtItsEnd) {
  auto m = read(fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions" / "drawing_long_overcut.jwd");
  ASSERT_EQ(m->graphs.size(), 1u);
  const auto& c = dynamic_cast<const CGlyContour&>(*m->graphs[0]);
  EXPECT_GT(c.overCut, 1e80);
  ASSERT_FALSE(c.overCutTrack().empty());
  EXPECT_LE(c.overCutTrack().size(), 100u);
}

TEST_F(DrawingFileTest, RecordRulesOnRead) {
  const std::string good = k7mtest::readAll(kFixtures / "format14.jwd");
  // A contour record without elements is read to its end and dropped.
  {
    std::string data = good;
    const int header = lineOf(good, "####graph NO:2");
    const int count = lineOf(good, "<Glyphs>", header) + 11;
    data = withLine(data, count, "0");
    // Drop the element lines of graph 2 (its one polyline: header, direction, type, 2 + 3 x 2 + 1).
    std::string cut;
    size_t pos = 0;
    for (int n = 1; pos < data.size(); ++n) {
      const size_t end = data.find("\r\n", pos);
      if (n <= count || n > count + 3 + 9) cut += data.substr(pos, end - pos + 2);
      pos = end + 2;
    }
    k7mtest::writeAll(dir / "n0.jwd", cut);
    auto m = read(dir / "n0.jwd");
    ASSERT_EQ(m->graphs.size(), 6u);
    EXPECT_EQ(m->graphs[1]->graphId, 12);
  }
  // Duplicate ids: the later graph gets a new one.
  {
    std::string data = withLine(good, lineOf(good, "<End LaserPower>", lineOf(good, "####graph NO:2")) + 1, "7");
    k7mtest::writeAll(dir / "dup.jwd", data);
    auto m = read(dir / "dup.jwd");
    EXPECT_EQ(m->graphs[0]->graphId, 7);
    EXPECT_EQ(m->graphs[1]->graphId, 1);
    EXPECT_EQ(m->graphs[5]->graphId, 2);
  }
  // A second PLC value that cannot be read stays 0; the rest of the file reads on.
  {
    const int head = lineOf(good, "--Head Plc node", lineOf(good, "<PLC Nodes>"));
    std::string data = withLine(good, head + 5, "x");
    k7mtest::writeAll(dir / "value2.jwd", data);
    auto m = read(dir / "value2.jwd");
    const auto* c = dynamic_cast<const CGlyContour*>(m->graphs.at(0));
    ASSERT_EQ(c->headPlcNodes.size(), 1u);
    EXPECT_EQ(c->headPlcNodes[0], (PlcNode{1, 2, 1.5, 0.0}));
    EXPECT_EQ(m->graphs.size(), 7u);
  }
  // The closed state and the interior side come from the elements, not from what the contour
  // held when it was written.
  {
    CGraphManager m;
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    auto c = std::make_unique<CGlyContour>(0.01);
    c->elements.push_back({seg(xy(0, 0), xy(10, 0)), 1});
    c->elements.push_back({seg(xy(10, 0), xy(10, 10)), 1});
    c->elements.push_back({seg(xy(0.005, 0), xy(10, 10)), -1});
    c->update();
    c->closed = 0;
    c->interiorLeft = false;
    m.graphs.push_back(c.release());
    write(m, "gap.jwd");
    auto back = read(dir / "gap.jwd");
    const auto* r = dynamic_cast<const CGlyContour*>(back->graphs.at(0));
    EXPECT_EQ(r->closed, 1);
    EXPECT_TRUE(r->interiorLeft);
  }
  // Taught points beside the first graph's start stay where they were taught.
  {
    std::string data = withLine(good, lineOf(good, "##Node:1") + 1, "1.000000,2.000000,1.500000,2.250000,0,0");
    k7mtest::writeAll(dir / "teach.jwd", data);
    auto m = read(dir / "teach.jwd");
    ASSERT_EQ(m->teachProgram.points.size(), 3u);
    EXPECT_NEAR(m->teachProgram.points[0].pose.x, 1.0, 1e-9);
    EXPECT_NEAR(m->teachProgram.points[0].pose.y, 2.0, 1e-9);
    EXPECT_NEAR(m->teachProgram.points[1].pose.x, 10.0, 1e-9);
    EXPECT_NEAR(m->teachProgram.points[1].pose.y, 5.0, 1e-9);
  }
  // A teach block that cannot be read: the graphs stay, the teach program is empty, the
  // operator and the log are told.
  {
    std::string data = withLine(good, lineOf(good, "##Node:2") + 2, "x");
    k7mtest::writeAll(dir / "teachbad.jwd", data);
    prompts.clear();
    auto m = read(dir / "teachbad.jwd");
    EXPECT_EQ(m->graphs.size(), 7u);
    EXPECT_TRUE(m->teachProgram.points.empty());
    ASSERT_EQ(otherPrompts().size(), 1u);
    EXPECT_EQ(otherPrompts()[0], platform::toUtf8(tr(L"Msg_ReadTeachDataFailed")));
    EXPECT_TRUE(log.has("Error", "teach data"));
  }
}

TEST_F(DrawingFileTest, OpeningEmptiesTheDrawingsOwnSteps) {
  CGraphManager m;
  m.headPlcNodes = {{9, 9, 9, 9}};
  m.tailPlcNodes = {{8, 8, 8, 8}};
  ASSERT_TRUE(readDrawingFile(kFixtures / "format02.jwd", m, *block, &view));
  EXPECT_TRUE(m.headPlcNodes.empty());
  EXPECT_TRUE(m.tailPlcNodes.empty());
  ASSERT_TRUE(readDrawingFile(kFixtures / "format03.jwd", m, *block, &view));
  EXPECT_EQ(m.headPlcNodes, (std::vector<PlcNode>{{2, 7, 0, 0}}));
}

// ---- Layer section ----

TEST_F(DrawingFileTest, LayerSectionChecksLimitsAndAsks) {
  const std::string good = k7mtest::readAll(kFixtures / "format11.jwd");
  const int layer3 = lineOf(good, "Layer NO:3");
  // Layer 3: speed out of limits (kept, logged); PWM frequency at its default outside the
  // limits would be valid, 70000 is not.
  std::string data = withLine(good, layer3 + 1, "900.000000");
  data = withLine(data, layer3 + 10, "70000");
  k7mtest::writeAll(dir / "limits.jwd", data);
  block->layers[2].MaunSpeed = 33;
  block->layers[2].PWMFreq = 1234;
  read(dir / "limits.jwd");
  EXPECT_EQ(block->layers[2].MaunSpeed, 33);
  EXPECT_EQ(block->layers[2].PWMFreq, 1234);
  EXPECT_EQ(block->layers[2].PeakPower, (3 + 9) % 50);
  EXPECT_TRUE(log.has("Warning", "Layer 3: LP.MaunSpeed"));
  EXPECT_TRUE(log.has("Warning", "Layer 3: LP.PWMFreq"));

  // While the setting is off the operator is asked; No keeps every layer.
  block = std::make_unique<SysParaBlock>();
  block->soft.IsSaveLayerParaWtihGraphFile = false;
  answer = PromptAnswer::No;
  prompts.clear();
  read(kFixtures / "format11.jwd");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], platform::toUtf8(tr(L"Msg_IsReloadLayerParaFormFile")));
  EXPECT_EQ(block->layers[0].MaunSpeed, SysParaBlock().layers[0].MaunSpeed);
  answer = PromptAnswer::Yes;
  read(kFixtures / "format11.jwd");
  EXPECT_EQ(block->layers[0].MaunSpeed, 11.0);

  // Nothing loads while a job runs.
  block = std::make_unique<SysParaBlock>();
  block->soft.IsSaveLayerParaWtihGraphFile = true;
  block->work.JobState = kJobRunning;
  read(kFixtures / "format11.jwd");
  EXPECT_EQ(block->layers[0].MaunSpeed, SysParaBlock().layers[0].MaunSpeed);
  EXPECT_TRUE(log.has("Warning", "while a job runs"));

  // A section cut short loads nothing.
  block = std::make_unique<SysParaBlock>();
  block->soft.IsSaveLayerParaWtihGraphFile = true;
  std::string cut = withLine(good, lineOf(good, "Layer NO:11") + 3, "x");
  k7mtest::writeAll(dir / "cut.jwd", cut);
  read(dir / "cut.jwd");
  EXPECT_EQ(block->layers[0].MaunSpeed, SysParaBlock().layers[0].MaunSpeed);
  EXPECT_TRUE(log.has("Warning", "incomplete"));
}

// ---- Writing ----

TEST_F(DrawingFileTest, SaveFailureKeepsTheOldFileAndIsReported) {
  CGraphManager m;
  m.graphs.push_back(square(10).release());
  const std::string old = write(m, "kept.jwd");
  // A target whose folder is a file cannot be written.
  k7mtest::writeAll(dir / "plain", "x");
  std::wstring reason;
  prompts.clear();
  EXPECT_FALSE(writeDrawingFile(dir / "plain" / "a.jwd", m, *block, &view, DrawingSaveKind::Save, &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(prompts.size(), 1u);
  prompts.clear();
  EXPECT_FALSE(writeDrawingFile(dir / "plain" / "a.jwd", m, *block, &view, DrawingSaveKind::Autosave, &reason));
  EXPECT_TRUE(prompts.empty());
  EXPECT_TRUE(log.has("Error", "Autosave"));
  EXPECT_EQ(k7mtest::readAll(dir / "kept.jwd"), old);

  block->soft.EnableDebugLog = true;
  write(m, "kept.jwd");
  EXPECT_FALSE(writeDrawingFile(dir / "plain" / "a.jwd", m, *block, &view, DrawingSaveKind::Autosave));
  EXPECT_EQ(view.logLines, (std::vector<std::string>{"save QK File done", "save QK File failed!!!!"}));
  EXPECT_EQ(view.colour, 0x1E1E1Eu);
}

// What the reader would refuse (beyond 1000 km) is not written, and the operator is told why.
TEST_F(DrawingFileTest, ADrawingBeyondTheRecordRangeIsNotWritten) {
  CGraphManager m;
  m.graphs.push_back(square(10).release());
  m.graphs.push_back(square(10).release());
  m.graphs.back()->translateXY({2e9, 0});
  std::wstring reason;
  prompts.clear();
  EXPECT_FALSE(writeDrawingFile(dir / "far.jwd", m, *block, &view, DrawingSaveKind::Save, &reason));
  EXPECT_EQ(reason, tr(L"FileError_DrawingBeyondRange"));
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "far.jwd"));
  // Moved back to 20 km out it is written and read back.
  m.graphs.back()->translateXY({-2e9 + 2e7, 0});
  EXPECT_TRUE(writeDrawingFile(dir / "far.jwd", m, *block, &view, DrawingSaveKind::Save, &reason));
  std::vector<std::unique_ptr<IGraph>> back;
  ASSERT_TRUE(readDrawingGraphs(dir / "far.jwd", back, false));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_NEAR(back[1]->bounds.minX, 2e7, 1e-6);
}

TEST_F(DrawingFileTest, TemporaryCorrectionsAreNotSavedAndStayApplied) {
  CGraphManager m;
  m.graphs.push_back(square(10).release());
  m.graphs.push_back(circle(5).release());
  m.assignGraphIds();
  write(m, "designed.jwd");

  auto move = std::make_unique<COpTranslateCmd>(m);
  move->graphs = {m.graphs[0]};
  move->is6d = true;
  move->offset6d = {3, 4, 1, 0, 0, 0};
  m.graphs[0]->translate6d(move->offset6d);
  getCmdDeque().pushTemporary(std::move(move));
  auto turn = std::make_unique<COpRotateCmd>(m, Point2d{1, 2}, 0.5);
  turn->graphs = {m.graphs[0], m.graphs[1]};
  m.graphs[0]->rotate({1, 2}, 0.5);
  m.graphs[1]->rotate({1, 2}, 0.5);
  getCmdDeque().pushTemporary(std::move(turn));

  // The file holds the designed drawing (compared as read back: a position turned back may
  // come out as -0.000000 where it was 0.000000).
  write(m, "corrected.jwd");
  auto designedBack = read(dir / "designed.jwd");
  auto correctedBack = read(dir / "corrected.jwd");
  drawdump::expectSameDump(drawdump::dumpDrawing(*designedBack, 14, nullptr),
                           drawdump::dumpDrawing(*correctedBack, 14, nullptr), "corrected");
  EXPECT_TRUE(getCmdDeque().hasTemporary());
  EXPECT_NEAR(m.graphs[0]->startPos.z, 1.0, 1e-9);
  getCmdDeque().undoTemporary();
  EXPECT_NEAR(m.graphs[0]->startPos.z, 0.0, 1e-9);
}

// ---- Sub-graph files ----

TEST_F(DrawingFileTest, SubGraphFilesAreLoadedAndLinked) {
  // The sub-graph: two contours and a group.
  {
    CGraphManager sub;
    sub.graphs.push_back(square(10).release());
    sub.graphs.push_back(circle(3).release());
    auto group = std::make_unique<CGlyBendPipe>();
    group->setTemplate(BendPipeTemplate{});
    sub.graphs.push_back(group.release());
    write(sub, "sub.jwd");
  }
  CGraphManager m;
  auto standIn = square(5);
  standIn->subGraphId = 4;
  auto vision = circle(2);
  vision->vision.subGraph = 4;
  vision->vision.nodes.resize(3);
  vision->vision.nodes[1].point = {10, 0};
  vision->vision.nodes[2].point = {0, 10};
  m.graphs.push_back(standIn.release());
  m.graphs.push_back(vision.release());
  write(m, "main.jwd");

  setSubGraphPathSource([this] { return std::vector<SubGraphPathItem>{{4, (dir / "sub.jwd").wstring()}}; });
  block->vision.CameraOffsetX = 100;
  block->vision.CameraOffsetY = 0;
  block->vision.ImageScaleX = block->vision.ImageScaleY = 2;
  block->vision.CameraAngle = 90;
  SysParaBlock* live = getSysParaBlock();
  const VisionSetting keep = live->vision;
  live->vision = block->vision;
  auto read1 = read(dir / "main.jwd");
  live->vision = keep;
  EXPECT_EQ(getSubGraphManager(4).graphs.size(), 3u);
  const auto* k = dynamic_cast<const CGlyContour*>(read1->graphs[0]);
  const auto* v = dynamic_cast<const CGlyContour*>(read1->graphs[1]);
  ASSERT_EQ(k->subGraphPlacements().size(), 1u);
  ASSERT_EQ(k->subGraphCopies.size(), 1u);
  EXPECT_EQ(k->subGraphCopies[0].size(), 2u);
  ASSERT_EQ(v->subGraphPlacements().size(), 3u);
  for (const auto& copies : v->subGraphCopies) EXPECT_EQ(copies.size(), 2u);
  // theta = -90 degrees: (10, 0) turns to (0, -10), scaled by 2 and moved by the camera offset.
  EXPECT_NEAR(v->subGraphPlacements()[1].x, 100.0, 1e-9);
  EXPECT_NEAR(v->subGraphPlacements()[1].y, -20.0, 1e-9);
  EXPECT_NEAR(v->subGraphPlacements()[2].x, 120.0, 1e-9);

  // A sub-graph file that cannot be read is named; the drawing itself still loads.
  setSubGraphPathSource([this] { return std::vector<SubGraphPathItem>{{4, (dir / "nothing.jwd").wstring()}}; });
  prompts.clear();
  EXPECT_EQ(loadSubGraphFiles({4}), 1);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], "[Sub file]" + platform::toUtf8(tr(L"FileError_InvalidPath")) + "\n" + (dir / "nothing.jwd").string());
  // Opening a drawing whose contours stand for it says which contours get nothing; so does a
  // sub-graph id that no file of the list is for.
  for (const auto& list : {std::vector<SubGraphPathItem>{{4, (dir / "nothing.jwd").wstring()}},
                           std::vector<SubGraphPathItem>{{5, (dir / "sub.jwd").wstring()}}}) {
    setSubGraphPathSource([list] { return list; });
    prompts.clear();
    auto read2 = read(dir / "main.jwd");
    ASSERT_FALSE(prompts.empty());
    EXPECT_EQ(prompts.back(), platform::toUtf8(tr(L"Msg_SubGraphNotLoaded")) + "\n4: 1, 2");
    EXPECT_TRUE(dynamic_cast<const CGlyContour*>(read2->graphs[0])->subGraphCopies.empty());
  }
}

// The list of sub-graph files costs an open only what the drawing names: a drawing that names no
// sub-graph opens without reading any entry of a list of 400 (missing files, a FIFO, files that
// are no drawing), and one that names sub-graph 4 reads that entry only.
TEST_F(DrawingFileTest, AnOpenReadsOnlyTheSubGraphFilesTheDrawingNames) {
  {
    CGraphManager sub;
    sub.graphs.push_back(square(10).release());
    write(sub, "sub.jwd");
  }
  ASSERT_EQ(::mkfifo((dir / "fifo.jwd").c_str(), 0600), 0);
  k7mtest::writeAll(dir / "notes.jwd", "not a drawing\n");
  std::vector<SubGraphPathItem> list;
  for (int id = 1; id <= 400; ++id) {
    const char* name = id == 4 ? "sub.jwd" : id % 3 == 0 ? "fifo.jwd" : id % 3 == 1 ? "notes.jwd" : "missing.jwd";
    list.push_back({id, (dir / name).wstring()});
  }
  setSubGraphPathSource([list] { return list; });
  {
    CGraphManager plain;
    plain.graphs.push_back(square(5).release());
    write(plain, "plain.jwd");
    CGraphManager named;
    auto standIn = square(5);
    standIn->subGraphId = 4;
    named.graphs.push_back(standIn.release());
    write(named, "named.jwd");
  }
  for (const char* name : {"plain.jwd", "named.jwd"}) {
    SCOPED_TRACE(name);
    prompts.clear();
    auto m = read(dir / name);
    EXPECT_TRUE(prompts.empty()) << prompts.front();
  }
  // Sub-graph 4 is read; the entries the drawing does not name are not.
  SubGraphAccess subGraphs;
  EXPECT_EQ(subGraphs.manager(4).graphs.size(), 1u);
  EXPECT_TRUE(subGraphs.manager(3).graphs.empty());
  EXPECT_TRUE(subGraphs.manager(5).graphs.empty());
}

// An entry that cannot be read stops no later one: every readable sub-graph the drawing names is
// read and linked, and one message names each entry that failed and why (a missing file, a FIFO,
// which is never opened, a file that is no drawing); the contours left without copies are named
// as before.
TEST_F(DrawingFileTest, EveryReadableSubGraphLoadsAndEachFailureIsNamed) {
  {
    CGraphManager sub;
    sub.graphs.push_back(square(10).release());
    sub.graphs.push_back(circle(3).release());
    write(sub, "sub.jwd");
  }
  ASSERT_EQ(::mkfifo((dir / "fifo.jwd").c_str(), 0600), 0);
  k7mtest::writeAll(dir / "notes.jwd", "not a drawing\n");
  const std::vector<SubGraphPathItem> list = {{4, (dir / "missing.jwd").wstring()},
                                              {6, (dir / "fifo.jwd").wstring()},
                                              {7, (dir / "notes.jwd").wstring()},
                                              {5, (dir / "sub.jwd").wstring()}};
  setSubGraphPathSource([list] { return list; });
  {
    CGraphManager m;
    for (int id : {4, 5, 6, 7}) {
      auto standIn = square(id);
      standIn->subGraphId = id;
      m.graphs.push_back(standIn.release());
    }
    write(m, "four.jwd");
  }
  // On a thread of its own: should the FIFO be opened, the read would wait for a writer.
  std::unique_ptr<CGraphManager> m;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    m = read(dir / "four.jwd");
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool ended = done;
  if (!ended) {
    // Let the reader go: a writer opens the FIFO and closes it again.
    const int fd = ::open((dir / "fifo.jwd").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  ASSERT_TRUE(ended) << "the open waited on the FIFO";
  ASSERT_EQ(m->graphs.size(), 4u);
  const auto* linked = dynamic_cast<const CGlyContour*>(m->graphs[1]);
  ASSERT_EQ(linked->subGraphId, 5);
  ASSERT_EQ(linked->subGraphCopies.size(), 1u);
  EXPECT_EQ(linked->subGraphCopies[0].size(), 2u);
  ASSERT_EQ(prompts.size(), 2u) << ::testing::PrintToString(prompts);
  const std::string failures = prompts[0];
  EXPECT_EQ(failures, platform::toUtf8(L"[Sub file]" + tr(L"FileError_InvalidPath") + L"\n" + list[0].path + L"\n" +
                                       L"[Sub file]" + tr(L"FileError_InvalidPath") + L"\n" + list[1].path + L"\n" +
                                       L"[Sub file]" + tr(L"FileError_NotMatchType") + L"\n" + list[2].path));
  EXPECT_EQ(prompts[1], platform::toUtf8(tr(L"Msg_SubGraphNotLoaded")) + "\n4: 1\n6: 3\n7: 4");
}

// Hundreds of entries that cannot be read, named by the drawing: each box names the first few and
// says how many more there are; the log has the whole list. So does the reload of the path
// dialog's OK.
TEST_F(DrawingFileTest, HundredsOfBadSubGraphEntriesMakeShortBoxesAndAWholeLog) {
  const int count = 300;
  std::vector<SubGraphPathItem> list;
  for (int id = 1; id <= count; ++id) list.push_back({id, (dir / ("missing" + std::to_string(id) + ".jwd")).wstring()});
  setSubGraphPathSource([list] { return list; });
  {
    CGraphManager m;
    for (int id = 1; id <= count; ++id) {
      auto standIn = square(5);
      standIn->translateXY({id * 10.0, 0});
      standIn->subGraphId = id;
      m.graphs.push_back(standIn.release());
    }
    write(m, "many.jwd");
  }
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n') + 1; };
  const std::string more = platform::toUtf8(fillTextFormat(tr(L"Msg_ListMoreInLog"), {std::to_wstring(count - 5)}));
  const std::string failed = "[Sub file]" + platform::toUtf8(tr(L"FileError_InvalidPath")) + "\n";
  const std::string unlinked = platform::toUtf8(tr(L"Msg_SubGraphNotLoaded"));

  auto m = read(dir / "many.jwd");
  ASSERT_EQ(prompts.size(), 2u);
  // The failures: five entries of two lines each, then how many more.
  EXPECT_EQ(lines(prompts[0]), 11) << prompts[0];
  EXPECT_EQ(prompts[0].rfind(failed + platform::toUtf8(list[0].path) + "\n" + failed + platform::toUtf8(list[1].path), 0), 0u)
      << prompts[0];
  EXPECT_NE(prompts[0].find(platform::toUtf8(list[4].path)), std::string::npos);
  EXPECT_EQ(prompts[0].find(platform::toUtf8(list[5].path)), std::string::npos);
  EXPECT_EQ(prompts[0].substr(prompts[0].rfind('\n') + 1), more);
  // The contours left without copies: the heading, five ids, how many more.
  EXPECT_EQ(prompts[1], unlinked + "\n1: 1\n2: 2\n3: 3\n4: 4\n5: 5\n" + more);
  // The log: every entry.
  for (const SubGraphPathItem& item : list) EXPECT_TRUE(log.has("Error", platform::toUtf8(item.path))) << item.id;
  EXPECT_TRUE(log.has("Error", "\n300: 300"));

  // The path dialog's OK reads the list again: one short text.
  prompts.clear();
  const size_t logged = log.lines.size();
  const std::string told = platform::toUtf8(reloadSubGraphs(*m));
  EXPECT_EQ(lines(told), 11 + 7) << told;
  EXPECT_NE(told.find(failed + platform::toUtf8(list[0].path)), std::string::npos);
  EXPECT_NE(told.find(unlinked + "\n1: 1\n2: 2\n3: 3\n4: 4\n5: 5\n" + more), std::string::npos) << told;
  EXPECT_GE(log.lines.size(), logged + count);
}

// A contour given another sub-graph id after the open names a file that was not read: the link
// before a save reads it then, and keeps the sub-graphs read at the open.
TEST_F(DrawingFileTest, ASubGraphNamedAfterTheOpenIsReadForTheNextLink) {
  {
    CGraphManager four, five;
    four.graphs.push_back(square(10).release());
    five.graphs.push_back(circle(3).release());
    five.graphs.push_back(circle(4).release());
    write(four, "four.jwd");
    write(five, "five.jwd");
    CGraphManager m;
    for (int k = 0; k < 2; ++k) {
      auto standIn = square(5);
      standIn->translateXY({k * 20.0, 0});
      standIn->subGraphId = 4;
      m.graphs.push_back(standIn.release());
    }
    write(m, "main.jwd");
  }
  const std::vector<SubGraphPathItem> list = {{4, (dir / "four.jwd").wstring()}, {5, (dir / "five.jwd").wstring()}};
  setSubGraphPathSource([list] { return list; });
  auto m = read(dir / "main.jwd");
  EXPECT_EQ(loadedSubGraphIds(), std::set<int>{4});
  auto* second = dynamic_cast<CGlyContour*>(m->graphs[1]);
  second->subGraphId = 5;
  loadSubGraphsNamedSince(*m);
  EXPECT_EQ(loadedSubGraphIds(), (std::set<int>{4, 5}));
  std::lock_guard guard(m->lock);
  ASSERT_TRUE(m->linkSubGraphs());
  ASSERT_EQ(second->subGraphCopies.size(), 1u);
  EXPECT_EQ(second->subGraphCopies[0].size(), 2u);
  const auto* first = dynamic_cast<const CGlyContour*>(m->graphs[0]);
  ASSERT_EQ(first->subGraphCopies.size(), 1u);
  EXPECT_EQ(first->subGraphCopies[0].size(), 1u);
}

// Memory that runs out while a drawing file or a sub-graph file is read is told as such ("Not
// enough memory", the text of the file errors' code 8), not as a file that cannot be read.
TEST_F(DrawingFileTest, OutOfMemoryWhileReadingIsToldAsSuch) {
  if (!k7mtest::kAddressLimitWorks) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 12 000 circles of 200 mm, far more than the 16 MB the read may take: one written, its graph
  // record repeated in the file (so that this process never holds them).
  {
    CGraphManager one;
    one.graphs.push_back(circle(200).release());
    const std::string text = write(one, "one.jwd");
    const std::string begin = "<Begin Graphs>\r\n1\r\n####graph NO:1\r\n";
    const size_t at = text.find(begin), end = text.find("<End Graphs>");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string record = text.substr(at + begin.size(), end - at - begin.size());
    std::ofstream out(dir / "big.jwd", std::ios::binary);
    out << text.substr(0, at) << "<Begin Graphs>\r\n12000\r\n";
    for (int k = 1; k <= 12000; ++k) out << "####graph NO:" << k << "\r\n" << record;
    out << text.substr(end);
  }
  {
    CGraphManager m;
    auto standIn = square(5);
    standIn->subGraphId = 4;
    m.graphs.push_back(standIn.release());
    write(m, "named.jwd");
  }
  const std::string noMemory = platform::toUtf8(tr(L"DxfError_NoMemory"));
  const auto readUnderLimit = [&](const fs::path& file, const std::string& expected) {
    setSubGraphPathSource([&] { return std::vector<SubGraphPathItem>{{4, (dir / "big.jwd").wstring()}}; });
    prompts.clear();
    if (!k7mtest::limitAddressSpace(16u << 20)) k7mtest::exitChild(10);
    CGraphManager m;
    readDrawingFile(file, m, *block, &view);
    k7mtest::liftAddressLimit();
    if (prompts.empty()) k7mtest::exitChild(11);
    if (prompts[0] != expected) {
      std::fprintf(stderr, "%s\n", prompts[0].c_str());
      k7mtest::exitChild(12);
    }
    k7mtest::exitChild(0);
  };
  EXPECT_EXIT(readUnderLimit(dir / "big.jwd", platform::toUtf8(tr(L"FileError_ReadJWfileFailed")) + "\n" +
                                                 (dir / "big.jwd").string() + "\n" + noMemory),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(readUnderLimit(dir / "named.jwd", "[Sub file]" + noMemory + "\n" + (dir / "big.jwd").string()),
              ::testing::ExitedWithCode(0), "");
}

// A contour that stands for a sub-graph is welded as the sub-graph's copy beside it: the fit after
// the open, "show the whole drawing" and the fit at Start (the view bounds) frame the copy, not
// only the base point; for the selection too.
TEST_F(DrawingFileTest, TheViewFramesTheWeldedCopiesOfASubGraph) {
  {
    CGraphManager sub;
    sub.graphs.push_back(square(40).release());
    write(sub, "part.jwd");
  }
  CGraphManager m;
  m.graphs.push_back(square(5).release());
  auto standIn = square(1);
  standIn->translateXY({200, 0});
  standIn->subGraphId = 4;
  m.graphs.push_back(standIn.release());
  write(m, "placed.jwd");
  setSubGraphPathSource([this] { return std::vector<SubGraphPathItem>{{4, (dir / "part.jwd").wstring()}}; });

  auto read1 = read(dir / "placed.jwd");
  ASSERT_EQ(dynamic_cast<const CGlyContour*>(read1->graphs[1])->subGraphCopies.size(), 1u);
  // The copy lies from (200, 0) to (240, 40).
  const auto framesCopy = [](const Rect2d& box) {
    return box.minX <= 200 + 1e-9 && box.maxX >= 240 - 1e-9 && box.minY <= 1e-9 && box.maxY >= 40 - 1e-9;
  };
  EXPECT_TRUE(framesCopy(view.last)) << view.last.minX << " " << view.last.minY << " " << view.last.maxX << " "
                                     << view.last.maxY;
  EXPECT_LE(view.last.minX, 0.0);  // and the rest of the drawing
  Rect2d box;
  read1->getViewBounds(box, false, true);
  EXPECT_TRUE(framesCopy(box));
  read1->selection = {1};
  read1->getViewBounds(box, true, false);
  EXPECT_TRUE(framesCopy(box));
  EXPECT_GE(box.minX, 200 - 1e-9);  // the selected stand-in's copy alone
}

// ---- The graph section alone ----

TEST_F(DrawingFileTest, GraphSectionAloneForInsertAndPreview) {
  std::vector<std::unique_ptr<IGraph>> list;
  int code = -1;
  EXPECT_TRUE(readDrawingGraphs(kFixtures / "format07.jwd", list, true, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(list.size(), 7u);
  EXPECT_FALSE(readDrawingGraphs(dir / "none.jwd", list, false, &code));
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(list.empty());
}

// Sub-graph copies are weighed before any is made, in the budget of one open: a vision contour of
// 12 000 nodes placing a sub-graph of 200 contours (2 400 000 copies) gets none and the link
// says so; ten nodes get their copies.
TEST(SubGraphLinks, CopiesBeyondTheBudgetAreRefusedBeforeTheyAreMade) {
  k7mtest::TempDir dir;
  SysParaBlock block;
  {
    CGraphManager sub;
    for (int k = 0; k < 200; ++k) sub.graphs.push_back(square(1 + k).release());
    ASSERT_TRUE(writeDrawingFile(dir.path() / "sub.jwd", sub, block, nullptr, DrawingSaveKind::Save));
  }
  setSubGraphPathSource([&] { return std::vector<SubGraphPathItem>{{4, (dir.path() / "sub.jwd").wstring()}}; });
  ASSERT_EQ(loadSubGraphFiles({4}), 0);
  ASSERT_TRUE(getSysParaBlock() || createSysParaBlock());
  for (const std::size_t nodes : {std::size_t(12000), std::size_t(10)}) {
    SCOPED_TRACE(nodes);
    CGraphManager drawing;
    auto placing = square(5);
    placing->vision.subGraph = 4;
    placing->vision.nodes.resize(nodes);
    const CGlyContour* vision = placing.get();
    drawing.graphs.push_back(placing.release());
    std::lock_guard guard(drawing.lock);
    const bool linked = drawing.linkSubGraphs();
    EXPECT_EQ(linked, nodes == 10);
    EXPECT_EQ(vision->subGraphCopies.size(), linked ? nodes : 0u);
    if (linked) {
      EXPECT_EQ(vision->subGraphCopies[0].size(), 200u);
    }
  }
  setSubGraphPathSource(nullptr);
  clearSubGraphManagers();
}

// A drawing whose copies are beyond the budget fails to open with the budget's text, naming the
// file; nothing of it is kept.
TEST_F(DrawingFileTest, CopiesBeyondTheBudgetFailTheOpen) {
  {
    CGraphManager sub;
    for (int k = 0; k < 200; ++k) sub.graphs.push_back(square(1 + k).release());
    write(sub, "sub.jwd");
  }
  setSubGraphPathSource([&] { return std::vector<SubGraphPathItem>{{4, (dir / "sub.jwd").wstring()}}; });
  ASSERT_EQ(loadSubGraphFiles({4}), 0);
  {
    CGraphManager drawing;
    auto placing = square(5);
    placing->vision.subGraph = 4;
    placing->vision.nodes.resize(12000);
    drawing.graphs.push_back(placing.release());
    write(drawing, "placed.jwd");
  }
  prompts.clear();
  auto opened = read(dir / "placed.jwd", false);
  EXPECT_TRUE(opened->graphs.empty());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0], platform::toUtf8(tr(L"FileError_ReadJWfileFailed") + L"\n" + (dir / "placed.jwd").wstring() +
                                         L"\n" + tr(L"FileError_ExpandsBeyondDrawing")));
}

}  // namespace
