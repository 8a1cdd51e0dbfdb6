/*
 * Collects the modules that the libraries of one folder provide and starts them so that a module
 * comes after the ones it depends on. They first gather in byName, one per name, where versions
 * compete; loadAll then derives the start order from it into modules. FindModule reads that
 * ordered list, so it finds nothing before the ordering step. UnloadModules follows the list after
 * a completed start, and byName otherwise.
 */
#include "app/core/ModuleManager.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

std::mutex sinkMutex;
// Built on first use, so it exists whatever order static initialisers run in; callers hold
// sinkMutex.
CLeanModuleManager::MessageSink& sinkRef() {
  static CLeanModuleManager::MessageSink sink;
  return sink;
}

// Version 1.3.0 beats 1.2.9, since minor decides before build is compared. On a full tie the
// newcomer wins.
bool newcomerWins(const ModuleDependency& newcomer, const ModuleDependency& kept) {
  if (newcomer.major != kept.major) return newcomer.major > kept.major;
  if (newcomer.minor != kept.minor) return newcomer.minor > kept.minor;
  return newcomer.build >= kept.build;
}

bool isLibraryName(const fs::path& p) {
  const std::string name = p.filename().string();
  // "libx.so.1" has the extension ".1", so versioned names need the second test.
  return p.extension() == ".so" || name.find(".so.") != std::string::npos;
}

}  // namespace

void CLeanModuleManager::setMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sinkRef() = std::move(sink);
}

void CLeanModuleManager::showMessage(const std::wstring& text) {
  // The sink is copied under the lock and called outside it, so a sink may itself call showMessage
  // or setMessageSink without deadlock.
  MessageSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = sinkRef();
  }
  if (sink) sink(text);
  else std::cerr << platform::toUtf8(text) << std::endl;
}

CLeanModuleManager::~CLeanModuleManager() { UnloadModules(); }

fs::path CLeanModuleManager::moduleDirectory() const {
  return moduleDir_.empty() ? platform::exeDirPath() / "Module" : moduleDir_;
}

void CLeanModuleManager::addModules(IModuleProvider* provider) {
  std::vector<IModule*>* list = provider->getModules();
  if (!list) return;
  for (IModule* m : *list) {
    if (!m) continue;
    const ModuleInfo* info = m->getModuleInfo();
    if (!info) continue;
    auto it = byName.find(info->id.name);
    if (it == byName.end()) {
      byName.emplace(info->id.name, m);
      continue;
    }
    const ModuleInfo* keptInfo = it->second->getModuleInfo();
    if (newcomerWins(info->id, keptInfo->id)) {
      // During a load nothing has started yet, so shutdown must cope with a module whose start
      // never ran.
      it->second->shutdown();
      it->second = m;
    }
  }
}

bool CLeanModuleManager::LoadModules() {
  try {
    return loadAll();
  } catch (...) {
    return false;
  }
}

bool CLeanModuleManager::loadAll() {
  // 1. Collect the library paths, in name order.
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(moduleDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
    if (isLibraryName(it->path()) && it->is_regular_file(ec)) paths.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the winner between equal versions the same on
  // every run.
  std::sort(paths.begin(), paths.end());

  // 2. Load each library and take its modules.
  for (const auto& path : paths) {
    // The handle stays open because the modules taken below run code from this library.
    void* handle = platform::DynamicLibrary::open(path);
    if (!handle) continue;
    auto factory = reinterpret_cast<NewModuleProviderFn>(platform::DynamicLibrary::symbol(handle, "newModuleProvider"));
    if (!factory) continue;
    IModuleProvider* provider = factory();
    if (!provider) continue;
    addModules(provider);
    delete provider;
  }

  // 3. Every dependency must be present.
  for (const auto& [name, module] : byName) {
    const auto& deps = module->getModuleInfo()->dependencies;
    for (auto d = deps.rbegin(); d != deps.rend(); ++d) {
      if (!byName.count(d->name)) {
        showMessage(L"APP组件(" + d->name + L")缺失，无法启动！\n APP Component(" + d->name + L")lost, failed run!");
        return false;
      }
    }
  }

  // 4. Dependency order: n passes over the modules in name order.
  const size_t n = byName.size();
  std::map<std::wstring, bool> marked;
  auto inModules = [this](const std::wstring& name) {
    return std::any_of(modules.begin(), modules.end(),
                       [&](IModule* m) { return m->getModuleInfo()->id.name == name; });
  };
  modules.clear();
  // If A needs B and B needs C, pass 1 places C, pass 2 B and pass 3 A. A pass that places nothing
  // means a cycle, so n passes suffice.
  for (size_t pass = 0; pass < n; ++pass) {
    for (const auto& [name, module] : byName) {
      if (marked[name]) continue;
      const auto& deps = module->getModuleInfo()->dependencies;
      bool ready = std::all_of(deps.rbegin(), deps.rend(), [&](const ModuleDependency& d) { return inModules(d.name); });
      if (ready && !inModules(name)) {
        modules.push_back(module);
        marked[name] = true;
      }
    }
  }

  // 5. Whatever is left belongs to a cycle.
  if (modules.size() < n) {
    for (const auto& [name, module] : byName) {
      if (!marked[name]) {
        showMessage(L"APP组件(" + name + L")循环调用错误，无法启动！\n APP component(" + name +
                    L")cycle require,failed run!");
        break;
      }
    }
    // Drops the partial order; byName still holds the modules for UnloadModules.
    modules.clear();
    return false;
  }

  // 6. Start in order; every module can find every other one in its start.
  for (IModule* m : modules) {
    m->setHost(this);
    m->start();
  }
  // Set after the last start, so an exception in a start leaves it false and UnloadModules goes
  // through byName.
  started = true;
  return true;
}

void CLeanModuleManager::UnloadModules() {
  if (started) {
    // Entries become null one by one, so a module shutting down can still find its dependencies,
    // which go later.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
      if (*it) {
        (*it)->shutdown();
        *it = nullptr;
      }
    }
    started = false;
  } else {
    for (auto& [name, module] : byName) {
      if (module) {
        module->shutdown();
        module = nullptr;
      }
    }
  }
  byName.clear();
}

IModule* CLeanModuleManager::FindModule(std::wstring name) {
  for (IModule* m : modules) {
    if (m && m->getModuleInfo()->id.name == name) return m;
  }
  return nullptr;
}

namespace {
CLeanModuleManager* theManager = new CLeanModuleManager();
}

IModuleManager* getModuleManager() { return theManager; }

void deleteModuleManager() {
  // theManager stays set while the destructor runs, so modules can reach the host during their
  // shutdown.
  delete theManager;
  theManager = nullptr;
}
