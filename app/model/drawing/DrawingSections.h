#pragma once
// Writers of the sections a graph manager saves, shared by its save and by the drawing file
// writer (which writes corrected copies of some graphs in their place).
#include <cstddef>
#include <vector>

#include "app/model/drawing/PlcNode.h"

class CSerialEng;
class IGraph;

// "<Begin Graphs>", the count, per graph its header, type and record, "<End Graphs>".
void writeGraphSection(CSerialEng& file, const std::vector<IGraph*>& graphs, int level);
// "<Manu PLC Nodes>" .. "<End Manu PLC Nodes>".
void writeDrawingPlcSection(CSerialEng& file, const std::vector<PlcNode>& head, const std::vector<PlcNode>& tail);
