// The parameter engine module "参数引擎". Its file format comes with the parameter tables; until
// then every file operation reports failure and applying leaves the block unchanged.
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"

namespace {

class CParamEngine final : public IParamEngine {
 public:
  CParamEngine() {
    info_.id = {kModuleParamEngine, 1, 0, 0};
    info_.secondId = info_.id;
    info_.date = L"2026.12.14";
    info_.author = L"K7M";
    info_.description = L"Parameter files of the parameter tables";
  }

  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

  bool loadFile(int, std::wstring) override { return false; }
  void applyToTable(int, const ParaDef*, int) override {}
  bool collectFromTable(int, const ParaDef*, int) override { return false; }
  bool saveFile(int, std::wstring) override { return false; }
  bool importTable(const ParaDef*, int, std::wstring) override { return false; }
  bool exportTable(const ParaDef*, int, std::wstring) override { return false; }

 private:
  ModuleInfo info_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CParamEngine>()});
}
