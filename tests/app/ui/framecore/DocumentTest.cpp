// The document commands on the real drawing model, real files and the real loader and saver
// threads; the file dialogs and questions are answered by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ExitRecord.h"
#include "app/core/Prompt.h"
#include "app/core/RecentFiles.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/Graph.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/OperatorLog.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/OutOfMemory.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Wait.h"
#include "tests/support/DocumentUiStandIn.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

class ScriptedUi final : public k7mtest::DocumentUiStandIn {
 public:
  std::optional<FileChoice> chooseFile(Dialog dialog) override {
    dialogs.push_back(dialog);
    if (choices.empty()) return std::nullopt;
    std::optional<FileChoice> c = choices.front();
    choices.pop_front();
    return c;
  }
  void showLoadingDialog() override { ++loadingShown; }
  void loadFinished() override { ++loadsFinished; }
  void updateTitle(const std::wstring& text) override { titles.push_back(text); }
  void setTeachMode(bool on) override { teachMode.push_back(on); }
  void setTeachFilePath(const std::wstring& path) override { teachPath = path; }
  bool saveTeachFile(bool saveAs, bool force) override {
    teachSaves.push_back({saveAs, force});
    return teachSaveResult;
  }
  void recoverBreakPoint() override { ++breakPointsRecovered; }
  void dropBreakPoint() override { ++breakPointsDropped; }

  void choose(const fs::path& path, int count = 1) {
    choices.push_back(FileChoice{wide(path), wide(path.filename()), count});
  }
  void cancel() { choices.push_back(std::nullopt); }

  std::deque<std::optional<FileChoice>> choices;
  std::vector<Dialog> dialogs;
  std::atomic<int> loadingShown{0};
  std::atomic<int> loadsFinished{0};
  std::vector<std::wstring> titles;
  std::vector<bool> teachMode;
  std::wstring teachPath;
  std::vector<std::pair<bool, bool>> teachSaves;
  bool teachSaveResult = true;
  int breakPointsRecovered = 0;
  int breakPointsDropped = 0;
};

class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("K7M_NONINTERACTIVE");
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (answers.empty()) return defaultAnswer(buttons);
      const PromptAnswer a = answers.front();
      answers.pop_front();
      return a;
    });
    fixtures::clearMainDrawing();
    block.handwheel.teachMode = false;
    block.soft.IsSaveLayerParaWtihGraphFile = false;
    block.graph.importGraph.AutoSortType = 0;
    k7mtest::writeAll(dir / "square.nc", "G0 X0 Y0\nG1 X50 Y0\nG1 X50 Y20\nG1 X0 Y20\nG1 X0 Y0\n");
    fs::copy_file(fs::path(K7M_SOURCE_DIR) / "runtime" / "File" / "dxfTemplate.dxf",
                  dirs.exeDir() / "File" / "dxfTemplate.dxf");
    document.startThreads();
  }
  void TearDown() override {
    document.stopThreads();
    setPromptHandler(nullptr);
    fixtures::clearMainDrawing();
  }
  size_t graphs() {
    std::lock_guard guard(manager.lock);
    return manager.graphs.size();
  }
  bool askedStartingWith(const wchar_t* key) const {
    for (const std::wstring& a : asked)
      if (a.rfind(tr(key), 0) == 0) return true;
    return false;
  }
  bool askedFor(const wchar_t* key) const {
    for (const std::wstring& a : asked)
      if (a == tr(key)) return true;
    return false;
  }
  std::vector<std::wstring> logLines() {
    std::vector<std::wstring> out;
    for (const OperatorLogLine& l : log.take()) out.push_back(l.text);
    return out;
  }
  bool logged(const wchar_t* key) {
    for (const std::wstring& l : logLines())
      if (l.find(tr(key)) != std::wstring::npos) return true;
    return false;
  }
  // The function buttons' Open; a drawing, DXF, PLT or G-code file is read in the background and
  // made the document as the frame does once told the load ended.
  void openFromFunctionButtons() {
    const int shown = ui.loadingShown;
    document.onFileOpenTeach();
    if (ui.loadingShown == shown) return;
    document.waitForLoad();
    document.finishBackgroundLoad();
  }
  // Ctrl+O; a file read in the background is taken over as the frame does once told the load
  // ended.
  void open() {
    const int shown = ui.loadingShown;
    document.onFileOpen();
    if (ui.loadingShown == shown) return;
    document.waitForLoad();
    document.finishBackgroundLoad();
  }
  // A drawing with one undoable change.
  void drawSquare() {
    ui.choose(dir / "square.nc", 2);
    open();  // two copies: added beside the drawing
    ASSERT_EQ(graphs(), 2u);
  }

  k7mtest::ScopedAppDirs dirs;
  k7mtest::TempDir dir;
  CGraphManager& manager = getGraphManager();
  SysParaBlock& block = *getSysParaBlock();
  ScriptedUi ui;
  k7mtest::RecordingView view;
  OperatorLogQueue log;
  ViewFileLoader loader{view, manager, getCmdDeque(), block};
  DocumentController document{ui, loader, manager, getCmdDeque(), block, &log, writableFileDir() / "autosave.jwd"};
  std::deque<PromptAnswer> answers;
  std::vector<std::wstring> asked;
};

TEST_F(Document, OneFileIntoAnEmptyDrawingIsReadInTheBackgroundAndBecomesTheDocument) {
  document.startThreads();
  ui.choose(kData / "drawing" / "format14.jwd");
  document.onFileOpen();
  EXPECT_EQ(ui.loadingShown, 1);
  document.waitForLoad();
  // The loader tells the frame just after it marks the load done.
  EXPECT_TRUE(k7mtest::waitFor([&] { return ui.loadsFinished != 0; }));
  EXPECT_EQ(ui.loadsFinished, 1);
  EXPECT_GT(graphs(), 0u);
  EXPECT_TRUE(document.hasOwnFile());
  document.finishBackgroundLoad();  // on the UI thread
  EXPECT_EQ(document.documentPath(), wide(kData / "drawing" / "format14.jwd"));
  EXPECT_EQ(ui.titles.back(), document.documentPath());
  EXPECT_EQ(block.soft.currentFilePath, document.documentPath());
  EXPECT_FALSE(document.drawingChanged());

  // A DXF is no file of its own, but as read it is unchanged: the import's joining and ordering
  // (undoable steps) are no change of the operator's. A file that cannot be read does not become
  // the document.
  fixtures::clearMainDrawing();
  ui.choose(kData / "dxf" / "ezdxf_r12.dxf");
  document.onFileOpen();
  document.waitForLoad();
  document.finishBackgroundLoad();
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_EQ(document.documentPath(), wide(kData / "dxf" / "ezdxf_r12.dxf"));
  EXPECT_GE(getCmdDeque().top(), 0);
  EXPECT_FALSE(document.drawingChanged());
  fixtures::clearMainDrawing();
  k7mtest::writeAll(dir / "broken.jwd", "KSevFlie\r\n14\r\n<Begin Graphs>\r\nx\r\n");
  ui.choose(dir / "broken.jwd");
  document.onFileOpen();
  document.waitForLoad();
  document.finishBackgroundLoad();
  EXPECT_EQ(document.documentPath(), wide(kData / "dxf" / "ezdxf_r12.dxf"));
  EXPECT_EQ(graphs(), 0u);
}

TEST_F(Document, MoreCopiesOrAFullDrawingAreAddedInTheBackgroundAndLeaveTheDocumentAlone) {
  ui.choose(dir / "square.nc", 2);
  open();
  EXPECT_EQ(ui.loadingShown, 1);
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(document.documentPath(), L"");
  ui.choose(dir / "square.nc");
  open();
  EXPECT_EQ(ui.loadingShown, 2);
  EXPECT_EQ(graphs(), 3u);
  EXPECT_EQ(document.documentPath(), L"");
  EXPECT_TRUE(ui.titles.empty());
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_TRUE(logged(L"Msg_Log_FileAdded"));
  // A mixed-case extension is no kind: nothing is read.
  fs::copy_file(dir / "square.nc", dir / "square.Nc");
  ui.choose(dir / "square.Nc");
  open();
  EXPECT_EQ(ui.loadingShown, 2);
  EXPECT_EQ(graphs(), 3u);
}

TEST_F(Document, FilesAddedToADrawingMayNotExceedOneHundredMebibytes) {
  drawSquare();
  logLines();
  // Teach files load nothing on this road, so only the size check acts.
  const fs::path exact = dir / "exact.jtd";
  const fs::path over = dir / "over.jtd";
  k7mtest::writeAll(exact, "");
  fs::resize_file(exact, DocumentController::kMaxAddedFileSize);
  k7mtest::writeAll(over, "");
  fs::resize_file(over, DocumentController::kMaxAddedFileSize + 1);
  ui.choose(exact);
  open();
  EXPECT_FALSE(logged(L"FileDlg_Msg_FileIsLarge"));
  ui.choose(over);
  open();
  EXPECT_TRUE(logged(L"FileDlg_Msg_FileIsLarge"));
  ui.choose(dir / "missing.nc");
  open();
  EXPECT_TRUE(logged(L"FileDlg_Msg_InvalidFile"));
  EXPECT_EQ(graphs(), 2u);
}

TEST_F(Document, AFileThatCannotBeAddedChangesNothingAndSaveAsCountsAsSaved) {
  drawSquare();
  logLines();
  const int top = getCmdDeque().top();
  const unsigned long long changes = getCmdDeque().changeCount();
  k7mtest::writeAll(dir / "broken.dxf", "0\nSECTION\n2\nENTITIES\nX\nLINE\n");
  k7mtest::writeAll(dir / "empty.dxf", "");
  k7mtest::writeAll(dir / "broken.nc", "G2 X10 Y0 R4\n");
  k7mtest::writeAll(dir / "broken.jwd", "KSevFlie\r\n14\r\n<Begin Graphs>\r\nx\r\n");
  for (const char* name : {"broken.dxf", "empty.dxf", "broken.nc", "broken.jwd", "missing.dxf"}) {
    SCOPED_TRACE(name);
    ui.choose(dir / name);
    open();
    // Drawing, undo history and the changed state are as they were; the log names the file.
    EXPECT_EQ(graphs(), 2u);
    EXPECT_EQ(getCmdDeque().top(), top);
    EXPECT_EQ(getCmdDeque().changeCount(), changes);
    EXPECT_TRUE(document.drawingChanged());
    bool named = false;
    for (const std::wstring& line : logLines()) named = named || line.find(wide(dir / name)) != std::wstring::npos;
    EXPECT_TRUE(named);
  }
  // Copies of a circle 98 m across that together expand beyond what a drawing can hold: refused
  // before any is made, with the text that says so.
  k7mtest::writeAll(dir / "circle.nc", "G0 X49000 Y0\nG2 I-49000 J0\n");
  asked.clear();
  ui.choose(dir / "circle.nc", 300);
  open();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(getCmdDeque().changeCount(), changes);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], tr(L"FileDlg_Msg_ImportFailed") + L"\n" + wide(dir / "circle.nc") + L"\n" +
                          tr(L"FileError_ExpandsBeyondDrawing"));
  EXPECT_TRUE(logged(L"Msg_Log_FileReadFailed"));
  answers = {PromptAnswer::Cancel};
  asked.clear();
  document.onFileNew();
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphs(), 2u);

  // Save As to a drawing file keeps the undo history but counts as saved, until the next change.
  ui.choose(dir / "kept.jwd");
  document.onFileSaveAs();
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_FALSE(document.drawingChanged());
  asked.clear();
  ui.choose(dir / "square.nc");
  open();
  EXPECT_EQ(graphs(), 3u);
  EXPECT_TRUE(document.drawingChanged());
  answers = {PromptAnswer::No};
  document.onFileNew();
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphs(), 0u);
}

TEST_F(Document, NewAsksAboutChangesAndCancelKeepsTheDrawing) {
  drawSquare();
  answers = {PromptAnswer::Cancel};
  document.onFileNew();
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_EQ(graphs(), 2u);
  // Yes with the save dialog cancelled: nothing saved, nothing cleared.
  answers = {PromptAnswer::Yes};
  ui.cancel();
  document.onFileNew();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(ui.breakPointsDropped, 0);
  answers = {PromptAnswer::No};
  document.onFileNew();
  EXPECT_EQ(graphs(), 0u);
  EXPECT_EQ(ui.breakPointsDropped, 1);  // the last job's break point went with its drawing
  EXPECT_EQ(getCmdDeque().count(), 0);
  EXPECT_EQ(ui.titles.back(), L"");
  EXPECT_FALSE(document.hasOwnFile());
}

TEST_F(Document, SaveWritesTheDrawingFileAndAFailedSaveKeepsTheWork) {
  drawSquare();
  // A save that fails: reported, and the history, the changed state and the document stay.
  ui.choose(dir / "missing" / "folder" / "x.jwd");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(document.onFileSave());
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(askedStartingWith(L"FileError_WriteJWfileFailed"));
  EXPECT_GE(getCmdDeque().top(), 0);
  EXPECT_TRUE(document.drawingChanged());
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_EQ(document.documentPath(), L"");

  const fs::path saved = dir / "part.jwd";
  ui.choose(saved);
  EXPECT_TRUE(document.onFileSave());
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_TRUE(document.hasOwnFile());
  EXPECT_EQ(getCmdDeque().top(), -1);
  EXPECT_FALSE(document.drawingChanged());
  EXPECT_EQ(block.soft.currentFilePath, wide(saved));
  EXPECT_EQ(recentFiles().list().front(), wide(saved));
  // With a file of its own Save asks no name.
  const size_t dialogs = ui.dialogs.size();
  EXPECT_TRUE(document.onFileSave());
  EXPECT_EQ(ui.dialogs.size(), dialogs);

  // Save As ".dxf" is an export: the drawing file stays the document, and a later Save writes it.
  ui.choose(dir / "part.dxf");
  document.onFileSaveAs();
  EXPECT_TRUE(fs::is_regular_file(dir / "part.dxf"));
  EXPECT_EQ(document.documentPath(), wide(saved));
  const auto before = fs::last_write_time(saved);
  EXPECT_TRUE(document.onFileSave());
  EXPECT_GE(fs::last_write_time(saved), before);
  EXPECT_EQ(k7mtest::readAll(saved).substr(0, 8), "KSevFlie");
}

// Save As to a drawing file makes it the document's own file: the next Save writes it without
// a dialog, whether the drawing was new or a DXF opened as the document.
TEST_F(Document, SaveAfterSaveAsWritesThatFileWithoutAsking) {
  document.startThreads();
  const auto newDrawing = [&] { drawSquare(); };
  const auto dxfOpened = [&] {
    ui.choose(kData / "dxf" / "ezdxf_r12.dxf");
    document.onFileOpen();
    document.waitForLoad();
    document.finishBackgroundLoad();
    ASSERT_GT(graphs(), 0u);
    ASSERT_FALSE(document.hasOwnFile());
  };
  const std::pair<const char*, std::function<void()>> starts[] = {{"new", newDrawing}, {"dxf", dxfOpened}};
  for (const auto& [name, start] : starts) {
    SCOPED_TRACE(name);
    answers = {PromptAnswer::No};
    document.onFileNew();
    answers.clear();
    ASSERT_EQ(graphs(), 0u);
    start();
    const fs::path saved = dir / (std::string("draw3_") + name + ".jwd");
    ui.choose(saved);
    document.onFileSaveAs();
    ASSERT_TRUE(fs::is_regular_file(saved));
    EXPECT_TRUE(document.hasOwnFile());
    EXPECT_EQ(document.documentPath(), wide(saved));
    EXPECT_EQ(block.soft.currentFilePath, wide(saved));
    EXPECT_EQ(ui.titles.back(), wide(saved));
    // An edit, then Save: no dialog, the edit lands in the same file.
    const size_t before = graphs();
    ui.choose(dir / "square.nc");
    open();
    ASSERT_EQ(graphs(), before + 1);
    ASSERT_TRUE(document.drawingChanged());
    const size_t dialogs = ui.dialogs.size();
    EXPECT_TRUE(document.onFileSave());
    EXPECT_EQ(ui.dialogs.size(), dialogs) << "Save asked for a file name again";
    EXPECT_FALSE(document.drawingChanged());
    std::vector<std::unique_ptr<IGraph>> read;
    ASSERT_TRUE(readDrawingGraphs(saved, read, false));
    EXPECT_EQ(read.size(), before + 1);
  }
}

TEST_F(Document, TheAutosaveFileOpenedIsNoFileOfItsOwn) {
  drawSquare();
  document.startThreads();
  document.requestAutosave();
  const fs::path autosave = document.autosavePath();
  ASSERT_TRUE(k7mtest::waitFor([&] { return fs::exists(autosave); }));
  ASSERT_TRUE(fs::is_regular_file(autosave));
  EXPECT_GE(getCmdDeque().top(), 0);  // the autosave left the history alone

  answers = {PromptAnswer::No};
  ui.choose(autosave);
  openFromFunctionButtons();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_EQ(ui.titles.back(), wide(autosave));
  // So the next Save asks for a name.
  ui.cancel();
  EXPECT_FALSE(document.onFileSave());
  EXPECT_EQ(ui.dialogs.back(), IDocumentUi::Dialog::Save);

  // Recovering the last work reads the same file and rebuilds the break point.
  fixtures::clearMainDrawing();
  answers = {PromptAnswer::Ok};
  document.onRecoverLastWork();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(ui.breakPointsRecovered, 1);
  EXPECT_TRUE(logged(L"Msg_RecoveryLastWorkContextDone"));
  EXPECT_FALSE(document.hasOwnFile());

  // Without an automatic save the message names the file and why it cannot be read.
  fs::remove(autosave);
  asked.clear();
  answers = {PromptAnswer::Ok};
  document.onRecoverLastWork();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], tr(L"FileError_ReadJWfileFailed") + L"\n" + wide(autosave) + L"\n" + tr(L"FileError_InvalidPath"));
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(ui.breakPointsRecovered, 1);
}

// A drawing file of one contour standing for sub-graph 1 through `nodes` vision nodes, and the
// sub-graph file of `parts` contours it names: the drawing links nodes x parts copies.
void writeSubGraphDrawing(const fs::path& drawing, const fs::path& subFile, int nodes, int parts,
                          const SysParaBlock& block) {
  CGraphManager sub;
  for (int k = 0; k < parts; ++k) {
    std::vector<std::unique_ptr<IEditableGlyph>> one;
    one.push_back(fixtures::seg(fixtures::xy(k, 0), fixtures::xy(k, 0.5)));
    sub.graphs.push_back(fixtures::chain(std::move(one)).release());
  }
  sub.assignGraphIds();
  sub.refreshBounds();
  ASSERT_TRUE(writeDrawingFile(subFile, sub, block, nullptr, DrawingSaveKind::Save));
  CGraphManager main;
  std::vector<std::unique_ptr<IEditableGlyph>> one;
  one.push_back(fixtures::seg(fixtures::xy(0, 0), fixtures::xy(10, 0)));
  auto contour = fixtures::chain(std::move(one));
  contour->vision.subGraph = 1;
  contour->vision.nodes.resize(static_cast<size_t>(nodes));
  for (int n = 0; n < nodes; ++n) contour->vision.nodes[static_cast<size_t>(n)].point = {n * 0.01, 0};
  main.graphs.push_back(contour.release());
  main.assignGraphIds();
  main.refreshBounds();
  ASSERT_TRUE(writeDrawingFile(drawing, main, block, nullptr, DrawingSaveKind::Save));
}

TEST_F(Document, OutOfMemoryFailsTheOpenWithItsTextAndTheLoaderLivesOn) {
  if (!k7mtest::kAddressLimitWorks) GTEST_SKIP() << "address-space limits do not apply under the sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An honest DXF larger than the memory left, and a drawing whose sub-graph links would copy
  // 24 million contours.
  k7mtest::writeLinesDxf(dir / "lines.dxf", 400000);
  writeSubGraphDrawing(dir / "vision.jwd", dir / "sub1.jwd", 12000, 2000, block);
  const std::wstring noMemory = tr(L"DxfError_NoMemory");
  // In a child process: the open under a limit of 64 MB more than the process maps, then, with
  // the limit lifted, a small file through the same loader thread. Exit 0 when the open failed
  // with the text of code 8 (or, for the links, the budget's refusal), the drawing stayed empty
  // and the small file loaded.
  const auto openUnderLimit = [&](const fs::path& file, bool budgetMayRefuse, bool functionButton) {
    setSubGraphPathSource([&] { return std::vector<SubGraphPathItem>{{1, wide(dir / "sub1.jwd")}}; });
    document.startThreads();
    if (!k7mtest::limitAddressSpace(64u << 20)) k7mtest::exitChild(10);
    ui.choose(file);
    answers = {PromptAnswer::No};
    if (functionButton) document.onFileOpenTeach();
    else document.onFileOpen();
    document.waitForLoad();
    k7mtest::liftAddressLimit();
    bool told = false;
    for (const std::wstring& a : asked) {
      if (a.find(L"bad_alloc") != std::wstring::npos) k7mtest::exitChild(11);
      if (a.find(noMemory) != std::wstring::npos) told = true;
      if (budgetMayRefuse && a.find(wide(file)) != std::wstring::npos) told = true;
    }
    if (!told) k7mtest::exitChild(12);
    if (graphs() != 0) k7mtest::exitChild(13);
    setSubGraphPathSource(nullptr);
    ui.choose(dir / "square.nc");
    answers = {PromptAnswer::No};
    document.onFileOpen();
    document.waitForLoad();
    k7mtest::exitChild(graphs() == 1 ? 0 : 14);
  };
  EXPECT_EXIT(openUnderLimit(dir / "lines.dxf", false, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(openUnderLimit(dir / "vision.jwd", true, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(openUnderLimit(dir / "lines.dxf", false, true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(openUnderLimit(dir / "vision.jwd", true, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(Document, TheFunctionButtonsOpenReplacesTheDrawingOnlyWithAReadableFile) {
  drawSquare();
  answers = {PromptAnswer::No};
  k7mtest::writeAll(dir / "broken.plt", "");
  ui.choose(dir / "missing.dxf");
  ::testing::internal::CaptureStderr();
  openFromFunctionButtons();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(graphs(), 2u);  // nothing was read: the drawing stays
  EXPECT_GE(getCmdDeque().top(), 0);

  answers = {PromptAnswer::No};
  ui.choose(kData / "drawing" / "format14.jwd");
  openFromFunctionButtons();
  EXPECT_GT(graphs(), 2u);
  EXPECT_TRUE(document.hasOwnFile());
  EXPECT_EQ(block.soft.currentFilePath, wide(kData / "drawing" / "format14.jwd"));

  // A teach file turns teach mode on; in teach mode Save and Save As act on the teach program.
  CTeachProgram program;
  TeachPoint point;
  point.pose = {10, 20, 0, 0, 0, 0};
  program.points.push_back(point);
  program.points.push_back(point);
  program.points.back().pose.x = 30;
  program.rebuild();
  ASSERT_TRUE(program.saveTeachFile(dir / "points.jtd"));
  ui.choose(dir / "points.jtd");
  answers = {PromptAnswer::No};
  openFromFunctionButtons();
  EXPECT_TRUE(block.handwheel.teachMode);
  EXPECT_EQ(ui.teachMode, (std::vector<bool>{true}));
  EXPECT_EQ(ui.teachPath, wide(dir / "points.jtd"));
  EXPECT_EQ(graphs(), 0u);
  {
    std::lock_guard guard(manager.lock);
    EXPECT_EQ(manager.teachProgram.points.size(), 2u);
  }
  document.onFileSave();
  document.onFileSaveAs();
  EXPECT_EQ(ui.teachSaves, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
  block.handwheel.teachMode = false;
}

// Cancel during a background load: the drawing, its undo history and the document stay as they
// were, nothing is asked, and the log says "Opening <file> cancelled". The function buttons' Open
// with an earlier drawing, and the Open into the empty drawing.
TEST_F(Document, ACancelledOpenLeavesTheDrawingAndTheDocumentAsTheyWere) {
  k7mtest::writeLinesDxf(dir / "lines.dxf", 3000);
  ui.choose(kData / "drawing" / "format14.jwd");
  openFromFunctionButtons();
  ASSERT_GT(graphs(), 0u);
  const std::vector<IGraph*> earlier = manager.graphs;
  const int top = getCmdDeque().top();
  const std::wstring document = this->document.documentPath();
  logLines();
  asked.clear();
  // The first batch of the conversion cancels the load.
  loader.onDxfBatch = [&](int batch, const Rect2d&) {
    if (batch == 1) this->document.cancelLoad();
  };
  ui.choose(dir / "lines.dxf");
  openFromFunctionButtons();
  EXPECT_EQ(manager.graphs, earlier);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(this->document.documentPath(), document);
  EXPECT_EQ(block.soft.currentFilePath, document);
  EXPECT_TRUE(asked.empty());
  const std::wstring cancelled = fillTextFormat(tr(L"Msg_Log_OpenCancelled"), {wide(dir / "lines.dxf")});
  const auto toldCancelled = [&] {
    const std::vector<std::wstring> lines = logLines();
    return lines.size() == 1 && lines[0].find(cancelled) != std::wstring::npos;
  };
  EXPECT_TRUE(toldCancelled());
  // Added to the drawing (Ctrl+O into a drawing with graphs): the add reads in the background,
  // and cancelled it leaves the drawing, its undo history and its changed state as they were.
  const unsigned long long changes = getCmdDeque().changeCount();
  const bool changed = this->document.drawingChanged();
  ui.choose(dir / "lines.dxf");
  open();
  EXPECT_EQ(ui.loadingShown, 3);
  EXPECT_EQ(manager.graphs, earlier);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(getCmdDeque().changeCount(), changes);
  EXPECT_EQ(this->document.drawingChanged(), changed);
  EXPECT_EQ(this->document.documentPath(), document);
  EXPECT_TRUE(asked.empty());
  const std::wstring addCancelled = fillTextFormat(tr(L"Msg_Log_AddCancelled"), {wide(dir / "lines.dxf")});
  {
    const std::vector<std::wstring> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(addCancelled), std::wstring::npos);
  }
  // Read whole, the add is one undoable step of a changed drawing that stays the document.
  loader.onDxfBatch = nullptr;
  ui.choose(dir / "lines.dxf");
  open();
  EXPECT_EQ(graphs(), earlier.size() + 3000);
  EXPECT_EQ(getCmdDeque().top(), 0);
  EXPECT_TRUE(this->document.drawingChanged());
  EXPECT_EQ(this->document.documentPath(), document);
  EXPECT_TRUE(logged(L"Msg_Log_FileAdded"));
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(manager.graphs, earlier);
  loader.onDxfBatch = [&](int batch, const Rect2d&) {
    if (batch == 1) this->document.cancelLoad();
  };
  // Into the empty drawing.
  fixtures::clearMainDrawing();
  ui.choose(dir / "lines.dxf");
  this->document.onFileOpen();
  this->document.waitForLoad();
  this->document.finishBackgroundLoad();
  EXPECT_EQ(graphs(), 0u);
  EXPECT_EQ(this->document.documentPath(), document);
  EXPECT_TRUE(toldCancelled());
  // The next open is read whole.
  loader.onDxfBatch = nullptr;
  ui.choose(dir / "lines.dxf");
  this->document.onFileOpen();
  this->document.waitForLoad();
  this->document.finishBackgroundLoad();
  EXPECT_EQ(graphs(), 3000u);
  EXPECT_EQ(this->document.documentPath(), wide(dir / "lines.dxf"));
}

// The program ending during a load (the loader thread stopped) does not wait for the whole load:
// the load under way is cancelled and ends at its next stop check, leaving the drawing as it was.
TEST_F(Document, StoppingTheLoaderThreadCancelsTheLoadUnderWay) {
  k7mtest::writeLinesDxf(dir / "lines.dxf", 3000);
  // The first batch holds the load until it is cancelled (a minute at most).
  std::atomic<bool> held{false};
  loader.onDxfBatch = [&](int batch, const Rect2d&) {
    if (batch != 1) return;
    held = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!document.loadProgress().cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ui.choose(dir / "lines.dxf");
  document.onFileOpen();
  ASSERT_TRUE(k7mtest::waitFor([&] { return held.load(); }));
  auto stopped = std::async(std::launch::async, [&] { document.stopThreads(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  stopped.wait();
  EXPECT_TRUE(loader.lastLoadCancelled());
  EXPECT_EQ(graphs(), 0u);
  EXPECT_FALSE(document.loading());
  loader.onDxfBatch = nullptr;
}

// The sub-graph path dialog's OK: the files of the sub-graphs the drawing names are read anew on
// the loader thread (not the window's), the copies made anew, and what failed is told once done;
// the loading dialog shows meanwhile.
TEST_F(Document, NewSubGraphPathsAreReadOnTheLoaderThreadAndTheFailuresTold) {
  {
    CGraphManager sub;
    sub.graphs.push_back(fixtures::square(10).release());
    ASSERT_TRUE(writeDrawingFile(dir / "sub.jwd", sub, block, nullptr, DrawingSaveKind::Save));
    CGraphManager main;
    for (int id : {4, 5}) {
      auto standIn = fixtures::square(2);
      standIn->translateXY({id * 10.0, 0});
      standIn->subGraphId = id;
      main.graphs.push_back(standIn.release());
    }
    ASSERT_TRUE(writeDrawingFile(dir / "main.jwd", main, block, nullptr, DrawingSaveKind::Save));
  }
  ui.choose(dir / "main.jwd");
  openFromFunctionButtons();
  ASSERT_EQ(graphs(), 2u);
  std::atomic<std::thread::id> readOn{};
  const std::vector<SubGraphPathItem> list = {{4, wide(dir / "sub.jwd")}, {5, wide(dir / "missing.jwd")}};
  setSubGraphPathSource([&readOn, list] {
    readOn = std::this_thread::get_id();
    return list;
  });
  asked.clear();
  const int shown = ui.loadingShown;
  document.reloadSubGraphs();
  EXPECT_EQ(ui.loadingShown, shown + 1);
  document.waitForLoad();
  document.finishBackgroundLoad();
  EXPECT_NE(readOn.load(), std::thread::id{});
  EXPECT_NE(readOn.load(), std::this_thread::get_id());
  {
    std::lock_guard guard(manager.lock);
    const auto* four = dynamic_cast<const CGlyContour*>(manager.graphs[0]);
    ASSERT_EQ(four->subGraphCopies.size(), 1u);
    EXPECT_EQ(four->subGraphCopies[0].size(), 1u);
    EXPECT_TRUE(dynamic_cast<const CGlyContour*>(manager.graphs[1])->subGraphCopies.empty());
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], L"[Sub file]" + tr(L"FileError_InvalidPath") + L"\n" + list[1].path + L"\n" +
                          tr(L"Msg_SubGraphNotLoaded") + L"\n5: 2");
  setSubGraphPathSource(nullptr);
  clearSubGraphManagers();
}

// In teach mode the function buttons' Open chooses a teach file, which replaces the taught points
// and leaves the drawing alone: it asks nothing about the drawing, only about unsaved taught
// points.
TEST_F(Document, InTeachModeOpenAsksNothingAboutTheDrawingItLeavesAlone) {
  drawSquare();
  ASSERT_TRUE(document.drawingChanged());
  CTeachProgram program;
  TeachPoint point;
  point.pose = {10, 20, 0, 0, 0, 0};
  program.points = {point, point};
  program.points.back().pose.x = 30;
  program.rebuild();
  ASSERT_TRUE(program.saveTeachFile(dir / "points.jtd"));
  block.handwheel.teachMode = true;

  // The teach dialog cancelled: nothing asked, nothing changed.
  ui.cancel();
  openFromFunctionButtons();
  EXPECT_TRUE(asked.empty()) << platform::toUtf8(asked.front());
  EXPECT_EQ(ui.dialogs.back(), IDocumentUi::Dialog::OpenTeach);

  // A teach file chosen: read into the taught points, the drawing as it was, still unsaved.
  ui.choose(dir / "points.jtd");
  openFromFunctionButtons();
  EXPECT_TRUE(asked.empty()) << platform::toUtf8(asked.front());
  EXPECT_EQ(graphs(), 2u);
  EXPECT_TRUE(document.drawingChanged());
  {
    std::lock_guard guard(manager.lock);
    EXPECT_EQ(manager.teachProgram.points.size(), 2u);
    // A taught point recorded and not saved is asked about at the next teach file.
    TeachPoint more;
    more.pose = {40, 20, 0, 0, 0, 0};
    manager.teachProgram.insertPoint(more, false);
  }
  ASSERT_TRUE(document.teachChanged());
  answers = {PromptAnswer::Cancel};
  ui.choose(dir / "points.jtd");
  openFromFunctionButtons();
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_TeachChange_IsSave")});
  {
    std::lock_guard guard(manager.lock);
    EXPECT_EQ(manager.teachProgram.points.size(), 3u);  // Cancel: no dialog, nothing read
  }
  block.handwheel.teachMode = false;
}

TEST_F(Document, InTeachModeTheSaveQuestionWritesTheDrawingFile) {
  drawSquare();
  block.handwheel.teachMode = true;
  // Yes and a save that fails, or a save dialog cancelled: no teach save, nothing cleared.
  answers = {PromptAnswer::Yes};
  ui.choose(dir / "missing" / "folder" / "x.jwd");
  ::testing::internal::CaptureStderr();
  document.onFileNew();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(graphs(), 2u);
  answers = {PromptAnswer::Yes};
  ui.cancel();
  document.onFileNew();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_TRUE(ui.teachSaves.empty());
  // Yes writes the drawing file, then the drawing is cleared.
  answers = {PromptAnswer::Yes};
  ui.choose(dir / "taught.jwd");
  document.onFileNew();
  EXPECT_TRUE(ui.teachSaves.empty());
  EXPECT_EQ(graphs(), 0u);
  std::vector<std::unique_ptr<IGraph>> read;
  ASSERT_TRUE(readDrawingGraphs(dir / "taught.jwd", read, false, nullptr));
  EXPECT_EQ(read.size(), 2u);
  // The close question too.
  drawSquare();
  answers = {PromptAnswer::Yes};
  ui.choose(dir / "missing" / "folder" / "y.jwd");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(document.queryClose(nullptr));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ui.teachSaves.empty());
  // Save in teach mode reports what the teach save did.
  ui.teachSaveResult = false;
  EXPECT_FALSE(document.onFileSave());
  ui.teachSaveResult = true;
  EXPECT_TRUE(document.onFileSave());
  EXPECT_EQ(ui.teachSaves.size(), 2u);
  block.handwheel.teachMode = false;
}

// New leaves no file behind: a teach file opened before, then New in teach mode and a Save
// there, shows no old name in the title, and the teach save asks for a name.
TEST_F(Document, NewForgetsTheFileSoNoLaterTitleNamesIt) {
  const fs::path teachFile = dir / "old.jtd";
  k7mtest::writeAll(teachFile, "[sum]\ncount=2\n[steps]\nstep0=0,0,0,0,0,0,0,0\nstep1=10,0,0,0,0,0,0,0\n");
  ui.choose(teachFile);
  openFromFunctionButtons();
  ASSERT_TRUE(block.handwheel.teachMode);
  ASSERT_EQ(ui.titles.back(), wide(teachFile));
  ASSERT_EQ(ui.teachPath, wide(teachFile));
  {
    std::lock_guard guard(manager.lock);
    manager.teachProgram.saved = true;
  }
  document.onFileNew();
  EXPECT_EQ(ui.titles.back(), L"");
  EXPECT_EQ(document.documentPath(), L"");
  EXPECT_EQ(block.soft.currentFilePath, L"");
  EXPECT_EQ(ui.teachPath, L"");  // the new program's save asks for a name
  // Save in teach mode and a cancelled open keep the title free of the old name.
  EXPECT_TRUE(document.onFileSave());
  EXPECT_EQ(ui.titles.back(), L"");
  ui.cancel();
  openFromFunctionButtons();
  EXPECT_EQ(ui.titles.back(), L"");
  block.handwheel.teachMode = false;
}

TEST_F(Document, TaughtContoursAndUnsavedTeachPointsCountAsWork) {
  {
    std::lock_guard guard(manager.lock);
    CTeachProgram& teach = manager.teachProgram;
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{20.0, 0.0}, std::pair{20.0, 10.0}}) {
      TeachPoint p;
      p.pose = {x, y, 0, 0, 0, 0};
      teach.insertPoint(p, false);
    }
    ASSERT_EQ(teach.points.size(), 3u);
  }
  // Recorded, not saved: asked about at New; Cancel keeps them, and so does a teach save that
  // does not happen.
  EXPECT_TRUE(document.teachChanged());
  EXPECT_FALSE(document.drawingChanged());
  answers = {PromptAnswer::Cancel};
  document.onFileNew();
  EXPECT_TRUE(askedFor(L"Msg_TeachChange_IsSave"));
  answers = {PromptAnswer::Yes};
  ui.teachSaveResult = false;
  document.onFileNew();
  EXPECT_EQ(ui.teachSaves, (std::vector<std::pair<bool, bool>>{{false, false}}));
  {
    std::lock_guard guard(manager.lock);
    EXPECT_EQ(manager.teachProgram.points.size(), 3u);
    // The teach finish: the drawing becomes the contours and the undo store is emptied.
    manager.teachProgram.saved = true;
    ASSERT_TRUE(manager.replaceWithTeachContours(0, {}));
  }
  EXPECT_EQ(getCmdDeque().top(), -1);
  EXPECT_TRUE(document.drawingChanged());
  EXPECT_FALSE(document.teachChanged());
  asked.clear();
  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(document.queryClose(nullptr));
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_GT(graphs(), 0u);
  // Written to a drawing file, the drawing and its taught points count as saved.
  ui.choose(dir / "taught.jwd");
  document.onFileSaveAs();
  EXPECT_FALSE(document.drawingChanged());
  {
    std::lock_guard guard(manager.lock);
    manager.teachProgram.deleteCurrentPoint();
  }
  EXPECT_TRUE(document.teachChanged());
  ui.choose(dir / "taught.jwd");
  document.onFileSaveAs();
  EXPECT_FALSE(document.teachChanged());
  asked.clear();
  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(document.queryClose(nullptr));
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SureQuitApplication")});
}

TEST_F(Document, ATeachFileCutShortIsRefusedAndTheTeachProgramStays) {
  CTeachProgram program;
  for (double x : {0.0, 10.0, 20.0}) {
    TeachPoint point;
    point.pose = {x, 5, 0, 0, 0, 0};
    program.points.push_back(point);
  }
  ASSERT_TRUE(program.saveTeachFile(dir / "whole.jtd"));
  const std::string whole = k7mtest::readAll(dir / "whole.jtd");
  k7mtest::writeAll(dir / "cut.jtd", whole.substr(0, whole.size() - 4));
  {
    std::lock_guard guard(manager.lock);
    TeachPoint p;
    p.pose = {-3, -3, 0, 0, 0, 0};
    manager.teachProgram.insertPoint(p, false);
    manager.teachProgram.saved = true;
  }
  // In teach mode the file goes into the teach program: refused, the program as it was.
  block.handwheel.teachMode = true;
  ui.choose(dir / "cut.jtd");
  openFromFunctionButtons();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], tr(L"FileError_LoadFileFailed") + L"\n" + wide(dir / "cut.jtd") + L"\n" + tr(L"FileError_Incomplete"));
  {
    std::lock_guard guard(manager.lock);
    ASSERT_EQ(manager.teachProgram.points.size(), 1u);
    EXPECT_EQ(manager.teachProgram.points[0].pose.x, -3);
  }
  EXPECT_EQ(ui.teachPath, L"");
  // Outside teach mode it would replace the drawing: the drawing stays too.
  block.handwheel.teachMode = false;
  drawSquare();
  asked.clear();
  answers = {PromptAnswer::No};
  ui.choose(dir / "cut.jtd");
  openFromFunctionButtons();
  EXPECT_EQ(graphs(), 2u);
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));
  EXPECT_TRUE(askedStartingWith(L"FileError_LoadFileFailed"));
  EXPECT_TRUE(ui.teachMode.empty());
  // The whole file reads.
  ui.choose(dir / "whole.jtd");
  answers = {PromptAnswer::No};
  openFromFunctionButtons();
  std::lock_guard guard(manager.lock);
  EXPECT_EQ(manager.teachProgram.points.size(), 3u);
  block.handwheel.teachMode = false;
}

TEST_F(Document, TheCloseIsRefusedWhileTheMachineIsPausedAndAsksAboutChangesFromLevelOne) {
  k7mtest::FakeMotionCore motion;
  motion.connected = true;
  const fs::path softPara = fileForWrite("softPara.ini");

  block.soft.userLevel = 1;
  drawSquare();
  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(document.queryClose(&motion));
  EXPECT_TRUE(askedFor(L"Msg_GraphChange_IsSave"));

  asked.clear();
  answers = {PromptAnswer::No};
  block.work.JobState = kJobPaused;
  EXPECT_FALSE(document.queryClose(&motion));
  EXPECT_TRUE(askedFor(L"Msg_SystemIsRuning_StopFrist"));
  EXPECT_FALSE(fs::exists(softPara));

  block.work.JobState = kJobIdle;
  motion.motionState = 1;
  answers = {PromptAnswer::No};
  EXPECT_FALSE(document.queryClose(&motion));
  motion.motionState = 0;

  asked.clear();
  answers = {PromptAnswer::No};
  EXPECT_TRUE(document.queryClose(&motion));
  EXPECT_FALSE(askedFor(L"Msg_SureQuitApplication"));  // the change question was the question
  EXPECT_FALSE(fs::exists(softPara));  // written by the shut-down, after the kept positions
  EXPECT_TRUE(finishExitRecord(true));
  EXPECT_NE(k7mtest::readAll(softPara).find("NormalExit=1"), std::string::npos);

  // Without a link a paused job does not hold the program.
  fixtures::clearMainDrawing();
  motion.connected = false;
  block.work.JobState = kJobPaused;
  asked.clear();
  EXPECT_TRUE(document.queryClose(&motion));
  EXPECT_TRUE(askedFor(L"Msg_SureQuitApplication"));
  block.work.JobState = kJobIdle;

  // The Operator cannot save: at level 0 a changed drawing or unsaved taught points get the
  // quit question alone, and no save dialog opens.
  motion.connected = true;
  block.soft.userLevel = 0;
  drawSquare();
  {
    std::lock_guard guard(manager.lock);
    TeachPoint p;
    manager.teachProgram.insertPoint(p, false);
  }
  ASSERT_TRUE(document.drawingChanged());
  ASSERT_TRUE(document.teachChanged());
  const size_t dialogs = ui.dialogs.size();
  fs::remove(softPara);
  asked.clear();
  answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(document.queryClose(&motion));
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SureQuitApplication")});
  EXPECT_FALSE(fs::exists(softPara));
  asked.clear();
  answers = {PromptAnswer::Ok};
  EXPECT_TRUE(document.queryClose(&motion));
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SureQuitApplication")});
  EXPECT_EQ(ui.dialogs.size(), dialogs);
  EXPECT_TRUE(finishExitRecord(true));  // the shut-down writes what the close noted
  EXPECT_NE(k7mtest::readAll(softPara).find("NormalExit=1"), std::string::npos);
  block.soft.userLevel = 3;
}

// The close while a job is under way is refused before anything is asked or saved: the drawing
// changed, yet the only question is the refusal, nothing is written and the vision corrections
// of the running job stay applied.
TEST_F(Document, TheCloseDuringAJobIsRefusedBeforeTheSaveQuestion) {
  struct Case {
    const char* what;
    int motionState;
    int jobState;
  };
  const Case cases[] = {
      {"moving", 1, kJobRunning},           {"computing the job", 0, kJobRunning},
      {"paused", 0, kJobPaused},             {"pause requested", 0, kJobPauseRequested},
      {"dry run", 1, kJobDryRun},            {"going to the break point", 0, kJobToBreakPosition},
      {"homing", 0, kJobHoming},             {"jogging", 2, kJobIdle},
  };
  // A vision correction the running job applied.
  struct Correction final : ICmd {
    void redo() override {}
    void undo() override { ++undone; }
    int undone = 0;
  };
  k7mtest::FakeMotionCore motion;
  motion.connected = true;
  const fs::path softPara = fileForWrite("softPara.ini");
  drawSquare();
  ASSERT_TRUE(document.drawingChanged());
  auto correction = std::make_unique<Correction>();
  const Correction* applied = correction.get();
  getCmdDeque().pushTemporary(std::move(correction));
  const size_t dialogs = ui.dialogs.size();
  for (int level : {0, 2}) {
    block.soft.userLevel = level;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
      motion.motionState = c.motionState;
      block.work.JobState = c.jobState;
      asked.clear();
      answers = {PromptAnswer::Yes, PromptAnswer::Yes};
      EXPECT_FALSE(document.queryClose(&motion));
      EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SystemIsRuning_StopFrist")});
      EXPECT_EQ(ui.dialogs.size(), dialogs);  // no save dialog
      EXPECT_FALSE(fs::exists(softPara));
      EXPECT_TRUE(document.drawingChanged());
      ASSERT_TRUE(getCmdDeque().hasTemporary());
      EXPECT_EQ(applied->undone, 0);
    }
  }
  getCmdDeque().undoTemporary();
  motion.motionState = 0;
  block.work.JobState = kJobIdle;
  block.soft.userLevel = 3;
}

// A motion module whose card stops when asked to: after a stop request (the window's Stop or
// the module's own) it reports `movingPolls` more polls of a moving card, then a stopped one
// (-1: never). The outputs switched off are recorded with the card's state at that moment.
class StoppingMotion final : public k7mtest::FakeMotionCore {
 public:
  void stopMotion() override {
    events.push_back("module stop");
    stopRequested = true;
  }
  int getMotionState() override {
    if (stopRequested && movingPolls > 0) --movingPolls;
    return stands() ? 0 : motionState;
  }
  int getRunState() override { return stands() ? kRunStopped : runState; }
  bool setOutputs(int values, int mask) override {
    events.push_back("outputs " + std::to_string(values) + "/" + std::to_string(mask) +
                     (stands() || motionState == 0 ? " standing" : " moving"));
    return true;
  }
  bool setAnalogOutput(int channel, double value) override {
    events.push_back("analog " + std::to_string(channel) + "=" + std::to_string(value));
    return true;
  }
  bool stands() const { return stopRequested && movingPolls == 0; }

  bool stopRequested = false;
  int movingPolls = 0;
  std::vector<std::string> events;
};

// The close of an ending session: a job under way is stopped the Stop button's way first, the
// outputs go off once the card reports the stop, and the exit is recorded as not normal (the
// next start offers the recovery). Without a job nothing is stopped and the exit is normal.
TEST_F(Document, TheSessionsCloseStopsAJobFirstAndRecordsTheExitAsNotNormal) {
  const fs::path softPara = fileForWrite("softPara.ini");
  const auto normalExit = [&] { return platform::getProfileString(softPara, "Soft", "NormalExit", ""); };
  struct Case {
    const char* what;
    int motionState;
    int runState;
    int jobState;
    bool windowStop;  // the window hands its Stop button to the close
    int movingPolls;  // polls until the card stands after the stop; -1 never
    std::vector<std::string> events;
    const char* normalExit;
  };
  const Case cases[] = {
      {"welding", 1, kRunRunning, kJobRunning, true, 20, {"stop button", "outputs 0/-1 standing", "analog 1=0.000000"}, "0"},
      {"paused, without a window", 0, kRunStopped, kJobPaused, false, 0,
       {"module stop", "outputs 0/-1 standing", "analog 1=0.000000"}, "0"},
      {"a card that never reports the stop", 1, kRunRunning, kJobRunning, true, -1,
       {"stop button", "outputs 0/-1 moving", "analog 1=0.000000"}, "0"},
      {"nothing under way", 0, kRunFinished, kJobIdle, true, 0, {"outputs 0/-1 standing", "analog 1=0.000000"}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoppingMotion motion;
    motion.connected = true;
    motion.motionState = c.motionState;
    motion.runState = c.runState;
    motion.movingPolls = c.movingPolls;
    block.work.JobState = c.jobState;
    const std::function<void()> stop = [&] {
      motion.events.push_back("stop button");
      motion.stopRequested = true;
      block.work.JobState = kJobStopRequested;
    };
    document.forceClose(&motion, c.windowStop ? stop : std::function<void()>());
    EXPECT_EQ(motion.events, c.events);
    EXPECT_TRUE(finishExitRecord(true));  // the shut-down writes what the close noted
    EXPECT_EQ(normalExit(), c.normalExit);
  }
  block.work.JobState = kJobIdle;
}

// After a run that did not end normally the start offers the recovery once; it needs the
// automatic save file, and Cancel keeps the drawing as it is.
TEST_F(Document, TheRecoveryOfferedAtTheStartNeedsTheAutosaveFile) {
  document.offerRecovery();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ui.breakPointsRecovered, 0);

  drawSquare();
  ASSERT_TRUE(loader.saveDrawing(wide(document.autosavePath()), true));
  fixtures::clearMainDrawing();
  answers = {PromptAnswer::Cancel};
  document.offerRecovery();
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_LastExitAbnormal_IsRecoveryLastWork")});
  EXPECT_EQ(graphs(), 0u);
  EXPECT_EQ(ui.breakPointsRecovered, 0);

  asked.clear();
  document.offerRecovery();
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_LastExitAbnormal_IsRecoveryLastWork")});
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(ui.breakPointsRecovered, 1);
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_FALSE(document.drawingChanged());
}

TEST_F(Document, LayerParametersSavedWithTheDrawingCountAsChanges) {
  block.soft.IsSaveLayerParaWtihGraphFile = true;
  document.renewParaBlockCopy();
  EXPECT_FALSE(document.drawingChanged());
  block.layers[4].PeakPower += 1;
  EXPECT_TRUE(document.drawingChanged());
  block.soft.IsSaveLayerParaWtihGraphFile = false;
  EXPECT_FALSE(document.drawingChanged());
  block.layers[4].PeakPower -= 1;
}

TEST(RecentFileList, KeepsTheLastFourNewestFirst) {
  k7mtest::TempDir dir;
  const fs::path file = dir / "Registry.ini";
  RecentFiles list;
  for (const wchar_t* p : {L"/a.jwd", L"/b.jwd", L"/c.jwd", L"/d.jwd", L"/e.jwd", L"/c.jwd"}) list.add(p);
  EXPECT_EQ(list.list(), (std::vector<std::wstring>{L"/c.jwd", L"/e.jwd", L"/d.jwd", L"/b.jwd"}));
  ASSERT_TRUE(list.save(file));
  RecentFiles again;
  again.load(file);
  EXPECT_EQ(again.list(), list.list());
  RecentFiles shorter;
  shorter.add(L"/x.jwd");
  ASSERT_TRUE(shorter.save(file));
  again.load(file);
  EXPECT_EQ(again.list(), (std::vector<std::wstring>{L"/x.jwd"}));
}

}  // namespace
