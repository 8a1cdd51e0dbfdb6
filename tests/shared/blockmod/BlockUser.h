#pragma once
// A module that uses the parameter block the way the motion module does: it gets the program's
// block through init, reads settings and writes the run-time words from a thread of its own.
#include <cstddef>

#include "shared/ModuleProtocol.h"
#include "shared/SysParaBlock.h"

struct BlockLayoutSeen {
  size_t blockSize;
  size_t axesOffset;
  size_t workOffset;
  size_t jobStateOffset;  // within the block
  size_t sensorZOffset;   // within the block
};

struct BlockValuesSeen {
  double pulsesPerMm;    // axes[2]
  double moveAcc;
  int laserDoPort;
  int layerPwmFreq;      // layers[3]
  int cardType;
  size_t userDoItems;
  bool demoMode;
};

class IBlockUser : public IModule {
 public:
  virtual BlockLayoutSeen layout() const = 0;
  virtual void init(SysParaBlock* block) = 0;
  virtual BlockValuesSeen read() const = 0;
  // From a thread of the module: laser shutter open, height search result, homing done, idle.
  virtual void finishHoming(double sensorZ) = 0;
};
