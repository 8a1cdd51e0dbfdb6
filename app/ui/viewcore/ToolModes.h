#pragma once
// Tool modes of the main view.
namespace ToolMode {
enum : int {
  Select = 0,
  VertexEdit = 1,
  Pan = 2,
  Idle = 3,
  Measure = 4,
  ManualSort = 5,
  Split = 6,
  PickReference = 7,
  SetStart = 8,
  CraftOpen = 9,
  CraftClose = 10,
  CraftOther = 11,
  Count = 12,
};
}
