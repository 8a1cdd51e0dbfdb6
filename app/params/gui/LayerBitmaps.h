#pragma once
// The pictures of the layer buttons: a square in the layer's colour with a dark frame.
#include <wx/bitmap.h>

// `layer` 0..10 (others take layer 0); side in pixels.
wxBitmap layerSwatch(int layer, int side);
