// libSightCore.so loaded through the module host beside a recording system log: module
// information, states, camera operations, link dispatch; and the module object on its own with a
// camera whose driver fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/core/ModuleManager.h"
#include "modules/vision/SightCore.h"
#include "shared/ISightCore.h"
#include "shared/ModuleNames.h"
#include "tests/modules/vision/support/FakePeers.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using vtest::FakeTcpPeer;
using vtest::PeerAction;

namespace {

// Counts the live receivers.
struct CountedEvent final : ICameraSampleEvent {
  // The counter is held by reference and must outlive the receiver, which may be deleted as late
  // as module shutdown.
  explicit CountedEvent(int& live) : live_(live) { ++live_; }
  ~CountedEvent() override { --live_; }
  void onSample(void*) override {}
  int& live_;
};

// Loads the real library into a host with a stub log for each test, and finds the module by name
// as the application would.
class SightCoreModule : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path moduleDir = dirs_.exeDir() / "Module";
    fs::create_directories(moduleDir);
    // The link puts this one library into an otherwise empty module directory, so no other built
    // module is loaded with it.
    fs::create_symlink(fs::path(K7M_BIN_DIR) / "Module" / "libSightCore.so", moduleDir / "libSightCore.so");
    host_ = std::make_unique<CLeanModuleManager>(moduleDir);
    log_ = newKeptModule<k7mtest::RecordingLog>();
    CSimpleModuleProvider stubs({log_});
    // The module names the system log as a dependency, so the stub has to be registered before
    // LoadModules.
    host_->addModules(&stubs);
    ASSERT_TRUE(host_->LoadModules());
    sight_ = static_cast<ISightCore*>(host_->FindModule(kModuleSightCore));
    ASSERT_NE(sight_, nullptr);
  }
  void TearDown() override {
    // host_ is null when a test has already unloaded and released it, or when SetUp failed before
    // creating it.
    if (host_) host_->UnloadModules();
  }

  // Declared first so that the directories outlast the host that loads from them.
  k7mtest::ScopedAppDirs dirs_;
  std::unique_ptr<CLeanModuleManager> host_;
  k7mtest::RecordingLog* log_ = nullptr;
  ISightCore* sight_ = nullptr;
};

}  // namespace

TEST_F(SightCoreModule, ModuleInformation) {
  const ModuleInfo* info = sight_->getModuleInfo();
  EXPECT_EQ(info->id.name, L"视觉");
  EXPECT_EQ(info->id.major, 1);
  EXPECT_EQ(info->id.minor, 0);
  EXPECT_EQ(info->id.build, 0);
  EXPECT_EQ(info->secondId.name, info->id.name);
  ASSERT_EQ(info->dependencies.size(), 1u);
  EXPECT_EQ(info->dependencies[0].name, L"系统日志");
  EXPECT_EQ(info->dependencies[0].major, 1);
  EXPECT_EQ(info->dependencies[0].build, 1);
  EXPECT_EQ(info->date, L"2018.12.17");
  EXPECT_EQ(info->description, L"视觉管理及处理");
  // The same object comes back on each call, and asking again must not append the dependency a
  // second time.
  EXPECT_EQ(sight_->getModuleInfo(), info);
  EXPECT_EQ(sight_->getModuleInfo()->dependencies.size(), 1u);
}

TEST_F(SightCoreModule, CameraOperationsSucceedWithoutADevice) {
  EXPECT_EQ(sight_->getState(), SightState::NotStarted);  // started, but no camera operation yet
  const CameraInfo* info = sight_->getCameraInfo();
  EXPECT_FALSE(info->opened);
  EXPECT_FALSE(info->streaming);
  EXPECT_EQ(info->reserved1, 1);
  EXPECT_EQ(info->reservedInt, 1);
  // Both start with values the call must overwrite, so code 0 and an empty text prove that they
  // were written.
  int code = -1;
  std::wstring text = L"x";
  EXPECT_EQ(sight_->getCameraError(&text, &code), L"");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(text.empty());
  // Either output may be null when the caller wants just the returned text.
  EXPECT_EQ(sight_->getCameraError(nullptr, nullptr), L"");

  // Each operation is called through a member pointer, and the first one already moves the state
  // from NotStarted to Ready; the others must keep it there.
  for (auto op : {&ISightCore::openCameraDevice, &ISightCore::startCameraSnap, &ISightCore::stopCameraSnap,
                  &ISightCore::triggerCamera, &ISightCore::closeCameraDevice}) {
    EXPECT_TRUE((sight_->*op)());
    EXPECT_EQ(sight_->getState(), SightState::Ready);
  }
  // 500 is the first word before anything has been set. The six values set next land in words[0]
  // to words[5] in argument order, the negative one unchanged.
  EXPECT_EQ(sight_->getCameraParams()->words[0], 500);
  EXPECT_TRUE(sight_->setCameraParams(1, -2, 3, 4, 5, 6));
  const CameraParams* p = sight_->getCameraParams();
  EXPECT_EQ(std::vector<int>(p->words, p->words + 6), (std::vector<int>{1, -2, 3, 4, 5, 6}));
  EXPECT_EQ(sight_->getSecondaryState(), 0);
}

// Ownership passes with the raw pointer: the module deletes a receiver when another replaces it,
// when null is set, or at shutdown. Callers must not delete it themselves.
TEST_F(SightCoreModule, SampleEventsAreOwnedByTheModule) {
  int live = 0;
  sight_->setSampleEvent(new CountedEvent(live), this);
  EXPECT_EQ(live, 1);
  auto* second = new CountedEvent(live);
  sight_->setSampleEvent(second, this);
  EXPECT_EQ(live, 1);
  // Only the context changes here. Deleting the old receiver without comparing pointers would
  // leave the module holding a dead one.
  sight_->setSampleEvent(second, nullptr);  // the same receiver again stays alive
  EXPECT_EQ(live, 1);
  sight_->setSampleEvent(nullptr, nullptr);
  EXPECT_EQ(live, 0);
  sight_->setSampleEvent(new CountedEvent(live), this);
  host_->UnloadModules();  // shutdown releases the camera and its receiver
  EXPECT_EQ(live, 0);
  // Leaves TearDown nothing to unload a second time.
  host_.reset();
}

// Types 1 to 4 are links with separate state; 0, 5 and 6 are refused whatever the parameters.
TEST_F(SightCoreModule, LinkTypesAndUnopenedLinks) {
  VisionLinkParams params;
  params.linkKind = 2;  // no transport
  VisionResult r;
  // A marker value: it must still be there after the refused types, which may not touch the
  // result.
  r.errorCode = 77;
  for (int type : {0, 5, 6}) {
    EXPECT_FALSE(sight_->openLink(&params, type));
    EXPECT_FALSE(sight_->openLink(nullptr, type));
    EXPECT_FALSE(sight_->requestFeature(&r, type, true, &params));
  }
  EXPECT_EQ(r.errorCode, 77);
  for (int type : {1, 2, 3, 4}) {
    EXPECT_FALSE(sight_->openLink(nullptr, type)) << type;  // never opened: serial, closed
    EXPECT_FALSE(sight_->requestFeature(&r, type, false, nullptr)) << type;
  }
  // Kind 1 with a null result returns true once connected; kinds 2..4 likewise.
  EXPECT_TRUE(sight_->openLink(&params, 1));
  // Null parameters ask for the link as it stands: true here because it was just opened, false
  // above where it never was.
  EXPECT_TRUE(sight_->openLink(nullptr, 1));
  EXPECT_TRUE(sight_->requestFeature(nullptr, 1, false, nullptr));
  EXPECT_TRUE(sight_->openLink(&params, 3));
  EXPECT_TRUE(sight_->requestFeature(nullptr, 3, false, nullptr));
  // The link counts as open without a transport, so a null result succeeds while a real one fails
  // with code 6.
  EXPECT_FALSE(sight_->requestFeature(&r, 3, false, nullptr));
  EXPECT_EQ(r.errorCode, 6);
}

TEST_F(SightCoreModule, FindThroughAVisionUnit) {
  FakeTcpPeer unit([](const std::string&) { return PeerAction::reply("1,320.5,-12\r"); });
  VisionLinkParams params;
  params.linkKind = 1;
  params.ip = L"127.0.0.1";
  params.port = unit.port();
  params.timeoutMs = 500;
  ASSERT_TRUE(sight_->openLink(&params, 2));
  EXPECT_TRUE(sight_->openLink(nullptr, 2));
  // Type 4 has a link of its own, which opening type 2 leaves closed.
  EXPECT_FALSE(sight_->openLink(nullptr, 4));
  VisionResult r;
  ASSERT_TRUE(sight_->requestFeature(&r, 2, false, nullptr));
  EXPECT_TRUE(r.found);
  ASSERT_EQ(r.points.size(), 1u);
  // The unit sends decimal text that is taken as it stands, without scaling.
  EXPECT_DOUBLE_EQ(r.points[0].x, 320.5);
  // Reopening uses the settings the link holds.
  VisionResult again;
  EXPECT_TRUE(sight_->requestFeature(&again, 2, true, nullptr));
  EXPECT_TRUE(again.found);
  // One connection from openLink and one from the request that reopens; the null openLink and the
  // first request add none.
  EXPECT_EQ(unit.connections(), 2);
}

// Walks the state through each kind of failure: driver start gives DriverFailed, a missing device
// NoCamera, a failed close CameraError, and the next operation that succeeds brings back Ready.
TEST(SightCoreObject, DriverFailureLeavesState3AndALogLine) {
  k7mtest::ScopedAppDirs dirs;
  struct FailingCamera final : vision::ICameraFactory {
    bool initDriver() override {
      errorCode = vision::CameraError::DriverInitSys;
      errorText = L"driver missing";
      return false;
    }
    bool openDevice() override {
      errorCode = vision::CameraError::NoDevice;
      return false;
    }
    // Fails without setting a code or text of its own, unlike the two above.
    bool closeDevice() override { return false; }
    bool startSnap() override { return true; }
    bool stopSnap() override { return true; }
    bool trigger() override { return true; }
    bool syncParams(bool) override { return true; }
  };
  // The core is built directly instead of by the host, so that the test can hand it this camera
  // factory.
  vision::CSightCore core([] { return std::make_unique<FailingCamera>(); });
  EXPECT_EQ(core.getState(), SightState::NotStarted);
  EXPECT_FALSE(core.openCameraDevice());  // no camera before start
  // The parameters can be read before start, while there is no camera.
  EXPECT_EQ(core.getCameraParams()->words[0], 500);

  CLeanModuleManager host(dirs.exeDir() / "Module");
  auto* log = newKeptModule<k7mtest::RecordingLog>();
  CSimpleModuleProvider stubs({log});
  host.addModules(&stubs);
  ASSERT_TRUE(host.LoadModules());
  // Must precede start(), which reports the driver failure through the host's log.
  core.setHost(&host);
  core.start();
  EXPECT_EQ(core.getState(), SightState::DriverFailed);
  EXPECT_TRUE(log->has("Error", "driver missing"));
  int code = 0;
  EXPECT_EQ(core.getCameraError(nullptr, &code), L"driver missing");
  EXPECT_EQ(code, vision::CameraError::DriverInitSys);
  EXPECT_FALSE(core.openCameraDevice());
  EXPECT_EQ(core.getState(), SightState::NoCamera);
  EXPECT_FALSE(core.closeCameraDevice());
  EXPECT_EQ(core.getState(), SightState::CameraError);
  EXPECT_TRUE(core.startCameraSnap());
  EXPECT_EQ(core.getState(), SightState::Ready);
  // The links and the HTTP client keep working.
  ASSERT_NE(core.http(), nullptr);
  EXPECT_TRUE(core.http()->isConnected());
  // host is declared after core and so destroyed before it; shutting down here lets core release
  // its camera while the host and the log still exist.
  core.shutdown();
  EXPECT_EQ(core.camera(), nullptr);
}
