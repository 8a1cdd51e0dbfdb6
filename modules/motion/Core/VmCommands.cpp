// Register commands of the command layer: configuration, jogs, speeds, coordinates, homing,
// alarms, outputs, analogue and PWM channels, analogue inputs and the firmware transfer.
#include <algorithm>
#include <climits>
#include <thread>

#include "modules/motion/Core/MotionMath.h"
#include "modules/motion/Core/VirtualMachine.h"
#include "modules/motion/HalAPI/CardCommands.h"

using motion::roundHalfAway;
using motion::truncate;

namespace {

// Negative values travel as two's complement, so -1 goes out as 0xFFFFFFFF.
uint32_t u32(int v) { return static_cast<uint32_t>(v); }
// A port p sets bit p - 1, taken modulo 32 (an unset port 0 sets bit 31).
uint32_t portBit(int port) { return 1u << (static_cast<unsigned>(port - 1) & 31u); }
// Overwrites the last character of `base` with the digit, so `base` must not be empty and must end
// in a placeholder; `number` must be a single digit. "WriteAxisConfigPara-SwingHead-1" with 3
// gives "WriteAxisConfigPara-SwingHead-3".
std::string axisName(const char* base, int number) {
  std::string name(base);
  name.back() = static_cast<char>('0' + number);
  return name;
}

}  // namespace

bool CVirtualMachine::restartCard() {
  if (!connected_) return false;
  CardWords r;
  return execRegCmd({CardCmd::WriteRestartMainCardCmd.code}, r, 1, CardCmd::WriteRestartMainCardCmd.name, true);
}

// Builds the command word and five data words. Without a parameter block the command word stands
// alone, so the length tells whether settings were present.
CardWords CVirtualMachine::inputConfigWords() const {
  CardWords w{CardCmd::WriteDIConfigPara.code};
  if (!block_) return w;
  const DiPortGroup& di = block_->diGroup;
  uint32_t logic = 0;
  for (const auto& r : di.diPorts) {
    if (r.option == 1) logic |= portBit(r.port);
  }
  for (const auto* list : {&di.alarmDiList, &di.userDiList}) {
    for (const auto& r : *list) {
      if (r.option == 1) logic |= portBit(r.port);
    }
  }
  for (const auto& r : di.userDiProcessList) {
    if (r.option == 1) logic |= portBit(r.port);
  }
  uint32_t signal = 0;
  // Each axis fills one nibble at its card port: bits 0 and 1 for the limits, bit 2 for home, bit
  // 3 for the drive alarm. Limit and alarm logic set on port 2 gives 3 | 8 = 0xB, shifted by 4 to
  // 0xB0.
  for (int i = 0; i < 4; ++i) {
    const AxisSetting& a = block_->axes[i];
    uint32_t bits = 0;
    if (a.LimitTriggerLogicType == 1) bits |= 3;
    if (a.AlarmTriggerLogicType == 1) bits |= 8;
    if (a.homing.HomeTriggerLogicType == 1) bits |= 4;
    const int p = axisPort(i);
    // An axis without a port must be skipped before the shift, which would otherwise be by -4.
    if (p == 0) continue;
    signal |= bits << (4 * (p - 1));
    // The second drive of a double-driven axis takes the same nibble at its own port.
    const int s = subAxisPort(i);
    if (s != 0) signal |= bits << (4 * (s - 1));
  }
  // Alarm inputs are marked whatever their `option`, which matters for the logic word alone. The
  // four fixed slots are added even when unset, and port 0 then sets bit 31.
  uint32_t alarms = 0;
  for (const auto& r : di.alarmDiList) alarms |= portBit(r.port);
  for (int slot : {kDiEStop, kDiWaterWarning, kDiLaserWarning, kDiServoBrakeServoPort}) alarms |= portBit(di.diPorts[slot].port);
  w.insert(w.end(), {0xFFFFFFFFu, logic, 0xFFFFFFFFu, signal, alarms});
  return w;
}

bool CVirtualMachine::writeInputConfig() {
  if (!connected_) return false;
  CardWords r;
  return execRegCmd(inputConfigWords(), r, 1, CardCmd::WriteDIConfigPara.name, true);
}

// Yields the command word and 25 data words, or the command word alone without a block or for an
// axis outside 0..3. An axis without a port is addressed as port index 0, so a caller that sends
// the result must rule that case out first, as writeAxisConfigOne does.
CardWords CVirtualMachine::axisConfigWords(int axis) const {
  const int p = axisPort(axis);
  CardWords w{CardCmd::withPort(CardCmd::WriteAxisConfigPara.code, p > 0 ? p - 1 : 0)};
  if (!block_ || axis < 0 || axis > 3) return w;
  const AxisSetting& ax = block_->axes[axis];
  const double s = speedPulsesPerUnit(axis);
  const int a = roundHalfAway(s * block_->work.MoveAcc);
  const int t = block_->work.AccTime;
  double ratio = block_->work.EStopDecelerateRatio;
  // Written as a negated test so that NaN is replaced too; the ratio divides the acceleration time
  // below and must not be zero.
  if (!(ratio > 0)) ratio = 1.0;
  // Homing speeds are capped at 500000 pulses: 2000 pulses per unit times 300 would be 600000 and
  // is sent as 500000. There is no lower bound.
  auto homeSpeed = [&](double v) {
    const int pulses = truncate(s * v);
    return pulses > 499999 ? 500000 : pulses;
  };
  const int logic = (ax.LimitTriggerLogicType == 1 ? 3 : 0) + (ax.homing.HomeTriggerLogicType == 1 ? 4 : 0) +
                    (ax.AlarmTriggerLogicType == 1 ? 8 : 0);
  // A larger ratio brakes harder and shorter, but the time is never below 60. With AccTime 200,
  // ratio 2 gives 100, while ratio 4 gives 50 and is raised to 60.
  const int emergencyTime = std::max(60, roundHalfAway(t / ratio));
  // Both limits go out as 0 when soft limits are off. With them on, a limit that truncates to 0 is
  // moved to 1 or -1, so an enabled limit is not sent as 0.
  int high = 0, low = 0;
  if (ax.EnableSoftLimit) {
    high = truncate(s * ax.WorkTravel_max);
    if (high == 0) high = 1;
    low = truncate(s * ax.WorkTravel_min);
    if (low == 0) low = -1;
  }
  // The order is fixed by position. SampleSignal is split over two words: any positive value sends
  // 1 in the word before `logic`, and the value 2 also sends 1 in the word after it. Directions
  // above 1 are sent as 2.
  const int words[25] = {homeSpeed(ax.homing.FindOriginFastSpeed),
                         a, t, a, t,
                         homeSpeed(ax.homing.FindOriginSlowSpeed),
                         a, t, a, t,
                         0,
                         ax.homing.FindOriginDirection > 1 ? 2 : ax.homing.FindOriginDirection,
                         ax.homing.SampleSignal > 0 ? 1 : ax.homing.SampleSignal,
                         logic,
                         ax.homing.SampleSignal == 2 ? 1 : 0,
                         a, t, a, t,
                         roundHalfAway(a * ratio),
                         emergencyTime,
                         a, t,
                         high, low};
  for (int v : words) w.push_back(u32(v));
  return w;
}

// An axis without a port counts as success with nothing sent, and `sent` is then left untouched.
// Otherwise `sent` is filled before the exchange, so it holds the words even when the card refuses
// them.
bool CVirtualMachine::writeAxisConfigOne(int axis, CardWords* sent) {
  if (!connected_) return false;
  if (axisPort(axis) == 0) return true;
  const CardWords words = axisConfigWords(axis);
  if (sent) *sent = words;
  CardWords r;
  return execRegCmd(words, r, 1, axisName(CardCmd::WriteAxisConfigPara.name, axis + 1), true);
}

// Sends the whole axis setup, stopping at the first failed step. Axes handled before the failure
// keep their new settings in the card, so after false the setup may be partly applied.
bool CVirtualMachine::writeAxisConfig() {
  if (!connected_ || !block_) return false;
  CardWords r;
  // A new card gets this double-drive write and an alarm clear before any axis is configured. The
  // result of the clear does not stop the setup.
  if (newCard()) {
    if (!writeDoubleDriveConfig(1, 2, 2)) return false;
    clearAlarms();
  }
  for (int i = 0; i < 4; ++i) {
    const int m = axisPort(i);
    if (m == 0) continue;
    CardWords words;
    if (!writeAxisConfigOne(i, &words)) return false;
    const int u = subAxisPort(i);
    // A second drive set to the main drive's own port is not treated as a pair.
    const bool sub = u != 0 && u != m;
    if (sub) {
      CardWords subWords = words;
      // Replacing the command word redirects the frame to the second port; the 25 data words stay
      // identical, so both drives run with the same accelerations, times and limits.
      subWords[0] = CardCmd::withPort(CardCmd::WriteAxisConfigPara.code, u - 1);
      if (!execRegCmd(subWords, r, 1, axisName(CardCmd::WriteAxisConfigPara.name, i + 1) + " SubAxis", true))
        return false;
    }
    if (newCard()) {
      const std::string assoc = axisName(CardCmd::WriteAxisAssociatePara.name, i + 1);
      const uint32_t associated = block_->axes[i].IsAssociated ? 1u : 0u;
      if (!execRegCmd({CardCmd::withPort(CardCmd::WriteAxisAssociatePara.code, m - 1), associated}, r, 1, assoc, true))
        return false;
      if (sub) {
        if (!writeFeedbackEncoderPair(i, 0)) return false;
        if (!writeDoubleDriveConfig(m - 1, u - 1, 1)) return false;
        // The allowed deviation between the drives is set in axis units and sent in pulses: 1000
        // pulses per unit times 0.5 gives 500.
        const int gate = roundHalfAway(pulsesPerUnit(i) * block_->axes[i].DoubleDriverErrorGate);
        if (!writeDoubleDriveErrorGate(m - 1, gate, block_->work.doubleDriveCheckValue)) return false;
        if (!execRegCmd({CardCmd::withPort(CardCmd::WriteAxisAssociatePara.code, u - 1), associated}, r, 1,
                        assoc + "  SubAxis", true))
          return false;
      }
      // Enabling comes last for each axis, so a drive is not switched on here before its
      // configuration, association and pairing were accepted.
      if (!enableAxisPair(i, true)) return false;
    }
  }
  // The wire feed axis names its card port directly instead of going through axisPort, and gets
  // its own 25 words: ten of 100, five of 0, then ten computed ones.
  const int w = block_->wireFeedAxis.WireFeedAxisPortId;
  if (w >= 1 && w <= 4) {
    const double gear = block_->wireFeedAxis.WireFeedAxisGearRatio;
    // A gear ratio of zero or less makes the scale 0, and with it the acceleration, rather than
    // dividing by it.
    const double k = gear > 0 ? block_->wireFeedAxis.WireFeedAxisEQ / gear : 0.0;
    const int a = roundHalfAway(k * block_->work.MoveAcc);
    const int t = block_->work.AccTime;
    double ratio = block_->work.EStopDecelerateRatio;
    if (!(ratio > 0)) ratio = 1.0;
    CardWords words{CardCmd::withPort(CardCmd::WriteAxisConfigPara.code, w - 1)};
    for (int i = 0; i < 10; ++i) words.push_back(100);
    for (int i = 0; i < 5; ++i) words.push_back(0);
    // These fill the same positions as the last ten words of axisConfigWords; the two closing
    // zeros are the soft limits, switched off.
    for (int v : {a, t, a, t, roundHalfAway(a * ratio), std::max(60, roundHalfAway(t / ratio)), a, t, 0, 0})
      words.push_back(u32(v));
    if (!execRegCmd(words, r, 1, axisName("WriteAxisConfigPara-SwingHead-1", w), true)) return false;
    if (!execRegCmd({CardCmd::withPort(CardCmd::WriteAxisAssociatePara.code, w - 1), 1u}, r, 1,
                    axisName("WriteAxisAssociatePara-SwingHead-1", w), true))
      return false;
  }
  // Reached after all writes succeeded; an early return leaves the status cache as it was.
  resetStatusCache();
  return true;
}

// The card's answer to a jog: its code (0 accepted), or -1 when the exchange failed. A stop (no
// distance) answered "axis busy" (4) is the card's usual answer to the stop of an axis that
// stands or is being stopped: it counts as accepted and is not logged.
int CVirtualMachine::sendJog(uint32_t code, int pulses, int speed) {
  constexpr int32_t kCardAxisBusy = 4;
  const bool stop = pulses == 0;
  CardWords r;
  // INT32_MIN marks "no card code received", since execRegCmd stores the code when the reply
  // itself was good. This separates a failed exchange (-1) from a refusal by the card.
  int32_t cardCode = INT32_MIN;
  if (!execRegCmd({code, u32(pulses), u32(speed)}, r, 1, CardCmd::WriteAxisJogCmd.name, true, false, &cardCode, !stop)) {
    return cardCode == INT32_MIN ? -1 : cardCode;
  }
  // For a real move execRegCmd has already failed on a non-zero code, so what remains below is a
  // stop refused for a reason other than busy. That was not logged yet.
  if (!stop || cardCode == 0 || cardCode == kCardAxisBusy) return 0;
  logError(std::string(CardCmd::WriteAxisJogCmd.name) + " --[Write Cmd] Hard card return error code: " +
           std::to_string(cardCode));
  return cardCode;
}

// Returns sendJog's code, 1 for an axis without a port, and 0 when not connected, so 0 alone does
// not prove that the axis moves. A distance that rounds to no pulses becomes a stop: 1000 pulses
// per unit times 0.0004 is 0.4, sent as 0.
int CVirtualMachine::jogAxis(int axis, double distance, double speed) {
  if (!connected_) return 0;
  const int p = axisPort(axis);
  if (p == 0) return 1;
  const int pulses = roundHalfAway(pulsesPerUnit(axis) * distance);
  // The limit applies to the upper side; a negative speed passes through.
  const int rate = roundHalfAway(speedPulsesPerUnit(axis) * std::min(speed, axisSpeedLimit(axis)));
  return sendJog(CardCmd::withPort(CardCmd::WriteAxisJogCmd.code, p - 1), pulses, rate);
}

// Takes a 1-based card port with raw pulses and speed. No axis speed limit applies here, so the
// caller must keep to it.
int CVirtualMachine::jogPort(int port, int pulses, int speed) {
  if (!connected_) return 0;
  if (port < 1 || port > 4) return 1;
  return sendJog(CardCmd::withPort(CardCmd::WriteAxisJogCmd.code, port - 1), pulses, speed);
}

bool CVirtualMachine::setAxisSpeed(int axis, double speed) {
  if (!connected_) return false;
  const int p = axisPort(axis);
  if (p == 0) return true;
  // Truncated, where jogAxis rounds: 12.7 becomes 12 here and 13 there.
  const int rate = truncate(speedPulsesPerUnit(axis) * std::min(speed, axisSpeedLimit(axis)));
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisConstSpeed.code, p - 1), u32(rate)}, r, 1,
                    CardCmd::WriteAxisConstSpeed.name, true);
}

// The index is 0-based, unlike the port of jogPort. An index outside 0..3 is ignored and reported
// as success.
bool CVirtualMachine::setPortSpeed(int portIndex, int speed) {
  if (!connected_) return false;
  if (portIndex < 0 || portIndex > 3) return true;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisConstSpeed.code, portIndex), u32(speed)}, r, 1,
                    CardCmd::WriteAxisConstSpeed.name, true);
}

bool CVirtualMachine::writeAxisCoord(int axis, int count) {
  if (!connected_) return false;
  const int p = axisPort(axis);
  if (p == 0) return true;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteAxisCoord.code, p - 1), u32(count)}, r, 1,
                    CardCmd::WriteAxisCoord.name, true);
}

bool CVirtualMachine::startHomingAxis(int axis) {
  if (!connected_) return false;
  const int p = axisPort(axis);
  if (p == 0) return true;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteFindOriginCmd.code, p - 1), 1u}, r, 1,
                    CardCmd::WriteFindOriginCmd.name, true);
}

// Axis 0..3 gives that axis's state and -1 a combined one. 0 also stands for no link, a failed
// read or an axis without a port.
int CVirtualMachine::readHomingState(int axis) {
  if (!connected_ || axis < -1 || axis > 3) return 0;
  CardWords r;
  const CardCmd::Command& cmd = newCard() ? CardCmd::ReadFindOriginState2 : CardCmd::ReadFindOriginState1;
  if (!execRegCmd({cmd.code}, r, cmd.expected, cmd.name, false)) return 0;
  // Reply words 1..4 hold the states of card ports 1..4.
  auto stateOf = [&](int a) {
    const int p = axisPort(a);
    return p == 0 ? 0 : static_cast<int>(r[static_cast<std::size_t>(p)]);
  };
  if (axis >= 0) return stateOf(axis);
  // The combined state is 3 when all axes taking part report 3, or when none takes part. Otherwise
  // the last differing axis wins: states 3, 1, 3, 2 give 2.
  int state = 3;
  for (int a = 0; a < 4; ++a) {
    if (axisPort(a) == 0 || !block_ || block_->axes[a].homing.FindOriginDirection >= 2) continue;
    const int s = stateOf(a);
    if (s != 3) state = s;
  }
  return state;
}

// Both outputs may be null, and they keep their values when the read fails.
bool CVirtualMachine::readAbortContext(int* kind, int* value) {
  if (!connected_) return false;
  CardWords r;
  if (!execRegCmd({CardCmd::ReadFifiAbortContext.code}, r, 2, CardCmd::ReadFifiAbortContext.name, false)) return false;
  const int k = static_cast<int>(r[1]);
  uint32_t v = r[2];
  // For kind 1 the value holds a nibble per card port and is rearranged to a nibble per axis,
  // adding bit 3 of the second drive. With axis 0 on port 2 and its second drive on port 3, 0x810
  // gives 1 | 8 = 9 in the lowest nibble. Other kinds pass unchanged.
  if (k == 1) {
    uint32_t perAxis = 0;
    for (int i = 0; i < 4; ++i) {
      const int p = axisPort(i);
      if (p == 0) continue;
      uint32_t nibble = (v >> (4 * (p - 1))) & 0xFu;
      const int s = subAxisPort(i);
      if (s != 0) nibble |= (v >> (4 * (s - 1))) & 0x8u;
      perAxis |= nibble << (4 * i);
    }
    v = perAxis;
  }
  if (kind) *kind = k;
  if (value) *value = static_cast<int>(v);
  return true;
}

// Returning true means the link was up; a refused command does not change the result. A caller
// that needs proof must look at the alarm word.
bool CVirtualMachine::clearAlarms() {
  if (!connected_) return false;
  CardWords r;
  if (alarmWord_ & 8) {
    for (int i = 0; i < 4; ++i) {
      if (block_ && block_->axes[i].DoubleDriver > 0) writeFeedbackEncoderPair(i, 0);
    }
  }
  const int delay = block_ ? block_->work.alarmClearWaitMs : 0;
  std::vector<int> ports;
  // Picks the drives whose status nibble has bit 3 set, both drives for a pair. The status bits
  // are ordered by axis, so they are tested by axis index and then turned into ports. With no wait
  // configured this step is left out.
  if (newCard() && delay > 0) {
    const uint32_t bits = static_cast<uint32_t>(axisStatusBits_.load());
    for (int i = 0; i < 4; ++i) {
      if (((bits >> (4 * i)) & 8u) == 0) continue;
      if (axisPort(i)) ports.push_back(axisPort(i));
      if (subAxisPort(i)) ports.push_back(subAxisPort(i));
    }
    for (int p : ports) execRegCmd({CardCmd::withPort(CardCmd::ClearAxisAlarm.code, p - 1), 1u}, r, 1, CardCmd::ClearAxisAlarm.name, true);
  }
  if (execRegCmd({CardCmd::WriteClearWarningCmd.code, 0xFFFFFFFFu}, r, 1, CardCmd::WriteClearWarningCmd.name, true)) {
    // The count is raised before the cached word is zeroed, so a poll that read the card earlier
    // can tell its alarm is stale. If the card refuses, the cached alarm stays.
    ++alarmClears_;
    alarmWord_ = 0;
  }
  moduleAlarms_ = 0;
  if (!ports.empty()) {
    // Holds the drive reset at 1 for the configured time before writing 0. The calling thread is
    // blocked meanwhile, for at most 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delay, 10000)));
    for (int p : ports) execRegCmd({CardCmd::withPort(CardCmd::ClearAxisAlarm.code, p - 1), 0u}, r, 1, CardCmd::ClearAxisAlarm.name, true);
  }
  return true;
}

// The frame carries the bit to change and then its new value: port 3 on sends 4 and 4, off sends 4
// and 0. Ports outside 1..32 are ignored and reported as success.
bool CVirtualMachine::writeOneOutput(int port, bool on) {
  if (!connected_) return false;
  if (port < 1 || port > 32) return true;
  const uint32_t bit = 1u << (port - 1);
  CardWords r;
  return execRegCmd({CardCmd::WriteOneDOValue.code, bit, on ? bit : 0u}, r, 1, CardCmd::WriteOneDOValue.name, true);
}

bool CVirtualMachine::writeOutputs(int values, int mask) {
  if (!connected_) return false;
  CardWords r;
  // The mask goes first in the frame, opposite to the parameter order.
  return execRegCmd({CardCmd::WriteMutiDOValue.code, u32(mask), u32(values)}, r, 1, CardCmd::WriteMutiDOValue.name, true);
}

bool CVirtualMachine::writeAnalogOutput(int channel, double value) {
  if (!connected_) return false;
  if (channel < 1 || channel > 2) return true;
  CardWords r;
  // Sent in hundredths: 7.25 goes out as 725. The value is not range-checked here.
  return execRegCmd({CardCmd::withPort(CardCmd::WriteDAValueOne.code, channel - 1), u32(roundHalfAway(value * 100))}, r,
                    1, CardCmd::WriteDAValueOne.name, true);
}

bool CVirtualMachine::writePwm(int channel, int frequency, int duty) {
  if (!connected_) return false;
  if (channel != 1 || frequency < 0 || duty < 0) return false;
  // Frequencies 1 to 4 are raised to 5, while 0 is sent as it is.
  if (frequency >= 1 && frequency <= 4) frequency = 5;
  CardWords r;
  // The duty is multiplied as a double and then saturated, so a large value cannot overflow an
  // int; 12 is sent as 1200.
  return execRegCmd({CardCmd::WritePWMValueOne.code, u32(frequency), u32(motion::saturate(duty * 100.0))}, r, 1,
                    CardCmd::WritePWMValueOne.name, true);
}

// 0 stands for a failed read or an invalid channel as well as a true reading of 0.
int CVirtualMachine::readAnalogInput(int channel) {
  if (!connected_) return 0;
  if (channel < 1 || !block_ || channel > block_->portCounts.adPortCount) return 0;
  CardWords r;
  if (!execRegCmd({CardCmd::withPort(CardCmd::ReadADValue.code, channel - 1)}, r, 1, CardCmd::ReadADValue.name, false))
    return 0;
  return static_cast<int>(r[1]);
}

bool CVirtualMachine::writeAnalogFilter(int channel, int factor) {
  if (!connected_) return false;
  if (channel < 1 || !block_ || channel > block_->portCounts.adPortCount) return false;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteADFilterFactor.code, channel - 1), u32(factor)}, r, 1,
                    CardCmd::WriteADFilterFactor.name, true);
}

bool CVirtualMachine::enableAnalogLimitAlarm(int channel, int a, int b) {
  if (!connected_) return false;
  if (channel < 1 || !block_ || channel > block_->portCounts.adPortCount) return false;
  CardWords r;
  return execRegCmd({CardCmd::withPort(CardCmd::WriteEnableADLimitAlarm.code, channel - 1), u32(a), u32(b)}, r, 1,
                    CardCmd::WriteEnableADLimitAlarm.name, true);
}

// Sets all four card coordinates in one command. Counts are placed by port, not by axis: z on port
// 1 fills the first word. A port that is no axis's main port gets 0.
bool CVirtualMachine::resetAxisCoords(const AxisPosition& position) {
  if (!connected_) return false;
  const double values[4] = {position.x, position.y, position.z, position.a};
  uint32_t counts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const int p = axisPort(i);
    if (p) counts[p - 1] = u32(roundHalfAway(pulsesPerUnit(i) * values[i]));
  }
  const CardCmd::Command& cmd = newCard() ? CardCmd::WriteResetAxisCoordCmd2 : CardCmd::WriteResetAxisCoordCmd1;
  CardWords r;
  if (!execRegCmd({cmd.code, counts[0], counts[1], counts[2], counts[3]}, r, 1, cmd.name, true)) return false;
  // Refreshes the cached positions, which still hold the old coordinates. Its result is ignored
  // because the card has already accepted the reset.
  readGeneralStatus();
  return true;
}

void CVirtualMachine::sendFirmwareImage() {
  if (!connected_ || !firmwareBusy_) return;
  CardWords r;
  if (!execRegCmd({CardCmd::WriteStartUpdateCmd.code}, r, 1, CardCmd::WriteStartUpdateCmd.name, true)) return;
  // Held for the whole transfer, since the chunks are copied straight from the image. The loop
  // rechecks the link and the busy flag, so clearing either ends it between two chunks.
  std::lock_guard<std::mutex> lock(firmwareLock_);
  while (connected_ && firmwareBusy_ && firmwareSentWords_ < firmwareWords_) {
    const int sent = firmwareSentWords_;
    // At most 960 words go in a frame: an image of 2000 words is sent as 960, 960 and 80.
    const int chunk = std::min(firmwareWords_ - sent, 960);
    CardWords words{CardCmd::WriteUpdateData.code};
    words.insert(words.end(), firmwareImage_.begin() + sent, firmwareImage_.begin() + sent + chunk);
    if (!execRegCmd(words, r, 1, CardCmd::WriteUpdateData.name, true)) return;
    // Advanced after the card accepted the chunk, so the count covers accepted words.
    firmwareSentWords_ += chunk;
  }
}

bool CVirtualMachine::readResourceInfo(std::vector<int>& out) {
  // Defaults are filled in first, so after a failed read the caller gets false and still ten
  // usable values.
  out.assign(10, 1);
  out[1] = 4;
  out[2] = 8;
  out[3] = 8;
  out[8] = 4096;
  if (!readResourceWords()) return false;
  for (int i = 0; i < 10; ++i) out[static_cast<std::size_t>(i)] = resourceWords_[i];
  return true;
}
