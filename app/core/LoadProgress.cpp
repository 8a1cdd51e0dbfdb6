/*
 * Keeps one progress pointer per thread, which nested scopes replace and put back.
 */
#include "app/core/LoadProgress.h"

namespace {

thread_local LoadProgress* currentProgress = nullptr;

}  // namespace

LoadProgress* LoadProgress::current() { return currentProgress; }

LoadProgress::Scope::Scope(LoadProgress& progress) : outer_(currentProgress) { currentProgress = &progress; }

// Scopes must end innermost first, on their own thread, or a stale pointer stays current.
LoadProgress::Scope::~Scope() { currentProgress = outer_; }
