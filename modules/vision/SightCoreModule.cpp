// The vision module library: its provider holds the one CSightCore.
#include "modules/vision/SightCore.h"
#include "shared/ModuleProtocol.h"

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  try {
    return new CSimpleModuleProvider({newKeptModule<vision::CSightCore>()});
  } catch (...) {
    return nullptr;
  }
}
