// The command layer's core: settings, threads, request queue, connect and ping, reply checks
// and error reporters, firmware requests and the virtual card controls.
#include "modules/motion/Core/VirtualMachine.h"

#include <algorithm>
#include <cstdio>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/HalAPI/TorvHalAPI.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Ping.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "shared/ModuleNames.h"
#include "platform/ThreadSetup.h"

namespace {

// The format must hold exactly one int conversion. Text beyond 63 characters is cut, so longer
// messages are put together from several calls.
std::string fmt(const char* format, int value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

// No thread runs yet; they start in init, once the settings are known.
CVirtualMachine::CVirtualMachine() { resetStatusCache(); }

CVirtualMachine::~CVirtualMachine() {
  {
    std::lock_guard<std::mutex> lock(sleepLock_);
    // Set under sleepLock_ so that a thread which has just tested the flag and is about to sleep
    // cannot miss the notification below.
    stopThreads_ = true;
  }
  sleepCv_.notify_all();
  laserWake_.set();
  // Both threads are joined before the links are released, because they use them until they end.
  if (cardCycleThread_.joinable()) cardCycleThread_.join();
  if (laserLinkThread_.joinable()) laserLinkThread_.join();
  {
    std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
    laserNetLink_.reset();
    laserSerialLink_.reset();
  }
  // Card link lock first, then vcardLock_, in the same order as executeConnect. Holding both keeps
  // register commands and virtual card calls away while the link is destroyed.
  std::lock_guard<std::recursive_mutex> lock(cardLinkLock());
  std::lock_guard<std::mutex> vcard(vcardLock_);
  connected_ = false;
  cardLink_.reset();
  block_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings and logging

bool CVirtualMachine::generalLog() const { return block_ && block_->soft.EnableGeneralLog; }

void CVirtualMachine::logChannel(const char* channel, const std::string& line, bool enabled) {
  if (log_) log_->write(channel, platform::fromUtf8(line), enabled ? 1 : 0);
}

// Errors carry the user's general log switch, while logInfo passes its lines as enabled regardless
// of it.
void CVirtualMachine::logError(const std::string& line) { logChannel("Error", line, generalLog()); }
void CVirtualMachine::logInfo(const std::string& line) { logChannel("Info", line, true); }

void CVirtualMachine::readSettings() {
  const auto ini = platform::exeDirPath() / "File" / "ipAdd.ini";
  auto text = [&](const char* section, const char* key, const char* def) {
    std::string v = platform::getProfileString(ini, section, key, def);
    // Longer strings are cut to 259 characters.
    if (v.size() > 259) v.resize(259);
    return v;
  };
  auto number = [&](const char* section, const char* key, int def) {
    return platform::getProfileInt(ini, section, key, def);
  };
  // A value that cannot work is brought to the nearest one that does, and the change is logged.
  auto clamp = [&](const char* key, int value, int low, int high) {
    // A MainCardPort of 70000 is taken as 65535 and one of 0 as 1. Values already in range pass
    // without a log line.
    const int c = std::clamp(value, low, high);
    if (c != value) {
      logError(std::string("ipAdd.ini ") + key + fmt(" = %d", value) + fmt(" cannot be used; taken as %d", c));
    }
    return c;
  };
  MachineSettings s;
  s.cardIp = text("IP", "MainCardIP", "192.168.0.100");
  s.cardPort = clamp("MainCardPort", number("IP", "MainCardPort", 24680), 1, 65535);
  s.laserIp = text("IP", "LaserIP", "10.1.1.170");
  s.laserPort = clamp("LaserPort", number("IP", "LaserPort", 10001), 1, 65535);
  s.cyclePeriodMs = clamp("MainCardCoreCycle", number("NetParam", "MainCardCoreCycle", 10), 1, 10000);
  s.configuredCycleMs = s.cyclePeriodMs;
  s.laserCyclePeriodMs = clamp("LaserCoreCycle", number("NetParam", "LaserCoreCycle", 500), 1, 60000);
  s.cardTimeoutMs = clamp("MainCardTimeout", number("NetParam", "MainCardTimeout", 500), 1, 60000);
  s.laserTimeoutMs = clamp("LaserTimeout", number("NetParam", "LaserTimeout", 1000), 1, 60000);
  s.serialTimeoutMs = clamp("SerialTimeout", number("NetParam", "SerialTimeout", 1000), 1, 60000);
  s.connectWaitMs = clamp("ConnectWait", number("NetParam", "ConnectWait", 500), 0, 10000);
  s.maxItemsPerFrame = clamp("MaxItemPerFrame", number("NetParam", "MaxItemPerFrame", 64), 1, kMaxEntriesPerFrame);
  const int type = cardType();
  // Type 1 has a key of its own, the other types below 4 share one, and types from 4 up use the
  // third. That last split matches newCard().
  const char* minKey = type == 1 ? "MinHardVer_r" : type < 4 ? "MinHardVer" : "MinHardVer_t";
  s.minCardVersion = number("Soft", minKey, 0);
  s.jobCapacity = clamp("ManuItemMaxCapcity", number("Soft", "ManuItemMaxCapcity", 1000000), 1, 100000000);
  s.accessType = clamp("AccessType", number("Soft", "AccessType", 0), 0, 1);
  // Assigned as a whole before init starts the threads, so they do not see half-read settings.
  settings_ = s;
  // Kept apart from settings_ because startFirmwareUpdate raises it without changing the
  // configured value.
  cardTimeoutMs_ = s.cardTimeoutMs;
}

// ---------------------------------------------------------------------------------------------
// Life cycle and threads

void CVirtualMachine::init(SysParaBlock* block, IModuleManager* host) {
  // A second call is ignored, as assigning to a std::thread that is still joinable would end the
  // program.
  if (block_ || !block) return;  // once
  host_ = host;
  block_ = block;
  log_ = host ? static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog)) : nullptr;
  // Needs block_ for the card type and log_ for reporting corrected values, and must finish before
  // the threads start, since the cycle thread takes its period from the settings.
  readSettings();
  cardCycleThread_ = std::thread([this] { cardCycleThread(); });
  laserLinkThread_ = std::thread([this] { laserLinkThread(); });
}

bool CVirtualMachine::threadSleep(int ms) {
  std::unique_lock<std::mutex> lock(sleepLock_);
  // Returns true when the full time has passed and false when the stop flag ended the sleep, so a
  // loop can use it as its condition.
  return !sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopThreads_.load(); });
}

void CVirtualMachine::cardCycleThread() {
  platform::ensureAltSignalStack();
  logInfo("Card cycle thread scheduling: " + platform::raiseThreadPriority());
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(settings_.cyclePeriodMs);
  auto next = clock::now();
  while (!stopThreads_) {
    cycleStep();
    servoBrake();
    // Cycles keep their period; a late cycle is not made up.
    next += period;
    const auto now = clock::now();
    // With a 10 ms period, a cycle due at 100 that ends at 125 moves the next start from 110 to
    // 125. It runs at once, and the one after it is due at 135; the missed cycles are not run in a
    // burst.
    if (next < now) next = now;
    std::unique_lock<std::mutex> lock(sleepLock_);
    // True means that the stop flag is set; a plain timeout returns false and the loop goes on.
    if (sleepCv_.wait_until(lock, next, [this] { return stopThreads_.load(); })) break;
  }
}

void CVirtualMachine::cycleStep() {
  std::deque<MotionRequest> work;
  {
    std::lock_guard<std::mutex> lock(requestLock_);
    // The whole queue is taken in one swap, so callers can post while these requests run. What
    // they post waits for the next cycle.
    work.swap(requests_);
  }
  // Requests come first, so the status read and the job step that follow already work with the
  // effect of a connect or stop.
  for (const MotionRequest& r : work) executeRequest(r);
  readGeneralStatus();
  jobCycle();
}

void CVirtualMachine::servoBrake() {
  if (!connected_ || !block_) return;
  const int brakePort = block_->doGroup.doPorts[kDoServoBrake].port;
  bool wanted;
  if (!newCard()) {
    const int input = block_->diGroup.diPorts[kDiServoBrakeServoPort].port;
    // On older cards the brake output follows an input: it is wanted when that input is assigned
    // and reads off. With no input assigned it is not wanted.
    wanted = input > 0 && !getInput(input);
  } else {
    // On newer cards bit 11 of the axis status decides, and the output is wanted while the bit is
    // clear: a status of 0x800 gives false, 0 gives true.
    wanted = (static_cast<uint32_t>(axisStatusBits_.load()) & (1u << 11)) == 0;
  }
  // Writes just when the output differs from what is wanted, so a steady state costs no command
  // per cycle.
  if (wanted != getOutput(brakePort)) writeOneOutput(brakePort, wanted);
}

void CVirtualMachine::postRequest(MotionRequest request) {
  std::lock_guard<std::mutex> lock(requestLock_);
  // Two connects in a row collapse into one.
  if (request.kind == MotionRequest::kConnect && !requests_.empty() && requests_.back().kind == MotionRequest::kConnect)
    return;
  // Counted after the duplicate test, so the single decrement in executeConnect matches. Only
  // neighbours merge: connect, firmware, connect stays three requests.
  if (request.kind == MotionRequest::kConnect) ++connectsQueued_;
  requests_.push_back(std::move(request));
}

std::size_t CVirtualMachine::pendingRequests() {
  std::lock_guard<std::mutex> lock(requestLock_);
  // Counts what still waits; the requests a running cycle has already taken are not included.
  return requests_.size();
}

void CVirtualMachine::executeRequest(const MotionRequest& request) {
  switch (request.kind) {
    case MotionRequest::kConnect:
      executeConnect();
      break;
    case MotionRequest::kFirmware:
      sendFirmwareImage();
      break;
    case MotionRequest::kStop: {
      // The card sequence needs a connection, but stopsPending_ goes down either way. Otherwise a
      // stop requested while offline would count as pending for good.
      if (connected_) stopSequence();
      std::lock_guard<std::recursive_mutex> lock(jobLock_);
      --stopsPending_;
      break;
    }
    default:
      break;
  }
}

void CVirtualMachine::executeConnect() {
  // Cleared first, so the link is not reported ready while the old state is being torn down; the
  // last line sets it again.
  linkReady_ = false;
  {
    std::lock_guard<std::recursive_mutex> lock(jobLock_);
    clearJob();
    runState_ = stopsPending_ > 0 ? kRunStopping : kRunStopped;  // a stop after the connect is still to come
  }
  {
    std::lock_guard<std::recursive_mutex> lock(cardLinkLock());
    std::lock_guard<std::mutex> vcard(vcardLock_);
    // The link object is created once and reused by later connects, so the demo mode and card type
    // given here are those of the first connect.
    if (!cardLink_) {
      cardLink_.reset(CTorvHalAPI::create());
      cardLink_->setLogEnabled(block_ && block_->soft.EnableDebugLog);
      cardLink_->setCardMode(block_ && block_->soft.demoMode, cardType());
    }
    // Handed over at each connect and before open, which is how options set in the meantime take
    // effect.
    cardLink_->setVirtualCardOptions(vcardOptions_);
    uint32_t address = 0;
    platform::parseIPv4(settings_.cardIp, address);
    connected_ = cardLink_->open(address, settings_.cardPort, cardTimeoutMs_, settings_.accessType);
    if (CVCardK7* card = cardLink_->virtualCardObject(); card && !vcardSchedulingLogged_) {
      vcardSchedulingLogged_ = true;
      logInfo("Virtual card server thread scheduling: " + card->schedulingText());
    }
    if (CVCardK7* card = cardLink_->virtualCardObject(); card && vcardOptions_.port != 0 && card->port() != vcardOptions_.port) {
      logInfo(fmt("Virtual card: 127.0.0.1:%d is held by another program;", vcardOptions_.port) +
              fmt(" the card listens on 127.0.0.1:%d", card->port()));
    }
  }
  // Lowered once the open attempt is over, whether it succeeded or not.
  --connectsQueued_;
  if (connected_) {
    // Before anything else: whatever the card went on doing without this program (a job it ran
    // on alone, a laser left on), it stops and its laser, gases and wire go off. A card that
    // stands still keeps where its job stopped.
    stopCard();
    closeLaserGate();
  }
  readCardBasicInfo();
  // Tested again because the commands above can drop the connection: a serious network error
  // clears connected_ in reportNetError.
  if (connected_) {
    // The queue is stopped and emptied before the configuration is written, so nothing left from
    // an earlier job is still in it.
    stopFifo();
    clearFifo();
    writeInputConfig();
    writeAxisConfig();
    readAxisConfig();
    // Callers see the link up only with a status cache of this connection (no stale inputs).
    readGeneralStatus();
  }
  // Takes the final state: a link lost during the set-up above is not reported as ready.
  linkReady_ = connected_.load();
}

bool CVirtualMachine::pingCard() {
  uint32_t address = 0;
  // An address that cannot be resolved counts as a card that does not answer.
  if (!platform::resolveIPv4(settings_.cardIp, address)) return false;
  return platform::ping(address, 2, 20, 32, settings_.cardPort) > 0;
}

void CVirtualMachine::connectCard() {
  bool posted = false;
  // In demo mode no ping is needed. Otherwise a connect is queued only if the card answers, so a
  // missing card does not occupy the cycle thread with an open attempt.
  if (block_ && block_->soft.demoMode) {
    postRequest(MotionRequest{MotionRequest::kConnect, {}});
    posted = true;
  } else if (pingCard()) {
    postRequest(MotionRequest{MotionRequest::kConnect, {}});
    posted = true;
  }
  // The laser link is marked down and its thread woken even when no card answered, so the two
  // links recover independently.
  laserLinkUp_ = false;
  laserWake_.set();
  // Gives the cycle thread time to carry out the connect. The caller is blocked meanwhile, and the
  // connection may still be unfinished afterwards.
  if (posted && settings_.connectWaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.connectWaitMs));
}

bool CVirtualMachine::startFirmwareUpdate(const std::vector<int>& image) {
  if (!connected_) return false;
  // Raised before the connect is posted, because that connect opens the link with this value.
  cardTimeoutMs_ = 2000;
  postRequest(MotionRequest{MotionRequest::kConnect, {}});
  // Held until the image, the counters and the request are in place. A true result means that the
  // transfer is queued, not that it is done.
  std::lock_guard<std::mutex> lock(firmwareLock_);
  firmwareImage_.assign(image.begin(), image.end());
  firmwareSentWords_ = 0;
  firmwareWords_ = static_cast<int>(image.size());
  firmwareBusy_ = true;
  postRequest(MotionRequest{MotionRequest::kFirmware, {}});
  return true;
}

void CVirtualMachine::endFirmwareUpdate() { firmwareBusy_ = false; }

int CVirtualMachine::getFirmwareUpdateProgress() {
  const int total = firmwareWords_;
  // With no image ever given the progress reads 100, which also avoids a division by zero.
  if (total == 0) return 100;
  // 300 of 1200 words give 25. The product is formed in 64 bits, since in 32 bits it would
  // overflow above 21474836 words.
  return static_cast<int>(static_cast<int64_t>(firmwareSentWords_) * 100 / total);
}

void CVirtualMachine::requestStop() {
  // The stop is under way from the request on: nothing is armed, appended or started before the
  // card-cycle thread has carried it out (it would throw that away), and a job counts as
  // stopped only once the card has taken the stop and stands.
  std::lock_guard<std::recursive_mutex> lock(jobLock_);
  // A counter and not a flag: two requests in a row need two executed stops before none is
  // pending.
  ++stopsPending_;
  runState_ = kRunStopping;
  // Takes requestLock_ inside jobLock_. The cycle thread releases requestLock_ before it executes
  // anything, so the opposite order does not arise there.
  postRequest(MotionRequest{MotionRequest::kStop, {}});
}

void CVirtualMachine::setAuxFlag(int value) { setStatusEntry(kHsAuxFlag, value); }

// ---------------------------------------------------------------------------------------------
// Card commands and their checks

bool CVirtualMachine::execRegCmd(const CardWords& cmd, CardWords& reply, int expected, const std::string& name,
                                 bool isWrite, bool checkReadError, int32_t* cardCode, bool cardCodeIsError) {
  // Emptied first, so a failed call does not leave an earlier answer for the caller to read.
  reply.clear();
  if (cmd.empty()) return false;
  int result;
  {
    std::lock_guard<std::recursive_mutex> lock(cardLinkLock());
    // Tested under the link lock, so the link cannot be released between the test and its use.
    if (!connected_ || !cardLink_) return false;
    result = isWrite ? cardLink_->writeReg(cmd, reply, 0) : cardLink_->readReg(cmd, reply, 0);
  }
  if (result != 0) {
    reportNetError(result, name);
    return false;
  }
  const char* prefix = isWrite ? " --[Write Cmd] " : " --[Read Data] ";
  // expected counts the words after the echoed command word: expected 3 needs at least 4 words. A
  // negative value asks for the minimum of 2, the echo and one more.
  const bool shortReply = expected >= 0 ? reply.size() < static_cast<std::size_t>(expected) + 1 : reply.size() < 2;
  if (shortReply) {
    logError(name + prefix + "Respond data not enough");
    return false;
  }
  // The card echoes the command word; a different one means that the answer belongs to another
  // command.
  if (reply[0] != cmd[0]) {
    logError(name + prefix + "Cmd code not match");
    return false;
  }
  const int32_t code = reply.size() > 1 ? static_cast<int32_t>(reply[1]) : 0;
  // Stored before it is judged, so the caller learns the code even when the call then fails.
  if (cardCode) *cardCode = code;
  // The second word is an error code for writes, and for reads that ask for the check. In other
  // reads it is ordinary data, and a non-zero value must not fail the call.
  if ((isWrite || checkReadError) && cardCodeIsError && code != 0) {
    logError(name + prefix + fmt("Hard card return error code: %d", code));
    return false;
  }
  return true;
}

void CVirtualMachine::reportNetError(int code, const std::string& name) {
  if (code == 0) return;
  // Codes 1 to 49 are logged and leave the connection up; negative codes and those from 50 on drop
  // it, after which execRegCmd refuses commands until connected_ is set again.
  if (code < 0 || code > 49) connected_ = false;
  logError(name + fmt(" --[Net communicate] error code: %d", code));
}

void CVirtualMachine::reportLaserLinkError(int code, const std::string& name, int linkKind) {
  if (code == 0) return;
  // Link kind 1 treats codes as the card link does, with 1 to 49 tolerated. On kind 3 a non-zero
  // code of whatever value takes the link down. Other kinds are ignored.
  if (linkKind == 1) {
    if (code < 0 || code > 49) laserLinkUp_ = false;
    logError(name + fmt(" -- LaserNet communicate error code: %d", code));
  } else if (linkKind == 3) {
    laserLinkUp_ = false;
    logError(name + fmt(" -- PCSerial communicate error code: %d", code));
  }
}

void CVirtualMachine::reportLaserProtocolError(const std::string& name, int errorType, int laserType, int controlType) {
  if (!generalLog() || errorType <= 0) return;
  static const char* const kNames[] = {"", "ExeError", "IllegalFrame", "FrameHeadError",
                                       "FrameTarilError", "CheckCodeFail", "DataLenError"};
  // The table has names for types 1 to 6; a higher type is still logged, with the name left blank.
  const char* text = errorType < 7 ? kNames[errorType] : "";
  char line[160];
  std::snprintf(line, sizeof line, " -- LaserType:%d  LaserCtrlType:%d  ErrorType:%s", laserType, controlType, text);
  logError(name + line);
}

void CVirtualMachine::packBytesToWords(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& words) {
  words.assign((bytes.size() + 3) / 4, 0u);
  // The first byte lands in the lowest bits and the last word is padded with zeros: bytes 01 02 03
  // 04 05 become 0x04030201 and 0x00000005.
  for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (i % 4));
}

// ---------------------------------------------------------------------------------------------
// Parameter block helpers

int CVirtualMachine::cardType() const { return block_ ? block_->soft.cardType : 0; }
bool CVirtualMachine::newCard() const { return cardType() > 3; }

int CVirtualMachine::axisPort(int axis) const {
  if (!block_ || axis < 0 || axis > 3) return 0;
  const int p = block_->axes[axis].AxisNO;
  // Returns a port from 1 to 4, or 0 when the axis index, the block or the stored number is not
  // usable, so callers can test for 0.
  return p >= 1 && p <= 4 ? p : 0;
}

int CVirtualMachine::subAxisPort(int axis) const {
  if (!block_ || axis < 0 || axis > 3) return 0;
  // Same rule for the axis's second drive; 0 means that there is none.
  const int p = block_->axes[axis].DoubleDriver;
  return p >= 1 && p <= 4 ? p : 0;
}

double CVirtualMachine::pulsesPerUnit(int axis) const {
  if (!block_ || axis < 0 || axis > 3) return 1.0;
  const double v = block_->axes[axis].pulsesPerUnit;
  // Falls back to 1.0 so that callers can divide by the result.
  return v > 0 ? v : 1.0;
}

double CVirtualMachine::speedPulsesPerUnit(int axis) const {
  if (!block_ || axis < 0 || axis > 3) return 1.0;
  // Speeds use the pulses per mm, a different field from the position scale above, so the two must
  // not be exchanged.
  const double v = block_->axes[axis].pulsesPerMm;
  return v > 0 ? v : 1.0;
}

double CVirtualMachine::axisSpeedLimit(int axis) const {
  const int period = block_ && block_->work.interpolationPeriodUs > 0 ? block_->work.interpolationPeriodUs : 1000;
  // With a period of 1000 µs and 1000 pulses per mm this is 1000 × 500 / 1000 = 500. Halving the
  // period doubles the limit. A missing or non-positive period counts as 1000.
  return 1000000.0 / period * 500.0 / speedPulsesPerUnit(axis);
}

// ---------------------------------------------------------------------------------------------
// Virtual card controls

void CVirtualMachine::setVirtualCardOptions(const VCardOptions& options) {
  std::lock_guard<std::mutex> lock(vcardLock_);
  // Stored only; executeConnect passes them to the link at the next connect.
  vcardOptions_ = options;
}

bool CVirtualMachine::tickVirtualCard(int cycles) {
  // The link object is created and destroyed with vcardLock_ held, so this lock alone keeps the
  // card alive here. The card link lock is not needed, and a tick does not wait for a register
  // command in progress.
  std::lock_guard<std::mutex> lock(vcardLock_);
  CVCardK7* card = cardLink_ ? cardLink_->virtualCardObject() : nullptr;
  if (!card) return false;
  card->tick(cycles);
  return true;
}

int CVirtualMachine::virtualCardPort() {
  std::lock_guard<std::mutex> lock(vcardLock_);
  CVCardK7* card = cardLink_ ? cardLink_->virtualCardObject() : nullptr;
  // 0 stands for "no virtual card"; otherwise it is the port in use, which can differ from the one
  // asked for.
  return card ? card->port() : 0;
}

void CVirtualMachine::stopVirtualCard() {
  std::lock_guard<std::mutex> lock(vcardLock_);
  CVCardK7* card = cardLink_ ? cardLink_->virtualCardObject() : nullptr;
  // Stops the card but keeps the link object, so the virtual card calls above still find it.
  if (card) card->stop();
}
