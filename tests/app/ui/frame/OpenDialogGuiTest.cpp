// The open dialog with its preview in the program's frame under Xvfb and openbox, driven through
// real mouse and key input while it runs modally: a DXF selected in the file list shows in the
// preview (its primitives counted, its lines found on screen), OK opens it into the drawing and
// the view, copies 2 places two copies, Cancel leaves the drawing alone; a teach file previews;
// the function buttons' open shows no copies box and reads the file in the background while the
// window goes on answering; a large file's preview comes in over several frames while the dialog
// answers. Screenshots open_dialog_dxf, open_dialog_teach, open_loading_progress, open_preview_large.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/filectrl.h>
#include <wx/generic/filectrlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/ui/GlDraw.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/QKFileDialog.h"
#include "app/ui/frame/QKPreviewView.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/PreviewLoader.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "app/ui/viewcore/ViewBox.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/OpenDialogSteps.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/app/ui/frame/ProgramFrameSuite.h"
#include "tests/support/RandomCrossingDxf.h"
#include "tests/support/RandomMixDxf.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = K7M_TEST_DATA_DIR;

using frametest::boxHolds;
using frametest::drawingBounds;
using frametest::graphCount;

class OpenDialogGui : public frametest::ProgramFrameSuite {
 protected:
  static void SetUpTestSuite() {
    ProgramFrameSuite::SetUpTestSuite();
    if (!started) return;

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

  static CQKFileDialog* dialog() { return k7mtest::shownWindow<CQKFileDialog>(); }

  // The command, posted so that its modal dialog runs outside the script's step, then the dialog
  // pointed at the folder of test files.
  static void openDialog(k7mtest::UiScript& script, int command) {
    script.then("command", [command] { wxTheApp->CallAfter([command] { frame->runCommand(command); }); })
        .then("dialog shown", [] { return dialog() && dialog()->IsModal(); }, [] {
          // Listed anew only when the dialog opened elsewhere: a list rebuilt under a click that
          // found its row in the old list loses the click.
          const wxString dir = wxString::FromUTF8(files.string());
          if (dialog()->fileControl()->GetDirectory() != dir) dialog()->fileControl()->SetDirectory(dir);
        });
  }
  // A click on the file's row of the list, once it is listed and the dialog is active, where the
  // row is when the pointer comes to rest (the window manager may still be placing the dialog).
  void clickFile(k7mtest::UiScript& script, const char* name) {
    auto row = [name] { return dialog()->fileControl()->GetFileList()->FindItem(-1, wxString::FromUTF8(name)); };
    auto ready = [row] {
      return row() >= 0 && dialog()->IsActive() && dialog()->fileControl()->GetFileList()->IsShownOnScreen();
    };
    script.thenClick(std::string("row of ") + name, ready, [row] {
      wxFileListCtrl* list = dialog()->fileControl()->GetFileList();
      wxRect rect;
      list->GetItemRect(row(), rect);
      return std::pair<wxWindow*, wxPoint>(list, wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }, input);
  }
  // What the preview showed when last asked, for a step that timed out.
  static inline std::string previewState;
  // The preview shows the file: its primitives counted, its box fitted to the view's window.
  static bool showsFitted(const std::wstring& path, const PreviewContent& expected) {
    CQKPreviewView* view = dialog()->previewView();
    const wxSize size = view->GetClientSize();
    wxFileListCtrl* list = dialog()->fileControl()->GetFileList();
    const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    previewState = "shown '" + platform::toUtf8(view->shownPath()) + "' with " + std::to_string(view->itemCount()) +
                   " items (file " + std::to_string(expected.items.size()) + "), window " + std::to_string(size.x) +
                   "x" + std::to_string(size.y) + ", view " + std::to_string(view->clientRect.width()) + "x" +
                   std::to_string(view->clientRect.height()) + ", list row selected " +
                   (selected >= 0 ? list->GetItemText(selected).utf8_string() : std::string("none")) +
                   ", dialog path '" + dialog()->fileControl()->GetPath().utf8_string() + "'";
    if (view->shownPath() != path || view->itemCount() != expected.items.size()) return false;
    if (view->clientRect.width() != size.x || view->clientRect.height() != size.y) return false;
    Rect2d fitted = expected.box;
    viewbox::fitViewBox(fitted, view->limitBox, view->clientRect.aspect());
    const double tol = 1e-9 * fitted.maxExtent();
    const bool fits = std::fabs(view->viewBox.minX - fitted.minX) <= tol &&
                      std::fabs(view->viewBox.maxX - fitted.maxX) <= tol &&
                      std::fabs(view->viewBox.minY - fitted.minY) <= tol &&
                      std::fabs(view->viewBox.maxY - fitted.maxY) <= tol;
    if (!fits) previewState += ", its box not the file's fitted";
    return fits;
  }
  // Once the view shows the file's preview: its primitives counted, its box shown, its lines lit,
  // a screenshot.
  void previewShows(k7mtest::UiScript& script, const fs::path& file, const char* screenshot) {
    const std::wstring path = platform::fromUtf8(file.string());
    std::shared_ptr<const PreviewContent> expected = PreviewLoader().load(path);
    auto shot = std::make_shared<bool>(false);
    script.then(std::string("preview of ") + screenshot, [path, expected] { return showsFitted(path, *expected); },
                [screenshot, shot] {
                  EXPECT_GT(litPixels(dialog()->previewView()), 200);
                  EXPECT_TRUE(k7mtest::saveScreenshot(dialog(), screenshot));
                  *shot = true;
                });
    script.then("screenshot taken", [shot] { return *shot; }, nullptr);
  }
  void clickButton(k7mtest::UiScript& script, int id) {
    script.then("button", [this, id] { input.click(dialog()->FindWindow(id)); })
        .then("dialog closed", [] { return dialog() == nullptr; }, nullptr);
  }
  // Runs the script and waits for what the command started.
  static bool finish(k7mtest::UiScript& script) {
    const bool ran = script.run();
    if (!ran) ADD_FAILURE() << "the preview: " << previewState;
    frame->document().waitForLoad();
    EXPECT_TRUE(k7mtest::waitFor("the read drawing taken over by the window (its loading dialog closed)",
                                 [] { return frame->loadingDialog() == nullptr; }));
    k7mtest::runPendingEvents();  // what taking it over queued
    return ran;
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

  // A large honest drawing (100 000 random crossing LINE, ARC and LWPOLYLINE entities, 8 MB),
  // written once for the suite.
  static const fs::path& largeFile() {
    static const fs::path file = k7mtest::writeRandomCrossingDxf(folder->path(), 100000, "crossing.dxf");
    return file;
  }
  // The box of a view is the same box (to rounding).
  static ::testing::AssertionResult sameBox(const Rect2d& a, const Rect2d& b) {
    const double tol = 1e-9 * (1.0 + std::max(a.maxExtent(), b.maxExtent()));
    if (std::fabs(a.minX - b.minX) <= tol && std::fabs(a.minY - b.minY) <= tol && std::fabs(a.maxX - b.maxX) <= tol &&
        std::fabs(a.maxY - b.maxY) <= tol)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.minX << ", " << a.minY << ", " << a.maxX << ", " << a.maxY
                                         << ") is not (" << b.minX << ", " << b.minY << ", " << b.maxX << ", "
                                         << b.maxY << ")";
  }
  static bool logHas(const std::wstring& text) {
    return frame->messagePanel()->logControl()->GetValue().ToStdWstring().find(text) != std::wstring::npos;
  }

  static inline fs::path files;
};

TEST_F(OpenDialogGui, ADxfSelectedInTheListPreviewsAndOkOpensIt) {
  const fs::path dxf = files / "parts.dxf";
  {
    k7mtest::UiScript script;
    openDialog(script, cmd::FileOpen);
    clickFile(script, "parts.dxf");
    previewShows(script, dxf, "open_dialog_dxf");
    script.then("one copy", [] {
      EXPECT_NE(dialog()->countSpin(), nullptr);
      EXPECT_EQ(dialog()->getCount(), 1);
    });
    clickButton(script, wxID_OK);
    ASSERT_TRUE(finish(script));
  }
  // Read into the empty drawing as the document, the view fitted to it.
  const size_t single = graphCount();
  ASSERT_GT(single, 0u);
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(dxf.string()));
  EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, drawingBounds()));

  // Two copies into an empty drawing: both placed.
  fixtures::clearMainDrawing();
  {
    k7mtest::UiScript script;
    openDialog(script, cmd::FileOpen);
    clickFile(script, "parts.dxf");
    previewShows(script, dxf, "open_dialog_dxf");
    script.then("copies typed", [this] {
      wxSpinCtrl* spin = dialog()->countSpin();
      input.clickAt(spin, wxPoint(15, spin->GetClientSize().y / 2), true);
      input.key('a', wxMOD_CONTROL);
      input.text("2");
      input.key(WXK_TAB);
    });
    script.then("two copies", [] { return dialog()->getCount() == 2; }, nullptr);
    clickButton(script, wxID_OK);
    ASSERT_TRUE(finish(script));
  }
  EXPECT_EQ(graphCount(), 2 * single);
  const Rect2d two = drawingBounds();
  EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, two));

  // Cancel after a selection: the drawing stays as it is.
  {
    k7mtest::UiScript script;
    openDialog(script, cmd::FileOpen);
    clickFile(script, "parts.dxf");
    previewShows(script, dxf, "open_dialog_dxf");
    clickButton(script, wxID_CANCEL);
    ASSERT_TRUE(finish(script));
  }
  EXPECT_EQ(graphCount(), 2 * single);
  EXPECT_EQ(drawingBounds(), two);
}

// A preview stays fitted to its file whatever the dialog's size becomes after it is shown (the
// window manager's placement, the operator's resize): a short dialog, a tall one, the first size
// again.
TEST_F(OpenDialogGui, APreviewStaysFittedToItsFileWhenTheDialogIsResized) {
  const fs::path dxf = files / "parts.dxf";
  const std::wstring path = platform::fromUtf8(dxf.string());
  const std::shared_ptr<const PreviewContent> expected = PreviewLoader().load(path);
  k7mtest::UiScript script;
  openDialog(script, cmd::FileOpen);
  clickFile(script, "parts.dxf");
  previewShows(script, dxf, "open_dialog_dxf");
  auto first = std::make_shared<wxSize>();
  script.then("first size", [first] { *first = dialog()->GetSize(); });
  for (const int height : {320, 1000, 0}) {
    auto before = std::make_shared<wxSize>();
    script.then("dialog resized", [before, first, height] {
      *before = dialog()->previewView()->GetClientSize();
      dialog()->SetSize(height > 0 ? wxSize(first->x, height) : *first);
    });
    script.then("the preview fitted to the file at the new size",
                [before, path, expected] {
                  return dialog()->previewView()->GetClientSize().y != before->y && showsFitted(path, *expected);
                },
                nullptr);
  }
  clickButton(script, wxID_CANCEL);
  ASSERT_TRUE(finish(script));
}

// The name box has the keyboard as the dialog opens: a path typed without a click, then Return,
// opens the file.
TEST_F(OpenDialogGui, APathTypedAsTheDialogOpensAndReturnOpenIt) {
  const fs::path dxf = files / "parts.dxf";
  k7mtest::UiScript script;
  openDialog(script, cmd::FileOpen);
  script.then("the dialog active, its name box with the keyboard",
              [] {
                return dialog()->IsActive() && dialog()->nameBox() &&
                       wxWindow::FindFocus() == static_cast<wxWindow*>(dialog()->nameBox());
              },
              [this, dxf] {
                input.text(dxf.string().c_str());
                input.key(WXK_RETURN);
              });
  script.then("dialog closed", [] { return dialog() == nullptr; }, nullptr);
  ASSERT_TRUE(finish(script));
  EXPECT_GT(graphCount(), 0u);
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(dxf.string()));
}

TEST_F(OpenDialogGui, ATeachFilePreviewsAndTheFunctionButtonsOpenHasNoCopies) {
  ASSERT_FALSE(getSysParaBlock()->handwheel.teachMode);
  k7mtest::UiScript script;
  openDialog(script, cmd::FileOpenTeach);
  clickFile(script, "path.jtd");
  previewShows(script, files / "path.jtd", "open_dialog_teach");
  script.then("no copies, three legs", [] {
    EXPECT_EQ(dialog()->countSpin(), nullptr);
    EXPECT_EQ(dialog()->previewView()->itemCount(), 3u);
    // Files of no drawing kind are not listed.
    EXPECT_EQ(dialog()->fileControl()->GetFileList()->FindItem(-1, "notes.md"), -1);
  });
  // A file that cannot be read empties the preview, which says why.
  clickFile(script, "empty.plt");
  const std::wstring refusal = PreviewLoader().load(platform::fromUtf8((files / "empty.plt").string()))->refusal;
  ASSERT_FALSE(refusal.empty());
  script.then("empty preview with its reason",
              [refusal] {
                return dialog()->previewView()->shownPath().find(L"empty.plt") != std::wstring::npos &&
                       dialog()->refusalText().ToStdWstring() == refusal;
              },
              [] {
                EXPECT_EQ(dialog()->previewView()->itemCount(), 0u);
                EXPECT_TRUE(k7mtest::saveScreenshot(dialog(), "open_dialog_refused_file"));
              });
  // A file that reads takes the reason away.
  clickFile(script, "path.jtd");
  script.then("reason gone", [] { return dialog()->previewView()->itemCount() == 3u && dialog()->refusalText().empty(); },
              nullptr);
  clickButton(script, wxID_CANCEL);
  ASSERT_TRUE(finish(script));
  EXPECT_EQ(graphCount(), 0u);
  EXPECT_FALSE(getSysParaBlock()->handwheel.teachMode);
}

// A large file's preview (100 000 lines, arcs and polylines strewn over 10.5 m) comes in over
// several frames while the dialog goes on taking its input: a click on another file meanwhile
// moves the selection and previews that file before the large one was ever whole; selected again,
// the large file's preview ends whole (screenshot open_preview_large); Cancel while it comes in
// closes the dialog and leaves the drawing alone. Each frame draws one piece of the picture here,
// so that it comes in over many frames on any machine.
TEST_F(OpenDialogGui, ALargePreviewComesInSlicesWhileTheDialogAnswers) {
  const fs::path big = k7mtest::writeRandomMixDxf(files, 100000, k7mtest::RandomMix::PartsSheet, "large.dxf");
  const std::wstring bigPath = platform::fromUtf8(big.string());
  const std::wstring partsPath = platform::fromUtf8((files / "parts.dxf").string());
  setGlStripBatchSlice(std::chrono::milliseconds(0));
  const auto view = [] { return dialog()->previewView(); };
  // The large preview handed over and drawn in part: the dialog's next click lands meanwhile.
  const auto largeComingIn = [view, bigPath] {
    return view()->shownPath() == bigPath && view()->drawingPending() && view()->wholePath().empty();
  };
  // What the preview showed whole when the file list took the click.
  auto wholeWhenMoved = std::make_shared<std::optional<std::wstring>>();
  k7mtest::UiScript script;
  openDialog(script, cmd::FileOpen);
  script.then("selection watched", [wholeWhenMoved, view, partsPath] {
    dialog()->fileControl()->Bind(wxEVT_FILECTRL_SELECTIONCHANGED, [wholeWhenMoved, view, partsPath](wxFileCtrlEvent& e) {
      e.Skip();
      if (!*wholeWhenMoved && dialog()->fileControl()->GetPath().ToStdWstring() == partsPath)
        *wholeWhenMoved = view()->wholePath();
    });
  });
  clickFile(script, "large.dxf");
  script.then("the large preview coming in", largeComingIn, nullptr);
  clickFile(script, "parts.dxf");
  script.then("the other file previewed", [view, partsPath] { return view()->wholePath() == partsPath; },
              [wholeWhenMoved, bigPath] {
                ASSERT_TRUE(wholeWhenMoved->has_value());
                EXPECT_NE(**wholeWhenMoved, bigPath);
              });
  // Selected again, it ends whole.
  clickFile(script, "large.dxf");
  script.then("the large preview whole", [view, bigPath] { return view()->wholePath() == bigPath; },
              [view] {
                EXPECT_FALSE(view()->drawingPending());
                EXPECT_GT(litPixels(view()), 20000);
                EXPECT_TRUE(k7mtest::saveScreenshot(dialog(), "open_preview_large"));
              });
  // Cancel while it comes in again.
  clickFile(script, "parts.dxf");
  script.then("the other file again", [view, partsPath] { return view()->wholePath() == partsPath; }, nullptr);
  clickFile(script, "large.dxf");
  script.then("the large preview coming in again", largeComingIn, nullptr);
  clickButton(script, wxID_CANCEL);
  const bool ran = finish(script);
  setGlStripBatchSlice(std::chrono::milliseconds(30));
  fs::remove(big);
  ASSERT_TRUE(ran);
  EXPECT_EQ(graphCount(), 0u);
}

TEST_F(OpenDialogGui, TheFunctionButtonsOpenReadsInTheBackgroundWhileTheWindowAnswers) {
  // The first batch of the read holds the loader thread until the window has handled timer events
  // meanwhile; on the window's own thread it cannot wait for them.
  std::atomic<bool> batchSeen{false}, onWindowThread{false}, release{false};
  frame->fileLoader().onDxfBatch = [&](int batch, const Rect2d&) {
    if (batch != 1) return;
    onWindowThread = wxIsMainThread();
    batchSeen = true;
    if (onWindowThread) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(20);

  wxButton* open = frame->functionPanel()->button(FnButtons::Open);
  ASSERT_TRUE(open->IsEnabled());
  k7mtest::UiScript script;
  script.then("function button Open", [this, open] { input.click(open); })
      .then("dialog shown", [] { return dialog() && dialog()->IsModal(); },
            [] { dialog()->fileControl()->SetDirectory(wxString::FromUTF8(files.string())); });
  clickFile(script, "parts.dxf");
  clickButton(script, wxID_OK);
  const bool ran = script.run();
  EXPECT_TRUE(ran);

  // While the load is under way: the loading dialog with its bar, the busy cursor, and the
  // window taking its timer events.
  EXPECT_TRUE(frametest::waitUntil([&] { return batchSeen.load(); }));
  EXPECT_FALSE(onWindowThread);
  if (!onWindowThread && batchSeen) {
    EXPECT_TRUE(frametest::waitUntil([&] { return frame->loadingDialog() && frame->loadingDialog()->IsShownOnScreen(); }));
    EXPECT_TRUE(frame->document().loading());
    EXPECT_TRUE(wxIsBusy());
    const int before = ticks;
    EXPECT_TRUE(frametest::waitUntil([&] { return ticks >= before + 3; }));
    EXPECT_TRUE(frame->document().loading());
    if (frame->loadingDialog()) {
      EXPECT_TRUE(k7mtest::saveScreenshot(frame->loadingDialog(), "open_loading_progress"));
    }
  }
  release = true;
  frame->document().waitForLoad();
  EXPECT_TRUE(frametest::waitUntil([&] { return frame->loadingDialog() == nullptr; }));
  k7mtest::runPendingEvents();  // what taking the drawing over queued
  timer.Stop();
  frame->fileLoader().onDxfBatch = nullptr;

  // Read, it replaced the drawing and became the document.
  EXPECT_FALSE(wxIsBusy());
  EXPECT_GT(graphCount(), 0u);
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8((files / "parts.dxf").string()));
  EXPECT_EQ(getSysParaBlock()->soft.currentFilePath, frame->document().documentPath());
  EXPECT_TRUE(boxHolds(frame->mainView()->viewBox, drawingBounds()));
}

// A large honest drawing (100 000 random crossing LINE, ARC and LWPOLYLINE entities, 8 MB; the
// 605 801-entity file opens whole in LargeOpenGuiTest.cpp) opened as a user opens it: Ctrl+O in
// the empty drawing, its path typed into the open dialog's name box, Return. While it is read, the loading dialog tells the stage and how far it is and
// offers Cancel; a right click in the view opens its menu; Escape in the view changes nothing and
// the window goes on taking its timer events; Cancel ends the load, the drawing stays empty and
// the log says "Opening ... cancelled". Then with an earlier drawing, through the function
// buttons' Open: Cancel mid-read leaves that drawing, its undo history and the document as they
// were, and the view shows the drawing as it did before; an edit chosen from the view's menu
// meanwhile is not made and the log says so. Should the read end before the test has acted, the
// load waits at its joining for the Cancel. Screenshot loading_progress.
TEST_F(OpenDialogGui, ALargeFileShowsHowFarItIsAnswersInputAndCancelsLeavingTheDrawing) {
  const std::string typed = largeFile().string();
  // Set while the large file loads.
  std::atomic<bool> holdJoin{false};
  frame->fileLoader().onJoin = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (holdJoin && !frame->document().loadProgress().cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  CMainView* view = frame->mainView();
  CSysMsgPanel* panel = frame->messagePanel();
  const std::wstring cancelledLine = fillTextFormat(tr(L"Msg_Log_OpenCancelled"), {platform::fromUtf8(typed)});
  const auto logHasCancel = [&] { return panel->logControl()->GetValue().ToStdWstring().find(cancelledLine) != std::wstring::npos; };
  // The path typed into the name box and Return.
  const auto typePath = [this, &typed](k7mtest::UiScript& script) { frametest::typePathIntoOpenDialog(script, input, typed); };
  const auto readingUnderWay = [this] {
    const LoadProgress::Figures f = frame->document().loadProgress().figures();
    return frame->loadingDialog() && frame->loadingDialog()->IsShownOnScreen() && f.stage == LoadProgress::Stage::Reading &&
           f.done > 0 && !frame->loadingStageText().empty();
  };
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(20);

  // ---- Into the empty drawing ----
  const std::wstring documentBefore = frame->document().documentPath();
  holdJoin = true;
  {
    ASSERT_TRUE(k7mtest::clickAt(view, wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2)));
    k7mtest::UiScript script;
    script.then("Ctrl+O", [this] { input.key('o', wxMOD_CONTROL); });
    typePath(script);
    ASSERT_TRUE(script.run());
  }
  ASSERT_TRUE(k7mtest::pumpUntil(readingUnderWay));
  // The figure: "Reading: 3.1 of 8.3 MB", or the entities converted so far.
  const std::wstring figure = frame->loadingStageText().ToStdWstring();
  EXPECT_EQ(figure.rfind(tr(L"Msg_LoadStage_Reading") + L": ", 0), 0u) << platform::toUtf8(figure);
  EXPECT_TRUE(frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled());
  // A right click in the view (away from the loading dialog over its middle) opens its menu
  // meanwhile.
  bool menuShown = false;
  const wxPoint corner(view->GetClientSize().x / 6, view->GetClientSize().y / 6);
  ASSERT_TRUE(frametest::rightClickMenu(view, corner, [&] {
    menuShown = !view->lastMenu().empty();
    wxUIActionSimulator().Char(WXK_ESCAPE);
  }));
  EXPECT_TRUE(menuShown);
  // Escape in the view: nothing changes, nothing waits.
  const int mode = view->toolMode();
  const int ticksBefore = ticks;
  input.key(WXK_ESCAPE);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return ticks >= ticksBefore + 3; }));
  EXPECT_TRUE(frame->document().loading());
  EXPECT_EQ(view->toolMode(), mode);
  EXPECT_TRUE(view->isLoading());
  EXPECT_EQ(frametest::graphCount(), 0u);
  // The loader puts the drawing in under the drawing's lock (a large one for a good while): the
  // window goes on taking its events meanwhile, a command's key and the view's menu included. The
  // lock is held here as the commit holds it.
  {
    std::atomic<bool> held{false}, release{false}, heldTooLong{false};
    std::thread holder([&] {
      std::lock_guard guard(getGraphManager().lock);
      held = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!release && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      heldTooLong = !release;
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int heldTicks = ticks;
    EXPECT_TRUE(k7mtest::pumpUntil([&] { return ticks >= heldTicks + 5; }));
    // A command's key meanwhile (Open, refused while a load is under way) is answered at once.
    const int keyTicks = ticks;
    input.key('o', wxMOD_CONTROL);
    EXPECT_TRUE(k7mtest::pumpUntil([&] { return ticks >= keyTicks + 5; }));
    EXPECT_EQ(dialog(), nullptr);
    bool menuWhileHeld = false;
    EXPECT_TRUE(frametest::rightClickMenu(view, corner, [&] {
      menuWhileHeld = !view->lastMenu().empty();
      wxUIActionSimulator().Char(WXK_ESCAPE);
    }));
    EXPECT_TRUE(menuWhileHeld);
    release = true;
    holder.join();
    EXPECT_FALSE(heldTooLong);
  }
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->loadingStageText().empty(); }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame->loadingDialog(), "loading_progress"));
  // Cancel: the load ends and changes nothing.
  input.click(frame->loadingCancelButton());
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; }));
  EXPECT_TRUE(k7mtest::pumpUntil(logHasCancel));
  EXPECT_EQ(frametest::graphCount(), 0u);
  EXPECT_FALSE(view->isLoading());
  EXPECT_TRUE(view->loadingPreview().empty());
  EXPECT_EQ(frame->document().documentPath(), documentBefore);
  holdJoin = false;

  // ---- With an earlier drawing, through the function buttons' Open ----
  const fs::path parts = files / "parts.dxf";
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    return std::optional<FileChoice>(FileChoice{platform::fromUtf8(parts.string()), L"parts.dxf", 1});
  };
  ASSERT_TRUE(frame->runCommand(cmd::FileOpen));
  frame->document().waitForLoad();
  k7mtest::pumpUntil([] { return frame->loadingDialog() == nullptr; });
  frame->fileChooser = nullptr;
  const std::vector<IGraph*> earlier = getGraphManager().graphs;
  ASSERT_FALSE(earlier.empty());
  const int top = getCmdDeque().top();
  const std::wstring document = frame->document().documentPath();
  const wxString title = frame->GetTitle();
  EXPECT_EQ(document, platform::fromUtf8(parts.string()));
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !view->isLoading(); }));
  k7mtest::runPendingEvents();  // the fit the open queued
  const Rect2d shownBefore = view->viewBox;
  panel->logControl()->Clear();
  holdJoin = true;
  {
    wxButton* open = frame->functionPanel()->button(FnButtons::Open);
    k7mtest::UiScript script;
    script.then("function button Open", [this, open] { input.click(open); });
    typePath(script);
    ASSERT_TRUE(script.run());
  }
  ASSERT_TRUE(k7mtest::pumpUntil(readingUnderWay));
  // An edit from the view's menu (a sub-graph base point at the machine) is not made meanwhile:
  // the log says why.
  ASSERT_TRUE(frametest::chooseFromContextMenu(view, corner, viewcmd::SubGraphBasePoint));
  EXPECT_TRUE(k7mtest::pumpUntil([] { return logHas(tr(L"Msg_DrawingLoading_EditRefused")); }));
  EXPECT_EQ(getGraphManager().graphs, earlier);
  input.click(frame->loadingCancelButton());
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; }));
  EXPECT_TRUE(k7mtest::pumpUntil(logHasCancel));
  EXPECT_EQ(getGraphManager().graphs, earlier);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(frame->document().documentPath(), document);
  EXPECT_EQ(getSysParaBlock()->soft.currentFilePath, document);
  EXPECT_EQ(frame->GetTitle(), title);
  // The view shows the drawing where it showed it before, not where the read of the file had it.
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !view->isLoading(); }));
  k7mtest::runPendingEvents();
  EXPECT_TRUE(sameBox(view->viewBox, shownBefore));

  holdJoin = false;
  timer.Stop();
  frame->fileLoader().onJoin = nullptr;
}

// A large file added to a drawing with content as a user adds it: Ctrl+O, the path typed into the
// open dialog's name box, Return. The add reads in the background: the loading dialog tells the
// stage and how far it is and offers Cancel, and a right click in the view opens its menu. Cancel
// leaves the drawing, the message pane's graph list, the undo history, the document and the view
// as they were.
// Added again and read whole, the file's contours come beside the drawing as one undoable step:
// Ctrl+Z in the view takes them out again. The first add waits at its joining until cancelled,
// should the read end before the test has acted. Screenshot adding_file_progress.
TEST_F(OpenDialogGui, ALargeFileAddedToADrawingReadsInTheBackgroundAndCancelsLeavingTheDrawing) {
  const std::string typed = largeFile().string();
  std::atomic<bool> holdJoin{false};
  frame->fileLoader().onJoin = [&] {
    // On the window's own thread (where the add was read before) it cannot wait for the test.
    if (wxIsMainThread()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (holdJoin && !frame->document().loadProgress().cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  CMainView* view = frame->mainView();
  CSysMsgPanel* panel = frame->messagePanel();
  const wxPoint corner(view->GetClientSize().x / 6, view->GetClientSize().y / 6);
  // Ctrl+O in the view, the path typed and Return.
  const auto addByTypedPath = [&] {
    ASSERT_TRUE(k7mtest::clickAt(view, corner));
    k7mtest::UiScript script;
    script.then("Ctrl+O", [this] { input.key('o', wxMOD_CONTROL); });
    frametest::typePathIntoOpenDialog(script, input, typed);
    ASSERT_TRUE(script.run());
  };

  // A drawing with content.
  const fs::path parts = files / "parts.dxf";
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    return std::optional<FileChoice>(FileChoice{platform::fromUtf8(parts.string()), L"parts.dxf", 1});
  };
  ASSERT_TRUE(frame->runCommand(cmd::FileOpen));
  frame->document().waitForLoad();
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return frame->loadingDialog() == nullptr && !view->isLoading(); }));
  k7mtest::runPendingEvents();  // the fit the open queued
  frame->fileChooser = nullptr;
  const std::vector<IGraph*> earlier = getGraphManager().graphs;
  ASSERT_FALSE(earlier.empty());
  const int top = getCmdDeque().top();
  const int count = getCmdDeque().count();
  const std::wstring document = frame->document().documentPath();
  const wxString title = frame->GetTitle();
  const Rect2d shownBefore = view->viewBox;
  panel->logControl()->Clear();

  // ---- Added, cancelled while it reads ----
  holdJoin = true;
  addByTypedPath();
  ASSERT_TRUE(k7mtest::pumpUntil([&] {
    return !frame->document().loading() ||
           (frame->loadingDialog() && frame->loadingDialog()->IsShownOnScreen() &&
            frame->document().loadProgress().figures().done > 0 && !frame->loadingStageText().empty());
  }));
  ASSERT_TRUE(frame->document().loading()) << "the add did not read in the background";
  // The stage and the figure: "Reading: 100000 of 100000 entities" (or the bytes read so far).
  const std::wstring figure = frame->loadingStageText().ToStdWstring();
  EXPECT_EQ(figure.rfind(tr(L"Msg_LoadStage_Reading") + L": ", 0), 0u) << platform::toUtf8(figure);
  ASSERT_TRUE(frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled());
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "adding_file_progress"));
  bool menuShown = false;
  ASSERT_TRUE(frametest::rightClickMenu(view, corner, [&] {
    menuShown = !view->lastMenu().empty();
    wxUIActionSimulator().Char(WXK_ESCAPE);
  }));
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(getGraphManager().graphs, earlier);
  // Cancel (clicked again should the window manager still have been placing the dialog).
  input.click(frame->loadingCancelButton());
  ASSERT_TRUE(k7mtest::pumpUntil([&, tries = 0]() mutable {
    if (frame->document().loadProgress().cancelled()) return true;
    if (++tries % 200 == 0 && frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled())
      input.click(frame->loadingCancelButton());
    return false;
  })) << "Cancel not taken";
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; }));
  const std::wstring path = platform::fromUtf8(typed);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return logHas(fillTextFormat(tr(L"Msg_Log_AddCancelled"), {path})); }));
  EXPECT_EQ(getGraphManager().graphs, earlier);
  EXPECT_EQ(panel->graphList()->GetItemCount(), static_cast<int>(earlier.size()));
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(getCmdDeque().count(), count);
  EXPECT_EQ(frame->document().documentPath(), document);
  EXPECT_EQ(frame->GetTitle(), title);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !view->isLoading(); }));
  k7mtest::runPendingEvents();
  EXPECT_TRUE(sameBox(view->viewBox, shownBefore));
  EXPECT_TRUE(view->loadingPreview().empty());

  // ---- Added again, read whole ----
  holdJoin = false;
  addByTypedPath();
  ASSERT_TRUE(k7mtest::pumpUntil(
      [&] { return !frame->document().loading() && frame->loadingDialog() == nullptr && !view->isLoading(); },
      std::chrono::minutes(10)));
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return logHas(tr(L"Msg_Log_FileAdded") + L" " + path); }));
  const size_t added = frametest::graphCount() - earlier.size();
  EXPECT_GT(added, 90000u);  // random crossings join little
  const auto listed = [&](size_t rows) { return panel->graphList()->GetItemCount() == static_cast<int>(rows); };
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return listed(earlier.size() + added); }));
  {
    std::lock_guard guard(getGraphManager().lock);
    const std::vector<IGraph*>& now = getGraphManager().graphs;
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), now.begin()));
  }
  EXPECT_EQ(getCmdDeque().top(), 0);
  EXPECT_EQ(frame->document().documentPath(), document);
  EXPECT_EQ(frame->GetTitle(), title);
  k7mtest::runPendingEvents();
  EXPECT_TRUE(boxHolds(view->viewBox, drawingBounds()));
  // Ctrl+Z in the view takes the added contours out.
  ASSERT_TRUE(k7mtest::clickAt(view, corner));
  input.key('Z', wxMOD_CONTROL);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return frametest::graphCount() == earlier.size(); }));
  EXPECT_EQ(getGraphManager().graphs, earlier);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return listed(earlier.size()); }));
  frame->fileLoader().onJoin = nullptr;
}

// Return on a path of no file in the open dialog's name box: the dialog stays and says there is
// no such file. Screenshot open_dialog_no_such_file.
TEST_F(OpenDialogGui, ReturnOnAMissingPathIsToldInTheDialog) {
  const fs::path missing = files / "no such drawing.dxf";
  const std::wstring told = tr(L"FileDlg_Msg_NoSuchFile") + L"\n" + platform::fromUtf8(missing.string());
  k7mtest::UiScript script;
  openDialog(script, cmd::FileOpen);
  script.then("the dialog active, its name box with the keyboard",
              [] {
                return dialog()->IsActive() && dialog()->nameBox() &&
                       wxWindow::FindFocus() == static_cast<wxWindow*>(dialog()->nameBox());
              },
              [this, missing] {
                input.text(missing.string().c_str());
                input.key(WXK_RETURN);
              });
  script.then("told in the dialog", [told] { return dialog()->refusalText().ToStdWstring() == told; },
              [] { EXPECT_TRUE(k7mtest::saveScreenshot(dialog(), "open_dialog_no_such_file")); });
  clickButton(script, wxID_CANCEL);
  ASSERT_TRUE(finish(script));
  EXPECT_EQ(graphCount(), 0u);
}

}  // namespace
