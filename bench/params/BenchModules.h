#pragma once
// The program's modules loaded from the build's bin folder, so captions are translated; and a
// parameter dialog model with nothing behind its buttons, for building grids.
#include <cstdlib>

#include "app/core/ModuleManager.h"
#include "app/params/ParamDialogModel.h"

inline bool loadBenchModules() {
  static const bool loaded = [] {
    ::setenv("K7M_EXE_DIR", K7M_BIN_DIR, 1);
    const bool ok = getModuleManager()->LoadModules();
    ::unsetenv("K7M_EXE_DIR");
    return ok;
  }();
  return loaded;
}

class BenchModel : public ParamDialogModel {
 public:
  void open() override {}
  void onPropertyChanged(int) override {}
  Close ok() override { return Close::ok; }
  Close cancel() override { return Close::cancel; }
};
