#pragma once
// A counter that moves whenever a drawing may have changed its graphs' geometry or order: every
// store operation (push, undo, redo, temporaries) and every list operation of a graph manager
// moves it. Caches over graph bounds compare it to know when to rebuild. Code that changes
// graphs outside the commands and the manager's operations calls noteDrawingChanged itself.
#include <cstdint>
#include <vector>

class IGraph;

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

// The look of one graph may have changed (its setters and rebuilds call it): the graph goes in a
// log of the latest changes, and the looks revision moves.
void noteGraphLooksChanged(const IGraph* graph);
// The graphs whose looks changed since a reader's position `seen` (from looksLogPosition, or a
// call before), in the order noted, with duplicates; `seen` moves to the present. False when the
// log cannot tell (entries lost to a reader that fell behind, a change noted of no one graph):
// any graph may have changed.
uint64_t looksLogPosition();
bool graphLooksChangedSince(uint64_t& seen, std::vector<const IGraph*>& out);
