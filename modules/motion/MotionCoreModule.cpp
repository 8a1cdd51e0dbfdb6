// The motion module library: its provider holds the one CMotionCore.
#include "modules/motion/Core/MotionCore.h"

namespace {

class CMotionCoreProvider final : public IModuleProvider {
 public:
  CMotionCoreProvider() { modules_.push_back(newKeptModule<CMotionCore>()); }
  // The module outlives the provider.
  std::vector<IModule*>* getModules() override { return &modules_; }

 private:
  std::vector<IModule*> modules_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  try {
    return new CMotionCoreProvider();
  } catch (...) {
    return nullptr;
  }
}
