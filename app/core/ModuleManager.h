#pragma once
// The module host: loads every library of the Module folder, keeps the newest module of each
// name, checks dependencies, orders and starts the modules, finds them by name and shuts them
// down in reverse start order.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/ModuleProtocol.h"

class CLeanModuleManager : public IModuleManager {
 public:
  CLeanModuleManager() = default;
  // Folder searched by LoadModules; defaults to <exe dir>/Module.
  explicit CLeanModuleManager(std::filesystem::path moduleDir) : moduleDir_(std::move(moduleDir)) {}
  ~CLeanModuleManager() override;

  bool LoadModules() override;
  void UnloadModules() override;
  IModule* FindModule(std::wstring name) override;
  std::vector<IModule*>* GetModules() override { return &modules; }

  // Adds the modules of one provider as LoadModules does for each library (version choice).
  void addModules(IModuleProvider* provider);

  // Where the host's messages (missing component, dependency cycle) go; a message box in the
  // program, stderr by default.
  using MessageSink = std::function<void(const std::wstring&)>;
  static void setMessageSink(MessageSink sink);
  static void showMessage(const std::wstring& text);

 private:
  bool loadAll();
  std::filesystem::path moduleDirectory() const;

  bool started = false;
  std::vector<IModule*> modules;
  std::map<std::wstring, IModule*> byName;
  std::filesystem::path moduleDir_;
};

IModuleManager* getModuleManager();
// Deletes the single host (unloading its modules); getModuleManager returns null afterwards.
void deleteModuleManager();

// Finds a module by name through the single host and casts it to its interface.
template <class T>
T* findModuleAs(const wchar_t* name) {
  IModuleManager* mm = getModuleManager();
  return mm ? static_cast<T*>(mm->FindModule(name)) : nullptr;
}
