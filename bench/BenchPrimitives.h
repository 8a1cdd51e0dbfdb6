#pragma once
// Heap in use by the process (allocated and not freed, small blocks and mapped ones), from
// mallinfo2. Taken before an import and again once only its result is left, the difference is
// what the result itself holds: a floor under the import's peak resident set.
#include <malloc.h>

namespace k7mbench {

inline double heapInUseMb() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1048576.0;
}

}  // namespace k7mbench
