/*
 * Stores incoming batches of motion items and turns them, in order of arrival, into card FIFO
 * entries a cycle at a time. append() adds a batch at the back and decides when the start is
 * armed. encode() moves a cursor (nextBatch_, batchPosition_) through the batches and hands each
 * item to encodeItem(), which shares the entry budget with pwmEntry(). The PWM and analogue caches
 * outlive a cycle, so a value equal to the last one sent yields no entry until clear() resets
 * them.
 */
#include "modules/motion/Core/JobBuffer.h"

#include <algorithm>

namespace {

// Unsigned arithmetic wraps modulo 2^32, so the shifts and packing below are well defined for
// negative values.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
// The analogue word as compared and cached: value (16 bits) and channel byte.
uint32_t analogWord(int32_t w) { return u(w) & 0x00FFFFFFu; }
// Example: 0x00020FFF is channel 2 with value 0x0FFF; the top byte is ignored.
int analogChannel(int32_t w) { return static_cast<int>((u(w) >> 16) & 0xFF); }
uint32_t analogValue(int32_t w) { return u(w) & 0xFFFFu; }

}  // namespace

// Zeroed caches match no word that can be sent, since those carry a port or channel of at least 1.
// The first value after a clear therefore goes out even when it is 0.
void CJobBuffer::clear() {
  batches_.clear();
  bufferedItems_ = 0;
  nextBatch_ = 0;
  batchPosition_ = 0;
  pwmWord_[0] = pwmWord_[1] = 0;
  pwmFreq_[0] = pwmFreq_[1] = 0;
  analogCache_[0] = analogCache_[1] = 0;
  lastBatchIn_ = false;
  armed_ = false;
}

// A dropped or empty batch stores nothing but still updates the last-batch flag and can arm the
// start. Once set, armed_ stays set until clear().
int CJobBuffer::append(bool last, std::vector<MotionItem>& items, bool startNow, int capacity, bool dropped) {
  const std::size_t n = items.size();
  int added = 0;
  if (!dropped && n > 0) {
    if (last && items.back().kind != MotionItemKind::End) {
      MotionItem end;
      end.kind = MotionItemKind::End;
      items.push_back(end);
    }
    batches_.push_back(items);
    added = static_cast<int>(items.size());
    bufferedItems_ += added;
  }
  lastBatchIn_ = last;
  // The threshold counts items, not entries: a capacity of 3000 arms at 1000 items, one of 30000
  // at 4096.
  if (bufferedItems_ >= std::min(capacity / 3, 4096) || last || startNow) armed_ = true;
  if (!armed_ && n > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const int32_t k = items[i].kind;
      if (k == MotionItemKind::WaitInput || k == MotionItemKind::Sync) {
        armed_ = true;
        break;
      }
    }
  }
  return added;
}

void CJobBuffer::encode(std::vector<FifoEntry>& out, int budget, const FifoEncoding& enc) {
  budget = std::min(budget, kMaxEntriesPerCycle);
  // The floor of 40 leaves room for whatever one item emits (a Step needs at most 4 entries), so
  // the budget is not overrun; a dwell limits itself.
  while (nextBatch_ < batches_.size() && budget >= kMinBudget) {
    std::vector<MotionItem>& batch = batches_[nextBatch_];
    if (batchPosition_ < batch.size()) {
      bool finished = true;
      encodeItem(batch[batchPosition_], out, budget, enc, finished);
      if (finished) ++batchPosition_;
    }
    if (batchPosition_ >= batch.size()) {
      // The count falls only when a whole batch is done, and the size must be read before clear().
      // The emptied vector keeps its place, so nextBatch_ stays valid and empty() stays false.
      bufferedItems_ -= static_cast<int>(batch.size());
      batch.clear();
      batch.shrink_to_fit();
      ++nextBatch_;
      batchPosition_ = 0;
    }
  }
}

void CJobBuffer::pwmEntry(const MotionItem& item, std::vector<FifoEntry>& out, int& budget, const FifoEncoding& enc) {
  if ((u(item.pwm) >> 16) != 1) return;
  const bool wordChanged = item.pwm != pwmWord_[0];
  const bool freqChanged = item.pwmFreq != pwmFreq_[0];
  if (!wordChanged && !freqChanged) return;
  const uint32_t duty = u(item.pwm) & 0xFFFFu;
  int32_t freq = item.pwmFreq;
  // The cache below keeps the requested frequency, not the raised one: a request of 3 is sent as
  // 5, and a repeated 3 still compares as unchanged.
  if (duty != 0 && freq < 5) freq = 5;
  FifoEntry e;
  e.op = enc.newCard ? FifoOp::kPwmNew : FifoOp::kPwmOld;
  // With both changed, a is 3 on a new card and 0x10001 on an old one.
  e.a = enc.newCard ? (wordChanged ? 2u : 0u) + (freqChanged ? 1u : 0u)
                    : (wordChanged ? 1u : 0u) + (freqChanged ? 0x10000u : 0u);
  e.b = u(freq);
  e.c = duty;
  out.push_back(e);
  --budget;
  pwmWord_[0] = item.pwm;
  pwmFreq_[0] = item.pwmFreq;
}

void CJobBuffer::encodeItem(MotionItem& item, std::vector<FifoEntry>& out, int& budget, const FifoEncoding& enc,
                            bool& finished) {
  finished = true;
  auto push = [&](int32_t op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    out.push_back(FifoEntry{op, a, b, c});
    --budget;
  };
  switch (item.kind) {
    case MotionItemKind::Step: {
      // Steps move from axis order to port order: with ports {2, 1, 0, 0}, axis 0 lands in slot 1
      // and axis 1 in slot 0.
      int32_t slot[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        const int port = enc.axisPorts[i];
        if (port >= 1 && port <= 4) slot[port - 1] = item.steps[i];
      }
      // Two 16-bit step counts share a word. The mask stops a negative low half from spilling into
      // the upper one: 2 and -1 give 0x0002FFFF.
      push(enc.newCard ? FifoOp::kInterpolationNew : FifoOp::kInterpolationOld,
           u(slot[0]) * 65536u + (u(slot[1]) & 0xFFFFu), u(slot[2]) * 65536u + (u(slot[3]) & 0xFFFFu), 0);
      pwmEntry(item, out, budget, enc);
      uint32_t held[2] = {0, 0};  // the b and c slots as this item's analogue entries left them
      // One entry per changed channel: values 100 and 200 on channels 1 and 2 give (1, 100, 0),
      // then (2, 100, 200).
      for (int32_t w : {item.analogA, item.analogB}) {
        const int channel = analogChannel(w);
        if (channel != 1 && channel != 2) continue;
        if (analogWord(w) == analogCache_[channel - 1]) continue;
        analogCache_[channel - 1] = analogWord(w);
        held[channel - 1] = analogValue(w);
        push(FifoOp::kAnalog, 1u << (channel - 1), held[0], held[1]);
      }
      break;
    }
    case MotionItemKind::Context:
      push(FifoOp::kContext, u(item.value));
      break;
    case MotionItemKind::LaserPower:
      push(FifoOp::kSubCommand, 4u + u(item.value) * 256u);
      break;
    case MotionItemKind::Outputs:
      push(enc.newCard ? FifoOp::kOutputsNew : FifoOp::kOutputsOld, u(item.mask), u(item.value));
      break;
    // Unlike a Step, both channels share one entry here; a is 3 when both changed.
    case MotionItemKind::Analog: {
      uint32_t a = 0, slots[2] = {0, 0};
      for (int32_t w : {item.analogA, item.analogB}) {
        const int channel = analogChannel(w);
        if (channel != 1 && channel != 2) continue;
        if (analogWord(w) == analogCache_[channel - 1]) continue;
        analogCache_[channel - 1] = analogWord(w);
        a |= 1u << (channel - 1);
        slots[channel - 1] = analogValue(w);
      }
      if (a != 0) push(FifoOp::kAnalog, a, slots[0], slots[1]);
      break;
    }
    case MotionItemKind::Pwm:
      pwmEntry(item, out, budget, enc);
      break;
    case MotionItemKind::Dwell:
      // The rest of the dwell is kept in the stored item itself: 1500 ticks at a budget of 1024
      // leave 476 for the next cycle.
      while (item.value > 0 && budget > 0) {
        push(FifoOp::kIdleTick);
        --item.value;
      }
      finished = item.value <= 0;
      break;
    case MotionItemKind::WaitInput:
      // The low byte is 1-based and sent 0-based: 0x0103 gives b = 2 and c = 1.
      push(FifoOp::kSubCommand, 255u, (u(item.value) & 0xFFu) - 1u, (u(item.value) >> 8) & 0xFFu);
      break;
    case MotionItemKind::Sync:
      push(FifoOp::kSubCommand, 10u + u(item.value) * 256u);
      break;
    case MotionItemKind::InputWatch:
      push(FifoOp::kInputWatch, item.mask != 0 ? 1u : 0u, u(item.mask), u(item.value));
      break;
    case MotionItemKind::AnalogWatch:
      push(FifoOp::kAnalogWatch, (item.mask != 0 ? 0x80000000u : 0u) + (u(item.value) & 0xFFu), u(item.analogB),
           u(item.analogA));
      break;
    case MotionItemKind::End:
      push(FifoOp::kEnd);
      break;
    case MotionItemKind::AxisSpeed: {
      const int axis = item.mask & 0xFF;
      if (axis < 4) push(FifoOp::kAxisValue, u(enc.axisPorts[axis] - 1), u(item.value));
      break;
    }
    default:
      break;  // kinds 1, 2 and 15 and above are consumed without entries
  }
}
