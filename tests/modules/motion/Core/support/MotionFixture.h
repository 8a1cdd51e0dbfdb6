#pragma once
// Test support of the motion module: libMotionCore.so loaded through the module host beside a
// recording system log, driven against its own virtual card (demo mode, manual ticks) or against
// a recording card on 127.0.0.1 that runs a virtual card in the test.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/ModuleManager.h"
#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "modules/motion/VirtualCard/VCNet.h"
#include "modules/motion/VirtualCard/VCardK7.h"
#include "shared/IMotionCore.h"
#include "shared/ISystemLog.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace mctest {

// Polls the condition every millisecond until it holds or the time-out passes (a minute by
// default: long enough for a loaded machine).
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000);

using k7mtest::RecordingLog;

// A card on 127.0.0.1 that records every request and runs it on a virtual card of the test (on
// manual ticks). A hook may answer a request itself.
class LoopbackCard {
 public:
  struct Request {
    CardWords words;
    std::chrono::steady_clock::time_point when;
  };
  // Returns true when it has put the reply into `reply` itself.
  using Hook = std::function<bool(const CardWords& request, CardWords& reply)>;

  explicit LoopbackCard(int cardType);
  ~LoopbackCard();
  uint16_t port() const { return net_.port(); }
  CVCardK7& card() { return card_; }
  void tick(int cycles = 1) { card_.tick(cycles); }
  // Card time that waits for its host: runs up to `cycles` cycles, each only when it would not
  // run the FIFO dry (however far a busy host falls behind); the cycles it ran.
  int tickFed(int cycles = 1) {
    int ran = 0;
    while (ran < cycles && card_.tickFed()) ++ran;
    return ran;
  }
  void setHook(Hook hook);
  std::vector<Request> requests();
  std::vector<CardWords> requestsWithCode(uint32_t code);
  void clearRequests();
  // Runs one command on the card directly (not recorded).
  CardWords ask(const CardWords& request);
  int32_t position(int port);  // position count of a card port 1..6
  // Closes the server: the card is gone.
  void kill();
  // While cut the link is gone (the client is closed, nothing is served); the card runs on.
  void cut(bool on) { cut_ = on; }

 private:
  void serve();
  void reportJogs(const CardWords& request, CardWords& reply);

  CVCardK7 card_;
  CVCNet net_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  Hook hook_;
};

struct ModuleOptions {
  bool demo = true;     // the module's own virtual card; else a LoopbackCard, or the card of
  uint16_t cardPort = 0;  // the test on 127.0.0.1:cardPort (it ticks that card itself)
  int cardType = 2;
  int cycleMs = 2;      // MainCardCoreCycle
  int cardTimeoutMs = 1000;  // MainCardTimeout
  std::string ipAddExtra;  // more lines of ipAdd.ini ("[Section]" lines included)
  bool connect = true;
  int laserPort = 0;    // "LaserPort" when above 0
};

// A parameter block for the tests: axes X..A on card ports 1..4 with 1000 pulses per unit,
// process outputs on ports 5 (laser) and 6 (joint gas), logging on.
SysParaBlock testBlock(int cardType = 2, bool demo = true);

class MotionModule {
 public:
  MotionModule(SysParaBlock& block, const ModuleOptions& options = {});
  ~MotionModule();

  IMotionCore* operator->() { return mc_; }
  IMotionCore* mc() { return mc_; }
  RecordingLog& log() { return *log_; }
  LoopbackCard* card() { return card_.get(); }
  const k7mtest::ScopedAppDirs& dirs() const { return *dirs_; }
  CLeanModuleManager& host() { return *host_; }

  // Card time runs while the ticker runs: `cycles` timer cycles (10 ms each) every `periodUs`.
  // With `waitForHost` (a LoopbackCard only) card time waits for its host: no cycle runs that
  // would run the FIFO dry (LoopbackCard::tickFed).
  void startTicker(int cycles = 1, int periodUs = 1000, bool waitForHost = false);
  void stopTicker();
  void tick(int cycles);
  // Waits until the card's FIFO has run empty, ticking as needed.
  bool connect();
  // Unloads the modules (shutdown); the object stays usable for inspecting files.
  void unload();

  // Convenience: positions in units.
  AxisPosition position();

 private:
  std::unique_ptr<k7mtest::ScopedAppDirs> dirs_;
  std::filesystem::path moduleDir_;
  std::unique_ptr<CLeanModuleManager> host_;
  RecordingLog* log_ = nullptr;
  IMotionCore* mc_ = nullptr;
  std::unique_ptr<LoopbackCard> card_;
  ModuleOptions options_;
  std::thread ticker_;
  std::atomic<bool> ticking_{false};
};

// Items.
MotionItem stepItem(int x, int y = 0, int z = 0, int a = 0);
MotionItem kindItem(int kind, int mask = 0, int value = 0);

}  // namespace mctest
