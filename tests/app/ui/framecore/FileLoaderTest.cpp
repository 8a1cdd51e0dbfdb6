// The main view's file operations on the real drawing model, real files and a view that records
// what it was asked to show: DXF batches with their preview, far drawings moved to the origin,
// copies placed beside the drawing, drawing files of old formats, the layer section of a save,
// and reads that fail without touching the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <map>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/TextFormat.h"
#include "app/core/SysParaHost.h"
#include "app/import/ImportErrors.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "app/ui/viewcore/StripLod.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ExpandingFiles.h"
#include "tests/support/RecordingPainter.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

void writeLinesDxf(const fs::path& path, int count) {
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < count; ++i) {
    const std::string y = std::to_string(2 * i);
    text += "0\nLINE\n8\n0\n10\n0\n20\n" + y + "\n30\n0\n11\n10\n21\n" + y + "\n31\n0\n";
  }
  text += "0\nENDSEC\n0\nEOF\n";
  k7mtest::writeAll(path, text);
}

// The start point and length of every graph in drawing order, one line each.
std::string weldOrder(CGraphManager& manager) {
  std::lock_guard guard(manager.lock);
  std::string out;
  char line[128];
  for (const IGraph* g : manager.graphs) {
    AxisPosition s;
    g->getStartPosition(s);
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", s.x, s.y, g->pathLength);
    out += line;
  }
  return out;
}

class FileLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("K7M_NONINTERACTIVE", "1", 1);
    fixtures::clearMainDrawing();
    block.soft.IsSaveLayerParaWtihGraphFile = true;
    block.graph.importGraph.AutoSortType = 0;
  }
  void TearDown() override {
    fixtures::clearMainDrawing();
    ::unsetenv("K7M_NONINTERACTIVE");
  }
  size_t graphs() {
    std::lock_guard guard(manager.lock);
    return manager.graphs.size();
  }
  Rect2d bounds() {
    std::lock_guard guard(manager.lock);
    Rect2d b;
    manager.computeBounds(b, false);
    return b;
  }
  void writeSquareProgram(const fs::path& path) {
    k7mtest::writeAll(path, "G0 X0 Y0\nG1 X50 Y0\nG1 X50 Y20\nG1 X0 Y20\nG1 X0 Y0\n");
  }

  k7mtest::TempDir dir;
  CGraphManager& manager = getGraphManager();
  SysParaBlock& block = *getSysParaBlock();
  k7mtest::RecordingView view;
  ViewFileLoader loader{view, manager, getCmdDeque(), block};
};

TEST_F(FileLoader, ADxfIsReadInBatchesOfSixHundredWithAGrowingView) {
  const fs::path file = dir / "lines.dxf";
  writeLinesDxf(file, 1201);
  std::vector<Rect2d> batchBoxes;
  loader.onDxfBatch = [&](int batch, const Rect2d& box) {
    EXPECT_EQ(batch, static_cast<int>(batchBoxes.size()) + 1);
    EXPECT_TRUE(view.loading);  // the view draws only the preview meanwhile
    batchBoxes.push_back(box);
  };
  ASSERT_TRUE(loader.loadDxf(wide(file)));
  ASSERT_EQ(batchBoxes.size(), 3u);
  for (size_t i = 1; i < batchBoxes.size(); ++i) {
    EXPECT_LE(batchBoxes[i].minY, batchBoxes[i - 1].minY);
    EXPECT_GT(batchBoxes[i].maxY, batchBoxes[i - 1].maxY);
  }
  EXPECT_DOUBLE_EQ(batchBoxes[0].maxY, 1198.0);
  EXPECT_DOUBLE_EQ(batchBoxes[2].maxY, 2400.0);
  EXPECT_EQ(view.previewed, 1201u);
  EXPECT_TRUE(view.previewCleared);
  EXPECT_EQ(view.loadingChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(graphs(), 1201u);
  // The last box shown is the drawing with its margin.
  const Rect2d last = view.boxes.back();
  EXPECT_NEAR(last.minX, -0.5, 1e-9);
  EXPECT_NEAR(last.maxX, 10.5, 1e-9);
  EXPECT_NEAR(last.maxY, 2400 + 120, 1e-9);
  // One undoable step.
  EXPECT_EQ(getCmdDeque().top(), 0);
}

TEST_F(FileLoader, ADxfWithoutEntitiesChangesNothingAndABrokenOneIsRefused) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  view.boxes.clear();
  k7mtest::writeAll(dir / "empty.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
  EXPECT_TRUE(loader.loadDxf(wide(dir / "empty.dxf")));
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_EQ(graphs(), 1u);

  k7mtest::writeAll(dir / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(loader.loadDxf(wide(dir / "broken.dxf")));
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("message:"), std::string::npos);
  EXPECT_FALSE(view.loading);
  EXPECT_EQ(graphs(), 1u);
}

TEST_F(FileLoader, AReaderErrorNamesTheFileAndTheCodesText) {
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    shown.push_back(text);
    return defaultAnswer(buttons);
  });
  struct Case {
    const char* name;
    const char* content;  // null: no file
    int code;
  } cases[] = {
      {"missing.dxf", nullptr, 2},
      {"empty.dxf", "", 4},
      {"cut.dxf", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n8\n0\n10\n1\n20\n", 3},
      {"letters.dxf", "0\nSECTION\n2\nENTITIES\nX\nLINE\n", 5},
      // Cut short at an entity boundary (an interrupted copy): refused as damaged.
      {"cut_at_entity.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.content) k7mtest::writeAll(dir / c.name, c.content);
    shown.clear();
    EXPECT_FALSE(loader.loadDxf(wide(dir / c.name)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], tr(L"FileDlg_Msg_ImportFailed") + L"\n" + wide(dir / c.name) + L"\n" + dxfErrorMessage(c.code));
    EXPECT_EQ(graphs(), 0u);
  }
  setPromptHandler(nullptr);
}

// The refusal of a DXF, loaded into the drawing, opened in place of it or added beside it, shows
// over the drawing as it is: the view has left its loading state (which draws only the file's
// preview) before the message.
TEST_F(FileLoader, ARefusalIsShownOverTheDrawingNotOverTheLoadingView) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  k7mtest::writeAll(dir / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<bool> loadingAtPrompt;
  ::setenv("K7M_NONINTERACTIVE", "0", 1);  // the messages to the handler
  setPromptHandler([&](const std::wstring&, PromptButtons buttons) {
    loadingAtPrompt.push_back(view.loading);
    return defaultAnswer(buttons);
  });
  EXPECT_FALSE(loader.loadDxf(wide(dir / "broken.dxf")));
  EXPECT_FALSE(loader.replaceWith(FileKind::Dxf, wide(dir / "broken.dxf")));
  EXPECT_FALSE(loader.importCopies(FileKind::Dxf, wide(dir / "broken.dxf"), 2));
  setPromptHandler(nullptr);
  EXPECT_EQ(loadingAtPrompt, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(graphs(), 1u);
}

TEST_F(FileLoader, AFarPltDrawingIsMovedToTheOrigin) {
  k7mtest::writeAll(dir / "far.plt", "IN;SP1;PU480000,0;PD480400,0,480400,400;PU;");
  ASSERT_TRUE(loader.loadPlt(wide(dir / "far.plt")));
  const Rect2d b = bounds();
  EXPECT_NEAR(b.minX, 0.0, 1e-9);
  EXPECT_NEAR(b.minY, 0.0, 1e-9);
  EXPECT_NEAR(b.maxX, 10.0, 1e-9);
  // A G-code drawing stays where it is.
  k7mtest::writeAll(dir / "far.nc", "G0 X12000 Y0\nG1 X12010 Y0\n");
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadGCode(wide(dir / "far.nc")));
  EXPECT_NEAR(bounds().minX, 12000.0, 1e-9);
}

// The loader makes the batch of the drawing's paths on its own thread, and the batch's tiles: the
// first frame after the load (and after copies added to the drawing) draws from it without
// building one, it is the batch a frame would build, and the tiles offered for it are the ones the
// painter would cut.
TEST_F(FileLoader, TheFirstFrameAfterALoadDrawsTheBatchTheLoaderMade) {
  block.graph.importGraph.AutoSortType = 5;  // the order changes the list
  // Far from the table (moved to it aside), lines in two rows and closed squares.
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < 40; ++i) {
    const std::string x = std::to_string(100000 + 7 * (i % 9)), y = std::to_string(-200000 + 5 * i);
    text += "0\nLINE\n8\n0\n10\n" + x + "\n20\n" + y + "\n30\n0\n11\n" + std::to_string(100003 + 7 * (i % 9)) +
            "\n21\n" + y + "\n31\n0\n";
    text += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n" + x + "\n20\n" + y + ".5\n10\n" + x + ".8\n20\n" + y +
            ".5\n10\n" + x + ".8\n20\n" + y + ".9\n10\n" + x + "\n20\n" + y + ".9\n";
  }
  text += "0\nENDSEC\n0\nEOF\n";
  k7mtest::writeAll(dir / "rows.dxf", text);
  k7mtest::RecordingPainter painter;
  // The first frame: no batch built, the loader's drawn and its tiles the ones the painter cuts.
  const auto firstFrame = [&](size_t contours) {
    const Rect2d view = bounds();
    std::lock_guard guard(manager.lock);
    EXPECT_EQ(manager.graphs.size(), contours);
    painter.clear();
    const uint64_t builds = manager.drawCache.builds();
    manager.drawGraphs(view, 1);
    EXPECT_EQ(manager.drawCache.builds(), builds);  // none on the first frame
    EXPECT_EQ(painter.batches.size(), 1u);
    if (painter.batches.empty()) return StripBatch();
    const StripBatch made = *painter.batches[0];
    EXPECT_GT(made.vertexCount(), contours);
    EXPECT_TRUE(made.xy.empty());  // drawn from the contours' outlines, not from a copy of them
    std::unique_ptr<StripBatchLod> offered = takeStripBatchLod(made.id);
    EXPECT_TRUE(offered);
    if (!offered) return made;
    EXPECT_FALSE(takeStripBatchLod(made.id));  // taken once
    offered->rebind(made);
    StripBatchLod cut(made);
    EXPECT_EQ(offered->tiles().size(), cut.tiles().size());
    for (size_t t = 0; t < cut.tiles().size() && t < offered->tiles().size(); ++t) {
      EXPECT_EQ(offered->tiles()[t].strips, cut.tiles()[t].strips);
      EXPECT_EQ(offered->piece(t, 1).indices, cut.piece(t, 1).indices);
    }
    return made;
  };
  ASSERT_TRUE(loader.loadDxf(wide(dir / "rows.dxf")));
  EXPECT_NEAR(bounds().minX, 0.0, 1e-9);
  firstFrame(80);
  ASSERT_TRUE(loader.importCopies(FileKind::Dxf, wide(dir / "rows.dxf"), 2));
  const StripBatch made = firstFrame(3 * 80);

  // Built anew by a frame: the same batch.
  const Rect2d view = bounds();
  std::lock_guard guard(manager.lock);
  const uint64_t builds = manager.drawCache.builds();
  noteDrawingChanged();
  painter.clear();
  manager.drawGraphs(view, 1);
  EXPECT_EQ(manager.drawCache.builds(), builds + 1);
  ASSERT_EQ(painter.batches.size(), 1u);
  const StripBatch& built = *painter.batches[0];
  ASSERT_EQ(built.sources.size(), made.sources.size());
  for (size_t i = 0; i < built.sources.size(); ++i)
    EXPECT_TRUE(built.sources[i].sharesWith(made.sources[i])) << "strip " << i;  // the same outlines
  EXPECT_EQ(built.firsts, made.firsts);
  EXPECT_EQ(built.counts, made.counts);
  ASSERT_EQ(built.groups.size(), made.groups.size());
  for (size_t g = 0; g < built.groups.size(); ++g) {
    EXPECT_EQ(built.groups[g].firstStrip, made.groups[g].firstStrip);
    EXPECT_EQ(built.groups[g].stripCount, made.groups[g].stripCount);
    EXPECT_EQ(built.groups[g].blue, made.groups[g].blue);
    EXPECT_EQ(built.groups[g].stipple, made.groups[g].stipple);
  }
}

// A drawing made at absolute CAD coordinates comes in whole and is moved to the table.
TEST_F(FileLoader, AFarDxfDrawingIsMovedToTheTable) {
  k7mtest::writeAll(dir / "far.dxf",
                    "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n100000.5\n20\n-200000.25\n"
                    "10\n100020.5\n20\n-200000.25\n0\nENDSEC\n0\nEOF\n");
  ::unsetenv("K7M_NONINTERACTIVE");
  int prompts = 0;
  setPromptHandler([&](const std::wstring&, PromptButtons buttons) {
    ++prompts;
    return defaultAnswer(buttons);
  });
  ASSERT_TRUE(loader.loadDxf(wide(dir / "far.dxf")));
  setPromptHandler(nullptr);
  EXPECT_EQ(prompts, 0);
  ASSERT_EQ(graphs(), 1u);
  const Rect2d b = bounds();
  EXPECT_NEAR(b.minX, 0.0, 1e-9);
  EXPECT_NEAR(b.minY, 0.0, 1e-9);
  EXPECT_NEAR(b.maxX, 20.0, 1e-9);
}

// What an import takes in, a save writes and a load takes back: a drawing at absolute CAD
// coordinates that spans more than 100 m (moved by its corner, it still reaches 20 km out), as
// imported and added beside a drawing, and every kind of element record.
TEST_F(FileLoader, AFarDrawingSavedIsLoadedAgain) {
  auto line = [](double x0, double y0, double x1, double y1) {
    return "0\nLINE\n8\n0\n10\n" + std::to_string(x0) + "\n20\n" + std::to_string(y0) + "\n30\n0\n11\n" +
           std::to_string(x1) + "\n21\n" + std::to_string(y1) + "\n31\n0\n";
  };
  const std::string entities =
      line(1e7, -1e7, 1e7 + 10, -1e7) + line(1e7 + 2e7, -1e7 + 3e5, 1e7 + 2e7 + 10, -1e7 + 3e5) +
      "0\nCIRCLE\n8\n0\n10\n30000000\n20\n-9700000\n30\n0\n40\n50\n" +
      "0\nARC\n8\n0\n10\n30000000\n20\n-9800000\n30\n0\n40\n50\n50\n0\n51\n90\n" +
      "0\nPOINT\n8\n0\n10\n29000000\n20\n-9900000\n30\n0\n" +
      "0\nLWPOLYLINE\n8\n0\n90\n3\n70\n0\n10\n25000000\n20\n-9900000\n42\n0.5\n10\n25000020\n20\n"
      "-9900000\n10\n25000020\n20\n-9899990\n" +
      "0\nSPLINE\n8\n0\n70\n8\n71\n3\n72\n8\n73\n4\n74\n0\n40\n0\n40\n0\n40\n0\n40\n0\n40\n1\n40\n1\n"
      "40\n1\n40\n1\n10\n26000000\n20\n-9900000\n30\n0\n10\n26000010\n20\n-9899990\n30\n0\n10\n26000020\n20\n"
      "-9900000\n30\n0\n10\n26000030\n20\n-9899990\n30\n0\n";
  k7mtest::writeAll(dir / "far.dxf", "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n");
  ASSERT_TRUE(loader.loadDxf(wide(dir / "far.dxf")));
  ASSERT_EQ(graphs(), 7u);
  const Rect2d imported = bounds();
  ASSERT_GT(imported.maxX, 1e7);  // far beyond 100 m even after the move

  const fs::path saved = dir / "far.jwd";
  ASSERT_TRUE(loader.saveDrawing(wide(saved), false));
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadDrawing(wide(saved)));
  EXPECT_EQ(graphs(), 7u);
  const Rect2d loaded = bounds();
  EXPECT_NEAR(loaded.minX, imported.minX, 1e-3);
  EXPECT_NEAR(loaded.maxX, imported.maxX, 1e-3);
  EXPECT_NEAR(loaded.maxY, imported.maxY, 1e-3);

  // Added beside the drawing: placed farther out still, and saved and loaded the same.
  ASSERT_TRUE(loader.importCopies(FileKind::Dxf, wide(dir / "far.dxf"), 2));
  ASSERT_EQ(graphs(), 21u);
  const Rect2d added = bounds();
  ASSERT_TRUE(loader.saveDrawing(wide(saved), false));
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadDrawing(wide(saved)));
  EXPECT_EQ(graphs(), 21u);
  EXPECT_NEAR(bounds().maxX, added.maxX, 1e-3);
}

// Entities an import leaves out are told once: one message to the operator, one log line.
TEST_F(FileLoader, EntitiesLeftOutAreToldOnce) {
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    shown.push_back(text);
    return defaultAnswer(buttons);
  });
  k7mtest::CapturedLog log;
  std::string text = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n0\n";
  for (int i = 0; i < 1000; ++i) text += "0\nPOINT\n8\n0\n10\n" + std::to_string(2e8 + i) + "\n20\n0\n";
  text += "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n60000\n0\nENDSEC\n0\nEOF\n";
  k7mtest::writeAll(dir / "left.dxf", text);
  ASSERT_TRUE(loader.loadDxf(wide(dir / "left.dxf")));
  EXPECT_EQ(graphs(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], fillTextFormat(tr(L"Import_Msg_EntitiesLeftOut"),
                                     {L"1001", fillTextFormat(tr(L"Import_LeftOut_TooLarge"), {L"1"}) + L", " +
                                                   fillTextFormat(tr(L"Import_LeftOut_TooFar"), {L"1000"})}) +
                          L"\n" + wide(dir / "left.dxf"));
  std::size_t lines = 0;
  for (const std::string& l : log.lines) {
    if (l.find("left.dxf") == std::string::npos) continue;
    ++lines;
    EXPECT_EQ(l.rfind("Warning\t", 0), 0u) << l;
    EXPECT_NE(l.find("1001 entities left out"), std::string::npos) << l;
  }
  EXPECT_EQ(lines, 1u);

  // The same for a program's moves beyond the drawing's range.
  shown.clear();
  k7mtest::writeAll(dir / "left.nc", "G1 X200000\nG1 X0\nG1 X10\n");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "left.nc")));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], fillTextFormat(tr(L"Import_Msg_EntitiesLeftOut"),
                                     {L"2", fillTextFormat(tr(L"Import_LeftOut_BeyondTable"), {L"2"})}) +
                          L"\n" + wide(dir / "left.nc"));
  setPromptHandler(nullptr);
}

TEST_F(FileLoader, CopiesArePlacedAboveTheDrawingThreeMillimetresApart) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  ASSERT_TRUE(loader.importCopies(FileKind::GCode, wide(dir / "square.nc"), 3));
  ASSERT_EQ(graphs(), 4u);
  std::vector<Rect2d> boxes;
  {
    std::lock_guard guard(manager.lock);
    for (size_t i = 1; i < manager.graphs.size(); ++i) boxes.push_back(manager.graphs[i]->bounds);
  }
  for (size_t k = 0; k < boxes.size(); ++k) {
    EXPECT_NEAR(boxes[k].minX, 53.0 * static_cast<double>(k), 1e-9) << k;
    EXPECT_NEAR(boxes[k].minY, 23.0, 1e-9) << k;  // all at one height, 3 above the drawing
  }
  // All copies are one undoable step after the first load.
  EXPECT_EQ(getCmdDeque().top(), 1);

  // One copy and a work area too low for a second row: it goes to the right.
  fixtures::clearMainDrawing();
  view.work = Rect2d(0, 0, 1000, 30);
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  ASSERT_TRUE(loader.importCopies(FileKind::GCode, wide(dir / "square.nc"), 1));
  std::lock_guard guard(manager.lock);
  ASSERT_EQ(manager.graphs.size(), 2u);
  EXPECT_NEAR(manager.graphs[1]->bounds.minX, 53.0, 1e-9);
  EXPECT_NEAR(manager.graphs[1]->bounds.minY, 0.0, 1e-9);
}

// A G-code program that expands beyond what a drawing can hold is refused with that text, the
// file named above it, whether it is added, opened in place of the drawing or added in copies;
// the drawing stays as it was.
TEST_F(FileLoader, AProgramThatExpandsBeyondADrawingIsRefusedWithThatText) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  k7mtest::writeAll(dir / "circles.nc", k7mtest::largeCirclesGCode());
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    shown.push_back(text);
    return defaultAnswer(buttons);
  });
  EXPECT_FALSE(loader.loadGCode(wide(dir / "circles.nc")));
  EXPECT_FALSE(loader.replaceWith(FileKind::GCode, wide(dir / "circles.nc")));
  EXPECT_FALSE(loader.importCopies(FileKind::GCode, wide(dir / "circles.nc"), 2));
  setPromptHandler(nullptr);
  const std::wstring text =
      tr(L"FileDlg_Msg_ImportFailed") + L"\n" + wide(dir / "circles.nc") + L"\n" + tr(L"FileError_ExpandsBeyondDrawing");
  ASSERT_EQ(shown.size(), 3u);
  for (const std::wstring& s : shown) EXPECT_EQ(s.substr(0, text.size()), text);
  EXPECT_EQ(graphs(), 1u);
  EXPECT_EQ(getCmdDeque().top(), 0);
}

// The open refuses what a file makes beyond what it states, as the readers do, and says what
// the file asks for: 1 800 000 lines of nested blocks (2 kB; the join and ordering of them once
// took 36 s and 4.6 GB), 2000 long splines, and a sub-function of two moves called 999 999 times.
// The drawing and its undo history stay as they were.
TEST_F(FileLoader, AFileThatMakesFarMoreThanItStatesIsRefusedByTheOpen) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  k7mtest::writeAll(dir / "grid.dxf", k7mtest::gridNestedBlocksDxf());
  k7mtest::writeAll(dir / "splines.dxf", k7mtest::longSplinesDxf(2000));
  k7mtest::writeAll(dir / "calls.nc", k7mtest::subFunctionCallsGCode());
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    shown.push_back(text);
    return defaultAnswer(buttons);
  });
  const std::wstring points = tr(L"FileError_ExpandsToPoints"), primitives = tr(L"FileError_ExpandsToEntities");
  const struct {
    FileKind kind;
    const char* name;
    std::wstring detail;
  } cases[] = {{FileKind::Dxf, "grid.dxf", primitives}, {FileKind::Dxf, "splines.dxf", points},
               {FileKind::GCode, "calls.nc", primitives}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    EXPECT_FALSE(loader.replaceWith(c.kind, wide(dir / c.name)));
    ASSERT_EQ(shown.size(), 1u);
    const std::wstring head = tr(L"FileDlg_Msg_ImportFailed") + L"\n" + wide(dir / c.name) + L"\n" +
                              tr(L"FileError_ExpandsBeyondDrawing") + L"\n" + c.detail.substr(0, c.detail.find(L'%'));
    EXPECT_EQ(shown[0].substr(0, head.size()), head) << platform::toUtf8(shown[0]);
    EXPECT_EQ(graphs(), 1u);
    EXPECT_EQ(getCmdDeque().top(), 0);
  }
  setPromptHandler(nullptr);
}

// Copies that together expand beyond what a drawing can hold (the budget of one file) are refused
// before any is made: 300 copies of a circle 98 m across (some 30 000 outline points each), as a
// program or as a drawing file, and 10 000 copies of a zigzag of 250 segments. The drawing and its
// undo history stay as they were. Two copies of the circle are placed.
TEST_F(FileLoader, CopiesBeyondWhatADrawingHoldsAreRefusedBeforeTheyAreMade) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  k7mtest::writeAll(dir / "circle.nc", "G0 X49000 Y0\nG2 I-49000 J0\n");
  const std::string drawing = k7mtest::largeCirclesDrawing(k7mtest::readAll(kData / "jobs" / "circle.jwd"), 1);
  ASSERT_FALSE(drawing.empty());
  k7mtest::writeAll(dir / "circle.jwd", drawing);
  std::string zigzag;
  for (int k = 1; k <= 250; ++k) zigzag += "G1 X" + std::to_string(k) + " Y" + std::to_string(k % 2) + "\n";
  k7mtest::writeAll(dir / "zigzag.nc", zigzag);
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> shown;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    shown.push_back(text);
    return defaultAnswer(buttons);
  });
  const std::wstring why = tr(L"FileError_ExpandsBeyondDrawing");
  const struct {
    FileKind kind;
    const char* name;
    int copies;
    std::wstring first;  // the first line of the message
  } cases[] = {{FileKind::GCode, "circle.nc", 300, tr(L"FileDlg_Msg_ImportFailed")},
               {FileKind::Drawing, "circle.jwd", 300, tr(L"FileError_LoadFileFailed")},
               {FileKind::GCode, "zigzag.nc", 10000, tr(L"FileDlg_Msg_ImportFailed")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    std::vector<std::unique_ptr<IGraph>> read;
    EXPECT_FALSE(loader.readCopies(c.kind, wide(dir / c.name), read, c.copies));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(loader.importCopies(c.kind, wide(dir / c.name), c.copies));
    EXPECT_EQ(shown, std::vector<std::wstring>(2, c.first + L"\n" + wide(dir / c.name) + L"\n" + why));
    EXPECT_EQ(graphs(), 1u);
    EXPECT_EQ(getCmdDeque().top(), 0);
  }
  setPromptHandler(nullptr);
  EXPECT_TRUE(loader.importCopies(FileKind::GCode, wide(dir / "circle.nc"), 2));
  EXPECT_EQ(graphs(), 3u);
}

TEST_F(FileLoader, DrawingFilesOfOldFormats) {
  block.layers[0].MaunSpeed = 123.0;
  block.soft.IsSaveLayerParaWtihGraphFile = false;
  for (const char* name : {"format01.jwd", "format05.jwd"}) {
    fixtures::clearMainDrawing();
    ASSERT_TRUE(loader.loadDrawing(wide(kData / "drawing" / name))) << name;
    EXPECT_GT(graphs(), 0u) << name;
    EXPECT_EQ(block.layers[0].MaunSpeed, 123.0) << name;  // no layer section in these formats
  }
  EXPECT_GE(view.simTrackClears, 2);
}

TEST_F(FileLoader, ASaveWithoutLayerParametersEndsWithTheFlagOnly) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  block.soft.IsSaveLayerParaWtihGraphFile = false;
  const fs::path saved = dir / "saved.jwd";
  ASSERT_TRUE(loader.saveDrawing(wide(saved), false));
  const std::string text = k7mtest::readAll(saved);
  ASSERT_GT(text.size(), 20u);
  EXPECT_EQ(text.substr(0, 10), "KSevFlie\r\n");
  EXPECT_EQ(text.substr(text.size() - 28), "Is_Write_LayerPara\r\n0\r\neof\r\n");
  // Read back: the drawing comes again and no layer changes.
  block.layers[2].PeakPower = 77;
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadDrawing(wide(saved)));
  EXPECT_EQ(graphs(), 1u);
  EXPECT_EQ(block.layers[2].PeakPower, 77);
  // A failed save leaves the old file as it was.
  EXPECT_FALSE(loader.saveDrawing(wide(dir / "missing" / "folder" / "x.jwd"), true));
  EXPECT_EQ(k7mtest::readAll(saved), text);
}

TEST_F(FileLoader, AReplacementTakesPlaceOnlyOnceTheFileWasRead) {
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  ASSERT_EQ(getCmdDeque().top(), 0);
  k7mtest::writeAll(dir / "broken.jwd", "KSevFlie\r\n14\r\n<Begin Graphs>\r\nnot a count\r\n");
  k7mtest::writeAll(dir / "broken.nc", "G1 X(\n");
  k7mtest::writeAll(dir / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nx\n");
  ::testing::internal::CaptureStderr();
  for (const auto& [kind, name] : {std::pair{FileKind::Drawing, "broken.jwd"}, std::pair{FileKind::GCode, "broken.nc"},
                                   std::pair{FileKind::Dxf, "broken.dxf"}, std::pair{FileKind::Plt, "missing.plt"}}) {
    EXPECT_FALSE(loader.replaceWith(kind, wide(dir / name))) << name;
    EXPECT_EQ(graphs(), 1u) << name;
    EXPECT_EQ(getCmdDeque().top(), 0) << name;  // the history stays too
  }
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loader.replaceWith(FileKind::Drawing, wide(kData / "drawing" / "format14.jwd")));
  EXPECT_GT(graphs(), 1u);
  EXPECT_EQ(getCmdDeque().top(), -1);
}

// Every load holds the view in its loading state while the file is read and joined, whatever the
// file's kind and whether it goes into the empty drawing, in place of the drawing or beside it: the
// state is set once and left once, and a file that cannot be read is told once the view has left
// it (the drawing shows again behind the message).
TEST_F(FileLoader, EveryLoadHoldsTheViewUntilTheDrawingIsIn) {
  writeLinesDxf(dir / "lines.dxf", 700);
  writeSquareProgram(dir / "square.nc");
  k7mtest::writeAll(dir / "square.plt", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;");
  k7mtest::writeAll(dir / "bad.nc", "G2 X10 Y0 R4\n");
  std::vector<bool> loadingAtPrompt;
  struct HandlerReset {
    ~HandlerReset() { setPromptHandler(nullptr); }
  } handlerReset;
  ::setenv("K7M_NONINTERACTIVE", "0", 1);  // the messages to the handler (TearDown unsets it)
  setPromptHandler([&](const std::wstring&, PromptButtons buttons) {
    loadingAtPrompt.push_back(view.loading);
    return defaultAnswer(buttons);
  });
  struct Case {
    FileKind kind;
    fs::path file;
    bool reads;
  };
  const Case cases[] = {{FileKind::Dxf, dir / "lines.dxf", true},      {FileKind::GCode, dir / "square.nc", true},
                        {FileKind::Plt, dir / "square.plt", true},     {FileKind::Drawing, kData / "drawing" / "format14.jwd", true},
                        {FileKind::GCode, dir / "bad.nc", false}};
  std::optional<bool> loadingAtJoin;
  loader.onJoin = [&] { loadingAtJoin = view.loading; };
  enum class Road { Load, Replace, Add };
  for (const Road road : {Road::Load, Road::Replace, Road::Add}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file.filename().string() + (road == Road::Load ? " load" : road == Road::Replace ? " replace" : " add"));
      fixtures::clearMainDrawing();
      if (road != Road::Load) {
        ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
      }
      view.loadingChanges.clear();
      loadingAtPrompt.clear();
      loadingAtJoin.reset();
      const std::wstring path = wide(c.file);
      const bool read = road == Road::Replace ? loader.replaceWith(c.kind, path)
                        : road == Road::Load  ? loader.load(c.kind, path)
                                              : loader.importCopies(c.kind, path, 1);
      EXPECT_EQ(read, c.reads);
      EXPECT_EQ(view.loadingChanges, (std::vector<bool>{true, false}));
      if (loadingAtJoin) {
        EXPECT_TRUE(*loadingAtJoin);
      }
      // (A drawing file tells what it could not link as it reads.)
      if (c.kind != FileKind::Drawing) {
        EXPECT_EQ(loadingAtPrompt, c.reads ? std::vector<bool>{} : std::vector<bool>{false});
      }
    }
  }
  loader.onJoin = nullptr;
}

// A cancelled load changes nothing and tells nothing, wherever the cancel finds it (at the first
// stop check of the read, between two batches of the conversion, as the joining begins): into the
// empty drawing, in place of a drawing and added to a drawing, whose graphs and undo history
// stay; the view shows the box it showed before; the progress saw the stages up to there. A load
// after it with a progress of its own is read whole.
TEST_F(FileLoader, ACancelledLoadLeavesTheDrawingAsItWasAndTellsNothing) {
  writeLinesDxf(dir / "lines.dxf", 3000);
  writeSquareProgram(dir / "square.nc");
  std::vector<std::wstring> prompts;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    prompts.push_back(text);
    return defaultAnswer(buttons);
  });
  enum class When { Reading, SecondBatch, Joining };
  struct Case {
    const char* file;
    FileKind kind;
    When when;
  };
  const Case cases[] = {{"lines.dxf", FileKind::Dxf, When::Reading},     {"lines.dxf", FileKind::Dxf, When::SecondBatch},
                        {"lines.dxf", FileKind::Dxf, When::Joining},     {"square.nc", FileKind::GCode, When::Reading},
                        {"square.nc", FileKind::GCode, When::Joining}};
  enum class Road { Load, Replace, Add };
  for (const Road road : {Road::Load, Road::Replace, Road::Add}) {
    for (const Case& c : cases) {
      const char* roadName = road == Road::Load ? " load" : road == Road::Replace ? " replace" : " add";
      SCOPED_TRACE(std::string(c.file) + roadName + " " + std::to_string(static_cast<int>(c.when)));
      fixtures::clearMainDrawing();
      // (The hooks of the case before read its progress, gone with it.)
      loader.onDxfBatch = nullptr;
      loader.onJoin = nullptr;
      if (road != Road::Load) {
        ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
      }
      const std::vector<IGraph*> before = manager.graphs;
      const int top = getCmdDeque().top();
      // The operator's own view of the drawing.
      const Rect2d shown(-7, -3, 21, 11);
      view.showBox(shown);
      view.loadingChanges.clear();
      view.previewCleared = false;
      prompts.clear();
      LoadProgress progress;
      LoadProgress::Stage reached = LoadProgress::Stage::Idle;
      if (c.when == When::Reading) progress.cancel();
      loader.onDxfBatch = [&](int batch, const Rect2d&) {
        reached = progress.figures().stage;
        if (c.when == When::SecondBatch && batch == 2) progress.cancel();
      };
      loader.onJoin = [&] {
        reached = progress.figures().stage;
        if (c.when == When::Joining) progress.cancel();
      };
      const std::wstring path = wide(dir / c.file);
      const bool read = road == Road::Replace ? loader.replaceWith(c.kind, path, &progress)
                        : road == Road::Load  ? loader.load(c.kind, path, &progress)
                                              : loader.importCopies(c.kind, path, 1, &progress, true);
      EXPECT_FALSE(read);
      EXPECT_TRUE(loader.lastLoadCancelled());
      EXPECT_EQ(manager.graphs, before);
      EXPECT_EQ(getCmdDeque().top(), top);
      EXPECT_EQ(view.shown(), shown);
      EXPECT_TRUE(prompts.empty()) << platform::toUtf8(prompts.front());
      EXPECT_FALSE(view.loading);
      if (c.kind == FileKind::Dxf && c.when != When::Reading) {
        EXPECT_EQ(reached, LoadProgress::Stage::Reading);
        EXPECT_TRUE(view.previewCleared);
        EXPECT_EQ(view.loadingChanges, (std::vector<bool>{true, false}));
      }
    }
  }
  // Drawing files as well; then a load of its own reads the file whole.
  loader.onDxfBatch = nullptr;
  loader.onJoin = nullptr;
  LoadProgress cancelled;
  cancelled.cancel();
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  const std::vector<IGraph*> before = manager.graphs;
  EXPECT_FALSE(loader.replaceWith(FileKind::Drawing, wide(kData / "drawing" / "format14.jwd"), &cancelled));
  EXPECT_TRUE(loader.lastLoadCancelled());
  EXPECT_EQ(manager.graphs, before);
  EXPECT_TRUE(prompts.empty());
  fixtures::clearMainDrawing();
  LoadProgress progress;
  EXPECT_TRUE(loader.loadDxf(wide(dir / "lines.dxf"), &progress));
  EXPECT_FALSE(loader.lastLoadCancelled());
  EXPECT_EQ(graphs(), 3000u);
  const LoadProgress::Figures f = progress.figures();
  EXPECT_EQ(f.stage, LoadProgress::Stage::Joining);
  EXPECT_EQ(f.total, 3000u);
  setPromptHandler(nullptr);
}

// A load into a drawing that has graphs which fails once it has put its contours in (here the
// view's fit fails) takes out what it put in: the graphs that were there and their undo history
// stay, and the failure is told.
TEST_F(FileLoader, ALoadThatFailsAfterItsCommitKeepsWhatTheDrawingHad) {
  writeSquareProgram(dir / "square.nc");
  writeLinesDxf(dir / "lines.dxf", 30);
  ::unsetenv("K7M_NONINTERACTIVE");
  std::vector<std::wstring> prompts;
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    prompts.push_back(text);
    return defaultAnswer(buttons);
  });
  for (const int sortType : {0, 5}) {
    SCOPED_TRACE(sortType);
    fixtures::clearMainDrawing();
    block.graph.importGraph.AutoSortType = sortType;
    ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
    ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
    const std::vector<IGraph*> before = manager.graphs;
    const int top = getCmdDeque().top();
    prompts.clear();
    loader.onJoin = [&] { view.failShowBox = true; };
    EXPECT_FALSE(loader.loadDxf(wide(dir / "lines.dxf")));
    loader.onJoin = nullptr;
    view.failShowBox = false;
    EXPECT_EQ(manager.graphs, before);
    EXPECT_EQ(getCmdDeque().top(), top);
    EXPECT_EQ(prompts.size(), 1u);
  }
  setPromptHandler(nullptr);
}

TEST_F(FileLoader, ADxfExportHoldsEveryPrimitive) {
  k7mtest::ScopedAppDirs dirs;  // the writer starts from the shipped template
  fs::copy_file(fs::path(K7M_SOURCE_DIR) / "runtime" / "File" / "dxfTemplate.dxf", dirs.exeDir() / "File" / "dxfTemplate.dxf");
  writeSquareProgram(dir / "square.nc");
  ASSERT_TRUE(loader.loadGCode(wide(dir / "square.nc")));
  ASSERT_TRUE(loader.saveDxf(wide(dir / "out.dxf")));
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadDxf(wide(dir / "out.dxf")));
  EXPECT_EQ(graphs(), 1u);
  const Rect2d b = bounds();
  EXPECT_NEAR(b.maxX, 50.0, 1e-6);
  EXPECT_NEAR(b.maxY, 20.0, 1e-6);
}

// What the user set on the contours survives a DXF export opened again: the path direction and
// start of each (a spline turned round by hand, an open polyline turned by the ordering, a closed
// polyline and a chain with an arc turned round, lone arcs and a circle that run clockwise) and
// its layer (a circle on the third layer among others).
TEST_F(FileLoader, ADxfExportOpenedAgainKeepsTheDirectionsAndLayersOfTheContours) {
  k7mtest::ScopedAppDirs dirs;  // the writer starts from the shipped template
  fs::copy_file(fs::path(K7M_SOURCE_DIR) / "runtime" / "File" / "dxfTemplate.dxf", dirs.exeDir() / "File" / "dxfTemplate.dxf");
  {
    std::lock_guard guard(manager.lock);
    const auto add = [&](std::unique_ptr<CGlyContour> c, int layer, Point2d offset) {
      c->translateXY(offset);
      c->setLayer(layer);
      manager.insertGraph(c.release(), -1);
    };
    add(fixtures::spline(), 1, {0, 0});
    add(fixtures::bulgePolyline(), 4, {40, -30});  // (40, -30) to (40, -20)
    add(fixtures::circle(5), 2, {100, 0});          // the third layer
    add(fixtures::rectanglePolyline(), 7, {0, 40});
    add(fixtures::reversedChain(), 10, {150, 0});
    add(fixtures::square(8), 0, {130, -40});
  }
  const auto contourOn = [&](int layer) -> CGlyContour* {
    for (IGraph* g : manager.graphs)
      if (g->layer == layer) return dynamic_cast<CGlyContour*>(g);
    return nullptr;
  };
  // The ordering turns the polyline round (its far end lies nearer to where the contour before it
  // ends); then the spline, the closed polyline and the chain with its arc are turned round by hand.
  {
    std::lock_guard guard(manager.lock);
    manager.autoSort(5);
    for (int layer : {1, 7, 10}) {
      ASSERT_NE(contourOn(layer), nullptr);
      contourOn(layer)->reverse();
    }
  }
  ASSERT_NE(contourOn(4), nullptr);
  ASSERT_EQ(contourOn(4)->elements.front().direction, -1) << "the ordering kept the polyline's direction";
  ASSERT_EQ(contourOn(1)->elements.front().direction, -1);
  // Lone arcs and a circle, each a contour of its own, run every way: an arc drawn
  // counter-clockwise and turned round by hand, a circle turned round by hand (clockwise from its
  // rightmost point), an arc drawn clockwise, the same turned round (counter-clockwise from its
  // old end) and an arc left as drawn.
  {
    std::lock_guard guard(manager.lock);
    const auto lone = [&](std::unique_ptr<IEditableGlyph> primitive, int layer, bool turned) {
      std::vector<std::unique_ptr<IEditableGlyph>> parts;
      parts.push_back(std::move(primitive));
      auto c = fixtures::chain(std::move(parts));
      c->setLayer(layer);
      if (turned) c->reverse();
      manager.insertGraph(c.release(), -1);
    };
    const double q = geo::kHalfPi;
    lone(fixtures::arc({0, 150}, 15, 0.3, 0.3 + 3 * q), 3, true);
    lone(std::make_unique<CEditableCircle>(Point2d{60, 150}, 15, fixtures::xy(75, 150)), 5, true);
    lone(fixtures::arc({120, 150}, 15, 2.0, 2.0 - 3.5 * q), 6, false);
    lone(fixtures::arc({180, 150}, 15, 1.0, 1.0 - q), 8, true);
    lone(fixtures::arc({240, 150}, 15, -1.0, 1.5), 9, false);
  }
  // Which way each runs: the turn from its point at 0.2 of the path to that at 0.45, about its
  // centre.
  const auto clockwise = [&](int layer, Point2d centre) {
    std::lock_guard guard(manager.lock);
    AxisPosition a, b;
    contourOn(layer)->pointAt(a, 0.2);
    contourOn(layer)->pointAt(b, 0.45);
    return (a.x - centre.x) * (b.y - centre.y) - (a.y - centre.y) * (b.x - centre.x) < 0;
  };
  ASSERT_TRUE(clockwise(3, {0, 150}));
  ASSERT_TRUE(clockwise(5, {60, 150}));
  ASSERT_TRUE(clockwise(6, {120, 150}));
  ASSERT_FALSE(clockwise(8, {180, 150}));
  ASSERT_FALSE(clockwise(9, {240, 150}));

  // Every contour by its layer (one contour a layer here): whether it is closed, and points along
  // its path in path order.
  struct Path {
    bool closed = false;
    std::vector<Point2d> points;
  };
  const auto describe = [&] {
    std::lock_guard guard(manager.lock);
    std::map<int, Path> out;
    for (const IGraph* g : manager.graphs) {
      const auto* c = dynamic_cast<const CGlyContour*>(g);
      if (!c) continue;
      EXPECT_EQ(out.count(c->layer), 0u) << "two contours on layer " << c->layer;
      Path& path = out[c->layer];
      path.closed = c->closed != 0;
      for (double f : {0.0, 0.2, 0.45, 0.7, 0.95, 1.0}) {
        AxisPosition p;
        c->pointAt(p, f);
        path.points.push_back({p.x, p.y});
      }
    }
    return out;
  };
  const std::map<int, Path> drawn = describe();
  ASSERT_EQ(drawn.size(), 11u);

  ASSERT_TRUE(loader.saveDxf(wide(dir / "kept.dxf")));
  fixtures::clearMainDrawing();
  ASSERT_TRUE(loader.loadDxf(wide(dir / "kept.dxf")));
  const std::map<int, Path> read = describe();
  ASSERT_EQ(read.size(), drawn.size());
  for (const auto& [layer, path] : drawn) {
    SCOPED_TRACE("layer " + std::to_string(layer));
    ASSERT_EQ(read.count(layer), 1u);
    const Path& again = read.at(layer);
    EXPECT_EQ(again.closed, path.closed);
    for (size_t k = 0; k < path.points.size(); ++k) {
      EXPECT_NEAR(again.points[k].x, path.points[k].x, 1e-4) << k;
      EXPECT_NEAR(again.points[k].y, path.points[k].y, 1e-4) << k;
    }
  }
}

TEST(LoadFit, BoxesShownAfterALoad) {
  const Rect2d point = loadFitBox(Rect2d(5, 5, 5, 5));
  EXPECT_NEAR(point.width(), 0.002 * 1.1, 1e-12);
  EXPECT_NEAR(point.minX, 5 - 0.0001, 1e-12);
  const Rect2d box = loadFitBox(Rect2d(0, 0, 100, 50));
  EXPECT_DOUBLE_EQ(box.minX, -5.0);
  EXPECT_DOUBLE_EQ(box.maxY, 52.5);
  const Rect2d flat = firstBatchBox(Rect2d(0, 1, 100, 1.01));
  EXPECT_DOUBLE_EQ(flat.minY, 0.975);
  EXPECT_DOUBLE_EQ(flat.maxY, 1.035);
  EXPECT_DOUBLE_EQ(flat.maxX, 100.0);
  EXPECT_TRUE(isFarDrawing(Rect2d(0, 0, 5001, 1)));
  EXPECT_TRUE(isFarDrawing(Rect2d(-5001, 0, 0, 1)));
  EXPECT_FALSE(isFarDrawing(Rect2d(-5000, -5000, 5000, 5000)));
}

}  // namespace

// The weld order of an import repeats: nothing in joining and ordering (nearest, the default
// sort) depends on the clock, on addresses or on hashing.
TEST_F(FileLoader, AnImportGetsTheSameWeldOrderEveryTime) {
  block.graph.importGraph.AutoSortType = 5;
  const std::wstring file = wide(kData / "plt" / "plotutils_hpgl1.hp2xx.dxf");
  ASSERT_TRUE(loader.loadDxf(file));
  const std::string first = weldOrder(manager);
  ASSERT_GT(graphs(), 10u);
  for (int again = 0; again < 3; ++again) {
    fixtures::clearMainDrawing();
    ASSERT_TRUE(loader.loadDxf(file));
    EXPECT_EQ(weldOrder(manager), first) << "import " << again + 2;
  }
  // And in another process.
  const fs::path out = dir / "order.txt";
  k7mtest::ChildProcess child({fs::read_symlink("/proc/self/exe").string(),
                               "--gtest_filter=FileLoader.ImportOrderForAnotherProcess"},
                              {{"K7M_IMPORT_ORDER_FILE", out.string()}}, (dir / "child.log").string());
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << k7mtest::readAll(dir / "child.log");
  EXPECT_EQ(k7mtest::readAll(out), first);
}

// The other process of the test above.
TEST_F(FileLoader, ImportOrderForAnotherProcess) {
  const char* out = std::getenv("K7M_IMPORT_ORDER_FILE");
  if (!out) GTEST_SKIP() << "started by AnImportGetsTheSameWeldOrderEveryTime";
  block.graph.importGraph.AutoSortType = 5;
  ASSERT_TRUE(loader.loadDxf(wide(kData / "plt" / "plotutils_hpgl1.hp2xx.dxf")));
  k7mtest::writeAll(out, weldOrder(manager));
}
