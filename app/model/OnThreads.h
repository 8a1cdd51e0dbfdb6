#pragma once
// Work shared out for a moment: run(k) for each k of [0, parts), k = 0 on the calling thread and
// each other on a thread of its own (on the calling thread when no thread can be had). Returns
// once every part is done; then throws what a part threw (the first part's to throw, when several
// did: running out of memory, say).
#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// At most `most` parts, and no more than the machine has cores.
inline std::size_t threadsAtMost(std::size_t most) {
  return std::min<std::size_t>(most, std::max(1u, std::thread::hardware_concurrency()));
}

template <class Run>
void runOnThreads(std::size_t parts, const Run& run) {
  if (parts == 0) return;
  std::exception_ptr failed;
  std::mutex failing;
  auto part = [&](std::size_t k) {
    try {
      run(k);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failing);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back(part, k);
    } catch (...) {
      part(k);  // no thread to be had: done here
    }
  }
  part(0);
  for (std::thread& t : helpers) t.join();
  if (failed) std::rethrow_exception(failed);
}
