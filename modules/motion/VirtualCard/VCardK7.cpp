/*
 * Simulates a motion card that a host drives over a network connection. A server thread receives
 * one client's frames, decodes each into words, executes it and answers with the same code and
 * sequence number. A second path, the periodic timer or manual ticks, moves time on by period_
 * milliseconds, advancing axes from jog profiles, constant speeds and a ring of FIFO entries. Both
 * paths share the card state under cardLock_, a plain mutex: public entry points take it, and the
 * helpers beneath them expect it held. start() must set the axis and channel counts before either
 * path begins.
 */
#include "modules/motion/VirtualCard/VCardK7.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>

#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/ThreadSetup.h"

namespace {

// Adds modulo 2^32 through unsigned arithmetic, because signed overflow is undefined in C++. A
// position of 2147483647 plus 1 becomes -2147483648.
int32_t wrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(static_cast<int64_t>(b)));
}

int32_t asInt(uint32_t w) { return static_cast<int32_t>(w); }

// The step through int16_t carries the sign, so the word 0xFFFE0003 gives -2 here and 3 from
// lowHalf.
int16_t highHalf(uint32_t w) { return static_cast<int16_t>(static_cast<uint16_t>(w >> 16)); }
int16_t lowHalf(uint32_t w) { return static_cast<int16_t>(static_cast<uint16_t>(w)); }

// The six signed per-millisecond increments of an interpolation entry.
std::array<int32_t, 6> entryVelocities(uint32_t w1, uint32_t w2, uint32_t w3) {
  // Axes 0 and 1 sit in the high and low half of w1, 2 and 3 in w2, 4 and 5 in w3. stopAll() packs
  // its ramp in the same order, so the two must change together.
  return {highHalf(w1), lowHalf(w1), highHalf(w2), lowHalf(w2), highHalf(w3), lowHalf(w3)};
}

// Replaces one half of the word and keeps the other, so two axes can be written into it one after
// the other. Only the low 16 bits of the value are stored.
void setHalf(uint32_t& word, bool high, int32_t value) {
  const uint32_t v = static_cast<uint16_t>(static_cast<int16_t>(value));
  word = high ? (word & 0x0000FFFFu) | (v << 16) : (word & 0xFFFF0000u) | v;
}

// Per-millisecond increments from u0 down to u1 (pulses per millisecond) at a deceleration of
// `accel` pulses/s^2, at most maxLength values. No acceleration: no ramp (the motion ends at once).
std::vector<int32_t> ramp(double u0, double u1, double accel, std::size_t maxLength) {
  std::vector<int32_t> values;
  // Written as a negated comparison so that a NaN also counts as no acceleration.
  if (!(accel > 0)) return values;
  // The number of 1 ms steps: the speed change times 1000 is in pulses/s, and dividing by accel
  // and multiplying by 1000 again gives milliseconds. From 100 pulses/ms to 0 at 1,000,000
  // pulses/s^2 takes 100 steps.
  double steps = std::floor(std::fabs(u0 - u1) * 1.0e6 / accel);
  // Fewer than two steps leave no value strictly between u0 and u1.
  if (!(steps >= 2)) return values;
  // A ramp longer than allowed is made steeper so that it fits.
  steps = std::min(steps, static_cast<double>(maxLength) + 1);
  // Both end speeds are left out, so n steps give n - 1 values; that is why the cap above is
  // maxLength + 1. With 100 steps from 100 to 0 the values run 99, 98, down to 1.
  const auto n = static_cast<std::size_t>(steps);
  values.reserve(n - 1);
  for (std::size_t i = 1; i < n; ++i) values.push_back(static_cast<int32_t>(u0 + static_cast<double>(i) * (u1 - u0) / steps));
  return values;
}

// The jog profile of `distance` pulses at `speed` pulses/s with `accel` pulses/s^2 from rest;
// false when it cannot be built.
bool buildJogProfile(int64_t distance, int64_t speed, int64_t accel, std::vector<int32_t>& out) {
  out.clear();
  if (speed <= 0 || accel <= 0) return false;
  const double a = static_cast<double>(accel);
  const double v = static_cast<double>(speed);
  // The travel is capped at what the speed covers in 10 seconds: at 1000 pulses/s, a distance of
  // 50000 becomes 10000.
  const double L = static_cast<double>(std::min<int64_t>(std::llabs(distance), 10 * speed));
  // ta is the acceleration time in ms, sa the distance it covers, tc the time at full speed. Speed
  // 10000, acceleration 100000 and distance 5000 give ta = 100, sa = 500 and tc = 400, so 600 ms
  // in total.
  double ta = v * 1000.0 / a;
  double sa = v * ta * 0.001 * 0.5;
  double tc = (L - 2 * sa) * 1000.0 / v;
  // The distance is too short to reach full speed, so the curve becomes a triangle whose peak
  // speed is sqrt(L * a). With distance 250 and acceleration 100000 the peak is 5000, ta is 50 ms
  // and each half covers 125 pulses.
  if (tc < 0) {
    const double vp = std::sqrt(L * a);
    ta = vp * 1000.0 / a;
    sa = vp * vp / (2 * a);
    tc = 0;
  }
  const double total = 2 * ta + tc;
  // Bounds the memory and the loop below; the negated form also refuses a total that is NaN.
  if (!(total <= CVCardK7::kMaxJogProfileMs)) return false;
  out.reserve(static_cast<std::size_t>(total) + 2);
  int64_t previous = 0;
  for (int64_t i = 0; static_cast<double>(i) < total; ++i) {
    const double t = static_cast<double>(i);
    double s;
    if (t < ta) {
      s = 0.5 * a * (t / 1000.0) * (t / 1000.0);
    } else if (t < ta + tc) {
      s = (t - ta) * v * 0.001 + sa;
    } else {
      // The braking part is computed backwards from the end, so it mirrors the acceleration and
      // arrives at L when t reaches total.
      const double r = (total - t) / 1000.0;
      s = L - 0.5 * a * r * r;
    }
    // The absolute position is rounded and the difference to the previous one stored, so rounding
    // errors do not add up over the profile.
    const auto si = static_cast<int64_t>(s + 0.5);
    out.push_back(static_cast<int32_t>(si - previous));
    previous = si;
  }
  const auto length = static_cast<int64_t>(L);
  // The last sample lies before the end time, so a few pulses can remain. Adding them makes the
  // increments sum up to the capped distance.
  if (previous < length) out.push_back(static_cast<int32_t>(length - previous));
  if (distance < 0) {
    for (auto& x : out) x = -x;
  }
  return true;
}

}  // namespace

// Turns one frame into words, with the request code first and the data after it. The header holds
// the data length, two mark bytes, the sequence number and the code. The sequence is set once the
// marks match, so it is valid even for some failing results.
int decodeCardRequest(const uint8_t* bytes, std::size_t count, CardWords& words, uint32_t& sequence) {
  words.clear();
  if (count < 8) return kCodecNothing;
  if (count < kCardFrameHeader) return kCodecShortHeader;
  if (bytes[2] != kFrameMark0 || bytes[3] != kFrameMark1) return kCodecBadMark;
  sequence = readLe32(bytes + 4);
  const uint32_t code = readLe32(bytes + 8);
  const bool firmware = code == kFirmwareDataCode;
  // Firmware data is a byte stream of any length; every other frame consists of whole 32-bit
  // words.
  if (!firmware && count % 4 != 0) return kCodecShortHeader;
  words.push_back(code);
  const std::size_t length = readLe16(bytes);
  const std::size_t after = count - kCardFrameHeader;
  // The length field counts the data behind the header, not the header itself. At this point words
  // already holds the code, so callers must go by the result and not by whether words is empty.
  if (length > after) return kCodecShortData;
  const uint8_t* d = bytes + kCardFrameHeader;
  if (firmware) {
    // Each firmware byte becomes a word of its own, whereas other data is packed four bytes to a
    // word.
    for (std::size_t i = 0; i < length; ++i) words.push_back(d[i]);
  } else {
    for (std::size_t i = 0; i + 4 <= length; i += 4) words.push_back(readLe32(d + i));
  }
  // Surplus bytes still leave the words decoded, but the result is not kCodecOk and serverLoop()
  // drops such a frame without a reply.
  return after > length ? kCodecExtraBytes : kCodecOk;
}

// The inverse of the decoder for word data. An empty word list gives an empty frame, which
// serverLoop() takes as nothing to send.
std::vector<uint8_t> encodeCardReply(const CardWords& words, uint32_t sequence) {
  std::vector<uint8_t> out;
  if (words.empty()) return out;
  const std::size_t data = words.size() - 1;
  out.resize(kCardFrameHeader + 4 * data);
  writeLe16(out.data(), static_cast<uint16_t>(4 * data));
  out[2] = kFrameMark0;
  out[3] = kFrameMark1;
  writeLe32(out.data() + 4, sequence);
  // Writing starts at offset 8, because the first word, the code, belongs to the header and is not
  // counted in the length field.
  for (std::size_t i = 0; i < words.size(); ++i) writeLe32(out.data() + 8 + 4 * i, words[i]);
  return out;
}

CVCardK7::CVCardK7() : CVCardK7(VCardOptions{}) {}

// The ring gets its full size once; afterwards only the indexes and the count move, and each index
// is taken modulo kFifoSize.
CVCardK7::CVCardK7(const VCardOptions& options) : options_(options), ring_(kFifoSize) {}

// The server thread and the timer callback use this object, so both are ended before its members
// are destroyed.
CVCardK7::~CVCardK7() { stop(); }

// Can be called again on a running card, since it stops the old threads first. The result is false
// when the port cannot be opened.
bool CVCardK7::start(int cardType) {
  stop();
  cardType_ = cardType;
  {
    std::lock_guard<std::mutex> lock(cardLock_);
    // The counts decide which axes and channels exist from here on; commands and the timer cycle
    // check against them. Types of 1 and below give the smallest card, types of 3 and above the
    // largest.
    if (cardType <= 1) {
      axisCount_ = 4, ioCount_ = 8, daCount_ = 0, adCount_ = 0, pwmCount_ = 0;
    } else if (cardType == 2) {
      axisCount_ = 4, ioCount_ = 20, daCount_ = 2, adCount_ = 4, pwmCount_ = 1;
    } else {
      axisCount_ = 6, ioCount_ = 20, daCount_ = 2, adCount_ = 4, pwmCount_ = 2;
    }
    resetLocked();
  }
  period_ = 10;
  // With manualTick no timer runs, and time moves only through tick() and tickFed().
  if (!options_.manualTick) {
    timerRunning_ = true;
    timer_.start(std::chrono::milliseconds(period_), [this] {
      if (timerRunning_) timerCycle();
    });
  }
  if (!net_.open(options_.port)) return false;
  serverRunning_ = true;
  std::promise<std::string> scheduling;
  std::future<std::string> got = scheduling.get_future();
  // The promise is captured by reference and lives on this stack frame. Waiting for its value
  // below keeps it alive until the thread has reported its scheduling text.
  serverThread_ = std::thread([this, &scheduling] {
    platform::ensureAltSignalStack();
    scheduling.set_value(platform::raiseThreadPriority());
    serverLoop();
  });
  schedulingText_ = got.get();
  return true;
}

// The flags go down first so that the loop and the timer callback see them, then the network wait
// is woken. The server thread is joined before net_ is closed because it uses net_ until it
// returns. A card that was not started passes through harmlessly, as the join is conditional.
void CVCardK7::stop() {
  serverRunning_ = false;
  timerRunning_ = false;
  net_.wake();
  if (serverThread_.joinable()) serverThread_.join();
  timer_.stop();
  net_.close();
}

void CVCardK7::reset() {
  std::lock_guard<std::mutex> lock(cardLock_);
  resetLocked();
}

// Needs cardLock_ held, so the reset command calls this and not reset(), which would lock the
// mutex twice. The axis configurations, the software limits and limitBits_ are left as they are.
void CVCardK7::resetLocked() {
  for (auto& a : axes_) {
    a.enabled = true;
    a.associated = true;
    a.position = a.encoder = a.stopPosition = a.status = a.speed = a.state = 0;
  }
  pwm_ = {};
  da_ = {};
  ad_ = {};
  diWord_ = doWord_ = alarmWord_ = 0;
  homeState_ = {};
  // Setting the indexes and the count to zero is enough to empty the ring; old entries stay in
  // memory but are not read.
  ringRead_ = ringWrite_ = ringCount_ = 0;
  contextA_ = contextB_ = 0;
  contextC_ = -1;
  // A card that restarts has lost its stop record with its positions.
  lastContextA_ = lastContextB_ = 0;
  for (auto& j : jogs_) {
    j.clear();
    j.constSpeed = 0;
  }
  motionState_ = 0;
  fifoStarted_ = false;
  stopRamp_ = false;
  forgetFifoOutputs();
}

void CVCardK7::serverLoop() {
  std::vector<uint8_t> frame;
  CardWords request;
  CardWords reply;
  // The last request executed and its reply. A client resends a request unchanged (same sequence
  // number) when its reply came late: the resend gets the same reply and is not executed again,
  // so a FIFO frame never runs twice.
  std::vector<uint8_t> lastRequest;
  std::vector<uint8_t> lastReply;
  while (serverRunning_) {
    if (!net_.listening()) break;
    if (!net_.hasClient()) {
      // A new client may start with the same sequence number as the last one, and must not be
      // given the previous client's reply.
      lastRequest.clear();
      lastReply.clear();
      net_.accept(200);
      continue;
    }
    auto r = net_.receive(frame, 200);
    // A silent client keeps its connection as long as nobody else wants it; it is dropped when it
    // has been idle long enough and another one is waiting.
    if (r == CVCNet::Receive::Idle && net_.clientSilentMs() >= options_.idleClientMs && net_.clientWaiting()) {
      net_.closeClient();
      continue;
    }
    if (r != CVCNet::Receive::Frame) continue;
    // The whole frame is compared, sequence number included, so the same command sent on purpose
    // with a new number does run again.
    if (!lastRequest.empty() && frame == lastRequest) {
      if (!lastReply.empty()) net_.send(lastReply.data(), lastReply.size());
      continue;
    }
    uint32_t sequence = 0;
    if (decodeCardRequest(frame.data(), frame.size(), request, sequence) != kCodecOk) continue;
    execute(request, reply);
    // Remembered only after decoding and execution, so a malformed frame does not displace the
    // last valid request.
    lastRequest = frame;
    lastReply = encodeCardReply(reply, sequence);
    if (!lastReply.empty()) net_.send(lastReply.data(), lastReply.size());
  }
}

void CVCardK7::tick(int cycles) {
  // The lock is taken anew for each cycle, so requests from the client can be executed between two
  // cycles.
  for (int i = 0; i < cycles; ++i) timerCycle();
}

void CVCardK7::setInputWord(int32_t word) {
  std::lock_guard<std::mutex> lock(cardLock_);
  diWord_ = word;
}

int32_t CVCardK7::inputWord() const {
  std::lock_guard<std::mutex> lock(cardLock_);
  return diWord_;
}

int32_t CVCardK7::outputWord() const {
  std::lock_guard<std::mutex> lock(cardLock_);
  return doWord_;
}

// Channels count from 1 here, while the channel in a request code counts from 0. A channel the
// card lacks reads as 0.
int32_t CVCardK7::pwmDuty(int channel) const {
  std::lock_guard<std::mutex> lock(cardLock_);
  return channel >= 1 && channel <= pwmCount_ ? pwm_[static_cast<std::size_t>(channel - 1)].duty : 0;
}

int32_t CVCardK7::analogOutput(int channel) const {
  std::lock_guard<std::mutex> lock(cardLock_);
  return channel >= 1 && channel <= daCount_ ? da_[static_cast<std::size_t>(channel - 1)] : 0;
}

void CVCardK7::setAxisStatus(int port, int32_t bits) {
  std::lock_guard<std::mutex> lock(cardLock_);
  // Ports count from 1. Only four bits are kept because statusNibbles() gives each axis four bits
  // in the status word.
  if (port >= 1 && port <= kMaxAxes) axes_[static_cast<size_t>(port - 1)].status = bits & 0xF;
}

bool CVCardK7::fifoEndQueued() const {
  std::lock_guard<std::mutex> lock(cardLock_);
  return endQueued();
}

bool CVCardK7::fifoWouldRunDry() const {
  std::lock_guard<std::mutex> lock(cardLock_);
  // The same test as in tickFed(). With a period of 10 and 7 entries queued, none of them an end
  // entry, the answer is true. A jog that holds the FIFO back is not taken into account.
  return fifoStarted_ && ringCount_ < period_ && !endQueued();
}

// Scans the queued entries in ring order for an end entry (op -3). The caller holds cardLock_.
bool CVCardK7::endQueued() const {
  for (int k = 0; k < ringCount_; ++k) {
    if (ring_[static_cast<std::size_t>((ringRead_ + k) % kFifoSize)].op == -3) return true;
  }
  return false;
}

void CVCardK7::setLimitBits(int32_t bits) {
  std::lock_guard<std::mutex> lock(cardLock_);
  limitBits_ = bits;
}

// Runs a cycle only if the FIFO has enough entries for it or an end entry queued. Test and cycle
// share one lock, so no request can change the FIFO in between, which fifoWouldRunDry() followed
// by tick() could not ensure.
bool CVCardK7::tickFed() {
  std::lock_guard<std::mutex> lock(cardLock_);
  if (fifoStarted_ && ringCount_ < period_ && !endQueued()) return false;
  timerCycleLocked();
  return true;
}

void CVCardK7::timerCycle() {
  std::lock_guard<std::mutex> lock(cardLock_);
  timerCycleLocked();
}

// One cycle of period_ milliseconds: first the jogs and constant speeds, then the FIFO, then the
// measured speeds and the limit bits, which need the final positions.
void CVCardK7::timerCycleLocked() {
  std::array<int32_t, kMaxAxes> before{};
  bool hold = false;
  for (int i = 0; i < axisCount_; ++i) before[i] = axes_[i].position;
  for (int i = 0; i < axisCount_; ++i) {
    Axis& a = axes_[i];
    Jog& j = jogs_[i];
    if (!j.active()) {
      a.state = 0;
      // A finished profile is cleared in the cycle after its last increment, and the axis state
      // returns to 0 there too.
      if (!j.profile.empty()) j.clear();
    } else {
      motionState_ = 2;
      a.state = 2;
      // A jog on an associated axis pauses the FIFO for the whole cycle, for every axis; an axis
      // taken out of the association can jog beside a running job.
      if (a.associated) hold = true;
      for (int k = 0; k < period_ && j.active(); ++k) a.position = wrapAdd(a.position, j.profile[j.read++]);
    }
    if (!a.associated && j.constSpeed != 0) {
      // At 1000 pulses/s and a period of 10 ms the axis moves 10 pulses per cycle. The product is
      // formed in 64 bits because FIFO entry -4 can store any 32-bit speed.
      a.position = wrapAdd(a.position, static_cast<int64_t>(j.constSpeed) * period_ / 1000);
      a.state = 6;
    }
  }
  if (!hold && fifoStarted_) {
    int taken = 0;
    bool ended = false;
    motionState_ = 1;
    // Every entry uses up one millisecond of the cycle, including those that only set an output or
    // a context.
    while (taken < period_ && ringCount_ > 0) {
      const Entry e = ring_[static_cast<std::size_t>(ringRead_)];
      ringRead_ = (ringRead_ + 1) % kFifoSize;
      --ringCount_;
      ++taken;
      runEntry(e);
      if (e.op == -3) {
        ended = true;
        break;
      }
    }
    if (ended) {
      // Entries queued behind the end entry belong to a following job: the FIFO stays started and
      // the next cycle goes on with them.
      if (ringCount_ == 0) {
        motionState_ = 0;
        keepStopRecord();  // the job ended here
        fifoStarted_ = false;
      }
    } else if (taken < period_) {
      // The ring ran empty before the period was filled and without an end entry. With a period of
      // 10, 7 entries are executed and then alarm bit 0 is set; exactly 10 entries pass, and the
      // next cycle raises the alarm if nothing has arrived.
      alarmWord_ |= 1;
      motionState_ = 0;
      endUnderrun();
      fifoStarted_ = false;
    }
  }
  for (int i = 0; i < axisCount_; ++i) {
    const int64_t moved = static_cast<int64_t>(axes_[i].position) - before[i];
    // Speed is measured from the positions, so jog, constant speed and FIFO motion are all
    // included. 25 pulses in 10 ms read as 2500 pulses/s.
    axes_[i].speed = static_cast<int32_t>(std::llround(static_cast<double>(moved) * 1000.0 / period_));
  }
  // Without a started FIFO, the 2 set by a jog does not outlast the cycle, so axisError() lets
  // other axes move while one jogs. With a started FIFO held by a jog it stays, and fillFifo()
  // refuses entries.
  if (!fifoStarted_) motionState_ = 0;
  for (int i = 0; i < axisCount_; ++i) {
    const Limit& l = limits_[i];
    // Each axis owns four bits, so axis 1 uses bit 6 for its upper and bit 7 for its lower limit.
    // A disabled limit leaves its bit alone, which preserves what setLimitBits() put there. The
    // bits are reported; they do not stop the motion.
    const int32_t up = 1 << (4 * i + 2);
    const int32_t low = 1 << (4 * i + 3);
    if (l.upperEnabled) limitBits_ = axes_[i].position > l.upperLimit ? (limitBits_ | up) : (limitBits_ & ~up);
    if (l.lowerEnabled) limitBits_ = axes_[i].position < l.lowerLimit ? (limitBits_ | low) : (limitBits_ & ~low);
  }
}

// Executes one FIFO entry. Besides setting outputs, it notes which ones the FIFO has left switched
// on, so that endUnderrun() can switch off just those.
void CVCardK7::runEntry(const Entry& e) {
  const auto setDa = [&](int c, uint32_t value) {
    da_[c] = asInt(value);
    fifoDa_[c] = value != 0;
  };
  const auto setDuty = [&](int c, uint32_t value) {
    pwm_[c].duty = asInt(value);
    fifoPwm_[c] = value != 0;
  };
  switch (e.op) {
    case 0:
    case 4: {
      const auto v = entryVelocities(e.w1, e.w2, e.w3);
      for (int i = 0; i < axisCount_; ++i) axes_[i].position = wrapAdd(axes_[i].position, v[i]);
      // Counts the motion entries since the last context entry (op -1), which gives a host the
      // place within a segment where the motion stopped.
      ++contextB_;
      break;
    }
    case 1:
    case 5:
      // w1 selects the outputs and w2 holds their new values. With doWord_ 5, mask 3 and values 2,
      // the result is 6: bit 2 is kept, bit 1 set and bit 0 cleared. fifoOutputs_ then marks bit 1
      // alone.
      doWord_ = asInt((e.w2 & e.w1) | (static_cast<uint32_t>(doWord_) & ~e.w1));
      fifoOutputs_ = (fifoOutputs_ & ~e.w1) | (e.w2 & e.w1);
      break;
    case 2:
      if (daCount_ > 0) setDa(0, e.w1);
      break;
    case 3:
      if (pwmCount_ > 0) {
        // Here the two halves of w1 say whether frequency and duty are to be written; ops 7 and 8
        // use bits 0 and 1 for that.
        if (e.w1 >> 16) pwm_[0].frequency = asInt(e.w2);
        if (e.w1 & 0xFFFF) setDuty(0, e.w3);
      }
      break;
    case 6:
      if ((e.w1 & 1) && daCount_ > 0) setDa(0, e.w2);
      if ((e.w1 & 2) && daCount_ > 1) setDa(1, e.w3);
      break;
    case 7:
    case 8: {
      const int c = e.op == 7 ? 0 : 1;
      if (pwmCount_ > c) {
        if (e.w1 & 1) pwm_[c].frequency = asInt(e.w2);
        if (e.w1 & 2) setDuty(c, e.w3);
      }
      break;
    }
    case -1:
      contextA_ = asInt(e.w1);
      contextB_ = 0;
      break;
    case -2:
      contextC_ = asInt(e.w1);
      break;
    case -3:
      // Ending the job, with the stop record and fifoStarted_, is left to timerCycleLocked(),
      // which knows whether more entries follow.
      motionState_ = 0;
      break;
    case -4: {
      const int32_t axis = asInt(e.w1);
      // An associated axis ignores the entry, since constant speed is run only for axes outside
      // the association.
      if (axis >= 0 && axis < axisCount_ && !axes_[axis].associated) jogs_[axis].constSpeed = asInt(e.w2);
      break;
    }
    default:
      break;  // op 9 and the input watches
  }
}

void CVCardK7::keepStopRecord() {
  if (stopRamp_) return;  // the stop that began the ramp recorded where the job stopped
  for (int i = 0; i < axisCount_; ++i) axes_[i].stopPosition = axes_[i].position;
  lastContextA_ = contextA_;
  lastContextB_ = contextB_;
}

// The record is taken first, then the outputs, PWM duties and analog values that the FIFO left on
// are cleared. An output switched on by a direct command alone stays on.
void CVCardK7::endUnderrun() {
  keepStopRecord();
  // Like a watchdog: the host no longer feeds the job, so what the job switched on goes off.
  doWord_ = asInt(static_cast<uint32_t>(doWord_) & ~fifoOutputs_);
  for (int c = 0; c < kMaxPwm; ++c) {
    if (fifoPwm_[c]) pwm_[c].duty = 0;
  }
  for (int c = 0; c < kMaxDa; ++c) {
    if (fifoDa_[c]) da_[c] = 0;
  }
  forgetFifoOutputs();
}

// Called on a reset and after an underrun. The marks survive a job that ends normally, so a later
// underrun also switches off what an earlier job left on.
void CVCardK7::forgetFifoOutputs() {
  fifoOutputs_ = 0;
  fifoPwm_ = {};
  fifoDa_ = {};
}

void CVCardK7::execute(const CardWords& request, CardWords& reply) {
  std::lock_guard<std::mutex> lock(cardLock_);
  executeLocked(request, reply);
}

// Every reply starts with the request code, and an unknown command is answered with the code
// alone. Codes above 0xFFFF hold group, port and operation: 0x00010203 is group 1, port 2,
// operation 3, a jog on the third axis.
void CVCardK7::executeLocked(const CardWords& request, CardWords& reply) {
  reply.clear();
  if (request.empty()) return;
  const uint32_t code = request[0];
  reply.push_back(code);
  if (code <= 0xFFFF) {
    executeBasic(code, request, reply);
    return;
  }
  const uint32_t group = code >> 16;
  const uint32_t port = (code >> 8) & 0xFF;
  const uint32_t op = code & 0xFF;
  if (group == 1) {
    executeAxis(port, op, request, reply);
  } else {
    executeGroup(group, port, op, request, reply);
  }
}

uint32_t CVCardK7::statusNibbles() const {
  uint32_t w = 0;
  // Axis 2 with status 5 contributes 0x500.
  for (int i = 0; i < axisCount_; ++i) w |= (static_cast<uint32_t>(axes_[i].status) & 0xF) << (4 * i);
  return w;
}

// The reader finds each value by its place, so the layout is fixed: four axes are reported on
// every card type, and a missing analog or PWM channel reads as 0.
void CVCardK7::appendGeneralStatus1(CardWords& r) const {
  r.push_back(static_cast<uint32_t>(diWord_));
  r.push_back(static_cast<uint32_t>(doWord_));
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint32_t>(axes_[i].position));
  r.push_back(static_cast<uint32_t>(daCount_ > 0 ? da_[0] : 0));
  r.push_back(static_cast<uint32_t>(pwmCount_ > 0 ? pwm_[0].frequency : 0));
  r.push_back(static_cast<uint32_t>(pwmCount_ > 0 ? pwm_[0].duty : 0));
  r.push_back(statusNibbles());
  r.push_back(static_cast<uint32_t>(alarmWord_));
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint32_t>(axes_[i].speed));
  r.push_back(static_cast<uint32_t>(motionState_));
  r.push_back(static_cast<uint32_t>(contextA_));
  r.push_back(static_cast<uint32_t>(contextB_));
  r.push_back(static_cast<uint32_t>(limitBits_));
}

void CVCardK7::appendGeneralStatus2(CardWords& r) const {
  // Reads the given member of an axis, or 0 for an axis the card lacks, so the reply has the same
  // length for every card type.
  auto axisWord = [&](int i, auto field) -> uint32_t {
    return i < axisCount_ ? static_cast<uint32_t>(axes_[i].*field) : 0u;
  };
  r.push_back(static_cast<uint32_t>(alarmWord_));
  r.push_back(static_cast<uint32_t>(motionState_));
  r.push_back(statusNibbles());
  uint32_t enableBits = 0;
  // The enable bits are spaced like the status nibbles: six enabled axes give 0x111111.
  for (int i = 0; i < axisCount_; ++i) enableBits |= (axes_[i].enabled ? 1u : 0u) << (4 * i);
  r.push_back(enableBits);
  for (int i = 0; i < kMaxAxes; ++i) r.push_back(axisWord(i, &Axis::position));
  for (int i = 0; i < kMaxAxes; ++i) r.push_back(axisWord(i, &Axis::encoder));
  for (int i = 0; i < kMaxAxes; ++i) r.push_back(axisWord(i, &Axis::speed));
  r.push_back(static_cast<uint32_t>(contextA_));
  r.push_back(static_cast<uint32_t>(contextB_));
  r.push_back(static_cast<uint32_t>(diWord_));
  r.push_back(static_cast<uint32_t>(doWord_));
  for (int c = 0; c < kMaxDa; ++c) r.push_back(c < daCount_ ? static_cast<uint32_t>(da_[c]) : 0u);
  for (int c = 0; c < kMaxPwm; ++c) {
    r.push_back(c < pwmCount_ ? static_cast<uint32_t>(pwm_[c].frequency) : 0u);
    r.push_back(c < pwmCount_ ? static_cast<uint32_t>(pwm_[c].duty) : 0u);
  }
  r.push_back(static_cast<uint32_t>(limitBits_));
}

void CVCardK7::executeBasic(uint32_t op, const CardWords& req, CardWords& r) {
  // req[0] is the code, so data word k is req[k]. The subtraction relies on executeLocked() having
  // turned away an empty request.
  const std::size_t data = req.size() - 1;
  switch (op) {
    case 0x00:
      r.insert(r.end(), {9999u, 1u, 0u, 0u});
      break;
    case 0x01:
      r.push_back(static_cast<uint32_t>(diWord_));
      r.push_back(statusNibbles());
      break;
    case 0x02:
    case 0x04:
    case 0x85:
    case 0x86:
      r.push_back(0);
      break;
    case 0x03:
      r.push_back(static_cast<uint32_t>(diWord_));
      break;
    case 0x05:
      if (data < 2) {
        r.push_back(kErrMissingData);
        break;
      }
      // req[1] is the mask and req[2] the values. Outputs set here are not marked as the FIFO's.
      doWord_ = asInt((static_cast<uint32_t>(doWord_) & ~req[1]) | (req[2] & req[1]));
      r.push_back(0);
      break;
    case 0x06:
      fillFifo(req, r);
      break;
    case 0x07:
      if (data < 1) {
        r.push_back(kErrMissingData);
        break;
      }
      if (req[1] == CardCmd::kFifoStart) {
        fifoStarted_ = true;
        // A new job has to write its own stop record when it ends, which a leftover stopRamp_
        // would suppress.
        stopRamp_ = false;
      } else if (req[1] == CardCmd::kFifoStop) {
        // Stops at once: no ramp is built and no stop record taken, unlike command 0x09 with
        // stopAll().
        fifoStarted_ = false;
        stopRamp_ = false;
        ringRead_ = ringWrite_ = ringCount_ = 0;
      } else if (req[1] == CardCmd::kFifoClear) {
        stopRamp_ = false;
        // Clearing leaves fifoStarted_ as it is, so a running FIFO needs new entries before its
        // next cycle or it counts as an underrun.
        ringRead_ = ringWrite_ = ringCount_ = 0;
      }
      r.push_back(0);
      break;
    case 0x08:
      appendGeneralStatus1(r);
      break;
    case 0x09:
      stopAll();
      r.push_back(0);
      break;
    case 0x0A:
    case 0x82: {
      // Positions for the axes the request carries words for; the others keep theirs.
      const std::size_t n = std::min<std::size_t>(data, op == 0x0A ? 4u : static_cast<std::size_t>(axisCount_));
      for (std::size_t i = 0; i < n; ++i) axes_[i].position = asInt(req[i + 1]);
      r.push_back(0);
      break;
    }
    case 0x0C:
      r.push_back(static_cast<uint32_t>(lastContextA_));
      r.push_back(static_cast<uint32_t>(lastContextB_));
      for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint32_t>(axes_[i].stopPosition));
      r.push_back(static_cast<uint32_t>(contextC_));
      break;
    case 0x0D:
      for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint32_t>(homeState_[static_cast<size_t>(i)]));
      break;
    case 0x0E:
      alarmWord_ = 0;
      r.push_back(0);
      break;
    case 0x0F:
      resetLocked();
      r.push_back(0);
      break;
    case 0x11:
      r.insert(r.end(), {0u, 0u});
      break;
    case 0x80:
      r.insert(r.end(), {1000u, static_cast<uint32_t>(axisCount_), static_cast<uint32_t>(ioCount_),
                         static_cast<uint32_t>(ioCount_), static_cast<uint32_t>(daCount_),
                         static_cast<uint32_t>(pwmCount_), 0u, 0u, static_cast<uint32_t>(kFifoSize),
                         static_cast<uint32_t>(adCount_), 0u, 0u});
      break;
    case 0x81:
      appendGeneralStatus2(r);
      break;
    case 0x83:
      r.push_back(static_cast<uint32_t>(lastContextA_));
      r.push_back(static_cast<uint32_t>(lastContextB_));
      r.push_back(static_cast<uint32_t>(contextC_));
      for (int i = 0; i < kMaxAxes; ++i) r.push_back(i < axisCount_ ? static_cast<uint32_t>(axes_[i].stopPosition) : 0u);
      break;
    case 0x84:
      for (int32_t h : homeState_) r.push_back(static_cast<uint32_t>(h));
      break;
    case 0x87:
      r.push_back(static_cast<uint32_t>(motionState_));
      break;
    default:
      break;
  }
}

// Takes entries of four words each, all of them or none. The reply holds a status and the free
// places.
void CVCardK7::fillFifo(const CardWords& req, CardWords& r) {
  const std::size_t n = req.size() - 1;
  const int entries = static_cast<int>(n / 4);
  // Free places after this frame, reported even when it is refused. With 5 places left and 8
  // entries sent the value is -3 and the status 3.
  const int32_t free = kFifoSize - ringCount_ - entries;
  int32_t status = 0;
  if (n % 4 != 0) {
    status = 1;
  } else if (motionState_ >= 2) {
    status = 2;
  } else if (free < 0) {
    status = 3;
  } else {
    for (int i = 0; i < entries && ringCount_ < kFifoSize; ++i) {
      Entry& e = ring_[static_cast<std::size_t>(ringWrite_)];
      const std::size_t b = 1 + static_cast<std::size_t>(i) * 4;
      e.op = asInt(req[b]);
      e.w1 = req[b + 1];
      e.w2 = req[b + 2];
      e.w3 = req[b + 3];
      ringWrite_ = (ringWrite_ + 1) % kFifoSize;
      ++ringCount_;
    }
  }
  r.push_back(static_cast<uint32_t>(status));
  r.push_back(static_cast<uint32_t>(free));
}

void CVCardK7::stopAll() {
  // The stop record (last context and stop positions) is taken only when the stop ends a job or
  // a jog: a stop of a card that stands still, or of a stop ramp, keeps where the job stopped.
  bool axisMoves = false;
  for (int i = 0; i < axisCount_; ++i) {
    const Jog& j = jogs_[i];
    axisMoves = axisMoves || j.active() || (!axes_[i].associated && j.constSpeed != 0);
  }
  // Must be decided before stopRamp_ is set and the jogs are replaced below, as both enter into
  // it.
  const bool record = (fifoStarted_ && !stopRamp_) || axisMoves;
  // The FIFO velocity: the entry about to run, only while the FIFO runs and holds one.
  std::array<int32_t, 6> v{};
  if (fifoStarted_ && ringCount_ > 0) {
    const Entry& e = ring_[static_cast<std::size_t>(ringRead_)];
    if (e.op == 0 || e.op == 4) v = entryVelocities(e.w1, e.w2, e.w3);
  }
  // The ring is blanked because setHalf() changes one half of a word at a time; an axis whose ramp
  // is shorter than the longest must find zeros in the remaining entries.
  for (auto& e : ring_) e = Entry{};
  const double fifoAccel = axes_[0].config[0];
  std::size_t longest = 0;
  for (int i = 0; i < axisCount_; ++i) {
    // All axes brake with the acceleration of axis 0. The length limit leaves one ring place for
    // the end entry. The ramp is built from the magnitude, and the sign is put back when it is
    // stored.
    const auto values = ramp(std::abs(v[i]), 0, fifoAccel, kFifoSize - 1);
    longest = std::max(longest, values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
      Entry& e = ring_[k];
      const int32_t value = v[i] < 0 ? -values[k] : values[k];
      uint32_t& word = i < 2 ? e.w1 : (i < 4 ? e.w2 : e.w3);
      setHalf(word, i % 2 == 0, value);
    }
  }
  for (std::size_t k = 0; k < longest; ++k) ring_[k].op = 4;
  // The end entry lets the ramp finish like an ordinary job instead of as an underrun.
  ring_[longest].op = -3;
  ringRead_ = 0;
  // If the ramp fills the ring, the write index wraps to 0 while the count says that the ring is
  // full.
  ringWrite_ = static_cast<int>(longest + 1) % kFifoSize;
  ringCount_ = static_cast<int>(longest + 1);

  stopRamp_ = true;

  for (int i = 0; i < axisCount_; ++i) {
    Axis& a = axes_[i];
    Jog& j = jogs_[i];
    // The position is recorded before the braking distance is travelled, so it marks where the
    // stop came and not where the axis comes to rest.
    if (record) a.stopPosition = a.position;
    double current = 0;
    if (j.active()) {
      current = j.profile[j.read];
    } else if (!a.associated && j.constSpeed != 0) {
      // From pulses/s to pulses/ms, the unit of a profile: 2000 becomes 2.
      current = j.constSpeed / 1000.0;
    }
    auto values = ramp(std::fabs(current), 0, a.config[0], kMaxJogProfileMs);
    if (current < 0) {
      for (auto& x : values) x = -x;
    }
    // The braking ramp replaces the jog and also serves a constant-speed axis, whose speed is
    // cleared so that it does not move twice. An axis at rest, or one with no acceleration set,
    // gets an empty profile.
    j.profile = std::move(values);
    j.read = 0;
    j.constSpeed = 0;
  }
  if (record) {
    lastContextB_ = contextB_;
    lastContextA_ = contextA_;
  }
}

int32_t CVCardK7::axisError(uint32_t port, bool constSpeedCommand) const {
  if (port >= static_cast<uint32_t>(axisCount_)) return kErrNoAxis;
  const int32_t state = axes_[port].state;
  // A constant-speed axis may change its speed (0 stops it) while it turns.
  const bool axisBusy = constSpeedCommand ? (state != 0 && state != 6) : state != 0;
  // A running FIFO makes every axis busy, while a jog without one blocks only its own axis.
  return (axisBusy || motionState_ != 0) ? kErrBusy : kErrNone;
}

int32_t CVCardK7::jog(uint32_t port, int32_t distance, int32_t speed) {
  int32_t err = axisError(port, false);
  if (err == kErrNoAxis) return err;
  Axis& a = axes_[port];
  Jog& j = jogs_[port];
  // A distance of 0 cancels the jog even while the axis is busy; the busy code is still returned
  // in that case.
  if (err == kErrNone || distance == 0) j.clear();
  if (err != kErrNone || distance == 0) return err;
  const Limit& l = limits_[port];
  // An axis beyond a limit may not go further out but may come back: past the upper limit, a
  // negative distance is accepted. The present position is tested, not the target.
  if ((distance > 0 && l.upperEnabled && a.position > l.upperLimit) ||
      (distance < 0 && l.lowerEnabled && a.position < l.lowerLimit))
    return kErrBeyondLimit;
  if (!buildJogProfile(distance, speed, a.config[0], j.profile)) {
    j.clear();
    return kErrJogNotPossible;
  }
  j.read = 0;
  return kErrNone;
}

void CVCardK7::executeAxis(uint32_t port, uint32_t op, const CardWords& req, CardWords& r) {
  const std::size_t data = req.size() - 1;
  const bool exists = port < static_cast<uint32_t>(axisCount_);
  auto needs = [&](std::size_t words) {
    if (data >= words) return true;
    // A port that does not exist is reported in preference to the missing data.
    r.push_back(exists ? kErrMissingData : kErrNoAxis);
    return false;
  };
  switch (op) {
    case 0: {  // "ReadAxisStatus"
      if (!exists) {
        r.push_back(kErrNoAxis);
        // Keeps the reply at eight words behind the code, the same as for an existing axis.
        r.insert(r.end(), 7, 0u);
        break;
      }
      // Word 1: the port's limit, home and alarm bits (bits 0-3) and its drive's enable bit (bit 7).
      const Axis& a = axes_[port];
      const uint32_t signals = (static_cast<uint32_t>(a.status) & 0xFu) | (a.enabled ? 0x80u : 0u);
      r.insert(r.end(), {signals, static_cast<uint32_t>(a.state), static_cast<uint32_t>(a.position),
                         static_cast<uint32_t>(a.encoder), static_cast<uint32_t>(a.speed),
                         static_cast<uint32_t>(a.stopPosition), static_cast<uint32_t>(kFifoSize - ringCount_), 0u});
      break;
    }
    case 1: {  // "ReadAxisConfig"
      CardWords words(25, 0u);
      if (exists) {
        const Axis& a = axes_[port];
        // Word 15 counts from 0 behind the code, so it is the same place that the write command
        // reads as req[16].
        words[15] = static_cast<uint32_t>(a.config[0]);
        words[16] = static_cast<uint32_t>(a.config[1]);
        words[19] = static_cast<uint32_t>(a.config[2]);
        words[20] = static_cast<uint32_t>(a.config[3]);
      }
      r.insert(r.end(), words.begin(), words.end());
      break;
    }
    case 2: {  // "WriteAxisConfigPara"
      int32_t err = axisError(port, false);
      // The axis check comes first, so a busy or missing axis hides a short request. With 25 data
      // words, req[25] is the last valid index.
      if (err == kErrNone && data < 25) err = kErrMissingData;
      if (err == kErrNone) {
        Axis& a = axes_[port];
        a.config = {asInt(req[16]), asInt(req[17]), asInt(req[20]), asInt(req[21])};
        Limit& l = limits_[port];
        l.upperLimit = asInt(req[24]);
        // A limit value of 0 means no limit, so a limit cannot be placed at position 0 itself.
        l.upperEnabled = req[24] != 0;
        l.lowerLimit = asInt(req[25]);
        l.lowerEnabled = req[25] != 0;
      }
      r.push_back(static_cast<uint32_t>(err));
      break;
    }
    case 3:  // "WriteAxisJogCmd"
      if (!needs(2)) break;
      r.push_back(static_cast<uint32_t>(jog(port, asInt(req[1]), asInt(req[2]))));
      break;
    case 6:  // "WriteAxisCoord"
    case 9:  // "WriteAxisEnableCmd"
    case 11: {  // "WriteAxisAssociatePara"
      if (!needs(1)) break;
      const int32_t err = axisError(port, false);
      if (err == kErrNone) {
        Axis& a = axes_[port];
        if (op == 6) a.position = asInt(req[1]);
        // Exactly 1 switches on; any other value switches off. The same holds for the association.
        if (op == 9) a.enabled = req[1] == 1;
        if (op == 11) a.associated = req[1] == 1;
      }
      r.push_back(static_cast<uint32_t>(err));
      break;
    }
    case 7: {  // "WriteFindOriginCmd": no homing is simulated; the axis reports it done (3)
      const int32_t err = axisError(port, false);
      if (err == kErrNone) homeState_[port] = 3;
      r.push_back(static_cast<uint32_t>(err));
      break;
    }
    case 8:  // "WriteAxisFeedbackEncoder"
      if (!needs(1)) break;
      if (!exists) {
        r.push_back(kErrNoAxis);
        break;
      }
      axes_[port].encoder = asInt(req[1]);
      r.push_back(0);
      break;
    case 10:  // "ClearAxisAlarm": no effect, accepted for any port
      r.push_back(0u);
      break;
    case 12: {  // "WriteAxisConstSpeed"
      if (!needs(1)) break;
      int32_t err = axisError(port, true);
      if (err == kErrNone) {
        const int64_t speed = asInt(req[1]);
        // 500000 pulses/s is the highest speed accepted in either direction. The speed is held in
        // 64 bits so that the absolute value of the lowest 32-bit number does not overflow.
        if (std::llabs(speed) >= 500001) {
          err = kErrSpeedTooHigh;
        } else if (axes_[port].associated) {
          err = kErrAssociated;
        } else {
          jogs_[port].constSpeed = static_cast<int32_t>(speed);
        }
      }
      r.push_back(static_cast<uint32_t>(err));
      break;
    }
    default:
      break;
  }
}

// Handles the input, output and channel groups. The channel counts from 0; reading one the card
// lacks gives 0, and writing one is answered with 0 but changes nothing.
void CVCardK7::executeGroup(uint32_t group, uint32_t c, uint32_t op, const CardWords& req, CardWords& r) {
  const std::size_t data = req.size() - 1;
  const uint32_t word1 = data >= 1 ? req[1] : 0;
  switch (group) {
    case 2:  // inputs
      // The check against 32 is needed because shifting a 32-bit value by 32 or more is undefined.
      if (op == 0) r.push_back(c < 32 ? (static_cast<uint32_t>(diWord_) >> c) & 1u : 0u);
      if (op == 1) r.push_back(0);
      break;
    case 3:  // outputs
      if (op == 0) r.push_back(c < 32 ? (static_cast<uint32_t>(doWord_) >> c) & 1u : 0u);
      if (op == 1) r.push_back(0);
      if (op == 2) {
        if (data < 1) {
          r.push_back(kErrMissingData);
          break;
        }
        if (c < static_cast<uint32_t>(ioCount_)) {
          const uint32_t bit = 1u << c;
          // The value 1 sets the output and any other value clears it.
          doWord_ = asInt(word1 == 1 ? (static_cast<uint32_t>(doWord_) | bit) : (static_cast<uint32_t>(doWord_) & ~bit));
        }
        r.push_back(0);
      }
      break;
    case 4:  // DA
      if (op == 0) r.push_back(c < static_cast<uint32_t>(daCount_) ? static_cast<uint32_t>(da_[c]) : 0u);
      if (op == 1) {
        if (data < 1) {
          r.push_back(kErrMissingData);
          break;
        }
        // Written without a FIFO mark, so after an underrun the value stays unless the FIFO had
        // already marked this channel.
        if (c < static_cast<uint32_t>(daCount_)) da_[c] = asInt(word1);
        r.push_back(0);
      }
      break;
    case 5:  // PWM
      if (op == 0) {
        const bool has = c < static_cast<uint32_t>(pwmCount_);
        r.push_back(has ? static_cast<uint32_t>(pwm_[c].frequency) : 0u);
        r.push_back(has ? static_cast<uint32_t>(pwm_[c].duty) : 0u);
      }
      if (op == 1) {
        if (data < 2) {
          r.push_back(kErrMissingData);
          break;
        }
        if (c < static_cast<uint32_t>(pwmCount_)) {
          pwm_[c].frequency = asInt(req[1]);
          pwm_[c].duty = asInt(req[2]);
        }
        r.push_back(0);
      }
      break;
    case 6:  // wired handwheel
      r.insert(r.end(), {0u, 0u, 0xFFFFFFFFu, 1u, 0u, 0u});
      break;
    case 7:  // the card's serial channel
      if (op == 0 || op == 1) r.push_back(0);
      if (op == 2) r.insert(r.end(), {0u, 0u});
      break;
    case 8:  // firmware update: the image is accepted and dropped
      r.push_back(0);
      break;
    case 9:  // AD
      if (op == 0) r.push_back(c < static_cast<uint32_t>(adCount_) ? static_cast<uint32_t>(ad_[c]) : 0u);
      // A write stores the value that later reads of the channel return, so a client can set the
      // simulated analog input itself.
      if (op == 1 && data >= 1 && c < static_cast<uint32_t>(adCount_)) ad_[c] = asInt(word1);
      // The filter and limit-alarm writes answer with an error word like every write.
      if (op == 1 || op == 2) r.push_back(0);
      break;
    case 0x100:  // wireless handwheel
      if (op == 0) r.insert(r.end(), 5, 0u);
      break;
    default:
      break;
  }
}
