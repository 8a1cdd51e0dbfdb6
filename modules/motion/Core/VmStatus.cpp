// Status reads of the card, the status cache, the hardware status block and the small axis
// commands beside them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "modules/motion/Core/VirtualMachine.h"
#include "modules/motion/HalAPI/CardCommands.h"

namespace {

// The card's words are unsigned while the cache is signed: 0xFFFFFFFF becomes -1 with its bits
// unchanged. The counterpart below goes back to unsigned for shifts and for sums that may wrap.
int32_t s32(uint32_t w) { return static_cast<int32_t>(w); }
uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Status block

int CVirtualMachine::statusEntry(int index) const {
  if (index < 0 || index >= kHardwareStatusWords) return 0;
  // The block is an array of plain ints shared between threads, so each access goes through an
  // atomic_ref. That type needs a non-const object, hence the cast in this const method; nothing
  // is written here.
  return std::atomic_ref<int>(const_cast<int&>(statusBlock_[index])).load();
}

// An index outside the block is ignored, just as statusEntry reads 0 for it.
void CVirtualMachine::setStatusEntry(int index, int value) {
  if (index < 0 || index >= kHardwareStatusWords) return;
  std::atomic_ref<int>(statusBlock_[index]).store(value);
}

bool CVirtualMachine::setStatusValue(int index, int value) {
  // Entries 1 and 2 are the program's; every other entry is the module's.
  if (index < 0 || index > 1) return false;
  // The caller's index is shifted by one: 0 writes entry 1 and 1 writes entry 2.
  setStatusEntry(index + 1, value);
  return true;
}

// Puts the cache into the state of an idle card. Entries 1 and 2 belong to the program and are
// left as they are.
void CVirtualMachine::resetStatusCache() {
  for (auto& a : axes_) {
    a.positionCount = 0;
    a.secondCount = 0;
    a.speedCount = 0;
    a.contextPositionCount = 0;
  }
  // The free FIFO entry starts at the full size, which means an empty FIFO; a 0 there would read
  // as a full one.
  for (int i = 3; i <= 28; ++i) setStatusEntry(i, i == kHsFreeFifo ? kFifoSize : 0);
}

// Publishes the cached values into the block, and is called after both reply layouts have been
// stored. The alarm entry comes from getAlarmWord() and not straight from the card's word in
// alarmWord_.
void CVirtualMachine::refreshStatusEntries() {
  setStatusEntry(kHsOutputs, outputs_);
  setStatusEntry(kHsInputs, inputs_);
  setStatusEntry(kHsAxisStatus, axisStatusBits_);
  setStatusEntry(kHsAlarmWord, getAlarmWord());
  setStatusEntry(kHsMotionState, motionState_);
  setStatusEntry(kHsAxisGroup, axisGroupWord_);
  setStatusEntry(kHsRunContext, runContext_[0]);
  setStatusEntry(kHsRunContext + 1, runContext_[1]);
}

// ---------------------------------------------------------------------------------------------
// Port mapping

int32_t CVirtualMachine::mapNibbles(uint32_t word, bool mergeSecond) const {
  // Reorders a word with four bits per card port into one with four bits per axis. Ports count
  // from 1: if axis 0 is on port 3, the word 0x500 gives 0x5 in the lowest nibble. An axis without
  // a port keeps a zero nibble.
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const int p = axisPort(i);
    if (p == 0) continue;
    uint32_t nibble = (word >> (4 * (p - 1))) & 0xFu;
    const int second = subAxisPort(i);
    // Only the top bit of the second drive's nibble is merged; the lower three bits stay those of
    // the main port. A main nibble of 0x1 and a second of 0x9 give 0x9.
    if (mergeSecond && second != 0) nibble |= (word >> (4 * (second - 1))) & 0x8u;
    out |= nibble << (4 * i);
  }
  return s32(out);
}

// Copies one value per port from the reply into the given field of the axis on that port. The word
// of port 1 is at first, so with first 3 an axis on port 2 takes reply[4]. An axis without a port,
// or on a port above the given number, keeps its former value.
void CVirtualMachine::storePortValues(const CardWords& reply, std::size_t first, int ports,
                                      std::atomic<int32_t> AxisCache::*field) {
  for (int i = 0; i < 4; ++i) {
    const int p = axisPort(i);
    if (p == 0 || p > ports) continue;
    const std::size_t w = first + static_cast<std::size_t>(p - 1);
    if (w < reply.size()) (axes_[i].*field) = s32(reply[w]);
  }
}

// ---------------------------------------------------------------------------------------------
// Reads

bool CVirtualMachine::readCardBasicInfo() {
  if (!connected_) return false;
  CardWords reply;
  if (!execRegCmd({CardCmd::ReadCardBasicInfo.code}, reply, 4, CardCmd::ReadCardBasicInfo.name, false)) return false;
  cardVersion_ = s32(reply[1]);
  cardInfo2_ = s32(reply[2]);
  cardInfo3_ = s32(reply[3]);
  cardInfo4_ = s32(reply[4]);
  setStatusEntry(kHsCardInfo3, cardInfo3_);
  setStatusEntry(kHsCardInfo4, cardInfo4_);
  return true;
}

bool CVirtualMachine::readGeneralStatus() {
  if (!connected_) {
    // The value -1 keeps a lost link apart from 0, which the job cycle takes as standing still.
    motionState_ = -1;
    setStatusEntry(kHsMotionState, -1);
    return false;
  }
  CardWords r;
  // An alarm word read before a clear of the alarms is not taken: it would raise them again.
  const uint32_t clears = alarmClears_;
  // The counter was sampled before the command went out. If it was 4 then and is 5 when the reply
  // is stored, a clear came in between and the former alarm word stays.
  const auto takeAlarmWord = [&](uint32_t word) {
    if (alarmClears_ == clears) alarmWord_ = s32(word);
  };
  // The two card generations answer in different layouts. The older one covers four ports in 19
  // words; the newer one covers six ports in 33 words and adds second counts and the axis group
  // word.
  if (!newCard()) {
    if (!execRegCmd({CardCmd::ReadGeneralStatus1.code}, r, 19, CardCmd::ReadGeneralStatus1.name, false)) return false;
    inputs_ = s32(r[1]);
    outputs_ = s32(r[2]);
    storePortValues(r, 3, 4, &AxisCache::positionCount);
    analogOut1_ = s32(r[7]);
    pwmWord2_ = s32(r[8]);
    pwmWord1_ = s32(r[9]);
    axisStatusBits_ = mapNibbles(r[10], false);
    takeAlarmWord(r[11]);
    storePortValues(r, 12, 4, &AxisCache::speedCount);
    motionState_ = s32(r[16]);
    runContext_[0] = s32(r[17]);
    runContext_[1] = s32(r[18]);
    homingBits_ = mapNibbles(r[19], false);
    // Done before the extra analog read, so the block is up to date even if that second command
    // fails and the method returns false.
    refreshStatusEntries();
    if (block_ && block_->portCounts.daPortCount >= 2) {
      CardWords da;
      if (!execRegCmd({CardCmd::ReadDAValue.code}, da, 1, CardCmd::ReadDAValue.name, false)) return false;
      analogOut2_ = s32(da[1]);
    }
    return true;
  }
  if (!execRegCmd({CardCmd::ReadGeneralStatus2.code}, r, 33, CardCmd::ReadGeneralStatus2.name, false)) return false;
  takeAlarmWord(r[1]);
  motionState_ = s32(r[2]);
  axisStatusBits_ = mapNibbles(r[3], true);
  axisGroupWord_ = mapNibbles(r[4], false);
  storePortValues(r, 5, 6, &AxisCache::positionCount);
  storePortValues(r, 11, 6, &AxisCache::secondCount);
  // These entries take the words of the first four ports in port order, whereas secondCount above
  // holds the same words sorted by axis.
  for (int i = 0; i < 4; ++i) setStatusEntry(kHsStatusWord11 + i, s32(r[11 + static_cast<std::size_t>(i)]));
  storePortValues(r, 17, 6, &AxisCache::speedCount);
  runContext_[0] = s32(r[23]);
  runContext_[1] = s32(r[24]);
  inputs_ = s32(r[25]);
  outputs_ = s32(r[26]);
  analogOut1_ = s32(r[27]);
  analogOut2_ = s32(r[28]);
  pwmWord2_ = s32(r[29]);
  pwmWord1_ = s32(r[30]);
  // As with the axis status, the top bit of a second drive counts for its axis. Words 31 and 32 of
  // the reply are not stored.
  homingBits_ = mapNibbles(r[33], true);
  refreshStatusEntries();
  return true;
}

// Fetches the context and pause word that resumeCheck decides on. The pause word is at position 7
// in the older layout and 3 in the newer one. On failure the cached values stay, so a caller has
// to check the result before relying on them.
bool CVirtualMachine::readLastContext() {
  if (!connected_) return false;
  CardWords r;
  if (!newCard()) {
    if (!execRegCmd({CardCmd::ReadLastContexInfo1.code}, r, 7, CardCmd::ReadLastContexInfo1.name, false)) return false;
    stopContext_[0] = s32(r[1]);
    stopContext_[1] = s32(r[2]);
    storePortValues(r, 3, 4, &AxisCache::contextPositionCount);
    pauseWord_ = s32(r[7]);
  } else {
    if (!execRegCmd({CardCmd::ReadLastContexInfo2.code}, r, 9, CardCmd::ReadLastContexInfo2.name, false)) return false;
    stopContext_[0] = s32(r[1]);
    stopContext_[1] = s32(r[2]);
    pauseWord_ = s32(r[3]);
    storePortValues(r, 4, 6, &AxisCache::contextPositionCount);
  }
  setStatusEntry(kHsStopContext, stopContext_[0]);
  setStatusEntry(kHsStopContext + 1, stopContext_[1]);
  setStatusEntry(kHsPauseWord, pauseWord_);
  return true;
}

bool CVirtualMachine::readWheelInfo() {
  if (!connected_) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::ReadWheelInfo.code}, r, 6, CardCmd::ReadWheelInfo.name, false)) return false;
  for (int i = 0; i < 6; ++i) wheelWords_[i] = s32(r[static_cast<std::size_t>(i) + 1]);
  setStatusEntry(21, wheelWords_[1]);
  // The axis is published one higher than it is cached, so that no axis, -1, appears as 0. Entries
  // 21 and 25 to 28 are also written by the wireless reader, with the same meaning.
  setStatusEntry(25, wheelWords_[2] + 1);
  setStatusEntry(26, wheelWords_[3]);
  setStatusEntry(27, 0);
  setStatusEntry(28, wheelWords_[4]);
  return true;
}

// Shares entries 21, 27 and 28 with the other wheel readers, so the block shows whichever ran
// last. The last two words cross over: word 4 goes to entry 27 and word 3 to entry 28.
bool CVirtualMachine::readAdvWheelInfo() {
  if (!connected_) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::ReadAdvWheelInfo.code}, r, 5, CardCmd::ReadAdvWheelInfo.name, false)) return false;
  for (int i = 0; i < 5; ++i) advWheelWords_[i] = s32(r[static_cast<std::size_t>(i) + 1]);
  setStatusEntry(21, advWheelWords_[0]);
  setStatusEntry(22, advWheelWords_[1]);
  setStatusEntry(23, advWheelWords_[2]);
  setStatusEntry(27, advWheelWords_[4]);
  setStatusEntry(28, advWheelWords_[3]);
  return true;
}

bool CVirtualMachine::readWirelessWheel() {
  std::lock_guard<std::mutex> lock(wheelLock_);  // one reader of the driver at a time
  int keys = 0, delta = 0;
  const int result = wheel_.poll(&keys, &delta);
  // Only a positive result is logged. A negative one also counts as no data and zeroes the words
  // below, but without a message.
  if (result > 0) logError("Wireless wheel Error:" + std::to_string(result));
  bool ok = true;
  if (result != 0) {
    for (int i = 0; i < 5; ++i) wheelWords_[i] = 0;
    ok = false;
  } else {
    // The driver delivers steps, not a position, so they are accumulated with the sign reversed:
    // 100 and a delta of -3 give 103. Unsigned arithmetic lets the count wrap, where a signed
    // overflow would be undefined.
    wheelWords_[1] = s32(u32(wheelWords_[1]) - u32(delta));
    wheelWords_[0] = 0;
    // Grows by 20 with each successful poll, so the value keeps changing even while the wheel
    // stands still.
    wheelWords_[4] = s32(u32(wheelWords_[4]) + 20u);
    // The top byte selects the axis, starting at 17: 17 gives axis 0 and 18 gives axis 1. Anything
    // lower is held at -1, no axis.
    int axis = static_cast<int>((u32(keys) >> 24) & 0xFF) - 17;
    if (axis < -1) axis = -1;
    wheelWords_[2] = axis;
    const int m = static_cast<int>((u32(keys) >> 16) & 0xFF);
    // The next byte selects the multiplier: 15 gives 100, 14 gives 10 and any other position gives
    // 1.
    wheelWords_[3] = m == 15 ? 100 : m == 14 ? 10 : 1;
  }
  wheelWords_[5] = 0;
  setStatusEntry(21, wheelWords_[1]);
  setStatusEntry(25, wheelWords_[2] + 1);
  setStatusEntry(26, wheelWords_[3]);
  setStatusEntry(27, 0);
  setStatusEntry(28, wheelWords_[4]);
  return ok;
}

// Reads only the main port of each axis, and skips axes without one. It stops at the first
// failure, by which time earlier axes may already hold new words.
bool CVirtualMachine::readAxisConfig() {
  if (!connected_) return false;
  for (int i = 0; i < 4; ++i) {
    const int p = axisPort(i);
    if (p == 0) continue;
    CardWords r;
    if (!execRegCmd({CardCmd::withPort(CardCmd::ReadAxisConfig.code, p - 1)}, r, 25, CardCmd::ReadAxisConfig.name,
                    false))
      return false;
    for (std::size_t w = 0; w < 25; ++w) axisConfigWords_[static_cast<std::size_t>(i)][w] = s32(r[w + 1]);
  }
  return true;
}

bool CVirtualMachine::readResourceWords() {
  if (!connected_) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::ReadResourceInfo.code}, r, 12, CardCmd::ReadResourceInfo.name, false)) return false;
  // Twelve words are requested, but only the first ten are kept.
  for (int i = 0; i < 10; ++i) resourceWords_[i] = s32(r[static_cast<std::size_t>(i) + 1]);
  return true;
}

// The port index counts from 0, while axisPort() counts from 1. A result of 0 can mean a failed
// read as well as a status of 0.
int CVirtualMachine::readAxisStatus(int portIndex) {
  if (!connected_ || portIndex < 0 || portIndex > 255) return 0;
  CardWords r;
  if (!execRegCmd({CardCmd::withPort(CardCmd::ReadAxisStatus.code, portIndex)}, r, 8, CardCmd::ReadAxisStatus.name,
                  false))
    return 0;
  return s32(r[1]);
}

// The flag is an output when reading and an input when writing. If a read fails it keeps the
// caller's value, so the result must be checked first.
bool CVirtualMachine::enableAxis(bool* enabled, int portIndex, bool read) {
  if (!connected_ || !enabled || portIndex < 0 || portIndex > 255) return false;
  CardWords r;
  if (read) {
    if (!execRegCmd({CardCmd::withPort(CardCmd::ReadAxisStatus.code, portIndex)}, r, 8, CardCmd::ReadAxisStatus.name,
                    false))
      return false;
    *enabled = (r[1] & 0x80u) != 0;
    return true;
  }
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisEnableCmd.code, portIndex), *enabled ? 1u : 0u}, r, 1,
                    CardCmd::WriteAxisEnableCmd.name, true);
}

// The main drive is switched first, and the second one is not addressed if the main one fails. A
// false result can therefore also mean that the main drive was switched and only the second was
// not.
bool CVirtualMachine::enableAxisPair(int axis, bool on) {
  if (!connected_) return false;
  const int p = axisPort(axis);
  if (p == 0) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::withPort(CardCmd::WriteAxisEnableCmd.code, p - 1), on ? 1u : 0u}, r, 1,
                  CardCmd::WriteAxisEnableCmd.name, true))
    return false;
  const int second = subAxisPort(axis);
  if (second == 0) return true;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisEnableCmd.code, second - 1), on ? 1u : 0u}, r, 1,
                    std::string(CardCmd::WriteAxisEnableCmd.name) + " subAxis", true);
}

bool CVirtualMachine::writeDoubleDriveConfig(int mainIndex, int subIndex, int type) {
  if (!connected_) return false;
  CardWords r;
  const bool ok = execRegCmd({CardCmd::WriteDoubleDriveConfig.code, u32(type), u32(mainIndex), u32(subIndex)}, r, 1,
                             CardCmd::WriteDoubleDriveConfig.name, true);
  // A failure is logged for every type, a success only for type 1. The log shows ports counted
  // from 1, while the card receives them counted from 0.
  if (!ok || type == 1) {
    char line[128];
    std::snprintf(line, sizeof line, "[DoubleDrive] MainAxisPort:%d - SubAxisPort:%d - Type:%d IsOK:%d", mainIndex + 1,
                  subIndex + 1, type, ok ? 1 : 0);
    logChannel("Info", line, true);
  }
  return ok;
}

bool CVirtualMachine::writeDoubleDriveErrorGate(int first, int second, int third) {
  if (!connected_) return false;
  CardWords r;
  return execRegCmd({CardCmd::WriteDoubleDriveErrorGate.code, u32(first), u32(second), u32(third)}, r, 1,
                    CardCmd::WriteDoubleDriveErrorGate.name, true);
}

bool CVirtualMachine::writeFeedbackEncoder(int portIndex, int value) {
  if (!connected_) return false;
  // An index outside 0 to 3 counts as done. The pair method below relies on this: a missing second
  // drive has port 0 and arrives here as -1.
  if (portIndex < 0 || portIndex > 3) return true;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisFeedbackEncoder.code, portIndex), u32(value)}, r, 1,
                    CardCmd::WriteAxisFeedbackEncoder.name, true);
}

// Both writes run before the results are combined; joining the calls directly with && would skip
// the second drive when the first fails.
bool CVirtualMachine::writeFeedbackEncoderPair(int axis, int value) {
  const bool a = writeFeedbackEncoder(axisPort(axis) - 1, value);
  const bool b = writeFeedbackEncoder(subAxisPort(axis) - 1, value);
  return a && b;
}

// ---------------------------------------------------------------------------------------------
// Getters

int CVirtualMachine::getPositionCount(int axis) const {
  return axis >= 0 && axis < 4 ? axes_[axis].positionCount.load() : 0;
}

// States other than 1 and 2 read as 0, including the -1 of a lost link, so callers cannot tell
// that case from standing still.
int CVirtualMachine::getMotionState() const {
  const int s = motionState_;
  return s == 1 || s == 2 ? s : 0;
}

// Returns cached words without asking the card; the stop context is as old as the last
// readLastContext. Either pointer may be null.
void CVirtualMachine::getContext(int* first, int* second, bool current) const {
  const auto& words = current ? runContext_ : stopContext_;
  if (first) *first = words[0];
  if (second) *second = words[1];
}

bool CVirtualMachine::getOutput(int port) const {
  if (port <= 0 || port > 32) return false;
  // Port 1 is bit 0 and port 32 is bit 31, hence the shift on the unsigned value.
  return ((u32(outputs_) >> (port - 1)) & 1u) != 0;
}

bool CVirtualMachine::getInput(int port) const {
  if (port <= 0 || port > 32) return false;
  return ((u32(inputs_) >> (port - 1)) & 1u) != 0;
}

// The cached words count hundredths: 1000 gives 10.0. Channels other than 1 and 2 give 0.
double CVirtualMachine::getAnalogOutput(int channel) const {
  if (channel == 1) return analogOut1_ * 0.01;
  if (channel == 2) return analogOut2_ * 0.01;
  return 0.0;
}

AxisPosition CVirtualMachine::getContextPositions() {
  AxisPosition out;
  readLastContext();
  // Sampled once, so that all four axes come from the same source: the context positions while the
  // link is up, otherwise the last known live positions.
  const bool up = connected_;
  double* v[4] = {&out.x, &out.y, &out.z, &out.a};
  for (int i = 0; i < 4; ++i) {
    const int32_t count = up ? axes_[i].contextPositionCount.load() : axes_[i].positionCount.load();
    *v[i] = count / pulsesPerUnit(i);
  }
  return out;
}

// The first three axes are combined into one path speed, and the fourth replaces it only when
// faster. Speeds of 3, 4 and 0 give 5; a fourth of 2 leaves that, while 7 gives 7.
double CVirtualMachine::getFeedSpeed() const {
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = std::fabs(static_cast<double>(axes_[i].speedCount.load())) / speedPulsesPerUnit(i);
  const double path = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return v[3] > path ? v[3] : path;
}

// The handwheel state picks the source: 1 reads the card, 2 the wireless receiver, and other
// states return the words cached last. A null out still refreshes the cache and the status
// entries.
void CVirtualMachine::getWheelInfo(WheelInfo* out) {
  if (block_) {
    if (block_->handwheel.State == 1) readWheelInfo();
    else if (block_->handwheel.State == 2) readWirelessWheel();
  }
  if (!out) return;
  out->enabled = wheelWords_[0] == 1;
  out->pulses = wheelWords_[1];
  out->axis = wheelWords_[2];
  out->multiplier = wheelWords_[3];
  out->counter = wheelWords_[4];
}

void CVirtualMachine::getAdvWheelInfo(AdvWheelInfo* out) {
  if (block_ && block_->handwheel.State > 2) readAdvWheelInfo();
  if (!out) return;
  for (int i = 0; i < 5; ++i) out->words[i] = advWheelWords_[i];
  // In teach mode bits 4 to 7 are masked out of the caller's copy only: 0x35 becomes 0x05, while
  // the cached word and entry 27 keep them.
  if (block_ && block_->handwheel.teachMode) out->words[4] = s32(u32(out->words[4]) & ~0xF0u);
}

bool CVirtualMachine::copyHardwareStatus(std::vector<int>& out, bool refresh) {
  if (refresh) {
    readLastContext();
    readCardBasicInfo();
    getFreeFifoSize();
  }
  // Entry 3 lands in out[0] and entry 28 in out[25]. A longer vector keeps its size and its tail.
  // Failed refresh reads do not change the result; their entries then show the values cached
  // before.
  if (out.size() < 26) out.resize(26);
  for (int i = 0; i < 26; ++i) out[static_cast<std::size_t>(i)] = statusEntry(3 + i);
  return true;
}
