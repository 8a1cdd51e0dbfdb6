// The open dialog with its preview in the program's frame under Xvfb and openbox, driven through
// real mouse and key input while it runs modally: a DXF selected in the file list shows in the
// preview (its primitives counted, its lines found on screen), OK opens it into the drawing and
// the view, copies 2 places two copies, Cancel leaves the drawing alone; a teach file previews;
// the function buttons' open shows no copies box. Screenshots open_dialog_dxf, open_dialog_teach.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/generic/filectrlg.h>
#include <wx/listctrl.h>
#include <wx/spinctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/VisionSrv.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/QKFileDialog.h"
#include "app/ui/frame/QKPreviewView.h"
#include "app/ui/framecore/PreviewLoader.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

using frametest::boxHolds;
using frametest::drawingBounds;
using frametest::graphCount;

wxPoint screenCentre(wxWindow* window, const wxRect& clientRect) {
  return window->ClientToScreen(wxPoint(clientRect.x + clientRect.width / 2, clientRect.y + clientRect.height / 2));
}

// Steps run inside the modal loop of the dialog a command opens: each is retried every 20 ms
// until it answers true; after 20 s the dialog is cancelled and the script has failed.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<bool(CQKFileDialog&)>> steps) : steps_(std::move(steps)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    // The first look happens as soon as the dialog's loop runs.
    wxTheApp->CallAfter([this] { timer_.Start(20); });
    deadline_ = std::chrono::steady_clock::now() + 20s;
  }
  ~ModalScript() { timer_.Stop(); }
  bool finished() const { return next_ == steps_.size() && !failed_; }
  size_t failedStep() const { return next_; }

 private:
  static CQKFileDialog* openDialog() {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<CQKFileDialog*>(w); d && d->IsModal()) return d;
    return nullptr;
  }
  void tick() {
    if (busy_ || next_ == steps_.size()) return;
    CQKFileDialog* dialog = openDialog();
    if (std::chrono::steady_clock::now() > deadline_) {
      failed_ = true;
      timer_.Stop();
      if (dialog) dialog->EndModal(wxID_CANCEL);
      return;
    }
    if (!dialog) return;
    busy_ = true;
    if (steps_[next_](*dialog)) ++next_;
    busy_ = false;
    if (next_ == steps_.size()) timer_.Stop();
  }

  std::vector<std::function<bool(CQKFileDialog&)>> steps_;
  size_t next_ = 0;
  bool failed_ = false;
  bool busy_ = false;
  wxTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
};

class OpenDialogGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    frametest::makeProgramFolder(folder->path(), 3);  // the administrator's level: no login
    app = frametest::startToolkit();
    if (!app->ok()) return;
    program = new CMainApp();
    frame = frametest::startProgramFrame(*program);
    started = frame != nullptr;
    if (!started) return;
    ::unsetenv("K7M_NONINTERACTIVE");

    // The folder the dialog is pointed at: a DXF, a teach file and a file of another kind.
    files = folder->path() / "files";
    fs::create_directories(files);
    fs::copy_file(kData / "dxf" / "ezdxf_r2000.dxf", files / "parts.dxf");
    k7mtest::writeAll(files / "notes.md", "not a drawing\n");
    k7mtest::writeAll(files / "empty.plt", "");
    CTeachProgram taught;
    for (const AxisPosition& pose : {AxisPosition{0, 0, 0, 0, 0, 0}, AxisPosition{60, 0, 0, 0, 0, 0},
                                     AxisPosition{60, 40, 0, 0, 0, 0}, AxisPosition{0, 40, 0, 0, 0, 0}}) {
      TeachPoint p;
      p.pose = pose;
      taught.insertPoint(p, false);
    }
    taught.saveTeachFile(files / "path.jtd");
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    if (frame) {
      frame->document().forceClose(frame->motionCore());
      frame->document().stopThreads();
      frame->Destroy();
      k7mtest::WxTestApp::pump(10);
    }
    deleteVisionSrv();
    if (program) program->exitInstance();
    delete program;
    delete app;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_TRUE(started);
    setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::No; });
    frame->document().waitForLoad();
    fixtures::clearMainDrawing();
    frame->document().renewParaBlockCopy();
    frame->Raise();
    k7mtest::WxTestApp::pump(5);
  }
  void TearDown() override { setPromptHandler(nullptr); }

  // Runs a command whose dialog the script drives; true when the script finished.
  static bool runWithDialog(int command, std::vector<std::function<bool(CQKFileDialog&)>> steps) {
    ModalScript script(std::move(steps));
    EXPECT_TRUE(frame->runCommand(command));
    if (!script.finished()) ADD_FAILURE() << "the dialog script stopped at step " << script.failedStep();
    frame->document().waitForLoad();
    k7mtest::WxTestApp::pump(20);
    return script.finished();
  }

  // ---- Steps ----

  static std::function<bool(CQKFileDialog&)> showFolder() {
    return [](CQKFileDialog& d) {
      d.fileControl()->SetDirectory(wxString::FromUTF8(files.string()));
      d.Raise();
      return true;
    };
  }
  // A click on the file's row of the list.
  static std::function<bool(CQKFileDialog&)> clickFile(const char* name) {
    return [name](CQKFileDialog& d) {
      wxFileListCtrl* list = d.fileControl()->GetFileList();
      const long item = list->FindItem(-1, wxString::FromUTF8(name));
      if (item < 0) return false;
      wxRect rect;
      if (!list->GetItemRect(item, rect)) return false;
      wxUIActionSimulator sim;
      sim.MouseMove(screenCentre(list, rect));
      sim.MouseClick();
      return true;
    };
  }
  static std::function<bool(CQKFileDialog&)> clickButton(int id) {
    return [id](CQKFileDialog& d) {
      wxWindow* button = d.FindWindow(id);
      if (!button) return false;
      wxUIActionSimulator sim;
      sim.MouseMove(screenCentre(button, wxRect(button->GetClientSize())));
      sim.MouseClick();
      return true;
    };
  }
  // Waits for the preview of the file, then checks it and leaves a screenshot.
  static std::function<bool(CQKFileDialog&)> previewShows(const fs::path& file, const char* screenshot) {
    return [file, screenshot](CQKFileDialog& d) {
      CQKPreviewView* view = d.previewView();
      if (view->shownPath() != platform::fromUtf8(file.string())) return false;
      const auto expected = PreviewLoader().load(platform::fromUtf8(file.string()));
      EXPECT_EQ(view->itemCount(), expected->items.size());
      // The view shows the preview's box (fitted to its window), and its lines are on screen.
      k7mtest::WxTestApp::pump(5);
      EXPECT_TRUE(boxHolds(view->viewBox, expected->box));
      EXPECT_GT(litPixels(view), 200);
      EXPECT_TRUE(k7mtest::saveScreenshot(&d, screenshot));
      return true;
    };
  }
  // Pixels of the preview's frame that differ from its background.
  static int litPixels(CQKPreviewView* view) {
    if (!view->makeCurrent()) return 0;
    view->drawFrame();
    glFinish();
    const wxSize size = view->GetClientSize();
    std::vector<unsigned char> rgb(static_cast<size_t>(size.x) * size.y * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (!(rgb[i] == 33 && rgb[i + 1] == 45 && rgb[i + 2] == 54)) ++lit;
    return lit;
  }

  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline CMainApp* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool started = false;
  static inline fs::path files;
};

TEST_F(OpenDialogGui, ADxfSelectedInTheListPreviewsAndOkOpensIt) {
  const fs::path dxf = files / "parts.dxf";
  ASSERT_TRUE(runWithDialog(cmd::FileOpen, {showFolder(), clickFile("parts.dxf"), previewShows(dxf, "open_dialog_dxf"),
                                            [](CQKFileDialog& d) {
                                              EXPECT_NE(d.countSpin(), nullptr);
                                              EXPECT_EQ(d.getCount(), 1);
                                              return true;
                                            },
                                            clickButton(wxID_OK)}));
  // Read into the empty drawing as the document, the view fitted to it.
  const size_t single = graphCount();
  ASSERT_GT(single, 0u);
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(dxf.string()));
  EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, drawingBounds()));

  // Two copies into an empty drawing: both placed.
  fixtures::clearMainDrawing();
  ASSERT_TRUE(runWithDialog(cmd::FileOpen, {showFolder(), clickFile("parts.dxf"), previewShows(dxf, "open_dialog_dxf"),
                                            [](CQKFileDialog& d) {
                                              // The count typed into its box.
                                              wxSpinCtrl* spin = d.countSpin();
                                              wxUIActionSimulator sim;
                                              sim.MouseMove(screenCentre(spin, wxRect(0, 0, 30, spin->GetClientSize().y)));
                                              sim.MouseDblClick();
                                              sim.Char('a', wxMOD_CONTROL);
                                              sim.Text("2");
                                              sim.Char(WXK_TAB);
                                              return true;
                                            },
                                            [](CQKFileDialog& d) { return d.getCount() == 2; },
                                            clickButton(wxID_OK)}));
  EXPECT_EQ(graphCount(), 2 * single);
  const Rect2d two = drawingBounds();
  EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, two));

  // Cancel after a selection: the drawing stays as it is.
  ASSERT_TRUE(runWithDialog(cmd::FileOpen, {showFolder(), clickFile("parts.dxf"), previewShows(dxf, "open_dialog_dxf"),
                                            clickButton(wxID_CANCEL)}));
  EXPECT_EQ(graphCount(), 2 * single);
  EXPECT_EQ(drawingBounds(), two);
}

TEST_F(OpenDialogGui, ATeachFilePreviewsAndTheFunctionButtonsOpenHasNoCopies) {
  ASSERT_FALSE(getSysParaBlock()->handwheel.teachMode);
  const fs::path jtd = files / "path.jtd";
  ASSERT_TRUE(runWithDialog(cmd::FileOpenTeach, {showFolder(), clickFile("path.jtd"),
                                                 previewShows(jtd, "open_dialog_teach"),
                                                 [](CQKFileDialog& d) {
                                                   EXPECT_EQ(d.countSpin(), nullptr);
                                                   EXPECT_EQ(d.previewView()->itemCount(), 3u);
                                                   return true;
                                                 },
                                                 // Files of no drawing kind are not listed; a
                                                 // file that cannot be read empties the preview.
                                                 [](CQKFileDialog& d) {
                                                   EXPECT_EQ(d.fileControl()->GetFileList()->FindItem(-1, "notes.md"), -1);
                                                   return true;
                                                 },
                                                 clickFile("empty.plt"),
                                                 [](CQKFileDialog& d) {
                                                   return d.previewView()->shownPath().find(L"empty.plt") !=
                                                          std::wstring::npos;
                                                 },
                                                 [](CQKFileDialog& d) {
                                                   EXPECT_EQ(d.previewView()->itemCount(), 0u);
                                                   return true;
                                                 },
                                                 clickButton(wxID_CANCEL)}));
  EXPECT_EQ(graphCount(), 0u);
  EXPECT_FALSE(getSysParaBlock()->handwheel.teachMode);
}

}  // namespace
