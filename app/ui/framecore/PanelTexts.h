#pragma once
// The texts and the gauge column of the message panel, without its window.
#include <string>
#include <vector>

#include <cstdint>

class IGraph;
struct SysParaBlock;
struct TeachPoint;

// One row of the gauge column.
struct GaugeItem {
  std::wstring caption;  // names the gauge (setGaugeValue)
  std::wstring label;    // shown instead of the caption when not empty
  bool gap = false;     // 4 extra pixels above the row
  bool button = false;  // the label is a push button
  std::wstring initialText;
  uint32_t rgb = 0xFAFAFA;
  int commandId = 0;
  std::wstring unit;
};

// The rows of a gauge mask for `da` analogue and `pwm` PWM channels; the axis units come from
// the block's axis kinds (null: millimetres).
std::vector<GaugeItem> buildGaugeItems(unsigned int mask, int da, int pwm, const SysParaBlock* block);

// The column's sizes for the small UI font height S: f = S + 6.
struct GaugeMetrics {
  int fontHeight = 20;   // f
  int rowPitch = 26;     // round(1.2 f + 2)
  int labelWidth = 65;   // 3 f + 5
};
GaugeMetrics gaugeMetrics(int smallFontHeight);

// A teach coordinate with one decimal; "0" below 0.005 in magnitude and for values that round
// to zero.
std::wstring teachCoordinateText(double value);
// Row i of the teach-node list: "(i+1)[kind](x,y,z,a)[L(layer+1)]".
std::wstring teachNodeRowText(int index, const TeachPoint& point);
// The type name of a glyph type code in the graph list (empty for codes without one).
std::wstring graphListTypeName(int type);
// The translated words of the graph list's rows, looked up once per fill.
struct GraphListWords {
  std::wstring types[14];
  std::wstring vision, height, headSteps, tailSteps;
  static GraphListWords translated();
};
// Row i of the graph list: number, type, vision, height, head and tail steps, layer.
std::wstring graphListRowText(int index, const IGraph& graph, const GraphListWords& words);
std::wstring graphListRowText(int index, const IGraph& graph);
