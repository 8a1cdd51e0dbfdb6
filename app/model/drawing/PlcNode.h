#pragma once
// One PLC step of a head or tail list (of a contour or of the whole drawing): the step's type,
// its port (1-based) or integer value, and two real values. The drawing model stores, copies,
// compares, saves and frees these lists; the machining side runs them.
#include <cstdint>

// Kinds of PlcNode::type. The port is a digital output (OpenIO, CloseIO), a digital input
// (WaitDI, WaitAdjustPos, Select), an axis 1..4 (SetAxisVel) or an analogue output (SetDA).
struct CPlcNodeEditType {
  enum : int32_t {
    OpenIO = 0,         // switch the output on
    CloseIO = 1,        // switch the output off
    Delay = 2,          // value: wait time in ms
    WaitDI = 3,         // value: the DiTriggerType to wait for
    WaitAdjustPos = 4,  // pause point of a contour head list; gives no motion item
    Select = 5,         // weld the contour only when the input is on; first head step only
    SetAxisVel = 6,     // value: signed axis speed (-8000..8000)
    SetDA = 7,          // value: output level in percent (0..100)
  };
};

// The trigger of a WaitDI step, held in its value.
struct DiTriggerType {
  enum : int32_t { RiseEdge = 0, FallEdge = 1, HighLevel = 2, LowLevel = 3 };
};

struct PlcNode {
  int32_t type = 0;
  int32_t port = 0;
  double value = 0.0;
  double value2 = 0.0;

  bool operator==(const PlcNode&) const = default;
};
