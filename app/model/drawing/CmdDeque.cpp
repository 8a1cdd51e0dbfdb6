#include "app/model/drawing/CmdDeque.h"

#include <atomic>

#include "app/model/drawing/DrawingRevision.h"

namespace {
std::atomic<uint64_t> revision{0};
std::atomic<uint64_t> looksRevision{0};
std::atomic<uint64_t> looksRead{0};  // the value a reader last took

// The graphs whose looks changed, in a ring of the latest entries: entry s lies in slot
// s % kLooksLog, tagged with s once written. A null entry stands for a change of no one graph.
// While the ring holds more than a reader could take since the latest read, a change adds no
// entry (any reader will find entries missing and compare every graph): graphs made on several
// threads at once cost the log a read of two counters.
constexpr uint64_t kLooksLog = 1 << 14;
struct LooksSlot {
  std::atomic<uint64_t> tag{~uint64_t{0}};
  std::atomic<const IGraph*> graph{nullptr};
};
LooksSlot looksLog[kLooksLog];
std::atomic<uint64_t> looksLogged{0};  // entries taken in the ring
std::atomic<uint64_t> looksLogRead{0};  // where a reader last read to

void logLooks(const IGraph* graph) {
  if (looksLogged.load(std::memory_order_relaxed) - looksLogRead.load(std::memory_order_relaxed) > kLooksLog) return;
  const uint64_t s = looksLogged.fetch_add(1, std::memory_order_acq_rel);
  LooksSlot& slot = looksLog[s % kLooksLog];
  slot.tag.store(~uint64_t{0}, std::memory_order_release);
  slot.graph.store(graph, std::memory_order_release);
  slot.tag.store(s, std::memory_order_release);
}

// A reader needs the counter to differ from the value it took once something changed after: the
// first change after a read moves it, the next ones only look (graphs made on several threads at
// once do not all write one counter). The log's entry comes first: a reader that sees the counter
// moved finds the entry.
void moveLooksRevision() {
  if (looksRevision.load(std::memory_order_relaxed) == looksRead.load(std::memory_order_relaxed))
    looksRevision.fetch_add(1, std::memory_order_release);
}
}  // namespace

void noteDrawingLooksChanged() {
  logLooks(nullptr);
  moveLooksRevision();
}
void noteGraphLooksChanged(const IGraph* graph) {
  logLooks(graph);
  moveLooksRevision();
}

void noteDrawingChanged() { revision.fetch_add(1, std::memory_order_relaxed); }
uint64_t drawingRevision() { return revision.load(std::memory_order_relaxed); }
// Every reader's position is at most where a reader last read to: while the log holds more than
// the ring beyond that, every reader finds entries missing.
uint64_t looksLogPosition() {
  const uint64_t end = looksLogged.load(std::memory_order_acquire);
  uint64_t read = looksLogRead.load(std::memory_order_relaxed);
  while (read < end && !looksLogRead.compare_exchange_weak(read, end, std::memory_order_relaxed)) {
  }
  return end;
}

bool graphLooksChangedSince(uint64_t& seen, std::vector<const IGraph*>& out) {
  out.clear();
  const uint64_t from = seen;
  const uint64_t end = looksLogPosition();
  seen = end;
  if (end - from > kLooksLog) return false;
  for (uint64_t s = from; s < end; ++s) {
    const LooksSlot& slot = looksLog[s % kLooksLog];
    if (slot.tag.load(std::memory_order_acquire) != s) return false;
    const IGraph* graph = slot.graph.load(std::memory_order_acquire);
    if (slot.tag.load(std::memory_order_acquire) != s || !graph) return false;
    out.push_back(graph);
  }
  return true;
}

uint64_t drawingLooksRevision() {
  const uint64_t value = looksRevision.load(std::memory_order_relaxed);
  looksRead.store(value, std::memory_order_relaxed);
  return value;
}

ICmd::~ICmd() { kind = -1; }

CCmdDeque::CCmdDeque() { slots.reserve(kCapacity); }

CCmdDeque::~CCmdDeque() {
  std::lock_guard guard(mutex);
  truncateLocked(0);
}

bool CCmdDeque::push(std::unique_ptr<ICmd> cmd) {
  std::lock_guard guard(mutex);
  undoTemporaryLocked();
  noteDrawingChanged();
  if (!cmd) return false;
  const int count = static_cast<int>(slots.size());
  if (topIndex < count - 1) truncateLocked(topIndex + 1);
  if (topIndex >= kCapacity - 1) {
    delete slots.front();
    slots.erase(slots.begin());
    --topIndex;
  }
  slots.push_back(cmd.release());
  topIndex = static_cast<int>(slots.size()) - 1;
  ++changes;
  return true;
}

bool CCmdDeque::undo() {
  if (jobLocked()) return false;
  std::lock_guard guard(mutex);
  undoTemporaryLocked();
  if (topIndex < 0) return false;
  noteDrawingChanged();
  if (ICmd* c = slots[topIndex]) c->undo();
  --topIndex;
  ++changes;
  return true;
}

bool CCmdDeque::redo() {
  if (jobLocked()) return false;
  std::lock_guard guard(mutex);
  undoTemporaryLocked();
  if (topIndex >= static_cast<int>(slots.size()) - 1) return false;
  noteDrawingChanged();
  ++topIndex;
  if (ICmd* c = slots[topIndex]) c->redo();
  ++changes;
  return true;
}

void CCmdDeque::truncate(int first) {
  std::lock_guard guard(mutex);
  truncateLocked(first);
}

void CCmdDeque::truncateLocked(int first) {
  undoTemporaryLocked();
  if (first < 0) first = 0;
  const int count = static_cast<int>(slots.size());
  for (int i = count; i-- > first;) delete slots[i];
  if (first < count) slots.resize(static_cast<size_t>(first));
  // top is left to the callers (push and clear), as before; it never points past the history.
  if (topIndex > static_cast<int>(slots.size()) - 1) topIndex = static_cast<int>(slots.size()) - 1;
}

void CCmdDeque::clear() {
  std::lock_guard guard(mutex);
  undoTemporaryLocked();
  truncateLocked(0);
  topIndex = -1;
}

void CCmdDeque::visitTemporaries(const std::function<void(const ICmd&)>& visit) const {
  std::lock_guard guard(mutex);
  for (size_t i = temporaries.size(); i-- > 0;) visit(*temporaries[i]);
}

void CCmdDeque::undoTemporary() {
  std::lock_guard guard(mutex);
  undoTemporaryLocked();
}

void CCmdDeque::undoTemporaryLocked() {
  if (temporaries.empty()) return;
  noteDrawingChanged();
  while (!temporaries.empty()) {
    ICmd* c = temporaries.back();
    temporaries.pop_back();
    c->undo();
    delete c;
  }
}

void CCmdDeque::pushTemporary(std::unique_ptr<ICmd> cmd) {
  std::lock_guard guard(mutex);
  noteDrawingChanged();
  if (cmd) temporaries.push_back(cmd.release());
}

ICmd* CCmdDeque::current() const {
  std::lock_guard guard(mutex);
  return topIndex >= 0 ? slots[topIndex] : nullptr;
}

bool CCmdDeque::canUndo() const {
  std::lock_guard guard(mutex);
  return topIndex >= 0;
}

bool CCmdDeque::canRedo() const {
  std::lock_guard guard(mutex);
  return topIndex < static_cast<int>(slots.size()) - 1;
}

bool CCmdDeque::hasTemporary() const {
  std::lock_guard guard(mutex);
  return !temporaries.empty();
}

int CCmdDeque::count() const {
  std::lock_guard guard(mutex);
  return static_cast<int>(slots.size());
}

int CCmdDeque::top() const {
  std::lock_guard guard(mutex);
  return topIndex;
}

ICmd* CCmdDeque::at(int index) const {
  std::lock_guard guard(mutex);
  return index >= 0 && index < static_cast<int>(slots.size()) ? slots[index] : nullptr;
}

CCmdDeque& getCmdDeque() {
  static CCmdDeque store;
  return store;
}
