// Camera frames on their way to the vision panel's picture: the hand-off of one frame on the
// camera's thread (the vision service's receiver: the latest-frame slot; no find waiting), the
// scaling of a frame into the picture of the panel on a 1920 x 1080 screen, and a camera of 30
// frames a second for 10 s against a picture refreshed every 33 ms (frame buffers held, resident
// memory, refreshes that showed a new frame). Targets: hand-off <= 1 ms, scaling <= 10 ms, for
// 2592 x 1944 grey and 1920 x 1080 BGR.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/operation/FramePicture.h"
#include "app/operation/VisionPanel.h"
#include "app/operation/VisionSrv.h"
#include "bench/BenchMemory.h"
#include "shared/ModuleNames.h"

namespace {

// A vision module whose camera has the frame size of the benchmark; it keeps the receiver the
// service registers, and the benchmark calls it as the camera's thread would.
class BenchSight final : public ISightCore {
 public:
  BenchSight() {
    info_.id = {kModuleSightCore, 1, 0, 0};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  CameraInfo* getCameraInfo() override {
    thread_local CameraInfo copy;
    copy = camera;
    return &copy;
  }
  bool openCameraDevice() override { return true; }
  bool closeCameraDevice() override { return true; }
  bool startCameraSnap() override { return true; }
  bool stopCameraSnap() override { return true; }
  bool triggerCamera() override { return true; }
  std::wstring getCameraError(std::wstring*, int* code) override {
    if (code) *code = 0;
    return {};
  }
  CameraParams* getCameraParams() override { return &params_; }
  bool setCameraParams(int, int, int, int, int, int) override { return true; }
  void setSampleEvent(ICameraSampleEvent* e, void* user) override {
    if (e != event) delete event;
    event = e;
    this->user = user;
  }
  int getState() override { return SightState::Ready; }
  int getSecondaryState() override { return 0; }
  void setHttpImagePaths(const std::wstring&, const std::wstring&, const std::wstring&) override {}
  void setHttpAreaRange(int, int) override {}
  bool httpFindFeature(VisionResult*) override { return false; }
  bool openLink(const VisionLinkParams*, int) override { return false; }
  bool requestFeature(VisionResult*, int, bool, const VisionLinkParams*) override { return false; }

  // One frame through the registered receiver, as the camera delivers it.
  void deliver(const std::vector<uint8_t>& pixels, bool colour) {
    event->imageData = pixels.data();
    event->isColor = colour;
    event->captureOk = true;
    event->onSample(user);
  }

  CameraInfo camera;
  ICameraSampleEvent* event = nullptr;
  void* user = nullptr;

 private:
  ModuleInfo info_;
  CameraParams params_;
};

BenchSight* sight() {
  static BenchSight* s = [] {
    static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "k7m-vision-bench";
    std::filesystem::create_directories(dir / "Module");
    ::setenv("K7M_EXE_DIR", dir.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", dir.c_str(), 1);
    createSysParaBlock();
    getSysParaBlock()->vision.CameraType = 5;
    BenchSight* module = newKeptModule<BenchSight>();
    CSimpleModuleProvider provider({module});
    static_cast<CLeanModuleManager*>(getModuleManager())->addModules(&provider);
    getModuleManager()->LoadModules();
    return module;
  }();
  return s;
}

struct FrameSize {
  int width;
  int height;
  bool colour;
};
const FrameSize kSizes[] = {{2592, 1944, false}, {1920, 1080, true}};

std::vector<uint8_t> testFrame(const FrameSize& f) {
  std::vector<uint8_t> pixels(static_cast<size_t>(f.width) * f.height * (f.colour ? 3 : 1));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return pixels;
}

// A service of kind 5 whose receiver is registered with the bench's module.
std::unique_ptr<CVisionSrv> cameraService(const FrameSize& f) {
  BenchSight* s = sight();
  s->camera.frameWidth = f.width;
  s->camera.frameHeight = f.height;
  auto service = std::make_unique<CVisionSrv>();
  service->init();
  return service;
}

// The picture's area in the panel on a 1920 x 1080 screen.
PixelRect pictureRect(const FrameSize& f) {
  const PixelRect window = visionpanel::placeWindow(5, 14, 1920, 1080, f.width, f.height);
  // The client area: the window less a title bar and thin borders.
  const auto layout = visionpanel::layoutControls(5, 14, window.width - 2, window.height - 30, f.width, f.height);
  return layout ? layout->picture : PixelRect{};
}

void BM_FrameHandOff(benchmark::State& state) {
  const FrameSize f = kSizes[state.range(0)];
  const std::vector<uint8_t> pixels = testFrame(f);
  std::unique_ptr<CVisionSrv> service = cameraService(f);
  for (auto _ : state) sight()->deliver(pixels, f.colour);
  state.counters["frame_MB"] = static_cast<double>(pixels.size()) / (1 << 20);
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height) + (f.colour ? " BGR" : " grey"));
  service.reset();
}
BENCHMARK(BM_FrameHandOff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PictureScaling(benchmark::State& state) {
  const FrameSize f = kSizes[state.range(0)];
  CameraFrame frame;
  frame.pixels = testFrame(f);
  frame.width = f.width;
  frame.height = f.height;
  frame.isColor = f.colour;
  const PixelRect area = pictureRect(f);
  std::vector<uint8_t> rgb;
  for (auto _ : state) {
    scaleFrameToRgb(frame, area.width, area.height, rgb);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height) + (f.colour ? " BGR" : " grey") + " to " +
                 std::to_string(area.width) + "x" + std::to_string(area.height));
}
BENCHMARK(BM_PictureScaling)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 30 frames a second for 10 s on the camera's thread; the picture takes the latest frame every
// 33 ms and scales it, as the panel's timer does.
void BM_LiveCamera10s(benchmark::State& state) {
  const FrameSize f = kSizes[state.range(0)];
  const std::vector<uint8_t> pixels = testFrame(f);
  const PixelRect area = pictureRect(f);
  for (auto _ : state) {
    std::unique_ptr<CVisionSrv> service = cameraService(f);
    sight()->deliver(pixels, f.colour);  // the first frame: buffers exist from now on
    const k7mbench::PeakMemory peak;
    std::atomic<bool> running{true};
    std::atomic<int> delivered{0};
    std::thread camera([&] {
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < 300 && running; ++i) {
        sight()->deliver(pixels, f.colour);
        ++delivered;
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
      }
      running = false;
    });
    int refreshes = 0, withFrame = 0, shown = 0, maxHeld = 0;
    uint64_t last = 0;
    std::vector<uint8_t> rgb;
    auto next = std::chrono::steady_clock::now();
    while (running) {
      next += std::chrono::milliseconds(33);
      std::this_thread::sleep_until(next);
      ++refreshes;
      {
        const std::shared_ptr<const CameraFrame> frame = service->frameSlot().latest();
        if (frame) ++withFrame;
        if (frame && frame->sequence != last) {
          last = frame->sequence;
          scaleFrameToRgb(*frame, area.width, area.height, rgb);
          ++shown;
        }
      }
      // What the slot keeps once the picture has let its frame go.
      maxHeld = std::max(maxHeld, CameraFrameSlot::buffersAlive());
    }
    camera.join();
    state.counters["frames"] = delivered.load();
    state.counters["refreshes"] = refreshes;
    // Every refresh has the latest frame to show; a new one at most refreshes (a refresh without a
    // new frame keeps the last, a frame that came between two refreshes is skipped).
    state.counters["refreshes_with_frame"] = refreshes ? static_cast<double>(withFrame) / refreshes : 0.0;
    state.counters["new_frame_per_refresh"] = refreshes ? static_cast<double>(shown) / refreshes : 0.0;
    state.counters["frames_skipped"] = delivered.load() + 1 - shown;
    state.counters["buffers_held_max"] = maxHeld;
    state.counters["rss_rise_MB"] = peak.riseMb();
    state.counters["frame_MB"] = static_cast<double>(pixels.size()) / (1 << 20);
  }
  state.SetLabel(std::to_string(f.width) + "x" + std::to_string(f.height) + (f.colour ? " BGR" : " grey"));
}
BENCHMARK(BM_LiveCamera10s)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
