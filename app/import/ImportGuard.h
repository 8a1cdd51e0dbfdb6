#pragma once
// One imported entity converted under a guard: a converter that refuses its entity (returns
// false) or throws skips that entity with one "Error" log line naming the file, the entity's
// index and its kind; the rest of the file imports.
#include <cstddef>
#include <exception>
#include <string>

namespace import {

// Writes the "Error" log line of a skipped entity.
void logSkippedEntity(const std::wstring& file, std::size_t index, const char* kind,
                      const std::string& reason);

template <class Convert>
bool convertGuarded(const std::wstring& file, std::size_t index, const char* kind, Convert&& convert) {
  try {
    if (convert()) return true;
    logSkippedEntity(file, index, kind, "refused");
  } catch (const char* what) {
    logSkippedEntity(file, index, kind, what ? what : "error");
  } catch (const std::exception& e) {
    logSkippedEntity(file, index, kind, e.what());
  } catch (...) {
    logSkippedEntity(file, index, kind, "error");
  }
  return false;
}

}  // namespace import
