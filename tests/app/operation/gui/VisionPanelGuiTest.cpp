// The vision panel under Xvfb with the openbox window manager, driven by real mouse input
// (wxUIActionSimulator), over the program's modules, the motion module linked to a virtual card on
// 127.0.0.1 and a stand-in vision module whose camera delivers a frame when the test asks, with a
// drawn mark where the machine position puts it. The picture must show the latest frame while a
// move to the mark runs; Find logs the pixels.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/VisionPanelDlg.h"
#include "app/params/gui/ParamPropList.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ISightCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/operation/gui/GuiMachine.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
using k7mtest::click;
using k7mtest::GuiMachine;
using k7mtest::waitUntil;
using k7mtest::WxTestApp;

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
constexpr double kScaleX = 0.02;   // mm per pixel; image y runs against machine y
constexpr double kScaleY = -0.02;

// The vision module with a camera over the machine: grey frames (from the camera's own thread),
// each when the test asks for one or the vision service waits for a picture, a bright square on a
// dark ground where the mark lies from the camera's view, rows bottom-up; the HTTP find reports
// the mark's pixel from the image centre.
class StandInVision final : public ISightCore {
 public:
  StandInVision() {
    info_.id = {kModuleSightCore, 1, 0, 0};
    info_.secondId = info_.id;
    camera_.imageWidth = camera_.frameWidth = kImageWidth;
    camera_.imageHeight = camera_.frameHeight = kImageHeight;
  }
  ~StandInVision() override {
    stop();
    delete event_;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override { stop(); }

  CameraInfo* getCameraInfo() override {
    thread_local CameraInfo copy;
    std::lock_guard<std::mutex> lock(mutex_);
    copy = camera_;
    return &copy;
  }
  bool openCameraDevice() override {
    std::lock_guard<std::mutex> lock(mutex_);
    camera_.opened = true;
    state_ = SightState::Ready;
    return true;
  }
  bool closeCameraDevice() override {
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    camera_.opened = camera_.streaming = false;
    return true;
  }
  bool startCameraSnap() override {
    if (thread_.joinable()) return true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      camera_.streaming = true;
    }
    running_ = true;
    thread_ = std::thread([this] { deliverFrames(); });
    return true;
  }
  bool stopCameraSnap() override {
    stop();
    return true;
  }
  bool triggerCamera() override { return true; }
  std::wstring getCameraError(std::wstring* text, int* code) override {
    if (text) text->clear();
    if (code) *code = 0;
    return {};
  }
  CameraParams* getCameraParams() override { return &params_; }
  bool setCameraParams(int w0, int w1, int w2, int w3, int w4, int w5) override {
    const int32_t w[6] = {w0, w1, w2, w3, w4, w5};
    std::copy(w, w + 6, params_.words);
    return true;
  }
  void setSampleEvent(ICameraSampleEvent* event, void* user) override {
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (event != event_) delete event_;
    event_ = event;
    user_ = user;
  }
  int getState() override { return state_; }
  int getSecondaryState() override { return 0; }
  void setHttpImagePaths(const std::wstring&, const std::wstring&, const std::wstring&) override {}
  void setHttpAreaRange(int, int) override {}
  bool httpFindFeature(VisionResult* result) override {
    const Point2d q = markPixel();
    result->found = true;
    VisionPoint p;
    p.id = 1;
    p.x = q.x;
    p.y = q.y;
    result->points = {p};
    return true;
  }
  bool openLink(const VisionLinkParams*, int) override { return false; }
  bool requestFeature(VisionResult*, int, bool, const VisionLinkParams*) override { return false; }

  // The mark's image position (from the top left) in the frames delivered to a receiver's user,
  // in order.
  std::vector<std::pair<int, int>> marksFor(void* user) {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return marks_[user];
  }
  // The camera delivers one more frame, of the machine position as the motion module reads it.
  void snap() {
    {
      std::lock_guard<std::mutex> lock(snapMutex_);
      ++snapsAsked_;
    }
    snapWake_.notify_all();
  }

  IMotionCore* motion = nullptr;
  Point2d mark;  // machine position of the mark
  std::atomic<CVisionSrv*> service{nullptr};  // whose pictures are taken

 private:
  // The mark's pixel from the image centre, as the camera at the machine position sees it.
  Point2d markPixel() const {
    AxisPosition p;
    motion->getAxisPosition(&p);
    return {(mark.x - p.x) / kScaleX, (mark.y - p.y) / kScaleY};
  }
  void deliverFrames() {
    std::vector<uint8_t> frame(kImageWidth * kImageHeight);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(snapMutex_);
        snapWake_.wait_for(lock, 1ms, [&] { return !running_ || snapsDone_ < snapsAsked_; });
        if (!running_) return;
        if (snapsDone_ < snapsAsked_) {
          ++snapsDone_;
        } else {
          CVisionSrv* taking = service;
          if (!taking || !taking->capturePending()) continue;
        }
      }
      const Point2d q = markPixel();
      const int col = kImageWidth / 2 + static_cast<int>(std::lround(q.x));
      const int row = kImageHeight / 2 + static_cast<int>(std::lround(q.y));
      std::fill(frame.begin(), frame.end(), uint8_t{30});
      for (int y = row - 7; y < row + 7; ++y) {
        for (int x = col - 7; x < col + 7; ++x) {
          if (x >= 0 && y >= 0 && x < kImageWidth && y < kImageHeight)
            frame[static_cast<size_t>(kImageHeight - 1 - y) * kImageWidth + static_cast<size_t>(x)] = 250;
        }
      }
      {
        std::lock_guard<std::mutex> lock(eventMutex_);
        if (event_) {
          marks_[user_].push_back({col, row});
          event_->imageData = frame.data();
          event_->isColor = false;
          event_->captureOk = true;
          event_->onSample(user_);
        }
      }
    }
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(snapMutex_);
      running_ = false;
    }
    snapWake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  ModuleInfo info_;
  std::mutex mutex_;
  CameraInfo camera_;
  CameraParams params_;
  std::atomic<int> state_{SightState::NotStarted};
  std::mutex eventMutex_;
  ICameraSampleEvent* event_ = nullptr;
  void* user_ = nullptr;
  std::map<void*, std::vector<std::pair<int, int>>> marks_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::mutex snapMutex_;
  std::condition_variable snapWake_;
  uint64_t snapsAsked_ = 0;
  uint64_t snapsDone_ = 0;
};

class QuietServices final : public ParamDialogServices {
 public:
  void inform(const std::wstring& text) override { told.push_back(text); }
  bool confirm(const std::wstring& text, const std::wstring&, const std::wstring&) override {
    told.push_back(text);
    return true;
  }
  std::wstring chooseXmlFile(const std::wstring&, bool) override { return {}; }
  std::vector<std::wstring> told;
};

class VisionPanelGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vision = newKeptModule<StandInVision>();
    // Card time runs at about twice real time.
    GuiMachine::start({"libLanguagePack.so", "libSystemLog.so", "libParamEngine.so", "libBasicControls.so",
                       "libMotionCore.so"},
                      {vision}, 5ms);
    motion = GuiMachine::motion;
    if (motion && findModuleAs<ISightCore>(kModuleSightCore) == vision) vision->motion = motion;
  }

  static void TearDownTestSuite() { GuiMachine::stop(); }

  void SetUp() override {
    ASSERT_TRUE(GuiMachine::ready());
    ASSERT_NE(vision->motion, nullptr);
    SysParaBlock& b = block();
    b.soft.userLevel = 2;
    b.work.EmptyMoveSpeed = 10.0;  // moves to the mark at 2 mm/s
    b.work.MoveAcc = 500.0;
    VisionSetting& v = b.vision;
    v.CameraType = 5;
    v.ImageScaleX = kScaleX;
    v.ImageScaleY = kScaleY;
    v.CameraAngle = 0.0;
    v.IsSwitchXY = false;
    v.WaitMachineSteadyTime = 0;
  }

  void TearDown() override {
    GuiMachine::holdCardTime(false);
    if (dialog) {
      EXPECT_TRUE(k7mtest::destroyTopLevel(dialog));
    }
    dialog = nullptr;
    vision->service = nullptr;
    service.reset();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static Point2d machine() {
    AxisPosition p;
    motion->getAxisPosition(&p);
    return {p.x, p.y};
  }

  // The panel as the main window opens it, on a vision service of its own.
  void open() {
    service = std::make_unique<CVisionSrv>();
    service->init();
    vision->service = service.get();
    dialog = new CVisionPanelDlg(nullptr, motion, service.get(), &services);
    dialog->Show();
    dialog->Raise();
    dialog->showCalibrationResult();
    dialog->enableByUserLevel();
    ASSERT_TRUE(k7mtest::waitFor("the vision panel on the screen, laid out",
                                 [this] { return k7mtest::shownOnScreen(dialog) && k7mtest::laidOut(dialog); }));
  }

  // The camera's next frame, and whether the picture comes to show it: the bright square found on
  // the screen lies where that frame has its mark, scaled into the picture (the screen is read
  // again until it does: a busy X server may draw late). `why` tells what was seen last.
  bool snapShown(std::string* why) {
    const uint64_t want = vision->marksFor(service.get()).size() + 1;
    vision->snap();
    return waitUntil([&] { return frameOnScreen(want, why); }, 60s);
  }
  bool frameOnScreen(uint64_t sequence, std::string* why) {
    CVisionPicture* picture = dialog->picture();
    const std::vector<std::pair<int, int>> marks = vision->marksFor(service.get());
    *why = "frames delivered " + std::to_string(marks.size()) + ", shown " + std::to_string(picture->shownSequence());
    if (marks.size() != sequence || picture->shownSequence() != sequence) return false;
    picture->Update();
    const PixelRect rect = picture->frameRect();
    const wxPoint origin = picture->GetScreenPosition();
    std::vector<uint8_t> rgb;
    if (!k7mtest::grabScreen(origin.x + rect.x, origin.y + rect.y, rect.width, rect.height, rgb)) return false;
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < rect.height; ++y) {
      for (int x = 0; x < rect.width; ++x) {
        if (rgb[(static_cast<size_t>(y) * rect.width + x) * 3] > 180) {
          sx += x;
          sy += y;
          ++count;
        }
      }
    }
    const auto [col, row] = marks[sequence - 1];
    const double ex = (col - 0.5) * rect.width / kImageWidth;
    const double ey = (row - 0.5) * rect.height / kImageHeight;
    *why += ", mark wanted at " + std::to_string(ex) + "," + std::to_string(ey) + ", seen " +
            (count ? std::to_string(sx / count) + "," + std::to_string(sy / count) : std::string("nowhere"));
    return count > 0 && std::fabs(sx / count - ex) <= 3.0 && std::fabs(sy / count - ey) <= 3.0;
  }

  // Runs `cycles` of card time, then waits until the motion module has read the card's status
  // twice since: what it reports is the card after those cycles.
  static bool stepCard(int cycles) {
    GuiMachine::card->clearRequests();
    GuiMachine::tickCard(cycles);
    return waitUntil(
        [] { return GuiMachine::card->requestsWithCode(0x81).size() + GuiMachine::card->requestsWithCode(0x08).size() >= 2; },
        60s);
  }
  // Card time held, a little of it at a time until the motion module reads that the machine
  // moved from `from` (the sequence's own steps run meanwhile).
  static bool machineMovesFrom(const Point2d& from) {
    for (int step = 0; step < 200; ++step) {
      if (!stepCard(2)) return false;
      if (machine() != from) return true;
    }
    return false;
  }

  static inline IMotionCore* motion = nullptr;
  static inline StandInVision* vision = nullptr;
  std::unique_ptr<CVisionSrv> service;
  QuietServices services;
  CVisionPanelDlg* dialog = nullptr;
};

TEST_F(VisionPanelGui, ThePictureIsLiveWhileTheMachineMovesToTheMark) {
  vision->mark = machine() + Point2d{2.0, -1.5};
  open();
  ASSERT_NE(dialog->picture(), nullptr);
  std::string seen;
  ASSERT_TRUE(snapShown(&seen)) << seen;
  EXPECT_EQ(block().vision.ImageWidth, kImageWidth);
  // The camera list shows the image size the connect read.
  const int widthItem = dialog->panel().grid().itemOf(L"VP.ImageWidth");
  ASSERT_NE(dialog->cameraProps()->propertyOf(widthItem), nullptr);
  EXPECT_EQ(dialog->cameraProps()->propertyOf(widthItem)->GetValueAsString(), wxS("640"));
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "vision_panel_camera"));

  // Find: the pixels from the image centre in the log.
  click(dialog->button(kVisionFind));
  const wxString found = wxString(tr(L"vhint_FeatureParamter")) + wxS("(100, 75)(Pixel)");
  EXPECT_TRUE(waitUntil([&] { return dialog->logView()->GetValue().Contains(found); }, 60s))
      << dialog->logView()->GetValue().ToStdString();

  // Move to the mark, card time held: the machine moves a little between two frames, and each
  // frame is shown while the move runs.
  GuiMachine::holdCardTime(true);
  const Point2d start = machine();
  click(dialog->button(kVisionMoveToMark));
  ASSERT_TRUE(dialog->panel().busy());
  EXPECT_FALSE(dialog->button(kVisionFind)->IsEnabled());
  std::vector<Point2d> positions{start};
  for (int frame = 0; frame < 4; ++frame) {
    ASSERT_TRUE(machineMovesFrom(positions.back())) << "before frame " << frame;
    positions.push_back(machine());
    ASSERT_TRUE(dialog->panel().busy());
    ASSERT_TRUE(snapShown(&seen)) << "frame " << frame << ": " << seen;
  }
  ASSERT_TRUE(dialog->panel().busy());
  GuiMachine::holdCardTime(false);

  ASSERT_TRUE(waitUntil([&] { return !dialog->panel().busy(); }, 120s));
  EXPECT_TRUE(dialog->logView()->GetValue().Contains(wxString(tr(L"vhint_FindMark_precision"))))
      << dialog->logView()->GetValue().ToStdString();
  EXPECT_LE(std::fabs(machine().x - vision->mark.x), dialog->panel().markPrecision);
  EXPECT_LE(std::fabs(machine().y - vision->mark.y), dialog->panel().markPrecision);
  EXPECT_TRUE(dialog->button(kVisionFind)->IsEnabled());
  EXPECT_TRUE(services.told.empty());
}

// Reconnect clicked: its status and hints replace those the opening wrote, shown once.
TEST_F(VisionPanelGui, ReconnectShowsItsHintsOnce) {
  open();
  const wxString hint(tr(L"vhint_CoordAlignMethod"));
  const auto shown = [&] {
    const wxString text = dialog->logView()->GetValue();
    int n = 0;
    for (size_t at = 0; (at = text.find(hint, at)) != wxString::npos; ++at) ++n;
    return n;
  };
  ASSERT_EQ(shown(), 1);
  const size_t lines = dialog->panel().log().size();
  int replaced = 0;
  const std::function<void()> redraw = dialog->panel().onLogReplaced;
  dialog->panel().onLogReplaced = [&] {
    ++replaced;
    if (redraw) redraw();
  };
  for (int round = 1; round <= 2; ++round) {
    click(dialog->button(kVisionReconnect));
    ASSERT_TRUE(waitUntil([&] { return replaced == round; }, 60s)) << round;
    k7mtest::runPendingEvents();  // what replacing the log queued
    EXPECT_EQ(dialog->panel().log().size(), lines);
    EXPECT_EQ(shown(), 1) << dialog->logView()->GetValue().ToStdString();
  }
  dialog->panel().onLogReplaced = redraw;
  EXPECT_TRUE(dialog->logView()->GetValue().Contains(wxString(tr(L"vhint_Calibration_results")).BeforeFirst('%')));
}

TEST_F(VisionPanelGui, UnitKindShowsTheButtonsAndTheLog) {
  block().vision.CameraType = 2;
  open();
  EXPECT_EQ(dialog->picture(), nullptr);
  EXPECT_EQ(dialog->button(kVisionReconnect), nullptr);
  EXPECT_TRUE(dialog->logView()->GetValue().Contains(wxString(tr(L"vhint_CoordAlignMethod"))));
  EXPECT_TRUE(k7mtest::saveScreenshot(dialog, "vision_panel_unit"));
  // Level 0: the calibration commands are off.
  block().soft.userLevel = 0;
  dialog->enableByUserLevel();
  EXPECT_FALSE(dialog->button(kVisionCalibrate)->IsEnabled());
  EXPECT_TRUE(dialog->button(kVisionFind)->IsEnabled());
  // The window manager's close hides the panel.
  std::string why;
  EXPECT_TRUE(k7mtest::closeByWindowManager(dialog, &why)) << why;
}

}  // namespace
