/*
 * Runs the motion module inside a test, loaded from its shared library by the real module host,
 * against a virtual card. The card is either one served over a local socket by a thread of the
 * fixture, one the test brings along by port, or the module's own in demo mode. Constructing a
 * MotionModule writes the configuration, loads the library beside stub modules, initialises it
 * and, if asked, waits for the link. The serving thread records every decoded request, lets a hook
 * of the test answer it or else passes it to the card; the record and the hook are shared under
 * one mutex.
 */
#include "tests/modules/motion/Core/support/MotionFixture.h"

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "shared/ModuleNames.h"

namespace fs = std::filesystem;

namespace mctest {

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. It
// runs on the caller's thread.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

using k7mtest::NamedModule;

// ---------------------------------------------------------------------------------------------

LoopbackCard::LoopbackCard(int cardType) : card_(VCardOptions{0, true}) {
  card_.start(cardType);
  net_.open(0);
  // The thread starts last because serve() uses the card and the socket at once.
  thread_ = std::thread([this] { serve(); });
}

LoopbackCard::~LoopbackCard() { kill(); }

// The flag is cleared before the wake so that the thread sees it on waking, and the join comes
// before the close because serve() still uses the socket. The joinable check lets the destructor
// call this again after an explicit kill.
void LoopbackCard::kill() {
  running_ = false;
  net_.wake();
  if (thread_.joinable()) thread_.join();
  net_.close();
}

// serve() copies the hook for each request, so a call already under way finishes with the old one;
// what that hook captured must live until then.
void LoopbackCard::setHook(Hook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

// Returns a copy, so the caller can walk it while the thread goes on recording.
std::vector<LoopbackCard::Request> LoopbackCard::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<CardWords> LoopbackCard::requestsWithCode(uint32_t code) {
  std::vector<CardWords> out;
  for (const auto& r : requests()) {
    if (!r.words.empty() && r.words[0] == code) out.push_back(r.words);
  }
  return out;
}

void LoopbackCard::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// Goes straight to the card on the caller's thread: neither the hook nor the request record sees
// it.
CardWords LoopbackCard::ask(const CardWords& request) {
  CardWords reply;
  card_.execute(request, reply);
  return reply;
}

int32_t LoopbackCard::position(int port) {
  // Ports count from 1 and their codes lie 0x100 apart, so port 3 asks 0x10200. Word 3 of the
  // reply is the position, read as signed; a shorter reply gives 0.
  const CardWords r = ask({0x10000u + static_cast<uint32_t>(port - 1) * 0x100u});
  return r.size() > 3 ? static_cast<int32_t>(r[3]) : 0;
}

// The virtual card reports motion only while its FIFO runs; a real card also while an axis
// jogs. The status replies say so here, so that waits for a still machine see the jogs.
void LoopbackCard::reportJogs(const CardWords& request, CardWords& reply) {
  const bool oldStatus = request[0] == 0x08 && reply.size() > 16;
  const bool newStatus = request[0] == 0x81 && reply.size() > 2;
  if (!oldStatus && !newStatus) return;
  for (int port = 1; port <= card_.axisCount(); ++port) {
    CardWords axis;
    card_.execute({0x10000u + static_cast<uint32_t>(port - 1) * 0x100u}, axis);
    if (axis.size() > 2 && axis[2] != 0) {
      uint32_t& state = reply[oldStatus ? 16 : 2];
      // A state the card reported itself is kept; only a still one becomes 2. One moving axis is
      // enough, so the search ends here.
      if (state == 0) state = 2;
      return;
    }
  }
}

void LoopbackCard::serve() {
  std::vector<uint8_t> frame;
  CardWords request, reply;
  while (running_) {
    if (cut_) {
      // While cut, the client is dropped and none is accepted, so reconnecting fails to get an
      // answer until the cut is lifted.
      if (net_.hasClient()) net_.closeClient();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (!net_.hasClient()) {
      // The wait is limited to 50 ms so that a cut or a kill is noticed soon.
      net_.accept(50);
      continue;
    }
    const auto r = net_.receive(frame, 50);
    if (r == CVCNet::Receive::Closed) {
      net_.closeClient();
      continue;
    }
    if (r != CVCNet::Receive::Frame) continue;
    uint32_t sequence = 0;
    if (decodeCardRequest(frame.data(), frame.size(), request, sequence) != kCodecOk) continue;
    // The hook is copied under the lock but called outside it, so a hook may itself call
    // requests() or setHook() without a deadlock.
    Hook hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before it is answered: a request seen in the record may not have its reply yet.
      requests_.push_back({request, std::chrono::steady_clock::now()});
      hook = hook_;
    }
    reply.clear();
    if (!hook || !hook(request, reply)) {
      card_.execute(request, reply);
      reportJogs(request, reply);
    }
    // A hook that returns true and leaves the reply empty makes the card stay silent for this
    // request.
    if (reply.empty()) continue;
    const std::vector<uint8_t> bytes = encodeCardReply(reply, sequence);
    net_.send(bytes.data(), bytes.size());
  }
}

// ---------------------------------------------------------------------------------------------

SysParaBlock testBlock(int cardType, bool demo) {
  SysParaBlock b;
  b.soft.cardType = cardType;
  b.soft.demoMode = demo;
  b.soft.EnableGeneralLog = true;
  for (int i = 0; i < 4; ++i) {
    b.axes[i].AxisNO = i + 1;
    b.axes[i].DoubleDriver = 0;
    // 1000 pulses make one mm, so a step of 10 pulses moves an axis by 0.01 mm.
    b.axes[i].pulsesPerUnit = 1000.0;
    b.axes[i].pulsesPerMm = 1000.0;
    b.axes[i].homing.FindOriginDirection = 2;
  }
  b.doGroup.doPorts[kDoLaser].port = 5;
  b.doGroup.doPorts[kDoJointProtectGas].port = 6;
  b.portCounts = PortCounts{20, 20, 2, 4, 1};
  return b;
}

MotionModule::MotionModule(SysParaBlock& block, const ModuleOptions& options) : options_(options) {
  dirs_ = std::make_unique<k7mtest::ScopedAppDirs>();
  if (!options.demo && options.cardPort == 0) card_ = std::make_unique<LoopbackCard>(options.cardType);
  // The fixture's own card comes first, then the port the test gave; 1 only fills the entry when
  // there is neither, as in demo mode.
  const int port = card_ ? card_->port() : options.cardPort > 0 ? options.cardPort : 1;
  std::string ini = "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=" + std::to_string(port) +
                    "\nLaserIP=127.0.0.1\nLaserPort=" + std::to_string(options.laserPort > 0 ? options.laserPort : 10001) +
                    "\n[NetParam]\nMainCardCoreCycle=" + std::to_string(options.cycleMs) +
                    "\nConnectWait=0\nMainCardTimeout=" + std::to_string(options.cardTimeoutMs) +
                    "\nLaserCoreCycle=20\n" + options.ipAddExtra + "\n";
  k7mtest::writeAll(dirs_->exeDir() / "File" / "ipAdd.ini", ini);

  moduleDir_ = dirs_->exeDir() / "Module";
  fs::create_directories(moduleDir_);
  // The module directory belongs to this test alone and holds just this library, so the host finds
  // no other module to load.
  fs::create_symlink(fs::path(K7M_BIN_DIR) / "Module" / "libMotionCore.so", moduleDir_ / "libMotionCore.so");
  host_ = std::make_unique<CLeanModuleManager>(moduleDir_);
  log_ = newKeptModule<RecordingLog>();
  CSimpleModuleProvider stubs(
      {log_, newKeptModule<NamedModule>(kModuleParamEngine), newKeptModule<NamedModule>(kModuleLanguagePack)});
  host_->addModules(&stubs);
  if (!host_->LoadModules()) {
    ADD_FAILURE() << "the module host did not load the modules";
    return;
  }
  mc_ = static_cast<IMotionCore*>(host_->FindModule(kModuleMotionCore));
  // The ASSERT macros need a void function and cannot be used in a constructor, so the failure is
  // recorded and construction ends early.
  if (!mc_) {
    ADD_FAILURE() << "libMotionCore.so was not loaded";
    return;
  }
  mc_->init(&block);
  if (options.demo) mc_->setVirtualCardOptions(0, true);
  if (options.connect) connect();
}

bool MotionModule::connect() {
  // Old requests must go first, or the read-back and poll of an earlier connection would end the
  // wait below too soon.
  if (card_) card_->clearRequests();
  mc_->connectCard();
  bool up = waitFor([&] { return mc_->isConnected(); });
  // With the recording card: also wait for the end of the configuration, which a status poll
  // after the last axis read-back marks.
  if (up && card_) {
    up = waitFor([&] {
      const auto requests = card_->requests();
      bool readBack = false;
      for (const auto& r : requests) {
        const uint32_t code = r.words[0];
        // The mask ignores the byte that selects the axis, so 0x10001, 0x10101 and 0x10201 all
        // count as read-backs.
        if ((code & 0xFFFF00FFu) == 0x10001u) readBack = true;
        else if (readBack && (code == 0x08 || code == 0x81)) return true;
      }
      return false;
    });
    // The card has seen that poll; the module counts the link up once it has its reply (on a
    // second connect the link counted up before, from the connection it replaces, until then).
    up = up && waitFor([&] { return mc_->isConnected(); });
  }
  EXPECT_TRUE(up) << "no card link";
  return up;
}

MotionModule::~MotionModule() { unload(); }

void MotionModule::unload() {
  // The ticker goes first because it may call into the module, and the card last, so that it still
  // answers while the module shuts down. A second call finds no host and skips the unloading.
  stopTicker();
  if (host_) {
    host_->UnloadModules();
    host_.reset();
  }
  mc_ = nullptr;
  if (card_) card_->kill();
}

// Does nothing when the test supplied its own card port; such a card is ticked by the test.
void MotionModule::tick(int cycles) {
  if (card_) card_->tick(cycles);
  else if (mc_ && options_.demo) mc_->tickVirtualCard(cycles);
}

void MotionModule::startTicker(int cycles, int periodUs, bool waitForHost) {
  // An earlier ticker must be joined first: assigning to a std::thread that is still joinable ends
  // the program.
  stopTicker();
  ticking_ = true;
  ticker_ = std::thread([this, cycles, periodUs, waitForHost] {
    while (ticking_) {
      if (waitForHost && card_) card_->tickFed(cycles);
      else tick(cycles);
      std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
    }
  });
}

void MotionModule::stopTicker() {
  ticking_ = false;
  if (ticker_.joinable()) ticker_.join();
}

AxisPosition MotionModule::position() {
  AxisPosition p;
  mc_->getAxisPosition(&p);
  return p;
}

// Steps are pulses per period and are narrowed to 16 bits, so keep each within -32768 to 32767.
MotionItem stepItem(int x, int y, int z, int a) {
  MotionItem m;
  m.kind = MotionItemKind::Step;
  m.steps[0] = static_cast<int16_t>(x);
  m.steps[1] = static_cast<int16_t>(y);
  m.steps[2] = static_cast<int16_t>(z);
  m.steps[3] = static_cast<int16_t>(a);
  return m;
}

// For Outputs items the mask selects the bits to change and the value gives their new state: mask
// 0x30 with value 0 switches outputs 5 and 6 off.
MotionItem kindItem(int kind, int mask, int value) {
  MotionItem m;
  m.kind = kind;
  m.mask = mask;
  m.value = value;
  return m;
}

}  // namespace mctest
