#pragma once
// The module protocol shared by the program and every module library. A module library exports
// one C function, newModuleProvider, whose provider holds the library's modules.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ModuleDependency {
  std::wstring name;  // compared as a whole, case-sensitive
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
};

struct ModuleInfo {
  ModuleDependency id;
  ModuleDependency secondId;
  std::vector<ModuleDependency> dependencies;
  std::wstring date;
  std::wstring author;
  std::wstring description;
};

class IModule;

class IModuleManager {
 public:
  virtual ~IModuleManager() = default;
  virtual bool LoadModules() = 0;
  virtual void UnloadModules() = 0;
  virtual IModule* FindModule(std::wstring name) = 0;
  virtual std::vector<IModule*>* GetModules() = 0;
};

class IModule {
 public:
  virtual ~IModule() = default;
  virtual const ModuleInfo* getModuleInfo() = 0;
  virtual void setHost(IModuleManager* h) { host = h; }
  virtual bool start() = 0;
  virtual void shutdown() = 0;

 protected:
  IModuleManager* host = nullptr;
};

class IModuleProvider {
 public:
  virtual ~IModuleProvider() = default;
  virtual std::vector<IModule*>* getModules() = 0;
};

using NewModuleProviderFn = IModuleProvider* (*)();

// A provider that owns nothing but its list; the modules outlive it.
class CSimpleModuleProvider : public IModuleProvider {
 public:
  explicit CSimpleModuleProvider(std::vector<IModule*> modules) : modules_(std::move(modules)) {}
  std::vector<IModule*>* getModules() override { return &modules_; }

 private:
  std::vector<IModule*> modules_;
};

// Modules are never deleted: a library keeps every module it created reachable here for the life
// of the process.
template <class T, class... Args>
T* newKeptModule(Args&&... args) {
  static auto* kept = new std::vector<T*>();  // never destroyed, not even at exit
  T* m = new T(std::forward<Args>(args)...);
  kept->push_back(m);
  return m;
}

#define K7M_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
