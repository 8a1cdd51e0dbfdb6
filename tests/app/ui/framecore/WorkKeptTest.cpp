// Work is never dropped without the operator's No: a changed drawing, the contours of a finished
// teach and recorded but unsaved teach points, against every command that drops work (New, Open,
// Open teach file, Close, the teach keys L and K) and every answer (Yes, No, Cancel, a save that
// fails). The real document controller, machining controller, drawing and teach program; files
// in a temp folder; the questions and file dialogs answered by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>

#include "app/core/AppPaths.h"
#include "app/model/Graph.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/OperatorLog.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/operation/ManuFixture.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/support/DocumentUiStandIn.h"

namespace {

namespace fs = std::filesystem;
using manutest::narrow;

const fs::path kData = K7M_TEST_DATA_DIR;

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

enum class Work { ChangedDrawing, TaughtContours, UnsavedTeachPoints };
enum class Command { New, Open, OpenTeach, Close, KeyL, KeyK };
enum class Answer { Yes, No, Cancel, SaveFails };

const char* nameOf(Work w) {
  constexpr std::array<const char*, 3> names{"changed drawing", "taught contours", "unsaved teach points"};
  return names[static_cast<size_t>(w)];
}
const char* nameOf(Command c) {
  constexpr std::array<const char*, 6> names{"New", "Open", "Open teach", "Close", "L", "K"};
  return names[static_cast<size_t>(c)];
}
const char* nameOf(Answer a) {
  constexpr std::array<const char*, 4> names{"Yes", "No", "Cancel", "save fails"};
  return names[static_cast<size_t>(a)];
}

// The frame's side of the document: file dialogs from the test, the teach side on the real
// machining controller and the teach file save the panel runs.
class FrameUi final : public k7mtest::DocumentUiStandIn {
 public:
  explicit FrameUi(ManuController& controller) : controller_(controller) {}
  std::optional<FileChoice> chooseFile(Dialog dialog) override {
    if (dialog == Dialog::Save) return FileChoice{wide(drawingTarget), wide(drawingTarget.filename()), 1};
    if (opens.empty()) return std::nullopt;
    std::optional<FileChoice> c = opens.front();
    opens.pop_front();
    return c;
  }
  void setTeachMode(bool on) override { controller_.setTeachMode(on); }
  void setTeachFilePath(const std::wstring& path) override { teachFilePath = path; }
  bool saveTeachFile(bool saveAs, bool force) override {
    return saveTeachProgram(teachFilePath, saveAs, force, [this] { return wide(teachTarget); });
  }

  void open(const fs::path& path, int count = 1) {
    opens.push_back(FileChoice{wide(path), wide(path.filename()), count});
  }

  fs::path drawingTarget;  // the name the save dialog gives
  fs::path teachTarget;    // the name the teach file's save dialog gives
  std::wstring teachFilePath;
  std::deque<std::optional<FileChoice>> opens;

 private:
  ManuController& controller_;
};

class WorkKept : public manutest::ManuTest {
 protected:
  void SetUp() override {
    ManuTest::SetUp();
    ::unsetenv("K7M_NONINTERACTIVE");
    block().soft.IsSaveLayerParaWtihGraphFile = false;
    block().graph.importGraph.AutoSortType = 0;
    block().handwheel.teachMotionKind = 0;
    block().handwheel.teachSpeedFactor = 1.0;
    manager().teachProgram.clear();
    k7mtest::writeAll(dir / "square.nc", "G0 X0 Y0\nG1 X50 Y0\nG1 X50 Y20\nG1 X0 Y20\nG1 X0 Y0\n");
    // Another teach file to open.
    CTeachProgram other;
    other.points.resize(2);
    other.points[1].pose.x = 40;
    ASSERT_TRUE(other.saveTeachFile(dir / "other.jtd"));
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      prompts.push_back(narrow(text));
      return answerTo(buttons);
    });
  }
  void TearDown() override {
    document.reset();
    block().handwheel.teachMode = false;
    manager().teachProgram.clear();
    ManuTest::TearDown();
  }

  // The answer a question gets. A question that offers no save (OK / Cancel: the taught data
  // will be lost or replaced, quit the program) drops work only with OK: the table gives OK for
  // No and Cancel for the other answers.
  PromptAnswer answerTo(PromptButtons buttons) const {
    if (!scripted) return defaultAnswer(buttons);
    switch (buttons) {
      case PromptButtons::Ok: return PromptAnswer::Ok;
      case PromptButtons::OkCancel: return answer == Answer::No ? PromptAnswer::Ok : PromptAnswer::Cancel;
      case PromptButtons::YesNo: return answer == Answer::No ? PromptAnswer::No : PromptAnswer::Yes;
      case PromptButtons::YesNoCancel:
        return answer == Answer::No ? PromptAnswer::No : answer == Answer::Cancel ? PromptAnswer::Cancel : PromptAnswer::Yes;
    }
    return PromptAnswer::Cancel;
  }

  // A new document on an empty drawing, the machine standing, teach mode off.
  void freshDocument() {
    document.reset();
    ui.reset();
    loader.reset();
    scripted = false;
    fixtures::clearMainDrawing();
    block().handwheel.teachMode = false;
    ctl->setTeachMode(false);
    tick();
    ui = std::make_unique<FrameUi>(*ctl);
    loader = std::make_unique<ViewFileLoader>(fileView, manager(), getCmdDeque(), block());
    document = std::make_unique<DocumentController>(*ui, *loader, manager(), getCmdDeque(), block(), &log,
                                                    writableFileDir() / "autosave.jwd");
    document->startThreads();
  }

  void teachThreePoints() {
    ctl->setTeachMode(true);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{30.0, 0.0}, std::pair{30.0, 10.0}}) {
      motion.position = AxisPosition{};
      motion.position.x = x;
      motion.position.y = y;
      ctl->teachPoint();
      tick();
    }
    ASSERT_EQ(manager().teachProgram.points.size(), 3u);
  }

  void makeWork(Work work) {
    switch (work) {
      case Work::ChangedDrawing:
        // In teach mode, its points in their teach file; the drawing changed by two added copies.
        teachThreePoints();
        ui->teachTarget = dir / "taught.jtd";
        ASSERT_TRUE(document->onFileSave());
        ASSERT_TRUE(manager().teachProgram.saved);
        ui->open(dir / "square.nc", 2);
        document->onFileOpen();
        document->waitForLoad();
        document->finishBackgroundLoad();
        ASSERT_EQ(graphCount(), 2u);
        ASSERT_TRUE(block().handwheel.teachMode);
        break;
      case Work::TaughtContours:
        teachThreePoints();
        ctl->finishTeach(false);  // Done, answered OK
        ASSERT_FALSE(block().handwheel.teachMode);
        ASSERT_GT(graphCount(), 0u);
        break;
      case Work::UnsavedTeachPoints:
        teachThreePoints();
        ASSERT_FALSE(manager().teachProgram.saved);
        break;
    }
  }

  void run(Command command) {
    switch (command) {
      case Command::New: document->onFileNew(); break;
      case Command::Open:
        // Added beside a drawing; read as the document (its taught points too) into an empty one.
        ui->open(kData / "drawing" / "format14.jwd");
        document->onFileOpen();
        document->waitForLoad();
        document->finishBackgroundLoad();
        break;
      case Command::OpenTeach:
        ui->open(dir / "other.jtd");
        document->onFileOpenTeach();
        break;
      case Command::Close: closed = document->queryClose(&motion); break;
      case Command::KeyL:
      case Command::KeyK:
        if (!block().handwheel.teachMode) ctl->setTeachMode(true);  // the function button
        EXPECT_TRUE(ctl->teachKey(command == Command::KeyL ? L'L' : L'K'));
        break;
    }
  }

  size_t graphCount() {
    std::lock_guard guard(manager().lock);
    return manager().graphs.size();
  }

  // The work of a case as it stood before the command.
  struct Snapshot {
    std::vector<IGraph*> graphs;
    std::vector<TeachPoint> points;
  };
  Snapshot snapshot() {
    std::lock_guard guard(manager().lock);
    return {manager().graphs, manager().teachProgram.points};
  }
  static bool samePoints(const std::vector<TeachPoint>& a, const std::vector<TeachPoint>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const TeachPoint& p, const TeachPoint& q) {
             return isNearAxis(p.pose, q.pose, 0.0005) && p.shape == q.shape && p.motionKind == q.motionKind;
           });
  }
  // Still in the program that goes on running.
  bool inMemory(Work work, const Snapshot& before) {
    if (closed) return false;
    const Snapshot now = snapshot();
    if (work == Work::UnsavedTeachPoints) return samePoints(now.points, before.points);
    return std::all_of(before.graphs.begin(), before.graphs.end(), [&](IGraph* g) {
      return std::find(now.graphs.begin(), now.graphs.end(), g) != now.graphs.end();
    });
  }
  // In a file written by the command.
  bool inFile(Work work, const Snapshot& before) {
    if (work == Work::UnsavedTeachPoints) {
      CTeachProgram read;
      return fs::exists(ui->teachTarget) && read.loadTeachFile(ui->teachTarget) &&
             samePoints(read.points, before.points);
    }
    std::vector<std::unique_ptr<IGraph>> graphs;
    return fs::exists(ui->drawingTarget) && readDrawingGraphs(ui->drawingTarget, graphs, false, nullptr) &&
           graphs.size() == before.graphs.size();
  }

  void runCase(Work work, Command command, Answer a, int number) {
    SCOPED_TRACE(testing::Message() << nameOf(work) << " / " << nameOf(command) << " / " << nameOf(a));
    freshDocument();
    makeWork(work);
    if (HasFatalFailure()) return;
    const Snapshot before = snapshot();
    const fs::path target = a == Answer::SaveFails ? dir / "missing" / "folder" / "x" : dir / std::to_string(number);
    ui->drawingTarget = target;
    ui->drawingTarget += ".jwd";
    ui->teachTarget = target;
    ui->teachTarget += ".jtd";
    answer = a;
    scripted = true;
    prompts.clear();
    closed = false;
    ::testing::internal::CaptureStderr();
    run(command);
    ::testing::internal::GetCapturedStderr();
    scripted = false;

    const bool kept = inMemory(work, before);
    const bool saved = inFile(work, before);
    if (!kept && !saved) {
      EXPECT_EQ(a, Answer::No) << "the work is gone";
      EXPECT_FALSE(prompts.empty()) << "dropped without a question";
    }
    // Cancel, or a save that fails, ends the command: the work stays as it was.
    if (a == Answer::Cancel || a == Answer::SaveFails) {
      EXPECT_TRUE(kept);
    }
    if (a == Answer::SaveFails) {
      EXPECT_FALSE(saved);
    }
    ++cases;
  }

  k7mtest::TempDir dir;
  k7mtest::RecordingView fileView;
  OperatorLogQueue log;
  std::unique_ptr<FrameUi> ui;
  std::unique_ptr<ViewFileLoader> loader;
  std::unique_ptr<DocumentController> document;
  Answer answer = Answer::Yes;
  bool scripted = false;
  bool closed = false;
  int cases = 0;
};

TEST_F(WorkKept, NothingIsLostWithoutANo) {
  int number = 0;
  for (Work work : {Work::ChangedDrawing, Work::TaughtContours, Work::UnsavedTeachPoints})
    for (Command command : {Command::New, Command::Open, Command::OpenTeach, Command::Close, Command::KeyL, Command::KeyK})
      for (Answer a : {Answer::Yes, Answer::No, Answer::Cancel, Answer::SaveFails}) runCase(work, command, a, ++number);
  EXPECT_EQ(cases, 72);
}

// The answer Yes writes the file the question is about, in teach mode too, and the command then
// goes on; the answer No drops the work.
TEST_F(WorkKept, YesWritesTheFileTheQuestionIsAbout) {
  struct Case {
    Work work;
    Command command;
    const char* question;
    bool drawingFile;  // else the teach file
  };
  for (const Case& c : {Case{Work::ChangedDrawing, Command::New, "Msg_GraphChange_IsSave", true},
                        Case{Work::ChangedDrawing, Command::Close, "Msg_GraphChange_IsSave", true},
                        Case{Work::TaughtContours, Command::New, "Msg_GraphChange_IsSave", true},
                        Case{Work::TaughtContours, Command::OpenTeach, "Msg_GraphChange_IsSave", true},
                        Case{Work::TaughtContours, Command::Close, "Msg_GraphChange_IsSave", true},
                        Case{Work::UnsavedTeachPoints, Command::New, "Msg_TeachChange_IsSave", false},
                        Case{Work::UnsavedTeachPoints, Command::Open, "Msg_TeachChange_IsSave", false},
                        Case{Work::UnsavedTeachPoints, Command::OpenTeach, "Msg_TeachChange_IsSave", false},
                        Case{Work::UnsavedTeachPoints, Command::Close, "Msg_TeachChange_IsSave", false}}) {
    for (Answer a : {Answer::Yes, Answer::No}) {
      SCOPED_TRACE(testing::Message() << nameOf(c.work) << " / " << nameOf(c.command) << " / " << nameOf(a));
      runCase(c.work, c.command, a, 100 + cases);
      // One question about the work (reading the drawing file may ask about its layers).
      ASSERT_FALSE(prompts.empty());
      EXPECT_EQ(prompts[0], c.question);
      EXPECT_EQ(std::count_if(prompts.begin(), prompts.end(), [](const std::string& p) { return p.ends_with("_IsSave"); }), 1);
      EXPECT_EQ(fs::exists(ui->drawingTarget), a == Answer::Yes && c.drawingFile);
      EXPECT_EQ(fs::exists(ui->teachTarget), a == Answer::Yes && !c.drawingFile);
      if (c.command == Command::Close) {
        EXPECT_TRUE(closed);
      }
    }
  }
}

// The drawing file holds the taught points too: once it is written they are not asked about.
TEST_F(WorkKept, TaughtPointsWrittenWithTheDrawingAreNotAskedAbout) {
  freshDocument();
  teachThreePoints();
  ui->open(dir / "square.nc", 2);
  document->onFileOpen();
  document->waitForLoad();
  document->finishBackgroundLoad();
  EXPECT_TRUE(document->drawingChanged());
  EXPECT_TRUE(document->teachChanged());
  scripted = true;
  answer = Answer::Yes;
  ui->drawingTarget = dir / "both.jwd";
  document->onFileNew();
  EXPECT_EQ(prompts, std::vector<std::string>{"Msg_GraphChange_IsSave"});
  EXPECT_EQ(graphCount(), 0u);
  // Both come back from the drawing file.
  ctl->setTeachMode(false);
  answer = Answer::No;
  ui->open(dir / "both.jwd");
  document->onFileOpenTeach();  // read in the background
  document->waitForLoad();
  document->finishBackgroundLoad();
  EXPECT_EQ(graphCount(), 2u);
  EXPECT_EQ(manager().teachProgram.points.size(), 3u);
  EXPECT_FALSE(document->drawingChanged());
  EXPECT_FALSE(document->teachChanged());
}

}  // namespace
