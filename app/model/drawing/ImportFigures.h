#pragma once
// The figure of a load (LoadProgress) from the import's loops that count what it counts: the
// primitives taken and the contours tidied while joining, the contours placed in the nesting tree
// and the tree's levels ordered while ordering.
#include <algorithm>
#include <cstdint>

#include "app/core/LoadProgress.h"

// `done` items of `unit` become the figure of the thread's load when it is in the stage `step`
// belongs to (joining for ImportStage::Joining, ordering for the nesting and the ordering) and
// counts in that unit; anything else (no load, a drawing file read, the ordering of a drawing
// after a commit) is left as it is.
inline void importCount(ImportStage step, LoadProgress::Unit unit, std::uint64_t done) {
  LoadProgress* p = LoadProgress::current();
  if (!p) return;
  const LoadProgress::Figures f = p->figures();
  const LoadProgress::Stage stage = step == ImportStage::Joining ? LoadProgress::Stage::Joining : LoadProgress::Stage::Ordering;
  if (f.stage != stage || f.unit != unit) return;
  p->setDone(f.total > 0 ? std::min(done, f.total) : done);
}

// importTickEvery of a loop whose items are counted so: the figure moves on before each tick.
inline void importTickCounting(ImportStage step, LoadProgress::Unit unit, std::uint64_t done, std::uint64_t total) {
  if (done % kImportTickEvery != 0) return;
  importCount(step, unit, done);
  importTick(step, done, total);
}
