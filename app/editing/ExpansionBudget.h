#pragma once
// The one budget of a file's import: the entities it makes and the points their outlines are
// sampled into, counted as they are made (shared/ImportLimits.h). While a scope makes a budget
// the thread's own, every primitive rebuilt on this thread takes its outline points from it
// before it makes them; one that would need more than is left makes none (its ends stand for
// its outline) and the budget is spent: the import refuses the file.
#include <cstddef>

#include "shared/ImportLimits.h"

class ExpansionBudget {
 public:
  explicit ExpansionBudget(std::size_t entities = kMaxImportEntities, std::size_t points = kMaxImportPoints)
      : entitiesLeft_(entities), pointsLeft_(points) {}

  // Takes n; false (nothing taken, the budget spent) when fewer are left.
  bool takeEntities(std::size_t n);
  bool takePoints(std::size_t n);
  // Whether n more would fit, without taking them.
  bool fitsEntities(std::size_t n) const { return !spent_ && n <= entitiesLeft_; }
  bool fitsPoints(std::size_t n) const { return !spent_ && n <= pointsLeft_; }
  // Marks the budget spent (a count that would not fit).
  void spend() { spent_ = true; }
  // Once a take failed: the file expands beyond what a drawing can hold.
  bool spent() const { return spent_; }
  std::size_t entitiesLeft() const { return entitiesLeft_; }
  std::size_t pointsLeft() const { return pointsLeft_; }

  // The budget of this thread, or null.
  static ExpansionBudget* current();

  // Makes a budget the thread's own while it lives (the one before it again afterwards).
  class Scope {
   public:
    explicit Scope(ExpansionBudget& budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ExpansionBudget* outer_;
  };

  // The budget of this thread while it lives: the one already there (an outer read's, which
  // this read shares), or else a fresh budget of its own.
  class Shared;

 private:
  std::size_t entitiesLeft_;
  std::size_t pointsLeft_;
  bool spent_ = false;
};

class ExpansionBudget::Shared {
 public:
  Shared();
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ExpansionBudget& budget() { return *used_; }
  bool spent() const { return used_->spent(); }

 private:
  ExpansionBudget own_;
  ExpansionBudget* used_;
  bool installed_;
};

// For the samplers of the primitives: takes n outline points from the thread's budget; true when
// they may be made (always without a budget).
bool takeOutlinePoints(std::size_t n);
