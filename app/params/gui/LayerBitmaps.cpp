/*
 * Draws a layer's colour as a small square bitmap, reading the colour from the parameter block at
 * each call, so a picture already made keeps its old colour.
 */
#include "app/params/gui/LayerBitmaps.h"

#include <algorithm>
#include <cmath>

#include <wx/dcmemory.h>

#include "app/core/SysParaHost.h"

namespace {

// Clamping before scaling keeps the cast in range: 0.5 gives 128 and 1.7 gives 255.
unsigned char channel(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

}  // namespace

wxBitmap layerSwatch(int layer, int side) {
  side = std::max(side, 4);
  wxColour colour(128, 128, 128);
  if (const SysParaBlock* block = getSysParaBlock()) {
    const LayerStyle& s = block->layers[layer >= 0 && layer < kLayerCount ? layer : 0].style;
    colour = wxColour(channel(s.red), channel(s.green), channel(s.blue));
  }
  wxBitmap bitmap(side, side);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(wxPen(wxColour(40, 40, 40)));
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(0, 0, side, side);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}
