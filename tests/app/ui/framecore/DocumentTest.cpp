// The document commands on the real drawing model, real files and the real loader and saver
// threads; the file dialogs and questions are answered by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/RecentFiles.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/OperatorLog.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

class ScriptedUi final : public IDocumentUi {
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
  void showMachiningPane() override {}
  void showMessagePane() override {}
  void activateView() override {}
  void releaseViewContext() override {}
  void setToolMode(int) override {}
  void refreshPanels() override {}
  void repaintView() override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  Point2d machinePosition() override { return {}; }
  void setTeachMode(bool on) override { teachMode.push_back(on); }
  void setTeachFilePath(const std::wstring& path) override { teachPath = path; }
  void saveTeachFile(bool saveAs, bool force) override { teachSaves.push_back({saveAs, force}); }
  void recoverBreakPoint() override { ++breakPointsRecovered; }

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
  int breakPointsRecovered = 0;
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
  // A drawing with one undoable change, read on this thread.
  void drawSquare() {
    ui.choose(dir / "square.nc", 2);
    document.onFileOpen();  // two copies: read here, not in the background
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

  // A DXF is no file of its own; a file that cannot be read does not become the document.
  fixtures::clearMainDrawing();
  ui.choose(kData / "dxf" / "ezdxf_r12.dxf");
  document.onFileOpen();
  document.waitForLoad();
  document.finishBackgroundLoad();
  EXPECT_FALSE(document.hasOwnFile());
  EXPECT_EQ(document.documentPath(), wide(kData / "dxf" / "ezdxf_r12.dxf"));
  EXPECT_TRUE(document.drawingChanged());
  fixtures::clearMainDrawing();
  k7mtest::writeAll(dir / "broken.jwd", "KSevFlie\r\n14\r\n<Begin Graphs>\r\nx\r\n");
  ui.choose(dir / "broken.jwd");
  document.onFileOpen();
  document.waitForLoad();
  document.finishBackgroundLoad();
  EXPECT_EQ(document.documentPath(), wide(kData / "dxf" / "ezdxf_r12.dxf"));
  EXPECT_EQ(graphs(), 0u);
}

TEST_F(Document, MoreCopiesOrAFullDrawingAreReadHereAndLeaveTheDocumentAlone) {
  ui.choose(dir / "square.nc", 2);
  document.onFileOpen();
  EXPECT_EQ(ui.loadingShown, 0);
  EXPECT_EQ(graphs(), 2u);
  EXPECT_EQ(document.documentPath(), L"");
  ui.choose(dir / "square.nc");
  document.onFileOpen();
  EXPECT_EQ(graphs(), 3u);
  EXPECT_EQ(document.documentPath(), L"");
  // A mixed-case extension is no kind: nothing is read.
  fs::copy_file(dir / "square.nc", dir / "square.Nc");
  ui.choose(dir / "square.Nc");
  document.onFileOpen();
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
  document.onFileOpen();
  EXPECT_FALSE(logged(L"FileDlg_Msg_FileIsLarge"));
  ui.choose(over);
  document.onFileOpen();
  EXPECT_TRUE(logged(L"FileDlg_Msg_FileIsLarge"));
  ui.choose(dir / "missing.nc");
  document.onFileOpen();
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
    document.onFileOpen();
    // Drawing, undo history and the changed state are as they were; the log names the file.
    EXPECT_EQ(graphs(), 2u);
    EXPECT_EQ(getCmdDeque().top(), top);
    EXPECT_EQ(getCmdDeque().changeCount(), changes);
    EXPECT_TRUE(document.drawingChanged());
    bool named = false;
    for (const std::wstring& line : logLines()) named = named || line.find(wide(dir / name)) != std::wstring::npos;
    EXPECT_TRUE(named);
  }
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
  document.onFileOpen();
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
  answers = {PromptAnswer::No};
  document.onFileNew();
  EXPECT_EQ(graphs(), 0u);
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
  document.onFileOpenTeach();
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

TEST_F(Document, TheFunctionButtonsOpenReplacesTheDrawingOnlyWithAReadableFile) {
  drawSquare();
  answers = {PromptAnswer::No};
  k7mtest::writeAll(dir / "broken.plt", "");
  ui.choose(dir / "missing.dxf");
  ::testing::internal::CaptureStderr();
  document.onFileOpenTeach();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(graphs(), 2u);  // nothing was read: the drawing stays
  EXPECT_GE(getCmdDeque().top(), 0);

  answers = {PromptAnswer::No};
  ui.choose(kData / "drawing" / "format14.jwd");
  document.onFileOpenTeach();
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
  document.onFileOpenTeach();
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

TEST_F(Document, TheCloseIsRefusedWhileTheMachineIsPausedAndAsksAtEveryLevel) {
  k7mtest::FakeMotionCore motion;
  motion.connected = true;
  const fs::path softPara = fileForWrite("softPara.ini");

  block.soft.userLevel = 0;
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
  EXPECT_NE(k7mtest::readAll(softPara).find("NormalExit=1"), std::string::npos);

  // Without a link a paused job does not hold the program.
  fixtures::clearMainDrawing();
  motion.connected = false;
  block.work.JobState = kJobPaused;
  asked.clear();
  EXPECT_TRUE(document.queryClose(&motion));
  EXPECT_TRUE(askedFor(L"Msg_SureQuitApplication"));
  block.work.JobState = kJobIdle;
  block.soft.userLevel = 3;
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
