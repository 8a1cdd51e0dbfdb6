#include "app/editing/LayerStyle.h"

LayerStipple layerStipple(int /*layer*/) { return LayerStipple{}; }
