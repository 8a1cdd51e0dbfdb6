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
      : entitiesLeft_(entities), pointsLeft_(points), entitiesLimit_(entities), pointsLimit_(points) {}

  // The budget of an imported file (ImportAllowance): the floor, and the allowance of what the
  // file states so far (its entities, and the points of its own curves, statedCurvePoints),
  // within the share of the machine's memory measured now.
  static ExpansionBudget forImport(std::size_t statedEntities = 0, std::size_t statedPoints = 0);
  // Adds the allowance of entities and curve points the file states (a budget made by forImport).
  void allowStated(std::size_t entities, std::size_t points);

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
  // What the budget allows in all, and what was asked of it: what was taken, with the count
  // that did not fit once it is spent.
  std::size_t entitiesLimit() const { return entitiesLimit_; }
  std::size_t pointsLimit() const { return pointsLimit_; }
  std::size_t entitiesAsked() const { return entitiesLimit_ - entitiesLeft_ + entitiesRefused_; }
  std::size_t pointsAsked() const { return pointsLimit_ - pointsLeft_ + pointsRefused_; }
  // Notes a count asked for beyond what is left (spends the budget).
  void refuseEntities(std::size_t n);
  void refusePoints(std::size_t n);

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
  std::size_t entitiesLimit_;
  std::size_t pointsLimit_;
  std::size_t entitiesRefused_ = 0;
  std::size_t pointsRefused_ = 0;
  // forImport: the memory share and what the file stated so far.
  std::size_t memory_ = 0;
  std::size_t statedEntities_ = 0;
  std::size_t statedPoints_ = 0;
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

// Whether copies of stated parts fit the budget of one open: the parts (`stated` primitives
// holding `statedPoints` outline points) are stated once, `copies` primitives holding
// `copiedPoints` more are what the open makes of them (imported copies, sub-graph copies).
bool copiesFitTheBudget(std::size_t stated, std::size_t statedPoints, std::size_t copies, std::size_t copiedPoints);

// For the samplers of the primitives: takes n outline points from the thread's budget; true when
// they may be made (always without a budget).
bool takeOutlinePoints(std::size_t n);
