#pragma once
// The job buffer: batches of MotionItems as the program delivered them, turned into 16-byte
// FIFO entries of the card on every card cycle. Plain data: the command layer guards it with
// its job-buffer lock (only the counters read by the program's threads are atomic).
#include <atomic>
#include <cstdint>
#include <vector>

#include "shared/IMotionCore.h"

// One entry of the card's motion FIFO.
struct FifoEntry {
  int32_t op = 0;
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t c = 0;
  friend bool operator==(const FifoEntry&, const FifoEntry&) = default;
};

// FIFO entry ops (interpolation, output and PWM ops depend on the card generation).
namespace FifoOp {
inline constexpr int32_t kInterpolationOld = 0, kInterpolationNew = 4;
inline constexpr int32_t kOutputsOld = 1, kOutputsNew = 5;
inline constexpr int32_t kPwmOld = 3, kPwmNew = 7;
inline constexpr int32_t kAnalog = 6;
inline constexpr int32_t kIdleTick = 9;
inline constexpr int32_t kContext = -1;
inline constexpr int32_t kSubCommand = -2;
inline constexpr int32_t kEnd = -3;
inline constexpr int32_t kAxisValue = -4;
inline constexpr int32_t kInputWatch = -5;
inline constexpr int32_t kAnalogWatch = -6;
}  // namespace FifoOp

// What the encoder needs of the machine: the card generation and the card port of each axis.
struct FifoEncoding {
  bool newCard = false;          // card type 4 and above
  int axisPorts[4] = {0, 0, 0, 0};  // A{i}.AxisNO; ports outside 1..4 drop the axis's steps
};

class CJobBuffer {
 public:
  static constexpr int kMaxEntriesPerCycle = 1024;
  static constexpr int kMinBudget = 40;

  // Empties the batches and resets the counters and the PWM and analogue caches.
  void clear();
  bool empty() const { return batches_.empty(); }
  // Appends a copy of the items as a batch (a last batch gets an End item, in the caller's
  // vector as well, when its final item is not one) unless `dropped`; then updates the
  // last-batch flag and arms the start as the rules say. Returns the number of items buffered.
  int append(bool last, std::vector<MotionItem>& items, bool startNow, int capacity, bool dropped);
  // Encodes buffered items into at most `budget` entries (budget at most 1024; nothing when it
  // is below 40). Items are consumed as they are encoded; an unfinished dwell continues next time.
  void encode(std::vector<FifoEntry>& out, int budget, const FifoEncoding& enc);

  bool hasUnencoded() const { return nextBatch_ < batches_.size(); }
  bool armed() const { return armed_; }
  bool lastBatchIn() const { return lastBatchIn_; }
  int bufferedItems() const { return bufferedItems_; }
  std::size_t batchCount() const { return batches_.size(); }

 private:
  void encodeItem(MotionItem& item, std::vector<FifoEntry>& out, int& budget, const FifoEncoding& enc, bool& finished);
  void pwmEntry(const MotionItem& item, std::vector<FifoEntry>& out, int& budget, const FifoEncoding& enc);

  std::vector<std::vector<MotionItem>> batches_;
  std::atomic<int> bufferedItems_{0};
  std::size_t nextBatch_ = 0;
  std::size_t batchPosition_ = 0;
  bool lastBatchIn_ = false;
  bool armed_ = false;
  int32_t pwmWord_[2] = {0, 0};   // last PWM word and frequency sent, per PWM port 1 and 2
  int32_t pwmFreq_[2] = {0, 0};
  uint32_t analogCache_[2] = {0, 0};  // last analogue word sent on channels 1 and 2
};
