#pragma once
// The program's modules loaded from the build's bin folder, so captions are translated.
#include <cstdlib>

#include "app/core/ModuleManager.h"

inline bool loadBenchModules() {
  static const bool loaded = [] {
    ::setenv("K7M_EXE_DIR", K7M_BIN_DIR, 1);
    const bool ok = getModuleManager()->LoadModules();
    ::unsetenv("K7M_EXE_DIR");
    return ok;
  }();
  return loaded;
}
