// The motion module library: its provider holds the one CMotionCore.
#include "modules/motion/Core/MotionCore.h"
#include "shared/ModuleProtocol.h"

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  try {
    return new CSimpleModuleProvider({newKeptModule<CMotionCore>()});
  } catch (...) {
    return nullptr;
  }
}
