#pragma once
// The line stipple with which a selected primitive of a layer is drawn, from that layer's style.
#include <cstdint>

struct LayerStipple {
  int factor = 2;
  uint16_t pattern = 0x3333;
};

// Layers outside 0 to 10 take the style of layer 0.
LayerStipple layerStipple(int layer);
