// Parameter files from the outside: any bytes are refused or read, never a crash; what is read
// writes back to a file that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modules/paramengine/ParamStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParamStore store;
  if (!readParamXml(text, -1, &store, nullptr)) return 0;
  ParamStore again;
  const std::string written = writeParamXml(store, 1);
  if (!readParamXml(written, 1, &again, nullptr)) std::abort();
  if (writeParamXml(again, 1) != written) std::abort();
  return 0;
}
