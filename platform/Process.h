#pragma once
// Starting external programs with an argument vector (never through a shell).
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched on PATH) with the given arguments; does not wait.
// Returns the child's pid, or -1 on failure.
int startProcess(const std::vector<std::string>& argv);

}  // namespace platform
