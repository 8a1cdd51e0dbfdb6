// A module for the module-host tests. Its identity comes from compile definitions; every call
// it receives is appended to the file named by K7M_TEST_MODULE_LOG as "<call> <tag>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared/ModuleProtocol.h"

namespace {

void record(const char* call) {
  const char* path = std::getenv("K7M_TEST_MODULE_LOG");
  if (!path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", call, TEST_MODULE_TAG);
    std::fclose(f);
  }
}

class CTestModule final : public IModule {
 public:
  CTestModule() {
    info_.id = {TEST_MODULE_NAME, TEST_MODULE_MAJOR, TEST_MODULE_MINOR, TEST_MODULE_BUILD};
    info_.secondId = info_.id;
    for (const wchar_t* dep : {TEST_MODULE_DEPS}) {
      if (dep && *dep) info_.dependencies.push_back({dep, 1, 0, 0});
    }
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  void setHost(IModuleManager* h) override {
    IModule::setHost(h);
    record("sethost");
  }
  bool start() override {
    record("start");
    // Every module of the load is findable from start, also those started later.
    for (const auto& dep : info_.dependencies) {
      if (!host || !host->FindModule(dep.name)) record("missing-dependency");
    }
    return true;
  }
  void shutdown() override { record("shutdown"); }

 private:
  ModuleInfo info_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CTestModule>()});
}
