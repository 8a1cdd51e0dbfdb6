#include "app/model/drawing/CmdDeque.h"

#include <atomic>

#include "app/model/drawing/DrawingRevision.h"

namespace {
std::atomic<uint64_t> revision{0};
std::atomic<uint64_t> looksRevision{0};
std::atomic<uint64_t> looksRead{0};  // the value a reader last took
}  // namespace

void noteDrawingChanged() { revision.fetch_add(1, std::memory_order_relaxed); }
uint64_t drawingRevision() { return revision.load(std::memory_order_relaxed); }
// A reader needs the counter to differ from the value it took once something changed after: the
// first change after a read moves it, the next ones only look (graphs made on several threads at
// once do not all write one counter).
void noteDrawingLooksChanged() {
  if (looksRevision.load(std::memory_order_relaxed) == looksRead.load(std::memory_order_relaxed))
    looksRevision.fetch_add(1, std::memory_order_relaxed);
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
