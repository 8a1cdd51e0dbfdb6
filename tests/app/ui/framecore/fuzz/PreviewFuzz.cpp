// libFuzzer target of the open dialog's preview loader: the first byte picks the kind the rest is
// read as (DXF, drawing file, PLT, G-code, teach file, none); what loads must lie in its box and be
// drawn by its strip batch. The readers keep to the program's own budget of what a file may
// expand to.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ui/framecore/PreviewLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const FileKind kinds[] = {FileKind::Dxf,   FileKind::Drawing, FileKind::Plt,
                                   FileKind::GCode, FileKind::Teach,   FileKind::None};
  const FileKind kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
  // The readers take a path: the bytes in an anonymous memory file.
  const int fd = ::memfd_create("fuzz.preview", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t done = 1;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  {
    PreviewLoader loader;
    const auto content = loader.load(kind, L"/proc/self/fd/" + std::to_wstring(fd));
    std::size_t vertices = 0;
    for (const auto& p : content->items) {
      if (!p) __builtin_trap();
      const Rect2d& b = p->bounds;
      const Rect2d& box = content->box;
      if (b.minX < box.minX || b.minY < box.minY || b.maxX > box.maxX || b.maxY > box.maxY) __builtin_trap();
      if (p->vertices.size() >= 2) vertices += p->vertices.size();
    }
    if (content->paths.xy.size() != 2 * vertices) __builtin_trap();
  }
  ::close(fd);
  return 0;
}
