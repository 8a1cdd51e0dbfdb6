/*
 * Wraps dlopen() and dlsym() for loading libraries and finding their symbols.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

void* DynamicLibrary::open(const std::filesystem::path& path, std::string* error) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* e = ::dlerror();
    *error = e ? e : "dlopen failed";
  }
  return h;
}

void* DynamicLibrary::symbol(void* handle, const char* name) {
  if (!handle) return nullptr;
  ::dlerror();
  return ::dlsym(handle, name);
}

}  // namespace platform
