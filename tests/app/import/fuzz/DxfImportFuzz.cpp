// libFuzzer target of the DXF import: the input is a DXF file, read by the drawing reader and
// converted by the adapter in small batches (splines as polylines when the file ends with '#').
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path: the data in an anonymous memory file.
  const int fd = ::memfd_create("fuzz.dxf", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);
  {
    CDxfParse dxf;
    dxf.splinesAsPolylines = size > 0 && data[size - 1] == '#';
    if (dxf.read(path, nullptr)) {
      GlyphList glyphs;
      while (dxf.nextGlyphs(glyphs, 7) > 0) {
        for (const auto& g : glyphs)
          if (!g || g->layer != 0) __builtin_trap();
      }
    }
  }
  ::close(fd);
  return 0;
}
