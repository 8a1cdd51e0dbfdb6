#pragma once
// The line stipple with which a selected primitive of a layer is drawn, from that layer's style
// in the live parameter block.
#include <cstdint>

struct LayerStipple {
  int factor = 1;
  uint16_t pattern = 0xFFFF;
};

// Layers outside 0 to 10 take the style of layer 0; without a live block the line is solid. A
// style not filled in yet (factor below 1 or an empty pattern, which would hide the selection)
// gives the start-up default: factor 2, pattern 0x3333. The factor is held to at most 256.
LayerStipple layerStipple(int layer);
