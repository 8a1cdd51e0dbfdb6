#pragma once
// Progress of a long import (an open) and the request to stop it, shared by the thread that runs
// the import and the window that shows it.
//
// The thread that imports installs an ImportProgress with an ImportProgressScope; the long loops
// of the import (the reading, the joining into contours, the nesting tree, the ordering) call
// importTick every few thousand items. importTick records the stage and the count and, once
// ImportProgress::requestStop was called, throws ImportCancelled, which unwinds the import: every
// step frees what it holds when an exception passes (as it does for running out of memory), and
// the caller that installed the scope catches ImportCancelled and puts back what it changed.
// Without a scope on the thread importTick does nothing, so the steps cost nothing more when
// run by anything else.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

enum class ImportStage : int { None = 0, Reading, Joining, Nesting, Ordering };

class ImportProgress {
 public:
  // From any thread: the import stops at its next tick.
  void requestStop() { stop_.store(true, std::memory_order_relaxed); }
  bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

  // What the import reported last: its stage, and `done` of `total` items of that stage's current
  // pass (a stage may make several passes, each counting from 0; total 0 when unknown).
  ImportStage stage() const { return static_cast<ImportStage>(stage_.load(std::memory_order_relaxed)); }
  uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  uint64_t total() const { return total_.load(std::memory_order_relaxed); }

  // From the importing thread (importTick calls it): records the stage and the count, then
  // calls onReport when it is set.
  void report(ImportStage stage, uint64_t done, uint64_t total) {
    stage_.store(static_cast<int>(stage), std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    if (onReport) onReport(*this);
  }

  // Optional, set before the import starts: called on the importing thread with every report,
  // before the stop is looked at (so it may ask for the stop itself, at a chosen point).
  std::function<void(ImportProgress&)> onReport;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> stage_{0};
  std::atomic<uint64_t> done_{0}, total_{0};
};

// Thrown by importTick once a stop was asked for.
class ImportCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "import cancelled"; }
};

// Makes `progress` the calling thread's import progress for the life of the object (null:
// none); the one it replaced comes back afterwards.
class ImportProgressScope {
 public:
  explicit ImportProgressScope(ImportProgress* progress);
  ~ImportProgressScope();
  ImportProgressScope(const ImportProgressScope&) = delete;
  ImportProgressScope& operator=(const ImportProgressScope&) = delete;

 private:
  ImportProgress* previous_;
};

// How many items the loops handle between two ticks.
inline constexpr uint64_t kImportTickEvery = 4096;

// Reports the stage and the count to the calling thread's import progress, if it has one, and
// throws ImportCancelled when a stop was asked for.
void importTick(ImportStage stage, uint64_t done, uint64_t total);
// The same every kImportTickEvery items: cheap enough for any loop.
inline void importTickEvery(ImportStage stage, uint64_t done, uint64_t total) {
  if (done % kImportTickEvery == 0) importTick(stage, done, total);
}
