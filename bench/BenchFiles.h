#pragma once
// Keeping the generated input files of a benchmark run: with K7M_BENCH_KEEP set to a folder, each
// generated file is copied there under its own name (scripts/bench-dumps.sh compares what the
// importers make of them between two builds).
#include <cstdlib>
#include <filesystem>

namespace k7mbench {

inline void keepGenerated(const std::filesystem::path& file) {
  const char* dir = std::getenv("K7M_BENCH_KEEP");
  if (!dir || !*dir) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::copy_file(file, std::filesystem::path(dir) / file.filename(),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace k7mbench
