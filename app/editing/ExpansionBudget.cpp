/*
 * Counts what an import may still make and lets code deep in the primitives reach that count
 * through a per-thread pointer. A scope installs a budget, samplers take from it through the
 * pointer, and once one take does not fit, later ones fail too. Scopes must end in reverse order,
 * since each puts back the pointer it found.
 */
#include "app/editing/ExpansionBudget.h"

#include <algorithm>

namespace {

thread_local ExpansionBudget* currentBudget = nullptr;

}  // namespace

ExpansionBudget ExpansionBudget::forImport(std::size_t statedEntities, std::size_t statedPoints) {
  ExpansionBudget budget(0, 0);
  budget.memory_ = importMemoryShare();
  budget.allowStated(statedEntities, statedPoints);
  return budget;
}

void ExpansionBudget::allowStated(std::size_t entities, std::size_t points) {
  if (memory_ == 0) return;
  statedEntities_ += entities;
  statedPoints_ += points;
  // Worked out from the running totals; only the rise above the old limit is added, so what was
  // taken stays counted: limit 100 with 30 left and an allowance of 150 give limit 150 with 80
  // left.
  const ImportAllowance a = ImportAllowance::of(statedEntities_, statedPoints_, memory_);
  if (a.entities > entitiesLimit_) {
    entitiesLeft_ += a.entities - entitiesLimit_;
    entitiesLimit_ = a.entities;
  }
  if (a.points > pointsLimit_) {
    pointsLeft_ += a.points - pointsLimit_;
    pointsLimit_ = a.points;
  }
}

void ExpansionBudget::refuseEntities(std::size_t n) {
  spent_ = true;
  // The first refused count stays, so entitiesAsked() is what was taken plus that one count.
  if (entitiesRefused_ == 0) entitiesRefused_ = n;
}

void ExpansionBudget::refusePoints(std::size_t n) {
  spent_ = true;
  if (pointsRefused_ == 0) pointsRefused_ = n;
}

bool ExpansionBudget::takeEntities(std::size_t n) {
  if (!fitsEntities(n)) {
    if (!spent_) refuseEntities(n);
    spent_ = true;
    return false;
  }
  entitiesLeft_ -= n;
  return true;
}

bool ExpansionBudget::takePoints(std::size_t n) {
  if (!fitsPoints(n)) {
    if (!spent_) refusePoints(n);
    spent_ = true;
    return false;
  }
  pointsLeft_ -= n;
  return true;
}

ExpansionBudget* ExpansionBudget::current() { return currentBudget; }

ExpansionBudget::Scope::Scope(ExpansionBudget& budget) : outer_(currentBudget) { currentBudget = &budget; }

ExpansionBudget::Scope::~Scope() { currentBudget = outer_; }

ExpansionBudget::Shared::Shared() : used_(currentBudget ? currentBudget : &own_), installed_(currentBudget == nullptr) {
  if (installed_) currentBudget = &own_;
}

ExpansionBudget::Shared::~Shared() {
  if (installed_) currentBudget = nullptr;
}

bool copiesFitTheBudget(std::size_t stated, std::size_t statedPoints, std::size_t copies, std::size_t copiedPoints) {
  const ExpansionBudget budget = ExpansionBudget::forImport(stated, statedPoints);
  // The min keeps the unsigned subtraction from wrapping: 120 stated against a limit of 100 leaves
  // room for 0 copies.
  return copies <= budget.entitiesLimit() - std::min(stated, budget.entitiesLimit()) &&
         copiedPoints <= budget.pointsLimit() - std::min(statedPoints, budget.pointsLimit());
}

bool takeOutlinePoints(std::size_t n) {
  ExpansionBudget* budget = currentBudget;
  return !budget || budget->takePoints(n);
}
