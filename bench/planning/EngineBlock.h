#pragma once
// The machine the job benchmarks plan for.
#include "shared/SysParaBlock.h"

namespace k7mbench {

// Every axis on its own port at 1000 pulses per mm, a 1 ms period, idle moves at 100 mm/s with
// 2000 mm/s2 and 100 ms ramps, the laser on PWM port 1, DA port 1 and DO port 5.
inline void configureEngineBlock(SysParaBlock& b) {
  for (int i = 0; i < kAxisCount; ++i) {
    b.axes[i].AxisNO = i + 1;
    b.axes[i].pulsesPerUnit = b.axes[i].pulsesPerMm = 1000.0;
  }
  b.work.interpolationPeriodUs = 1000;
  b.work.EmptyMoveSpeed = 100.0;
  b.work.MoveAcc = 2000.0;
  b.work.AccTime = 100;
  b.work.LaserPwmPort = 1;
  b.daGroup.daPorts[kDaLaser].port = 1;
  b.doGroup.doPorts[kDoLaser].port = 5;
}

}  // namespace k7mbench
