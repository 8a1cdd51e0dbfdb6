#pragma once
// The program's own modules (language pack, system log, parameter engine, basic controls), built
// into K7M_BIN_DIR/Module, loaded once through the module host for the whole test program; user
// files go to a scratch folder while they load.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/ModuleManager.h"
#include "tests/support/TestEnv.h"

namespace k7mtest {

inline void loadProgramModules() {
  static const bool loaded = [] {
    TempDir scratch;
    ::setenv("K7M_EXE_DIR", K7M_BIN_DIR, 1);
    ::setenv("K7M_LOCAL_APPDATA", scratch.path().c_str(), 1);
    const bool ok = getModuleManager()->LoadModules();
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
    return ok;
  }();
  ASSERT_TRUE(loaded);
}

}  // namespace k7mtest
