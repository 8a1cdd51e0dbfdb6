#pragma once
// Loading shared libraries by path. Handles are never closed: libraries stay mapped until exit.
#include <filesystem>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  // Null on failure; `error` gets the loader's reason.
  static void* open(const std::filesystem::path& path, std::string* error = nullptr);
  static void* symbol(void* handle, const char* name);
};

}  // namespace platform
