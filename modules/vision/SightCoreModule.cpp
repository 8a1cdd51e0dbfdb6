// The vision module library: its provider holds the one CSightCore.
#include "modules/vision/SightCore.h"

namespace {

class CSightCoreProvider final : public IModuleProvider {
 public:
  CSightCoreProvider() { modules_.push_back(newKeptModule<vision::CSightCore>()); }
  // The module outlives the provider.
  std::vector<IModule*>* getModules() override { return &modules_; }

 private:
  std::vector<IModule*> modules_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  try {
    return new CSightCoreProvider();
  } catch (...) {
    return nullptr;
  }
}
