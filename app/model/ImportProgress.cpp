/*
 * One pointer per thread names the active progress; scopes swap it in and out, and importTick
 * reads it.
 */
#include "app/model/ImportProgress.h"

namespace {
thread_local ImportProgress* current = nullptr;
}  // namespace

ImportProgressScope::ImportProgressScope(ImportProgress* progress) : previous_(current) { current = progress; }

// Nested scopes must end in reverse order.
ImportProgressScope::~ImportProgressScope() { current = previous_; }

void importTick(ImportStage stage, uint64_t done, uint64_t total) {
  ImportProgress* p = current;
  if (!p) return;
  p->report(stage, done, total);
  if (p->stopRequested()) throw ImportCancelled();
}
