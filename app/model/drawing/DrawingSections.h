#pragma once
// Writers of the sections a graph manager saves, shared by its save and by the drawing file
// writer (which writes corrected copies of some graphs in their place).
#include <cstddef>
#include <vector>

#include "app/model/drawing/PlcNode.h"

// Spline samples the reading of one graph section may take in all (SplineSampleBudget): some
// 2 km of curve at the 1 mm step, about 110 MB; splines beyond it are sampled coarser.
inline constexpr std::size_t kDrawingSplineSamples = 2000000;

class CSerialEng;
class IGraph;

// "<Begin Graphs>", the count, per graph its header, type and record, "<End Graphs>".
void writeGraphSection(CSerialEng& file, const std::vector<IGraph*>& graphs, int level);
// "<Manu PLC Nodes>" .. "<End Manu PLC Nodes>".
void writeDrawingPlcSection(CSerialEng& file, const std::vector<PlcNode>& head, const std::vector<PlcNode>& tail);
