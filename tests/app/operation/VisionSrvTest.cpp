// The vision service on a scripted vision module and a recording motion module (both found
// through the module host), and once through the real libSightCore.so to a vision unit on
// 127.0.0.1; the external vision application with a stand-in program.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/operation/VisionSrv.h"
#include "modules/vision/VisionFrames.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "shared/ILanguagePack.h"
#include "shared/ModuleNames.h"
#include "tests/modules/vision/support/FakePeers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

// A vision module whose answers the test scripts.
class ScriptedSight final : public ISightCore {
 public:
  // The fake reports the vision module's id as both its ids, so code that looks the module up
  // through the host gets this object.
  ScriptedSight() {
    info_.id = {kModuleSightCore, 1, 0, 0};
    info_.secondId = info_.id;
  }
  // The fake owns the registered receiver: it deletes it here, or earlier in setSampleEvent when
  // another one or null takes its place.
  ~ScriptedSight() override { delete event; }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

  // Returns a pointer to a copy that the next call overwrites. The copy is made before afterInfo
  // runs, so a change the hook makes to cameraInfo shows only on the following call.
  CameraInfo* getCameraInfo() override {
    calls.push_back("getCameraInfo");
    infoCopy = cameraInfo;
    if (afterInfo) afterInfo();
    return &infoCopy;
  }
  bool openCameraDevice() override { return cameraOp("openCameraDevice", openResult); }
  bool closeCameraDevice() override { return cameraOp("closeCameraDevice", true); }
  bool startCameraSnap() override {
    cameraInfo.streaming = true;
    return cameraOp("startCameraSnap", true);
  }
  bool stopCameraSnap() override { return cameraOp("stopCameraSnap", true); }
  bool triggerCamera() override { return cameraOp("triggerCamera", triggerResult); }
  std::wstring getCameraError(std::wstring* text, int* code) override {
    calls.push_back("getCameraError");
    if (text) *text = L"camera text";
    if (code) *code = cameraErrorCode;
    return L"camera text";
  }
  CameraParams* getCameraParams() override {
    calls.push_back("getCameraParams");
    return &params;
  }
  // Stores the six ints as raw words, because words 2 and 3 together carry one double; the camera
  // test reads them back the same way.
  bool setCameraParams(int w0, int w1, int w2, int w3, int w4, int w5) override {
    calls.push_back("setCameraParams");
    const int32_t w[6] = {w0, w1, w2, w3, w4, w5};
    std::memcpy(params.words, w, sizeof w);
    return true;
  }
  void setSampleEvent(ICameraSampleEvent* e, void* user) override {
    calls.push_back(e ? "setSampleEvent" : "setSampleEvent(null)");
    // Registering the same receiver again must not delete it, hence the comparison. Passing null
    // deletes the current one and leaves none.
    if (e != event) delete event;
    event = e;
    eventUser = user;
  }
  int getState() override { return state; }
  int getSecondaryState() override { return 0; }
  void setHttpImagePaths(const std::wstring& s, const std::wstring& d, const std::wstring& t) override {
    httpPaths = {s, d, t};
  }
  void setHttpAreaRange(int, int) override {}
  bool httpFindFeature(VisionResult* result) override {
    calls.push_back("httpFindFeature");
    // With no script set the request fails, so a test that expects a find to succeed has to set
    // request first.
    return request ? request(*result) : false;
  }
  // Two uses in one call: with settings it is an open, which records them, counts it and sets
  // linkUp to the scripted result; with null it only reports whether the link is up and leaves
  // openCount alone.
  bool openLink(const VisionLinkParams* p, int linkType) override {
    if (p) {
      opened = *p;
      openedType = linkType;
      ++openCount;
      linkUp = openLinkResult;
      return openLinkResult;
    }
    return linkUp;
  }
  bool requestFeature(VisionResult* result, int linkType, bool, const VisionLinkParams*) override {
    // The time is kept so that a test can check the order of a request against the motion module's
    // output calls, which carry times too.
    requests.push_back({linkType, Clock::now()});
    return request ? request(*result) : false;
  }

  // Shared by the camera calls: logs the name and derives the module state from the result. A
  // scripted failure therefore also leaves state at CameraError, which the service can see through
  // getState.
  bool cameraOp(const char* name, bool ok) {
    calls.push_back(name);
    state = ok ? SightState::Ready : SightState::CameraError;
    return ok;
  }
  // Delivers one frame through the registered receiver.
  void deliver(const std::vector<uint8_t>& pixels, bool color, bool ok = true) {
    // With no receiver registered the frame is dropped, as after closeCamera.
    if (!event) return;
    // The receiver gets a bare pointer into the caller's vector. It is good only during this call,
    // so whatever is to outlive onSample has to be copied there. onSample runs on the thread that
    // called deliver.
    event->imageData = pixels.data();
    event->isColor = color;
    event->captureOk = ok;
    event->onSample(eventUser);
  }

  struct Request {
    int linkType;
    Clock::time_point when;
  };
  std::vector<std::string> calls;
  std::vector<Request> requests;
  // The return value says whether the unit answered, while VisionResult::found says whether it
  // found anything; the service treats the two differently, so scripts set them separately.
  std::function<bool(VisionResult&)> request;
  std::function<void()> afterInfo;
  VisionLinkParams opened;
  int openedType = 0;
  int openCount = 0;
  bool openLinkResult = true;
  bool linkUp = false;
  bool openResult = true;
  bool triggerResult = true;
  int state = 0;
  int cameraErrorCode = 0;
  CameraInfo cameraInfo;
  CameraInfo infoCopy;
  CameraParams params;
  // Owned; see setSampleEvent. Tests compare it with null to see whether the service is
  // registered.
  ICameraSampleEvent* event = nullptr;
  void* eventUser = nullptr;
  std::vector<std::wstring> httpPaths;

 private:
  ModuleInfo info_;
};

// Formats the texts the service fills in, so the tests see the arguments.
class FormatLanguage final : public ILanguagePack {
 public:
  FormatLanguage() {
    info_.id = {kModuleLanguagePack, 1, 0, 0};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  std::wstring translate(const std::wstring& key) override {
    static const std::map<std::wstring, std::wstring> texts = {
        {L"vhint_FindFeatureOkInfo", L"found %s"},
        {L"vhint_FindFeatureFailInfo", L"failed %d %s %s"},
        {L"vhint_visionConnectSuccess", L"connected"},
        {L"vhint_visionConnectFailed", L"not connected"},
        {L"vter_CameraNoDevice", L"no camera"},
    };
    // A key without an entry comes back unchanged, which is why some tests expect a status such as
    // "vhint_TakePhotosTimeout" while others expect a filled-in text.
    const auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
  }
  void setLanguage(int) override {}

 private:
  ModuleInfo info_;
};

// Gives each test a fresh parameter block and a host loaded with the scripted vision module, the
// fake motion module and the language pack. Tests set the scripts through sight_ and motion_,
// create a service with service(kind), and then check what the modules recorded.
class VisionSrvTest : public ::testing::Test {
 protected:
  // The parameter block is reset first because it outlives a single test; settings left by an
  // earlier one would otherwise leak in. Modules are loaded before any service exists, since the
  // service finds them through the host.
  void SetUp() override {
    ASSERT_NE(createSysParaBlock(), nullptr);
    *getSysParaBlock() = SysParaBlock();
    host_ = static_cast<CLeanModuleManager*>(getModuleManager());
    sight_ = newKeptModule<ScriptedSight>();
    motion_ = newKeptModule<k7mtest::FakeMotionCore>();
    CSimpleModuleProvider modules({sight_, motion_, newKeptModule<FormatLanguage>()});
    host_->addModules(&modules);
    ASSERT_TRUE(host_->LoadModules());
  }
  void TearDown() override {
    // The service goes before the modules: its destructor still calls the vision module to take
    // back its receiver.
    srv_.reset();
    host_->UnloadModules();
  }
  VisionSetting& vision() { return getSysParaBlock()->vision; }
  // A service of the kind, initialised.
  CVisionSrv& service(int kind) {
    // The kind has to be in the settings before init, which acts on it, for example by registering
    // the camera receiver for kind 5.
    vision().CameraType = kind;
    // The new service is constructed first, then the assignment destroys the previous one, and
    // only then does init run. So the old service withdraws its receiver before the new one
    // registers. A reference returned by an earlier call is dead from here on.
    srv_ = std::make_unique<CVisionSrv>();
    // Set before init, because init is what starts or adopts the external program; zero keeps the
    // tests from waiting there.
    srv_->setExternalAppWaits(0, 0);
    srv_->init();
    return *srv_;
  }

  k7mtest::ScopedAppDirs dirs_;
  CLeanModuleManager* host_ = nullptr;
  ScriptedSight* sight_ = nullptr;
  k7mtest::FakeMotionCore* motion_ = nullptr;
  std::unique_ptr<CVisionSrv> srv_;
};

// Fills a result as found and returns true, so a script can answer with it in one statement.
bool foundPoints(VisionResult& r, std::vector<VisionPoint> points) {
  r.found = true;
  r.points = std::move(points);
  return true;
}

}  // namespace

TEST(TextFormat, ConversionsTakeTheArgumentsInOrder) {
  // The l in %ls belongs to the conversion and %% yields a single percent sign without using up an
  // argument.
  EXPECT_EQ(fillTextFormat(L"a %s b %d c %ls %%", {L"1", L"2", L"3"}), L"a 1 b 2 c 3 %");
  // Width and precision are skipped, not applied: %5.2f gives just "x". Conversions left without
  // an argument become empty.
  EXPECT_EQ(fillTextFormat(L"%5.2f|%s|%s", {L"x"}), L"x||");
  // A percent sign that starts no conversion, here before "!" and at the end of the text, is
  // copied as it stands and uses no argument.
  EXPECT_EQ(fillTextFormat(L"100%! done %", {L"x"}), L"100%! done %");
  EXPECT_EQ(fillTextFormat(L"100% sure", {L"x"}), L"100xure");  // "% s" is a conversion too
}

// Kinds 0, 6 and -1 all act as "no vision": connect and find succeed without a single request
// reaching the module.
TEST_F(VisionSrvTest, NoVisionConnectsAndFindsNothing) {
  for (int kind : {0, 6, -1}) {
    CVisionSrv& srv = service(kind);
    EXPECT_TRUE(srv.connect());
    EXPECT_EQ(srv.statusText(), L"");
    EXPECT_TRUE(srv.isLinkReady());
    // Starts with a stale pixel to prove that findFeature empties the caller's vector even when it
    // finds nothing.
    std::vector<VisionPixel> pixels{{1, 2}};
    EXPECT_TRUE(srv.findFeature(pixels, false));
    EXPECT_TRUE(pixels.empty());
    // The success text is used because the call succeeded; its argument "Failed" is what tells
    // that no feature was found.
    EXPECT_EQ(srv.statusText(), L"found Failed");
  }
  EXPECT_TRUE(sight_->requests.empty());
}

TEST_F(VisionSrvTest, ConnectBuildsTheLinkSettingsOfEachKind) {
  VisionSetting& v = vision();
  v.RetryTime = 2;
  v.VisionEthernerIPAddr = L"10.0.0.5";
  v.VisionEthernerAppPort = 4000;
  v.CommunicationTimeout = 300;
  v.VisionSerialBaudRate = 3;
  v.VisionSerialPort = 5;

  // Link kind 1 is the network link: address, port and timeout are taken from the settings.
  v.VisionLinkType = 1;
  CVisionSrv& onet = service(2);
  EXPECT_TRUE(onet.connect());
  EXPECT_EQ(sight_->openedType, 2);
  EXPECT_EQ(sight_->opened.linkKind, 1);
  EXPECT_EQ(sight_->opened.retryCount, 2);
  EXPECT_EQ(sight_->opened.ip, L"10.0.0.5");
  EXPECT_EQ(sight_->opened.port, 4000);
  EXPECT_EQ(sight_->opened.timeoutMs, 300);
  EXPECT_EQ(narrow(onet.statusText()), "[O-Net] connected");

  // Link kind 0 is the serial link. The 300 ms timeout now lands in readTotalTimeoutMs and the
  // address stays empty although the settings hold one, so the two groups of fields do not mix.
  v.VisionLinkType = 0;
  sight_->openLinkResult = false;
  // This destroys the service that onet refers to, so onet must not be used below.
  CVisionSrv& rm500 = service(1);
  EXPECT_FALSE(rm500.connect());
  EXPECT_EQ(sight_->opened.linkKind, 0);
  EXPECT_EQ(sight_->opened.baudIndex, 3);
  EXPECT_EQ(sight_->opened.comPort, 5);
  EXPECT_EQ(sight_->opened.readTotalTimeoutMs, 300);
  EXPECT_EQ(sight_->opened.readIntervalTimeoutMs, 50);
  EXPECT_EQ(sight_->opened.parity, 2);
  EXPECT_TRUE(sight_->opened.ip.empty());
  EXPECT_EQ(narrow(rm500.statusText()), "[RM500] not connected");

  // The plug-in units are on this machine, whatever the link kind says.
  for (int kind : {3, 4}) {
    // openLinkResult is still false here, so the connect fails; that does not matter, because the
    // module records the settings before it answers.
    service(kind).connect();
    EXPECT_EQ(sight_->openedType, kind);
    EXPECT_EQ(sight_->opened.linkKind, 0);
    EXPECT_EQ(sight_->opened.ip, L"127.0.0.1");
    // The configured port 4000 is ignored for these kinds; each has a fixed one.
    EXPECT_EQ(sight_->opened.port, kind == 3 ? 10011 : 60000);
  }
}

// RetryTime is 3, so a passing error costs three requests and a final one costs one. Which codes
// are final depends on the kind: code 5 stops kind 1 after the first request, but kind 4 asks all
// three times.
TEST_F(VisionSrvTest, FindReconnectsAndStopsOnFinalErrors) {
  vision().RetryTime = 3;
  struct Case {
    int kind;
    int code;
    int requests;
  };
  const Case cases[] = {{1, 5, 1}, {2, 1, 1}, {2, 2, 1}, {2, 7, 3}, {3, 6, 1}, {4, 8, 1}, {4, 5, 3}};
  for (const Case& c : cases) {
    CVisionSrv& srv = service(c.kind);
    // Cleared after service() so that only what findFeature does is counted. linkUp false makes
    // the find open the link itself.
    sight_->linkUp = false;
    sight_->openCount = 0;
    sight_->requests.clear();
    sight_->request = [&](VisionResult& r) {
      r.errorCode = c.code;
      r.message = L"why";
      return false;
    };
    std::vector<VisionPixel> pixels;
    EXPECT_FALSE(srv.findFeature(pixels, false));
    EXPECT_EQ(sight_->openCount, 1);  // the link was not open: connected first
    EXPECT_EQ(static_cast<int>(sight_->requests.size()), c.requests) << c.kind << " " << c.code;
    // The arguments go in the order code, error key, message. The key appears raw because the test
    // language pack has no text for it.
    EXPECT_EQ(narrow(srv.statusText()),
              "failed " + std::to_string(c.code) + " " + narrow(CVisionSrv::errorKey(c.code)) + " why");
  }
  // A link that cannot be opened: the connect text, and no request.
  sight_->linkUp = false;
  // The request script from the loop is still set, so the empty request list shows that the find
  // gave up at the connect.
  sight_->openLinkResult = false;
  sight_->requests.clear();
  std::vector<VisionPixel> pixels;
  CVisionSrv& srv = service(2);
  EXPECT_FALSE(srv.findFeature(pixels, false));
  EXPECT_TRUE(sight_->requests.empty());
  EXPECT_EQ(narrow(srv.statusText()), "[O-Net] not connected");
  EXPECT_STREQ(CVisionSrv::errorKey(13), L"sightCoreNormal");
}

// Follows one reply from points to pixels. Halves round away from zero, so (2.5,-2.5) becomes
// (3,-3), and the swap asked for by the second argument turns it into {-3,3}; (10.25,7) becomes
// {7,10}.
TEST_F(VisionSrvTest, FoundFeaturesBecomeRoundedAndSwappedPixels) {
  vision().RetryTime = 3;
  CVisionSrv& srv = service(2);
  sight_->linkUp = true;
  int attempts = 0;
  sight_->request = [&](VisionResult& r) {
    if (++attempts < 2) return true;  // answered, nothing found: asked again
    VisionPoint a, b;
    // The id matters: for kind 2 only points with id 1 become pixels.
    a.id = b.id = 1;
    a.x = 2.5;
    a.y = -2.5;
    b.x = 10.25;
    b.y = 7;
    return foundPoints(r, {a, b});
  };
  std::vector<VisionPixel> pixels;
  ASSERT_TRUE(srv.findFeature(pixels, true));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(pixels, (std::vector<VisionPixel>{{-3, 3}, {7, 10}}));
  // The status shows the points as the unit sent them, neither rounded nor swapped.
  EXPECT_EQ(narrow(srv.statusText()), "found OK/(2.5,-2.5)/(10.25,7)");
  EXPECT_EQ(CVisionSrv::toPixelPairs(VisionResult{}, 2).size(), 0u);
}

// A kind-4 reply lists records of other ids beside the feature: only the feature (id 1) is a
// pixel; kinds without ids keep every point.
TEST_F(VisionSrvTest, OnlyFeatureRecordsBecomePixels) {
  VisionResult decoded;
  // Two records: id 0 at (5,5) and id 1 at (10.5,20.5). Decoding keeps both; the choice by id is
  // made later, in toPixelPairs.
  ASSERT_EQ(vision::decodeTriggerReply("T;1;100;1;2;0,5,5,0#1,10.5,20.5,90#", vision::kTriggerText, decoded),
            vision::kDecodeOk);
  ASSERT_EQ(decoded.points.size(), 2u);
  CVisionSrv& srv = service(4);
  sight_->linkUp = true;
  sight_->request = [&](VisionResult& r) {
    r = decoded;
    return true;
  };
  std::vector<VisionPixel> pixels;
  ASSERT_TRUE(srv.findFeature(pixels, false));
  EXPECT_EQ(pixels, (std::vector<VisionPixel>{{11, 21}}));
  // The same two points give one pixel for kind 2, as for kind 4, but two for kinds 3 and 1, which
  // ignore the id. 10.5 and 20.5 round up to 11 and 21.
  EXPECT_EQ(CVisionSrv::toPixelPairs(decoded, 2), (std::vector<VisionPixel>{{11, 21}}));
  EXPECT_EQ(CVisionSrv::toPixelPairs(decoded, 3), (std::vector<VisionPixel>{{5, 5}, {11, 21}}));
  EXPECT_EQ(CVisionSrv::toPixelPairs(decoded, 1).size(), 2u);
}

TEST_F(VisionSrvTest, TriggerPulseBeforeEachRequest) {
  vision().RetryTime = 2;
  getSysParaBlock()->doGroup.doPorts[kDoTriggerCamera].port = 7;
  CVisionSrv& srv = service(1);
  sight_->linkUp = true;
  // Answered but nothing found, so the find uses up both tries and there are two pulses to look
  // at.
  sight_->request = [](VisionResult&) { return true; };
  std::vector<VisionPixel> pixels;
  EXPECT_TRUE(srv.findFeature(pixels, false));
  const auto outputs = motion_->callsOf("setOutput");
  // Two tries with an on and an off call each. Asserted, as is the request count, because the loop
  // below indexes both lists.
  ASSERT_EQ(outputs.size(), 4u);
  ASSERT_EQ(sight_->requests.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(outputs[2 * i].args, "7,1");
    EXPECT_EQ(outputs[2 * i + 1].args, "7,0");
    // The output stays on for at least 50 ms, and it is off again before the request goes out.
    EXPECT_GE(outputs[2 * i + 1].when - outputs[2 * i].when, std::chrono::milliseconds(50));
    EXPECT_LE(outputs[2 * i + 1].when, sight_->requests[i].when);
  }
  motion_->clearCalls();
  // Changed on a running service: the setting is read at each find, so no new init is needed.
  vision().IsDoTriggerCamera = false;
  EXPECT_TRUE(srv.findFeature(pixels, false));
  EXPECT_TRUE(motion_->callsOf("setOutput").empty());
}

TEST_F(VisionSrvTest, CameraKindRegistersItsReceiverAndConnectsTheCamera) {
  // Code 4 is the one the service turns into the "no camera" text. It is set before service()
  // because init already leaves that status.
  sight_->cameraErrorCode = 4;
  CVisionSrv& srv = service(5);
  ASSERT_NE(sight_->event, nullptr);
  EXPECT_EQ(sight_->eventUser, &srv);
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
  ASSERT_EQ(sight_->httpPaths.size(), 3u);
  EXPECT_EQ(fs::path(sight_->httpPaths[0]), dirs_.appData() / "K7M" / "VisionFile" / "capture.bmp");
  EXPECT_EQ(fs::path(sight_->httpPaths[1]), dirs_.appData() / "K7M" / "VisionFile" / "DebugFile" / "last");
  EXPECT_EQ(fs::path(sight_->httpPaths[2]), dirs_.appData() / "K7M" / "VisionFile" / "find_reslut.bmp");

  // A camera that never opens: false, the camera's error text, sizes at least 10.
  vision().ImageWidth = 3;
  // Width 3 is below the lower limit, so it is raised to 10 even though the connect fails.
  EXPECT_FALSE(srv.connect());
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
  EXPECT_EQ(vision().ImageWidth, 10);

  // A camera that opens: sizes copied, settings read and written back, acquisition started.
  sight_->cameraInfo.opened = true;
  sight_->cameraInfo.imageWidth = 1280;
  sight_->cameraInfo.imageHeight = 960;
  const double setting = 12.5;
  // The double covers words 2 and 3. Copying its bytes avoids reading an int array through a
  // double pointer.
  std::memcpy(&sight_->params.words[2], &setting, sizeof setting);
  sight_->params.words[0] = 500;
  sight_->params.words[1] = 7;
  sight_->calls.clear();
  // Connect reads the camera's parameters into the settings and writes them back. The 12.5 is
  // rounded on the way: cameraParamB holds 13, and the camera then gets 13.0 instead of its old
  // value.
  EXPECT_TRUE(srv.connect());
  EXPECT_EQ(srv.statusText(), L"");
  EXPECT_EQ(vision().ImageWidth, 1280);
  EXPECT_EQ(vision().ImageHeight, 960);
  EXPECT_EQ(vision().CommunicationTimeout, 500);
  EXPECT_EQ(vision().cameraParamA, 7);
  EXPECT_EQ(vision().cameraParamB, 13);
  double written = 0;
  std::memcpy(&written, &sight_->params.words[2], sizeof written);
  EXPECT_EQ(written, 13.0);
  // The image width reported by the camera is written back as word 4.
  EXPECT_EQ(sight_->params.words[4], 1280);
  EXPECT_NE(std::find(sight_->calls.begin(), sight_->calls.end(), "startCameraSnap"), sight_->calls.end());
  EXPECT_TRUE(srv.isLinkReady());

  // setCameraParams itself still returns true here; the sync fails because of the module state,
  // and the same state makes the link not ready.
  sight_->state = SightState::CameraError;
  EXPECT_FALSE(srv.syncCameraParams(true));
  EXPECT_FALSE(srv.isLinkReady());

  srv.closeCamera();
  EXPECT_EQ(sight_->event, nullptr);
  // The receiver is already gone when the device closes: the close is the last call logged, so the
  // null registration came before it.
  EXPECT_EQ(sight_->calls.back(), "closeCameraDevice");
}

// findFeature blocks until a frame arrives, so a second thread plays the camera. The frame passes
// through the receiver into the capture file, and only then is the module asked for the feature.
TEST_F(VisionSrvTest, CameraFindWaitsForAFrame) {
  CVisionSrv& srv = service(5);
  sight_->cameraInfo.frameWidth = 101;
  sight_->cameraInfo.frameHeight = 2;
  std::vector<uint8_t> pixels(101 * 3 * 2);
  // Running byte values make the two rows differ, so a swapped or shifted row would show up in the
  // comparisons below.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  sight_->request = [&](VisionResult& r) {
    VisionPoint p;
    p.x = 40;
    p.y = 30.5;
    return foundPoints(r, {p});
  };
  std::thread camera([&] {
    while (!srv.capturePending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait before this made sure the find has asked for a capture; a frame sent earlier would
    // not be written. The extra pause shows that the find really waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sight_->deliver(pixels, true);
  });
  std::vector<VisionPixel> found;
  EXPECT_TRUE(srv.findFeature(found, false));
  camera.join();
  EXPECT_EQ(found, (std::vector<VisionPixel>{{40, 31}}));
  EXPECT_FALSE(srv.capturePending());

  // 101 colour pixels make rows of 303 bytes, padded to 304.
  const std::string file = k7mtest::readAll(srv.capturePath());
  ASSERT_EQ(file.size(), 14u + 40u + 304u * 2u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  // Reads a little-endian 32-bit header field, as BMP stores them: offset 2 is the file size, 10
  // the start of the pixels, 18 the width and 22 the height.
  auto le32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
    return v;
  };
  EXPECT_EQ(le32(2), file.size());
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(18), 101u);
  EXPECT_EQ(le32(22), 2u);
  // Bits per pixel: 24 for a colour frame, hence no palette and pixels starting at 14 + 40 = 54.
  EXPECT_EQ(static_cast<uint8_t>(file[28]), 24);
  EXPECT_EQ(std::memcmp(file.data() + 54, pixels.data(), 303), 0);
  EXPECT_EQ(file[54 + 303], '\0');
  // The second row begins after the padding byte, at 54 + 304 in the file but at 303 in the frame.
  // Rows are written in the order they were delivered.
  EXPECT_EQ(std::memcmp(file.data() + 54 + 304, pixels.data() + 303, 303), 0);
}

// Without a frame the find gives up after at least one second and does not ask the module for a
// feature, as there is no new image to search.
TEST_F(VisionSrvTest, CameraFindTimesOutWithoutAFrame) {
  CVisionSrv& srv = service(5);
  std::vector<VisionPixel> pixels;
  const auto start = Clock::now();
  EXPECT_FALSE(srv.findFeature(pixels, false));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(narrow(srv.statusText()), "vhint_TakePhotosTimeout");
  EXPECT_TRUE(srv.capturePending());  // the next frame is still written
  EXPECT_EQ(std::count(sight_->calls.begin(), sight_->calls.end(), "httpFindFeature"), 0);
}

TEST_F(VisionSrvTest, FramesOutsideAFindAndFailedCaptures) {
  std::vector<std::wstring> notices;
  CVisionSrv& srv = service(5);
  srv.setNoticeSink([&](const std::wstring& t) { notices.push_back(t); });
  sight_->cameraInfo.frameWidth = 100;
  sight_->cameraInfo.frameHeight = 100;
  const std::vector<uint8_t> grey(100 * 100, 7);

  sight_->deliver(grey, false);  // nobody waits: nothing is written
  EXPECT_FALSE(fs::exists(srv.capturePath()));
  // The capture is marked as failed: the user gets a notice even though no find is waiting. The
  // earlier good frame produced none.
  sight_->deliver(grey, false, false);
  EXPECT_EQ(notices, std::vector<std::wstring>{L"Capture image failed"});

  // A grey frame: header, 256-entry palette, pixels.
  std::vector<VisionPixel> pixels;
  srv.findFeature(pixels, false);  // times out, leaving the capture pending
  sight_->deliver(grey, false);
  const std::string file = k7mtest::readAll(srv.capturePath());
  // 1064 is the 40-byte info header plus 256 palette entries of 4 bytes; 10000 is one byte per
  // pixel, with rows of 100 needing no padding.
  EXPECT_EQ(file.size(), 14u + 1064u + 10000u);
  // The pixels start at 14 + 1064 = 1078. The two low bytes of the field are enough to hold that.
  EXPECT_EQ(static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8, 1078);
  // Palette entry 200 begins at 54 + 800, and its fourth byte is checked.
  EXPECT_EQ(static_cast<uint8_t>(file[14 + 40 + 4 * 200 + 3]), 200);
  EXPECT_FALSE(srv.capturePending());

  // A capture file that cannot be written: nothing thrown, still pending, logged.
  srv.findFeature(pixels, false);
  fs::remove_all(srv.capturePath().parent_path());
  // A plain file now has the folder's name, so the folder can be neither used nor created again
  // and the write has to fail.
  k7mtest::writeAll(srv.capturePath().parent_path(), "a file where the folder was");
  sight_->deliver(grey, false);
  EXPECT_TRUE(srv.capturePending());

  // A frame size that cannot be right is refused.
  sight_->cameraInfo.frameWidth = -1;
  EXPECT_FALSE(srv.writeCapturedImage(grey.data(), false));
}

TEST_F(VisionSrvTest, DestroyedServiceReleasesItsReceiver) {
  service(5);
  ASSERT_NE(sight_->event, nullptr);
  // No closeCamera here: the destructor alone has to unregister, or the module would keep calling
  // a receiver whose service is gone.
  srv_.reset();
  EXPECT_EQ(sight_->event, nullptr);
}

TEST_F(VisionSrvTest, FramesGoToTheLatestFrameSlotAndAReconnectTakesThemAgain) {
  CVisionSrv& srv = service(5);
  sight_->cameraInfo.opened = true;
  sight_->cameraInfo.frameWidth = 3;
  sight_->cameraInfo.frameHeight = 2;
  ASSERT_TRUE(srv.connect());
  const std::vector<uint8_t> grey = {1, 2, 3, 4, 5, 6};
  sight_->deliver(grey, false);
  // The shared pointer keeps this frame alive and unchanged while later frames replace it in the
  // slot, so a reader needs no lock on the pixels.
  std::shared_ptr<const CameraFrame> frame = srv.frameSlot().latest();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->pixels, grey);
  EXPECT_EQ(frame->width, 3);
  EXPECT_FALSE(frame->isColor);
  EXPECT_EQ(frame->sequence, 1u);
  // Three bytes per pixel: 3 x 2 x 3 = 18, against 6 for the grey frame of the same size.
  std::vector<uint8_t> colour(18, 9);
  sight_->deliver(colour, true);
  EXPECT_EQ(srv.frameSlot().latest()->pixels, colour);
  EXPECT_EQ(srv.frameSlot().sequence(), 2u);
  EXPECT_EQ(frame->pixels, grey);  // a frame taken stays as it was
  sight_->deliver(grey, false, false);  // a failed capture is no frame
  EXPECT_EQ(srv.frameSlot().sequence(), 2u);

  // Closed: no receiver, no frame. Connected again: frames come in, and a find gets one.
  srv.closeCamera();
  EXPECT_EQ(sight_->event, nullptr);
  EXPECT_EQ(srv.frameSlot().latest(), nullptr);
  sight_->calls.clear();
  ASSERT_TRUE(srv.connect());
  ASSERT_NE(sight_->event, nullptr);
  // The reconnect has to register again, because closing gave the receiver up and init does not
  // run a second time.
  EXPECT_EQ(sight_->eventUser, &srv);
  sight_->request = [](VisionResult& r) { return foundPoints(r, {VisionPoint{}}); };
  std::thread camera([&] {
    while (!srv.capturePending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One frame serves both uses: it completes the waiting find and lands in the slot.
    sight_->deliver(grey, false);
  });
  std::vector<VisionPixel> found;
  EXPECT_TRUE(srv.findFeature(found, false));
  camera.join();
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(srv.frameSlot().latest()->pixels, grey);

  // The capture button: the camera's trigger; its error as the status when it fails.
  EXPECT_TRUE(srv.triggerCapture());
  EXPECT_EQ(sight_->calls.back(), "triggerCamera");
  sight_->triggerResult = false;
  // With a code from the camera, that code picks the text; the cases after this one have code 0
  // and fall back on whether the camera is open.
  sight_->cameraErrorCode = 13;
  EXPECT_FALSE(srv.triggerCapture());
  EXPECT_EQ(narrow(srv.statusText()), "vter_TriggerFail");
  // A failure without a code says what is known: no camera open, or the trigger failed.
  sight_->cameraErrorCode = 0;
  sight_->cameraInfo.opened = false;
  EXPECT_FALSE(srv.triggerCapture());
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
  sight_->cameraInfo.opened = true;
  EXPECT_FALSE(srv.triggerCapture());
  EXPECT_EQ(narrow(srv.statusText()), "vter_TriggerFail");
  // A camera that does not open without a code: there is none.
  sight_->openResult = false;
  sight_->cameraInfo.opened = false;
  EXPECT_FALSE(srv.connect());
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
  // The kind is read at the call, so a service initialised as kind 5 refuses to trigger once the
  // setting says otherwise.
  vision().CameraType = 2;
  EXPECT_FALSE(srv.triggerCapture());
}

// Capture without an open camera says so, whatever the module's trigger would answer.
TEST_F(VisionSrvTest, CaptureWithoutAnOpenCameraSaysThereIsNone) {
  sight_->openResult = false;
  CVisionSrv& srv = service(5);
  EXPECT_FALSE(srv.connect());
  // The trigger would succeed if called, so the refusal can come only from the service's own
  // check; the call log confirms the module was not asked.
  sight_->triggerResult = true;
  sight_->calls.clear();
  EXPECT_FALSE(srv.triggerCapture());
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
  EXPECT_EQ(std::find(sight_->calls.begin(), sight_->calls.end(), "triggerCamera"), sight_->calls.end());
  // No camera kind configured: the same word.
  vision().CameraType = 2;
  EXPECT_FALSE(srv.triggerCapture());
  EXPECT_EQ(narrow(srv.statusText()), "no camera");
}

// getVisionSrv does not create anything, and a second createVisionSrv returns the existing
// service. After deleteVisionSrv the pointer is null again.
TEST_F(VisionSrvTest, SingletonLifecycle) {
  EXPECT_EQ(getVisionSrv(), nullptr);
  CVisionSrv* srv = createVisionSrv();
  EXPECT_EQ(getVisionSrv(), srv);
  EXPECT_EQ(createVisionSrv(), srv);
  setVisionSrv(new CVisionSrv());
  EXPECT_NE(getVisionSrv(), nullptr);
  deleteVisionSrv();
  EXPECT_EQ(getVisionSrv(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The external vision application

class ExternalAppTest : public VisionSrvTest {
 protected:
  void SetUp() override {
    // The base goes first: it replaces the whole parameter block and would wipe IsOpenPuginSoft if
    // that were set before.
    VisionSrvTest::SetUp();
    appPath_ = dirs_.exeDir() / "Vision" / "Ostrelo";
    fs::create_directories(appPath_.parent_path());
    // A copy, not a link: paths are compared after links are resolved, so links to one program
    // would make the application and its namesake elsewhere look the same.
    fs::copy_file(K7M_OSTRELO_STAND_IN, appPath_);
    vision().IsOpenPuginSoft = true;
  }
  // True once the process is gone. A pid that cannot be opened counts as ended; otherwise it polls
  // for up to 60 seconds, so a slow machine does not fail the test.
  static bool endsSoon(int pid) {
    platform::ProcessHandle h;
    if (!h.open(pid)) return true;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (h.isRunning() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !h.isRunning();
  }
  fs::path appPath_;
};

TEST_F(ExternalAppTest, StartedAtInitAndEndedWithTheService) {
  // A program of the same name elsewhere is neither adopted nor ended.
  const fs::path elsewhere = dirs_.exeDir() / "other" / "Ostrelo";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(K7M_OSTRELO_STAND_IN, elsewhere);
  k7mtest::ChildProcess other({elsewhere.string()}, {}, (dirs_.exeDir() / "other.log").string());
  ASSERT_TRUE(other.started());

  CVisionSrv& srv = service(3);
  ASSERT_TRUE(srv.hasExternalApp());
  // Taken now because srv is dead after the reset below, while the pid is still needed to see the
  // program end.
  const int pid = srv.externalAppPid();
  EXPECT_NE(pid, other.pid());
  EXPECT_EQ(platform::processExePath(pid), fs::weakly_canonical(appPath_));
  EXPECT_TRUE(srv.showExternalApp());
  srv_.reset();
  EXPECT_TRUE(endsSoon(pid));
  platform::ProcessHandle stillThere;
  // Asserted, since a process that could not be opened would mean the namesake had been ended
  // along with the service.
  ASSERT_TRUE(stillThere.open(other.pid()));
  EXPECT_TRUE(stillThere.isRunning());
}

TEST_F(ExternalAppTest, RunningInstanceIsAdopted) {
  // Started by the test from the very path the service uses, so init should take over this process
  // instead of starting a second one.
  k7mtest::ChildProcess running({appPath_.string()}, {}, (dirs_.exeDir() / "app.log").string());
  ASSERT_TRUE(running.started());
  // Wait until the child runs the program (not the test's own image any more).
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (platform::processExePath(running.pid()) != fs::weakly_canonical(appPath_) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  CVisionSrv& srv = service(4);
  ASSERT_TRUE(srv.hasExternalApp());
  EXPECT_EQ(srv.externalAppPid(), running.pid());
  srv_.reset();
  // The adopted program is ended with the service too, and by SIGTERM: -1000 minus the signal
  // number is how the helper reports a death by signal.
  EXPECT_EQ(running.wait(std::chrono::seconds(5)), -1000 - SIGTERM);
}

TEST_F(ExternalAppTest, MissingApplicationFailsInit) {
  fs::remove(appPath_);
  vision().CameraType = 3;
  // Built directly, not through service(), because that helper drops the result of init.
  CVisionSrv srv;
  EXPECT_FALSE(srv.init());
  EXPECT_FALSE(srv.hasExternalApp());
  vision().IsOpenPuginSoft = false;
  // The program is still missing; with the setting off, init no longer looks for it and succeeds.
  EXPECT_TRUE(srv.init());
  vision().CameraType = 2;
  // Kind 2 has no external application, so there is nothing to show and that counts as success.
  EXPECT_TRUE(srv.showExternalApp());
}

// ---------------------------------------------------------------------------------------------
// Through the real vision module

TEST(VisionSrvWithModule, FindThroughTheModuleToAVisionUnit) {
  k7mtest::ScopedAppDirs dirs;
  ASSERT_NE(createSysParaBlock(), nullptr);
  *getSysParaBlock() = SysParaBlock();
  const fs::path moduleDir = dirs.exeDir() / "Module";
  fs::create_directories(moduleDir);
  // The host loads modules from the Module folder beside the program, which is a temporary one
  // here, so the built library is linked into it before LoadModules.
  fs::create_symlink(fs::path(K7M_BIN_DIR) / "Module" / "libSightCore.so", moduleDir / "libSightCore.so");
  auto* host = static_cast<CLeanModuleManager*>(getModuleManager());
  auto* motion = newKeptModule<k7mtest::FakeMotionCore>();
  CSimpleModuleProvider stubs({newKeptModule<k7mtest::RecordingLog>(), motion});
  host->addModules(&stubs);
  ASSERT_TRUE(host->LoadModules());

  // Answers whatever it receives with one point, (640.4,-479.5), which rounds to {640,-480}. It is
  // created before the settings because they need the port it listens on.
  vtest::FakeTcpPeer unit([](const std::string&) { return vtest::PeerAction::reply("1,640.4,-479.5\r"); });
  VisionSetting& v = getSysParaBlock()->vision;
  v.CameraType = 2;
  v.VisionLinkType = 1;
  v.VisionEthernerIPAddr = L"127.0.0.1";
  v.VisionEthernerAppPort = unit.port();
  v.CommunicationTimeout = 500;
  {
    // The inner block ends the service before UnloadModules, as it still uses the vision module
    // while it is being destroyed.
    CVisionSrv srv;
    ASSERT_TRUE(srv.init());
    EXPECT_TRUE(srv.connect());
    std::vector<VisionPixel> pixels;
    ASSERT_TRUE(srv.findFeature(pixels, false));
    EXPECT_EQ(pixels, (std::vector<VisionPixel>{{640, -480}}));

    // A port that cannot exist fails the connect.
    v.VisionEthernerAppPort = 70000;
    EXPECT_FALSE(srv.connect());
  }
  host->UnloadModules();
}
