#pragma once
// What one file may expand to when it is read into a drawing, whatever its size: the entities it
// makes (a DXF's INSERTs copied out, a plot's strokes, a drawing's elements, a teach program's
// primitives) and the points their outlines are sampled into (circles, arcs, ellipses, bulges,
// splines). A file beyond either is refused: it expands beyond what a drawing can hold.
#include <cstddef>

// Twice the largest drawings the program is measured with (a million pen strokes of a plot), and
// some 20 % above them in points (the 145 000 curves of the benchmarks' largest DXF sample into 6.7
// million points, a 100 MB DXF into 5.5 million, a plot's merged splines into 6.2 million): some
// 130 MB of outline points on circles and arcs, up to some 850 MB on splines (which keep a table
// of samples and an analyser besides).
inline constexpr std::size_t kMaxImportEntities = 2'000'000;
inline constexpr std::size_t kMaxImportPoints = 8'000'000;
