#include "app/editing/ExpansionBudget.h"

namespace {

thread_local ExpansionBudget* currentBudget = nullptr;

}  // namespace

bool ExpansionBudget::takeEntities(std::size_t n) {
  if (!fitsEntities(n)) {
    spent_ = true;
    return false;
  }
  entitiesLeft_ -= n;
  return true;
}

bool ExpansionBudget::takePoints(std::size_t n) {
  if (!fitsPoints(n)) {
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

bool takeOutlinePoints(std::size_t n) {
  ExpansionBudget* budget = currentBudget;
  return !budget || budget->takePoints(n);
}
