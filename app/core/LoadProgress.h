#pragma once
// How far the open of a file is and whether it is to stop: one object per open, written by the
// thread that loads (its stages: reading, joining, ordering) and read by the window, which shows
// it and may ask the load to stop. A stage that runs long takes the thread's current object
// (LoadProgress::current, set by a Scope for the length of the load), reports what it has done
// and calls checkpoint now and then: once the load is to stop, checkpoint throws LoadCancelled,
// which the loader catches; everything the load made goes with the objects that held it.
//
// The long loops of an import (the joining's passes, the nesting tree, the ordering) call
// importTickEvery every few thousand items: it checks the thread's object the same way, so a
// Cancel ends them within a few thousand items; each step frees what it holds as the exception
// passes (as it does for running out of memory), and the caller puts back what it changed.
// Without an object on the thread the ticks do nothing.
//
// Threads: every member may be used from any thread; the counters are read one by one, so a
// reader may see the figures of two neighbouring moments (they are for the eye only).
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

// Thrown by LoadProgress::checkpoint once the load was asked to stop.
class LoadCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the load was cancelled"; }
};

// The loop of an import a tick comes from.
enum class ImportStage : int { Joining, Nesting, Ordering };

class LoadProgress {
 public:
  enum class Stage : int {
    Idle = 0,
    Reading,    // the file read and its entities converted
    SubGraphs,  // the sub-graph files the drawing names
    Joining,    // primitives joined into contours, clean-up of the contours
    Ordering,   // the nesting tree and the path order
  };
  // What `done` and `total` count.
  enum class Unit : int { None = 0, Bytes, Entities, Primitives, Contours, Files };

  struct Figures {
    Stage stage = Stage::Idle;
    Unit unit = Unit::None;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: not known
  };

  // A new stage, nothing of it done yet.
  void enter(Stage stage, Unit unit = Unit::None, std::uint64_t total = 0) {
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    unit_.store(static_cast<int>(unit), std::memory_order_relaxed);
    stage_.store(static_cast<int>(stage), std::memory_order_release);
  }
  void setDone(std::uint64_t done) { done_.store(done, std::memory_order_relaxed); }
  void addDone(std::uint64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  void setTotal(std::uint64_t total) { total_.store(total, std::memory_order_relaxed); }
  Figures figures() const {
    Figures f;
    f.stage = static_cast<Stage>(stage_.load(std::memory_order_acquire));
    f.unit = static_cast<Unit>(unit_.load(std::memory_order_relaxed));
    f.done = done_.load(std::memory_order_relaxed);
    f.total = total_.load(std::memory_order_relaxed);
    return f;
  }

  // The window's Cancel, or the program closing.
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Throws LoadCancelled once cancel was called.
  void checkpoint() const {
    if (cancelled()) throw LoadCancelled();
  }
  // Ready for the next load: idle, not cancelled.
  void reset() {
    cancelled_.store(false, std::memory_order_release);
    enter(Stage::Idle);
  }

  // A tick of an import's loop (importTick): `done` of `total` items of the loop's current pass
  // (a step may make several passes, each counting from 0; total 0 when unknown). Calls onTick,
  // then checkpoint.
  void tick(ImportStage step, std::uint64_t done, std::uint64_t total) {
    if (onTick) onTick(*this, step, done, total);
    checkpoint();
  }
  // Optional, set before the load starts: called on the loading thread with every tick, before
  // the cancel is looked at (so it may cancel the load itself, at a chosen point).
  std::function<void(LoadProgress&, ImportStage, std::uint64_t done, std::uint64_t total)> onTick;

  // The object of the load this thread runs, or null.
  static LoadProgress* current();
  // checkpoint of the thread's object, when it has one.
  static void checkpointCurrent() {
    if (const LoadProgress* p = current()) p->checkpoint();
  }

  // Makes an object the thread's current one while it lives (the one before it again afterwards).
  class Scope {
   public:
    explicit Scope(LoadProgress& progress);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    LoadProgress* outer_;
  };

 private:
  std::atomic<int> stage_{0};
  std::atomic<int> unit_{0};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> cancelled_{false};
};

// How many items the import's loops handle between two ticks.
inline constexpr std::uint64_t kImportTickEvery = 4096;

// A tick to the calling thread's load progress, if it has one: throws LoadCancelled once the load
// was cancelled.
inline void importTick(ImportStage step, std::uint64_t done, std::uint64_t total) {
  if (LoadProgress* p = LoadProgress::current()) p->tick(step, done, total);
}
// The same every kImportTickEvery items: cheap enough for any loop.
inline void importTickEvery(ImportStage step, std::uint64_t done, std::uint64_t total) {
  if (done % kImportTickEvery == 0) importTick(step, done, total);
}
