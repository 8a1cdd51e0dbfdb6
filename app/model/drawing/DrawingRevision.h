#pragma once
// A counter that moves whenever a drawing may have changed its graphs' geometry or order: every
// store operation (push, undo, redo, temporaries) and every list operation of a graph manager
// moves it. Caches over graph bounds compare it to know when to rebuild. Code that changes
// graphs outside the commands and the manager's operations calls noteDrawingChanged itself.
#include <cstdint>

void noteDrawingChanged();
uint64_t drawingRevision();

// A counter that moves whenever what a graph looks like may have changed while the drawing
// revision stayed: a graph selected or put on another layer, a sub-graph's copies made anew, a
// graph manager's own edits. Views keep what they drew of a drawing while neither counter moves
// (and the layer styles and display settings stay); code that changes how a graph looks in any
// other way than through the commands, the manager's operations or the graphs' own setters
// calls noteDrawingLooksChanged itself.
void noteDrawingLooksChanged();
uint64_t drawingLooksRevision();
