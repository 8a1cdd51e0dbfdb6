// The open dialog's preview without its window: every file kind of tests/data read as the open
// command names it, the preview box of single points and far drawings, a teach file previewed
// without touching the operator's teach program, stops that end DXF, G-code and PLT loads
// promptly, and the worker that loads the latest selection only and hands it to a recording sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/import/DxfParse.h"
#include "app/import/PltFileParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/ui/framecore/PreviewWorker.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

std::unique_ptr<PreviewContent> preview(const fs::path& file) { return PreviewLoader().load(wide(file)); }

// count LINE entities from (x0, y0), one every 2 mm upwards, 10 mm long.
void writeLinesDxf(const fs::path& path, int count, double x0 = 0.0, double y0 = 0.0) {
  std::ostringstream text;
  text.precision(17);
  text << "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < count; ++i) {
    const double y = y0 + 2.0 * i;
    text << "0\nLINE\n8\n0\n10\n" << x0 << "\n20\n" << y << "\n30\n0\n11\n" << x0 + 10 << "\n21\n" << y << "\n31\n0\n";
  }
  text << "0\nENDSEC\n0\nEOF\n";
  k7mtest::writeAll(path, text.str());
}

size_t strips(const StripBatch& b) { return b.firsts.size(); }

bool holds(const Rect2d& outer, const Rect2d& inner) {
  return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

// Primitives per layer of the contours (type 8) in a drawing fixture's dump.
std::map<int, size_t> contourElementsByLayer(const fs::path& dump) {
  std::map<int, size_t> counts;
  std::istringstream in(k7mtest::readAll(dump));
  std::string line;
  int type = 0, layer = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "graph") {
      std::string number, typeWord;
      words >> number >> typeWord >> type;
    } else if (word == "contour") {
      std::string w;
      while (words >> w && w != "layer") {
      }
      words >> layer;
    } else if (word == "elem" && type == 8) {
      ++counts[layer];
    }
  }
  return counts;
}

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      prompts.push_back(text);
      return defaultAnswer(buttons);
    });
  }
  void TearDown() override { setPromptHandler(nullptr); }

  k7mtest::TempDir dir;
  std::vector<std::wstring> prompts;
};

TEST_F(Preview, EveryKindOfTheTestDataAsTheOpenCommandNamesIt) {
  // DXF, in both spellings; splines come as polylines through their control points.
  const fs::path dxf = kData / "dxf" / "ezdxf_r2000.dxf";
  fs::copy_file(dxf, dir / "UPPER.DXF");
  const auto lower = preview(dxf);
  ASSERT_GT(lower->items.size(), 10u);
  EXPECT_EQ(preview(dir / "UPPER.DXF")->items.size(), lower->items.size());
  auto splines = [](const GlyphList& list) {
    return std::count_if(list.begin(), list.end(), [](const auto& p) { return p->type == GlyphType::Spline; });
  };
  GlyphList read;
  CDxfParse real;
  ASSERT_TRUE(real.read(wide(dxf), nullptr));
  while (real.nextGlyphs(read, 1000000) > 0) {
  }
  EXPECT_EQ(lower->items.size(), read.size());
  EXPECT_LT(splines(lower->items), splines(read));  // ellipses remain splines
  for (const auto& p : lower->items) {
    EXPECT_EQ(p->layer, 0);
    EXPECT_TRUE(holds(lower->box, p->bounds));
  }
  EXPECT_NE(lower->paths.id, 0u);
  ASSERT_EQ(lower->paths.groups.size(), 1u);
  EXPECT_GT(strips(lower->paths), 10u);

  // G-code by all three extensions, on layer 1 in layer 1's colour.
  PreviewColours colours;
  colours[1] = {0.0, 0.5, 1.0};
  const fs::path nc = kData / "gcode" / "rs274" / "arcs.nc";
  fs::copy_file(nc, dir / "arcs.txt");
  fs::copy_file(nc, dir / "arcs.G");
  const auto program = PreviewLoader({}, colours).load(wide(nc));
  ASSERT_FALSE(program->items.empty());
  for (const auto& p : program->items) EXPECT_EQ(p->layer, 1);
  ASSERT_EQ(program->paths.groups.size(), 1u);
  EXPECT_EQ(program->paths.groups[0].blue, 1.0);
  EXPECT_EQ(preview(dir / "arcs.txt")->items.size(), program->items.size());
  EXPECT_EQ(preview(dir / "arcs.G")->items.size(), program->items.size());

  // PLT without merging: the flattened curves stay segments, more of them than a merged load has.
  const fs::path plt = kData / "plt" / "inkscape_hpgl.plt";
  const auto plot = preview(plt);
  GlyphList merged;
  CPltFileParse().load(merged, wide(plt), nullptr, true);
  ASSERT_FALSE(merged.empty());
  EXPECT_GT(plot->items.size(), merged.size());
  for (const auto& p : plot->items) EXPECT_NE(p->type, GlyphType::Spline);

  // Drawing files of every format: the primitives of their contours, each in its contour's layer.
  for (int format = 1; format <= 14; ++format) {
    char name[32];
    std::snprintf(name, sizeof name, "format%02d", format);
    SCOPED_TRACE(name);
    const auto drawing = preview(kData / "drawing" / (std::string(name) + ".jwd"));
    std::map<int, size_t> byLayer;
    for (const auto& p : drawing->items) ++byLayer[p->layer];
    EXPECT_EQ(byLayer, contourElementsByLayer(kData / "drawing" / (std::string(name) + ".dump")));
  }
  EXPECT_TRUE(prompts.empty());
}

TEST_F(Preview, OtherNamesAndBrokenFilesShowNothingAndAskNothing) {
  const fs::path dxf = kData / "dxf" / "pstoedit_lines.dxf";
  // Mixed case, and names whose three characters after the last dot, or first three characters,
  // spell DXF: the open command refuses them, so the preview shows nothing.
  for (const char* name : {"part.Dxf", "part.dxf2", "dxfpart", "part.dxf.bak"}) {
    fs::copy_file(dxf, dir / name);
    const auto content = preview(dir / name);
    EXPECT_TRUE(content->items.empty()) << name;
    EXPECT_TRUE(content->paths.groups.empty()) << name;
  }
  // A name without a dot is its own extension, for the open command as for the preview.
  fs::copy_file(dxf, dir / "dxf");
  EXPECT_EQ(preview(dir / "dxf")->items.size(), preview(dxf)->items.size());
  for (const char* name : {"part.Dxf", "dxfpart"}) EXPECT_TRUE(preview(dir / name)->refusal.empty()) << name;
  // Broken files of every kind, a missing file and a folder: empty, no message box, and the
  // preview says why, as the open command would.
  k7mtest::writeAll(dir / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
  k7mtest::writeAll(dir / "broken.nc", "G1 X1 Y( Z\n");
  k7mtest::writeAll(dir / "broken.plt", "");
  k7mtest::writeAll(dir / "broken.jwd", "K7M\n14\n<Begin Graphs>\n3\n");
  k7mtest::writeAll(dir / "broken.jtd", "garbage");
  fs::create_directory(dir / "folder.dxf");
  const std::wstring imported = tr(L"FileDlg_Msg_ImportFailed") + L"\n";
  const std::wstring loaded = tr(L"FileError_LoadFileFailed");
  const struct {
    const char* name;
    std::wstring begins;  // the refusal's first line or lines
  } refused[] = {{"broken.dxf", imported}, {"broken.nc", imported}, {"broken.plt", imported},
                 {"broken.jwd", loaded},   {"broken.jtd", loaded},  {"missing.dxf", imported},
                 {"folder.dxf", imported}};
  for (const auto& r : refused) {
    const auto content = preview(dir / r.name);
    EXPECT_TRUE(content->items.empty()) << r.name;
    EXPECT_EQ(content->refusal.rfind(r.begins, 0), 0u) << r.name << ": " << platform::toUtf8(content->refusal);
    // An importer's reason follows its first line.
    if (r.begins == imported) {
      EXPECT_GT(content->refusal.size(), r.begins.size()) << r.name;
    }
  }
  EXPECT_TRUE(prompts.empty()) << platform::toUtf8(prompts.front());
  // A file that reads has no refusal.
  EXPECT_TRUE(preview(dxf)->refusal.empty());
}

// Small files that would expand to gigabytes (blocks nested around one ellipse or one circle 98 m
// across, a padded DXF of a million lines placed seven times, a plot, a teach file, a drawing and
// a G-code program of such circles and arcs) preview nothing: the preview runs the loaders' import, within the same
// budget of one file, and says that the file expands beyond what a drawing can hold.
TEST_F(Preview, AFileThatExpandsBeyondADrawingShowsNothingAndSaysWhy) {
  k7mtest::writeAll(dir / "ellipses.dxf", k7mtest::nestedEllipsesDxf());
  k7mtest::writeAll(dir / "circles.dxf", k7mtest::nestedCirclesDxf());
  k7mtest::writeAll(dir / "inserts.dxf", k7mtest::paddedInsertsDxf());
  k7mtest::writeAll(dir / "circles.plt", k7mtest::largeCirclesPlt());
  k7mtest::writeAll(dir / "arcs.jtd", k7mtest::largeArcsTeachFile());
  k7mtest::writeAll(dir / "circles.jwd", k7mtest::largeCirclesDrawing(k7mtest::readAll(kData / "jobs" / "circle.jwd")));
  k7mtest::writeAll(dir / "circles.nc", k7mtest::largeCirclesGCode());
  // Files that make far more than they state: 1 800 000 lines of nested blocks, INSERTs of an
  // ellipse, long splines, Bezier curves of a plot, a sub-function called 999 999 times. Their
  // refusal says what they ask for.
  k7mtest::writeAll(dir / "grid.dxf", k7mtest::gridNestedBlocksDxf());
  k7mtest::writeAll(dir / "ellipse.dxf", k7mtest::ellipseInsertsDxf());
  k7mtest::writeAll(dir / "splines.dxf", k7mtest::longSplinesDxf(2000));
  k7mtest::writeAll(dir / "bz.plt", k7mtest::bezierCurvesPlt());
  k7mtest::writeAll(dir / "calls.nc", k7mtest::subFunctionCallsGCode());
  const std::wstring why = tr(L"FileError_ExpandsBeyondDrawing");
  for (const char* name : {"ellipses.dxf", "circles.dxf", "inserts.dxf", "circles.plt", "arcs.jtd", "circles.jwd",
                           "circles.nc", "grid.dxf", "ellipse.dxf", "splines.dxf", "bz.plt", "calls.nc"}) {
    const auto content = preview(dir / name);
    EXPECT_TRUE(content->items.empty()) << name;
    EXPECT_TRUE(content->paths.groups.empty()) << name;
    const std::wstring& r = content->refusal;
    EXPECT_NE(r.find(why), std::wstring::npos) << name << ": " << platform::toUtf8(r);
  }
  for (const char* name : {"grid.dxf", "ellipse.dxf", "splines.dxf", "bz.plt", "calls.nc"}) {
    const std::wstring r = preview(dir / name)->refusal;
    const std::wstring points = tr(L"FileError_ExpandsToPoints"), primitives = tr(L"FileError_ExpandsToEntities");
    const bool named = r.find(points.substr(0, points.find(L'%'))) != std::wstring::npos ||
                       r.find(primitives.substr(0, primitives.find(L'%'))) != std::wstring::npos;
    EXPECT_TRUE(named) << name << ": " << platform::toUtf8(r);
  }
  EXPECT_TRUE(prompts.empty());
}

TEST_F(Preview, ABoxOfAPointAndAFarDrawingMovedToTheOrigin) {
  // Points on one spot: a 20 x 20 box about them, grown by 10 %.
  k7mtest::writeAll(dir / "point.dxf",
                    "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n5\n20\n7\n30\n0\n0\nPOINT\n8\n0\n10\n5\n20\n7\n30\n0\n"
                    "0\nENDSEC\n0\nEOF\n");
  const auto point = preview(dir / "point.dxf");
  ASSERT_EQ(point->items.size(), 2u);
  EXPECT_EQ(point->box, Rect2d(5 - 11, 7 - 11, 5 + 11, 7 + 11));
  EXPECT_TRUE(point->paths.groups.empty());  // single points draw no line

  // A horizontal line: only its height is widened.
  writeLinesDxf(dir / "line.dxf", 1, 100, 50);
  EXPECT_EQ(preview(dir / "line.dxf")->box, Rect2d(99.5, 39, 110.5, 61));

  // A drawing 90 m out is read and shown where it is.
  writeLinesDxf(dir / "out.dxf", 3, 90000, -90000);
  const auto out = preview(dir / "out.dxf");
  ASSERT_EQ(out->items.size(), 3u);
  EXPECT_NEAR(out->box.minX, 90000 - 0.5, 1e-6);
  EXPECT_NEAR(out->box.minY, -90000 - 0.2, 1e-6);
  EXPECT_NEAR(out->box.maxX, 90010 + 0.5, 1e-6);
  EXPECT_NEAR(out->box.maxY, -90000 + 4.2, 1e-6);
  // A drawing at absolute CAD coordinates (25 km out) is read and moved to the origin; files
  // reaching beyond the readers' coordinate range (1e8 mm) are refused: an empty preview.
  writeLinesDxf(dir / "cad.dxf", 3, 2.5e7, 1000);
  const auto cad = preview(dir / "cad.dxf");
  ASSERT_EQ(cad->items.size(), 3u);
  EXPECT_NEAR(cad->box.minX, -0.5, 1e-6);
  EXPECT_NEAR(cad->box.maxX, 10.5, 1e-6);
  writeLinesDxf(dir / "far.dxf", 3, 2.5e8, 1000);
  k7mtest::writeAll(dir / "circle.dxf",
                    "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\n0\n10\n1e20\n20\n3e19\n30\n0\n40\n38\n"
                    "0\nENDSEC\n0\nEOF\n");
  EXPECT_TRUE(preview(dir / "far.dxf")->items.empty());
  EXPECT_TRUE(preview(dir / "circle.dxf")->items.empty());

  // Primitives beyond the limit box (in x, or reaching out in -y): moved so that they start at the origin.
  auto lines = [](int count, double x0, double y0) {
    std::vector<std::unique_ptr<IEditableGlyph>> items;
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<CEditableSegment>();
      const double y = y0 + 2.0 * i;
      EXPECT_TRUE(s->setEnds(AxisPosition{x0, y, 0, 0, 0, 0}, AxisPosition{x0 + 10, y, 0, 0, 0, 0}));
      items.push_back(std::move(s));
    }
    return items;
  };
  for (const auto& [name, x0, y0] : {std::tuple{"far", 2.5e7, 1000.0}, std::tuple{"low", 0.0, -1.0e7 - 2}}) {
    SCOPED_TRACE(name);
    auto items = lines(3, x0, y0);
    Rect2d box;
    ASSERT_TRUE(previewBox(items, box));
    Rect2d b = items[0]->bounds;
    for (const auto& p : items) b.include(p->bounds);
    EXPECT_NEAR(b.minX, 0.0, 1e-6);
    EXPECT_NEAR(b.minY, 0.0, 1e-6);
    EXPECT_EQ(box, Rect2d(-0.5, -0.2, 10.5, 4.2));
    EXPECT_FLOAT_EQ(previewPaths(items, PreviewColours{}).xy[0], 0.0f);
  }
  // So far out that a circle's extent is below its coordinates' precision: the box is taken
  // from the moved circle, not from the extent it had out there.
  std::vector<std::unique_ptr<IEditableGlyph>> circle;
  auto c = std::make_unique<CEditableCircle>();
  ASSERT_TRUE(c->setCircleWithStart({1e20, 3e19}, 38, AxisPosition{}));
  circle.push_back(std::move(c));
  Rect2d circleBox;
  ASSERT_TRUE(previewBox(circle, circleBox));
  EXPECT_TRUE(holds(circleBox, circle[0]->bounds));
  EXPECT_GT(circle[0]->bounds.width(), 70.0);

  // Just inside the limit box they stay.
  auto edge = lines(1, 1.0e7 - 10, 0);
  Rect2d edgeBox;
  ASSERT_TRUE(previewBox(edge, edgeBox));
  EXPECT_NEAR(edge[0]->bounds.minX, 1.0e7 - 10, 1e-6);
}

TEST_F(Preview, ATeachFileShowsItsLegsAndLeavesTheOperatorsProgramAlone) {
  CTeachProgram taught;
  for (const AxisPosition& pose : {AxisPosition{0, 0, 0, 0, 0, 0}, AxisPosition{40, 0, 0, 0, 0, 0},
                                   AxisPosition{40, 30, 1, 0, 0, 0}}) {
    TeachPoint p;
    p.pose = pose;
    p.layer = 2;
    taught.insertPoint(p, false);
  }
  ASSERT_TRUE(taught.saveTeachFile(dir / "path.jtd"));

  CTeachProgram& mine = getGraphManager().teachProgram;
  {
    std::lock_guard guard(getGraphManager().lock);
    mine.clear();
    TeachPoint p;
    p.pose = {7, 7, 0, 0, 0, 0};
    mine.insertPoint(p, false);
  }
  PreviewColours colours;
  colours[2] = {1.0, 0.0, 0.0};
  const auto content = PreviewLoader({}, colours).load(wide(dir / "path.jtd"));
  ASSERT_EQ(content->items.size(), 2u);
  EXPECT_EQ(content->box, Rect2d(-2, -1.5, 42, 31.5));
  ASSERT_EQ(content->paths.groups.size(), 1u);
  EXPECT_EQ(content->paths.groups[0].red, 1.0);
  ASSERT_EQ(mine.points.size(), 1u);
  EXPECT_EQ(mine.points[0].pose.x, 7.0);
}

// ---- Stops ----

TEST_F(Preview, AStopEndsADxfLoadAtTheNextBatch) {
  writeLinesDxf(dir / "many.dxf", 40 * PreviewLoader::kDxfBatch);
  std::atomic<bool> stop{false};
  std::vector<int> batches;
  PreviewLoader loader([&] { return stop.load(); });
  loader.onDxfBatch = [&](int batch) {
    batches.push_back(batch);
    if (batch == 3) stop = true;
  };
  const auto content = loader.load(wide(dir / "many.dxf"));
  EXPECT_EQ(batches, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(loader.stopped());
  EXPECT_TRUE(content->items.empty());

  // The same loader loads the whole file once the stop is gone.
  stop = false;
  batches.clear();
  loader.onDxfBatch = [&](int batch) { batches.push_back(batch); };
  EXPECT_EQ(loader.load(wide(dir / "many.dxf"))->items.size(), 40u * PreviewLoader::kDxfBatch);
  EXPECT_EQ(batches.size(), 40u);
  EXPECT_FALSE(loader.stopped());
}

// A stop request that answers true from its n-th question on and counts the questions.
struct CountingStop {
  long trueFrom = 0;  // 0: never
  long asked = 0;
  long askedAfterTrue = 0;
  std::function<bool()> fn() {
    return [this] {
      ++asked;
      const bool stop = trueFrom > 0 && asked >= trueFrom;
      if (stop && asked > trueFrom) ++askedAfterTrue;
      return stop;
    };
  }
};

TEST_F(Preview, GCodeAndPltImportsStopBetweenStatementsAndCommands) {
  // A G-code program of several read chunks and a plot of many commands.
  std::string gcode = "G90\n";
  std::string plot = "IN;SP1;";
  for (int i = 0; i < 60000; ++i) {
    gcode += "G1 X" + std::to_string(i % 200) + ".125 Y" + std::to_string(i / 200) + ".5\n";
    plot += "PU" + std::to_string(i * 8) + ",0;PD" + std::to_string(i * 8 + 40) + ",400;";
  }
  k7mtest::writeAll(dir / "long.nc", gcode);
  k7mtest::writeAll(dir / "long.plt", plot);

  // Unstopped: asked at least once per statement and per command.
  CountingStop none;
  CGCodeFileParse g;
  g.stopRequested = none.fn();
  GlyphList out;
  ASSERT_TRUE(g.load(out, dir / "long.nc"));
  EXPECT_GE(none.asked, 60000);
  CountingStop nonePlt;
  CPltFileParse p;
  p.stopRequested = nonePlt.fn();
  GlyphList plotted;
  p.load(plotted, wide(dir / "long.plt"), nullptr, false);
  ASSERT_FALSE(plotted.empty());
  EXPECT_GE(nonePlt.asked, 120000 + static_cast<long>(plotted.size()));

  // Stopped part way (in the read and in the conversion): the import ends at that question,
  // with nothing, and the G-code import says why.
  for (long at : {1L, 5000L, none.asked - 1}) {
    CountingStop stop{at};
    CGCodeFileParse parser;
    parser.stopRequested = stop.fn();
    GlyphList none2;
    EXPECT_FALSE(parser.load(none2, dir / "long.nc"));
    EXPECT_EQ(parser.errorCode(), CGCodeFileParse::kStopped);
    EXPECT_TRUE(none2.empty());
    EXPECT_EQ(stop.askedAfterTrue, 0) << at;
  }
  for (long at : {1L, 60000L, nonePlt.asked - 10}) {
    CountingStop stop{at};
    CPltFileParse parser;
    parser.stopRequested = stop.fn();
    GlyphList none2;
    int code = -1;
    parser.load(none2, wide(dir / "long.plt"), nullptr, false, &code);
    EXPECT_TRUE(none2.empty()) << at;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stop.askedAfterTrue, 0) << at;
  }

  // Through the preview loader: a stop leaves an empty preview.
  for (const char* name : {"long.nc", "long.plt"}) {
    CountingStop stop{100};
    PreviewLoader loader(stop.fn());
    EXPECT_TRUE(loader.load(wide(dir / name))->items.empty()) << name;
    EXPECT_TRUE(loader.stopped());
  }
}

// The open dialog closed while a large DXF is still being read: the read itself asks the stop and
// ends there, before any batch is converted (it used to read the whole file first).
TEST_F(Preview, AStopEndsADxfLoadWhileTheFileIsRead) {
  writeLinesDxf(dir / "many.dxf", 200 * PreviewLoader::kDxfBatch);
  CountingStop unstopped;
  PreviewLoader whole(unstopped.fn());
  EXPECT_EQ(whole.load(wide(dir / "many.dxf"))->items.size(), 200u * PreviewLoader::kDxfBatch);
  EXPECT_GT(unstopped.asked, 200 + 20);  // once before each batch, and all along the read

  CountingStop stop{3};
  PreviewLoader loader(stop.fn());
  int batches = 0;
  loader.onDxfBatch = [&](int) { ++batches; };
  EXPECT_TRUE(loader.load(wide(dir / "many.dxf"))->items.empty());
  EXPECT_TRUE(loader.stopped());
  EXPECT_EQ(batches, 0);
  EXPECT_EQ(stop.askedAfterTrue, 0);
}

// ---- The worker ----

class RecordingSink final : public IPreviewSink {
 public:
  void clearPreview() override {
    std::lock_guard guard(mutex);
    ++clears;
    changed.notify_all();
  }
  void setPreview(std::unique_ptr<PreviewContent> content) override {
    std::lock_guard guard(mutex);
    shown.push_back(std::move(content));
    changed.notify_all();
  }
  bool waitShown(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return shown.size() >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int clears = 0;
  std::vector<std::unique_ptr<PreviewContent>> shown;
};

// Holds the worker at one DXF batch until the test lets it go on.
class BatchGate {
 public:
  explicit BatchGate(int at) : at_(at) {}
  std::function<void(int)> hook() {
    return [this](int batch) {
      std::unique_lock lock(mutex_);
      batches_.push_back(batch);
      if (batch != at_ || passed_) return;
      reached_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, 20s, [&] { return open_; });
      passed_ = true;
    };
  }
  bool waitReached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return reached_; });
  }
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<int> batches() {
    std::lock_guard guard(mutex_);
    return batches_;
  }

 private:
  int at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false, open_ = false, passed_ = false;
  std::vector<int> batches_;
};

TEST_F(Preview, TheLatestSelectionMadeDuringALoadIsTheOneShownNext) {
  writeLinesDxf(dir / "large.dxf", 200 * PreviewLoader::kDxfBatch);
  writeLinesDxf(dir / "small.dxf", 3);
  fs::copy_file(kData / "gcode" / "rs274" / "lines.nc", dir / "lines.nc");
  RecordingSink sink;
  BatchGate gate(2);
  PreviewWorker worker(sink, PreviewColours{}, gate.hook());
  EXPECT_TRUE(worker.idle());
  worker.select(wide(dir / "large.dxf"));
  ASSERT_TRUE(gate.waitReached());
  EXPECT_FALSE(worker.idle());
  // Two changes while the large file loads: only the last one is loaded.
  worker.select(wide(dir / "lines.nc"));
  worker.select(wide(dir / "small.dxf"));
  gate.open();
  ASSERT_TRUE(sink.waitShown(1));
  EXPECT_TRUE(k7mtest::waitFor([&] { return worker.idle(); }));
  std::lock_guard guard(sink.mutex);
  ASSERT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.shown[0]->path, wide(dir / "small.dxf"));
  EXPECT_EQ(sink.shown[0]->items.size(), 3u);
  EXPECT_EQ(sink.clears, 2);                                  // the large file, then the small one
  EXPECT_EQ(gate.batches(), (std::vector<int>{1, 2, 1}));  // the large load ended after its batch 2
}

// While the worker loads a file its progress tells how far it is (the preview shows it); a
// drawing file's graph section stops at its next few hundred graphs once the load is given up.
TEST_F(Preview, TheWorkerTellsHowFarItIsAndAGivenUpDrawingFileReadEndsEarly) {
  writeLinesDxf(dir / "large.dxf", 200 * PreviewLoader::kDxfBatch);
  RecordingSink sink;
  BatchGate gate(2);
  PreviewWorker worker(sink, PreviewColours{}, gate.hook());
  EXPECT_EQ(worker.progress().figures().stage, LoadProgress::Stage::Idle);
  worker.select(wide(dir / "large.dxf"));
  ASSERT_TRUE(gate.waitReached());
  const LoadProgress::Figures f = worker.progress().figures();
  EXPECT_EQ(f.stage, LoadProgress::Stage::Reading);
  EXPECT_EQ(f.unit, LoadProgress::Unit::Entities);
  EXPECT_EQ(f.done, 2u * PreviewLoader::kDxfBatch);
  EXPECT_EQ(f.total, 200u * PreviewLoader::kDxfBatch);
  gate.open();
  ASSERT_TRUE(sink.waitShown(1));
  EXPECT_TRUE(k7mtest::waitFor([&] { return worker.idle(); }));
  EXPECT_EQ(worker.progress().figures().stage, LoadProgress::Stage::Idle);

  // 3 000 contours in a drawing file; the load is given up before it starts.
  {
    CGraphManager m;
    for (int k = 0; k < 3000; ++k) {
      auto c = fixtures::square(1);
      c->translateXY({k * 2.0, 0});
      m.graphs.push_back(c.release());
    }
    SysParaBlock block;
    ASSERT_TRUE(writeDrawingFile(dir / "many.jwd", m, block, nullptr, DrawingSaveKind::Save));
  }
  LoadProgress progress;
  progress.cancel();
  LoadProgress::Scope scope(progress);
  PreviewLoader loader([&] { return progress.cancelled(); });
  const auto content = loader.load(wide(dir / "many.jwd"));
  EXPECT_TRUE(loader.stopped());
  EXPECT_TRUE(content->items.empty());
  EXPECT_TRUE(content->refusal.empty());
  const LoadProgress::Figures read = progress.figures();
  EXPECT_EQ(read.unit, LoadProgress::Unit::Contours);
  EXPECT_EQ(read.total, 3000u);
  EXPECT_EQ(read.done, 0u);
}

TEST_F(Preview, StoppingTheWorkerDuringALoadHandsNothingOver) {
  writeLinesDxf(dir / "large.dxf", 200 * PreviewLoader::kDxfBatch);
  writeLinesDxf(dir / "small.dxf", 3);
  RecordingSink sink;
  BatchGate gate(2);
  PreviewWorker worker(sink, PreviewColours{}, gate.hook());
  worker.select(wide(dir / "small.dxf"));
  ASSERT_TRUE(sink.waitShown(1));
  worker.select(wide(dir / "large.dxf"));
  ASSERT_TRUE(gate.waitReached());
  std::thread opener([&] {
    while (!worker.stopping()) std::this_thread::sleep_for(1ms);
    gate.open();
  });
  worker.stop();
  opener.join();
  worker.select(wide(dir / "small.dxf"));  // after the stop: nothing more is loaded
  std::this_thread::sleep_for(20ms);
  std::lock_guard guard(sink.mutex);
  EXPECT_EQ(sink.shown.size(), 1u);
  EXPECT_EQ(sink.clears, 2);
  EXPECT_EQ(gate.batches(), (std::vector<int>{1, 1, 2}));
}

}  // namespace
