#pragma once
// A counter that moves whenever a drawing may have changed its graphs' geometry or order: every
// store operation (push, undo, redo, temporaries) and every list operation of a graph manager
// moves it. Caches over graph bounds compare it to know when to rebuild. Code that changes
// graphs outside the commands and the manager's operations calls noteDrawingChanged itself.
#include <cstdint>

void noteDrawingChanged();
uint64_t drawingRevision();
