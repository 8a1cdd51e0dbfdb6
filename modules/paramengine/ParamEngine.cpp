// The parameter engine module "参数引擎": one store of values per kind (0 hardware; 1 work,
// graph and software; 2 layers), kept in XML files, moved to and from the parameter block
// through the rows of the program's tables. Values that fail their row's check are reported on
// the "Error" channel of the system log.
#include "modules/paramengine/ParamStore.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace {

class CParamEngine final : public IParamEngine {
 public:
  CParamEngine() : core_([this](const std::wstring& line) { logError(line); }) {
    info_.id = {kModuleParamEngine, 1, 0, 0};
    info_.secondId = info_.id;
    info_.date = L"2026.12.14";
    info_.author = L"K7M";
    info_.description = L"Parameter files of the parameter tables";
  }

  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override {
    if (host) log_ = static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog));
    return true;
  }
  void shutdown() override {}

  bool loadFile(int kind, std::wstring path) override { return core_.loadFile(kind, path); }
  void applyToTable(int kind, const ParaDef* rows, int count) override {
    core_.applyToTable(kind, rows, count);
  }
  bool collectFromTable(int kind, const ParaDef* rows, int count) override {
    return core_.collectFromTable(kind, rows, count);
  }
  bool saveFile(int kind, std::wstring path) override { return core_.saveFile(kind, path); }
  bool importTable(const ParaDef* rows, int count, std::wstring path) override {
    return core_.importTable(rows, count, path);
  }
  bool exportTable(const ParaDef* rows, int count, std::wstring path) override {
    return core_.exportTable(rows, count, path);
  }

 private:
  void logError(const std::wstring& line) {
    if (log_) log_->write("Error", line, 1);
  }

  ModuleInfo info_;
  ISystemLog* log_ = nullptr;
  ParamEngineCore core_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CParamEngine>()});
}
