/*
 * Checks a batch of motion items against the constraint blocks before it is run, and adds watch
 * items for the blocks' wait conditions. bind lists the axes and outputs that have a block,
 * setSnapshot gives the starting state, and checkBatch then plays the batch through on that
 * snapshot, asking the constraints at each checkpoint. Conditions met on the way become events,
 * and a second pass rebuilds the batch with watches switched on and off at those places. The
 * snapshot moves along with the items, so a following batch continues from the predicted state
 * unless setSnapshot is called again.
 */
#include "modules/motion/Core/ConstraintEvaluator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kAxes = 6;
constexpr int kMaxOutputs = 20;

// An analog word holds the channel in bits 16 to 23 and the value in the low 16 bits: 0x000101F4
// is channel 1 with value 500.
int analogChannel(int32_t word) { return (static_cast<uint32_t>(word) >> 16) & 0xFF; }
int analogValue(int32_t word) { return static_cast<int>(static_cast<uint32_t>(word) & 0xFFFF); }

// Volts to millivolts, truncated toward zero into the 32-bit range.
int32_t millivolts(double volts) {
  const double mv = std::trunc(volts * 1000.0);
  // Only NaN differs from itself. It must be caught here because clamp would pass it on, and
  // converting it to an integer is undefined.
  if (!(mv == mv)) return 0;
  // Clamping comes before the cast, as a double outside the 32-bit range has no defined
  // conversion. Infinite limits end up at the ends of the range; 1.2345 V becomes 1234.
  return static_cast<int32_t>(std::clamp(mv, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// checkBatch passes mask 0 and states 0 to end an input watch, and the wait record's mask and
// states to begin one.
MotionItem inputWatch(int mask, int states) {
  MotionItem m;
  m.kind = MotionItemKind::InputWatch;
  m.mask = mask;
  m.value = states;
  return m;
}

// The bit must be below 32, since a larger shift is undefined; callers test the output index
// first.
bool bitSet(int word, int bit) { return ((static_cast<uint32_t>(word) >> bit) & 1u) != 0; }

}  // namespace

CConstraintEvaluator::CConstraintEvaluator() = default;

// Rebuilds the lists from nothing, so it can be called again for another constraint set. Blocks
// are numbered from 1 while the lists hold indices from 0. The pointer is kept, not owned, and
// must stay valid while batches are checked; null leaves the lists empty and lets every batch
// pass.
void CConstraintEvaluator::bind(IMotionConstraint* constraints) {
  axes_.clear();
  openOutputs_.clear();
  closeOutputs_.clear();
  constraints_ = constraints;
  if (constraints_) {
    for (int a = 0; a < 4; ++a) {
      if (constraints_->blockMask(kBlockAxis, a + 1) >= 1) axes_.push_back(a);
    }
    for (int p = 0; p < kMaxOutputs; ++p) {
      if (constraints_->blockMask(kBlockOpenOutput, p + 1) != 0) openOutputs_.push_back(p);
    }
    for (int p = 0; p < kMaxOutputs; ++p) {
      if (constraints_->blockMask(kBlockCloseOutput, p + 1) != 0) closeOutputs_.push_back(p);
    }
  }
  active_ = !axes_.empty() || !openOutputs_.empty() || !closeOutputs_.empty();
}

// Replaces the predicted state, including what earlier batches added to it. The scale is pulses
// per position unit, for the first four axes.
void CConstraintEvaluator::setSnapshot(const ConstraintSnapshot& snapshot, const double pulsesPerUnit[4]) {
  snapshot_ = snapshot;
  for (int i = 0; i < 4; ++i) pulsesPerUnit_[i] = pulsesPerUnit[i];
}

void CConstraintEvaluator::applyAnalog(const MotionItem& item) {
  for (int32_t word : {item.analogA, item.analogB}) {
    const int channel = analogChannel(word);
    // Words for other channels are ignored. Value 500 on channel 1 sets da[0] to 5.0.
    if (channel == 1 || channel == 2) snapshot_.da[channel - 1] = analogValue(word) * 0.01;
  }
}

// Checks the blocks of the axes that moved since the last checkpoint, then adds the net travel to
// the positions. The constraints therefore see the positions from before the move, and the
// positions advance even when a check fails.
bool CConstraintEvaluator::checkMovedAxes(const int64_t moved[6], const int64_t travel[6]) {
  bool ok = true;
  for (auto b = axes_.rbegin(); b != axes_.rend(); ++b) {
    // moved sums absolute steps, so +100 followed by -100 is still checked although its travel is
    // 0.
    if (moved[*b] == 0) continue;
    if (!constraints_->check(kBlockAxis, *b + 1, snapshot_.positions, &snapshot_.doWord, nullptr, snapshot_.da,
                             nullptr)) {
      ok = false;
      break;
    }
  }
  for (int k = 0; k < 4; ++k) {
    // 1000 pulses at 500 per unit add 2 units. A scale of zero or less leaves the position alone
    // and avoids a division by zero.
    if (travel[k] != 0 && pulsesPerUnit_[k] > 0) snapshot_.positions[k] += static_cast<double>(travel[k]) / pulsesPerUnit_[k];
  }
  return ok;
}

// Asks the open block of each masked output going to 1 and the close block of each going to 0. It
// must run before checkBatch updates doWord, so that the constraints judge the switch from the
// output state before it.
bool CConstraintEvaluator::checkOutputSwitch(int mask, int values) {
  for (auto c = openOutputs_.rbegin(); c != openOutputs_.rend(); ++c) {
    if (*c >= 32 || !bitSet(mask, *c) || !bitSet(values, *c)) continue;
    if (!constraints_->check(kBlockOpenOutput, *c + 1, snapshot_.positions, &snapshot_.doWord, nullptr, snapshot_.da,
                             nullptr))
      return false;
  }
  for (auto c = closeOutputs_.rbegin(); c != closeOutputs_.rend(); ++c) {
    if (*c >= 32 || !bitSet(mask, *c) || bitSet(values, *c)) continue;
    if (!constraints_->check(kBlockCloseOutput, *c + 1, snapshot_.positions, &snapshot_.doWord, nullptr, snapshot_.da,
                             nullptr))
      return false;
  }
  return true;
}

// Combines two waits so that both hold: input masks are joined and the bands of a shared channel
// are intersected. Channel i owns adLimits[2 * i] and adLimits[2 * i + 1], low then high. Bands 1
// to 5 and 2 to 8 give 2 to 5.
void CConstraintEvaluator::mergeWait(ConstraintWait& target, const ConstraintWait& source) {
  target.diMask |= source.diMask;
  // State bits outside the source's own mask are dropped, so they cannot set the state of an input
  // that only the target watches.
  target.diStates |= source.diStates & source.diMask;
  for (std::size_t i = 0; i < source.adChannels.size(); ++i) {
    const int channel = source.adChannels[i];
    const double low = source.adLimits[2 * i], high = source.adLimits[2 * i + 1];
    const auto at = std::find(target.adChannels.begin(), target.adChannels.end(), channel);
    if (at != target.adChannels.end()) {
      const std::size_t j = static_cast<std::size_t>(at - target.adChannels.begin());
      target.adLimits[2 * j] = std::max(target.adLimits[2 * j], low);
      target.adLimits[2 * j + 1] = std::min(target.adLimits[2 * j + 1], high);
    } else {
      target.adChannels.push_back(channel);
      target.adLimits.push_back(low);
      target.adLimits.push_back(high);
    }
  }
  // A channel whose band is empty cannot be watched.
  for (std::size_t j = target.adChannels.size(); j-- > 0;) {
    // Limits 6 and 5 drop the channel, while equal limits stay as a band of one value. Running
    // from the back keeps the indices still to be visited valid after an erase.
    if (target.adLimits[2 * j + 1] < target.adLimits[2 * j]) {
      target.adChannels.erase(target.adChannels.begin() + static_cast<std::ptrdiff_t>(j));
      target.adLimits.erase(target.adLimits.begin() + static_cast<std::ptrdiff_t>(2 * j),
                            target.adLimits.begin() + static_cast<std::ptrdiff_t>(2 * j + 2));
    }
  }
  target.any = target.diMask != 0 || !target.adChannels.empty();
}

// Turns each watched channel into one item, numbered from 0 where the wait counts from 1. With off
// set, the mask and limits keep their MotionItem defaults. The output list is cleared first, so
// callers can reuse one vector.
int CConstraintEvaluator::buildAnalogWatchItems(std::vector<MotionItem>& out, const ConstraintWait& wait, bool off) {
  out.clear();
  for (std::size_t i = 0; i < wait.adChannels.size(); ++i) {
    const int channel = wait.adChannels[i];
    if (channel < 1) continue;
    MotionItem m;
    m.kind = MotionItemKind::AnalogWatch;
    if (!off) {
      m.analogA = millivolts(wait.adLimits[2 * i]);
      m.analogB = millivolts(wait.adLimits[2 * i + 1]);
      m.mask = 1;
    }
    m.value = channel - 1;
    out.push_back(m);
  }
  return static_cast<int>(out.size());
}

// First pass: play the items through, check them and collect wait events. Second pass: rebuild the
// batch around those events. Returns false as soon as a check of the last moves fails, and leaves
// the batch as it was when there are no events.
bool CConstraintEvaluator::checkBatch(std::vector<MotionItem>& batch, int axisCount, int /*inputCount*/,
                                      int outputCount, int /*adCount*/) {
  if (!active_ || !constraints_) return true;
  axisCount_ = axisCount;
  outputCount_ = outputCount;

  // Wait records of the constrained axes and outputs.
  ConstraintWait axisWait[kAxes];
  ConstraintWait openWait[kMaxOutputs];
  ConstraintWait closeWait[kMaxOutputs];
  auto fetch = [&](int type, int index, ConstraintWait& w) {
    // Blocks count from 1, hence the index + 1; the local arrays count from 0.
    constraints_->getWaitConditions(type, index + 1, &w.diMask, &w.diStates, &w.adChannels, &w.adLimits);
    w.any = w.diMask != 0 || !w.adChannels.empty();
  };
  for (int a : axes_) {
    // An axis beyond axisCount keeps an empty wait record and so gets no watch.
    if (a < axisCount) fetch(kBlockAxis, a, axisWait[a]);
  }
  for (int p : openOutputs_) {
    if (p < outputCount) fetch(kBlockOpenOutput, p, openWait[p]);
  }
  for (int p : closeOutputs_) {
    if (p < outputCount) fetch(kBlockCloseOutput, p, closeWait[p]);
  }
  // Axes whose block is checked when they move (every constrained axis), and those whose
  // block's input conditions the card watches while they move.
  bool constrained[kAxes] = {};
  for (int a : axes_) {
    if (a < axisCount) constrained[a] = true;
  }

  // moved and travel cover the stretch since the last checkpoint, moved as absolute steps of
  // constrained axes and travel as signed steps of every axis. total covers the whole batch, for
  // axes with a wait only.
  int64_t moved[kAxes] = {}, travel[kAxes] = {}, total[kAxes] = {};
  int firstMove[kAxes];
  std::fill(std::begin(firstMove), std::end(firstMove), -1);
  std::vector<ConstraintWaitEvent> events;
  bool result = true;

  const int count = static_cast<int>(batch.size());
  for (int i = 0; i < count && result; ++i) {
    const MotionItem& item = batch[static_cast<std::size_t>(i)];
    switch (item.kind) {
      case MotionItemKind::Step:
        for (int k = 0; k < kAxes; ++k) {
          const int inc = item.steps[k];
          if (inc == 0) continue;
          // Counted for unconstrained axes too, because a block is handed the positions of all
          // axes.
          travel[k] += inc;
          if (constrained[k]) moved[k] += std::abs(inc);
          if (axisWait[k].any) {
            total[k] += std::abs(inc);
            if (firstMove[k] < 0) firstMove[k] = i;
          }
        }
        applyAnalog(item);
        break;
      case MotionItemKind::AxisSpeed:
        // The axis index is in the low byte of the mask. A speed of 0 passes without a check.
        if (item.value != 0 &&
            !constraints_->check(kBlockAxis, (item.mask & 0xFF) + 1, snapshot_.positions, &snapshot_.doWord, nullptr,
                                 snapshot_.da, nullptr))
          result = false;
        break;
      case MotionItemKind::Outputs:
      case MotionItemKind::Analog: {
        // The moves before this item are settled first, so an output's block is asked with the
        // positions reached by then.
        if (!checkMovedAxes(moved, travel)) {
          result = false;
          break;
        }
        // Cleared because this travel is already in the positions; the next checkpoint would
        // otherwise add it again.
        std::fill(std::begin(moved), std::end(moved), 0);
        std::fill(std::begin(travel), std::end(travel), 0);
        if (item.kind == MotionItemKind::Analog) {
          applyAnalog(item);
          break;
        }
        if (!checkOutputSwitch(item.mask, item.value)) {
          result = false;
          break;
        }
        // The output word has 32 bits, so outputs above that are not tracked. Mask 5 with value 1
        // sets bit 0, clears bit 2 and leaves bit 1 as it was.
        const int outputs = std::min(outputCount, 32);
        for (int b = 0; b < outputs; ++b) {
          if (!bitSet(item.mask, b)) continue;
          const uint32_t bit = 1u << b;
          snapshot_.doWord = static_cast<int>(bitSet(item.value, b) ? (static_cast<uint32_t>(snapshot_.doWord) | bit)
                                                                    : (static_cast<uint32_t>(snapshot_.doWord) & ~bit));
        }
        // One item can switch several outputs; their waits are merged so that the item causes a
        // single event.
        ConstraintWait merged;
        for (auto p = openOutputs_.rbegin(); p != openOutputs_.rend(); ++p) {
          if (*p < 32 && bitSet(item.mask, *p) && bitSet(item.value, *p) && openWait[*p].any) mergeWait(merged, openWait[*p]);
        }
        for (auto p = closeOutputs_.rbegin(); p != closeOutputs_.rend(); ++p) {
          if (*p < 32 && bitSet(item.mask, *p) && !bitSet(item.value, *p) && closeWait[*p].any)
            mergeWait(merged, closeWait[*p]);
        }
        if (merged.diMask != 0 || !merged.adChannels.empty()) {
          events.push_back(ConstraintWaitEvent{i, ConstraintWaitEvent::kOutputSwitch, merged});
        }
        break;
      }
      default:
        break;
    }
  }
  // Settles the moves after the last output or analog item, which no checkpoint in the loop has
  // covered.
  if (!checkMovedAxes(moved, travel)) return false;

  // Watches around each guarded axis's moves in this batch: from its first to its last move.
  for (int k = 0; k < kAxes; ++k) {
    if (total[k] == 0 || !axisWait[k].any) continue;
    int lastMove = -1;
    for (int i = count - 1; i >= 0; --i) {
      const MotionItem& item = batch[static_cast<std::size_t>(i)];
      if (item.kind == MotionItemKind::Step && item.steps[k] != 0) {
        lastMove = i;
        break;
      }
    }
    // An axis that moves in just one step has no span between two items and gets no watch.
    if (lastMove <= firstMove[k] || lastMove < 1) continue;
    events.push_back(ConstraintWaitEvent{firstMove[k], ConstraintWaitEvent::kAxisStart, axisWait[k]});
    events.push_back(ConstraintWaitEvent{lastMove, ConstraintWaitEvent::kAxisEnd, axisWait[k]});
  }
  // Without events no watch is needed, and the rebuilding below is skipped.
  if (events.empty()) return result;

  // Order by item index (selection: the first of the smallest is swapped forward).
  for (std::size_t pos = 0; pos < events.size(); ++pos) {
    std::size_t best = pos;
    for (std::size_t j = pos + 1; j < events.size(); ++j) {
      // The strict comparison keeps the earliest of equal indices. Only axis events can share one,
      // since an item is either a step or an output switch. The rebuild needs ascending order
      // because its cursor only moves forward.
      if (events[j].itemIndex < events[best].itemIndex) best = j;
    }
    if (best != pos) std::swap(events[pos], events[best]);
  }

  // The incoming items go to the scratch list, whose old buffer the batch takes over.
  scratch_.swap(batch);
  const std::vector<MotionItem>& incoming = scratch_;
  batch.clear();
  // Room for about ten added items per event; a larger event just makes the vector grow.
  batch.reserve(incoming.size() + 10 * events.size());
  std::size_t cursor = 0;
  std::vector<MotionItem> analog;
  for (const ConstraintWaitEvent& e : events) {
    const std::size_t at = static_cast<std::size_t>(e.itemIndex);
    const std::size_t upTo = std::min(at, incoming.size());
    // Copies the untouched items up to the event, which leaves cursor on the event's own item.
    if (cursor < upTo) {
      batch.insert(batch.end(), incoming.begin() + static_cast<std::ptrdiff_t>(cursor),
                   incoming.begin() + static_cast<std::ptrdiff_t>(upTo));
      cursor = upTo;
    }
    const bool watchInputs = e.wait.diMask != 0;
    switch (e.kind) {
      case ConstraintWaitEvent::kOutputSwitch:
        // Old watches end before the switch and the new ones begin after it. For an event at item
        // 4 the order is items 0 to 3, watches off, item 4, watches on.
        if (watchInputs) batch.push_back(inputWatch(0, 0));
        buildAnalogWatchItems(analog, e.wait, true);
        batch.insert(batch.end(), analog.begin(), analog.end());
        if (cursor == at && cursor < incoming.size()) batch.push_back(incoming[cursor++]);
        if (watchInputs) batch.push_back(inputWatch(e.wait.diMask, e.wait.diStates));
        buildAnalogWatchItems(analog, e.wait, false);
        batch.insert(batch.end(), analog.begin(), analog.end());
        break;
      case ConstraintWaitEvent::kAxisStart:
        // The event's own step is not copied here, so the watch stands before the first move; the
        // step follows with the next copy.
        if (watchInputs) batch.push_back(inputWatch(e.wait.diMask, e.wait.diStates));
        buildAnalogWatchItems(analog, e.wait, false);
        batch.insert(batch.end(), analog.begin(), analog.end());
        break;
      default:
        // Likewise placed before the event's item: for moves from item 2 to item 9 the watch goes
        // on before item 2 and off before item 9.
        if (watchInputs) batch.push_back(inputWatch(0, 0));
        buildAnalogWatchItems(analog, e.wait, true);
        batch.insert(batch.end(), analog.begin(), analog.end());
        break;
    }
  }
  // The items after the last event; without this copy the end of the batch would be lost.
  batch.insert(batch.end(), incoming.begin() + static_cast<std::ptrdiff_t>(cursor), incoming.end());
  // Clearing keeps the capacity, so the next batch can reuse the buffer through the swap.
  scratch_.clear();
  return result;
}
