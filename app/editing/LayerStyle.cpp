/*
 * Reads the layer's stipple from the live parameter block at each call, so nothing is cached here.
 */
#include "app/editing/LayerStyle.h"

#include <algorithm>

#include "app/core/SysParaHost.h"

LayerStipple layerStipple(int layer) {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return LayerStipple{};
  if (layer < 0 || layer >= kLayerCount) layer = 0;
  const LayerStyle& style = block->layers[layer].style;
  // Cut to 16 bits before the empty test: 0x10000 counts as empty.
  const auto pattern = static_cast<uint16_t>(style.stipplePattern & 0xFFFF);
  if (style.stippleFactor < 1 || pattern == 0) return LayerStipple{2, 0x3333};
  return LayerStipple{std::min(style.stippleFactor, 256), pattern};
}
