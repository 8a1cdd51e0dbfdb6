#pragma once
// Selection sort with a tolerance, as the level orderings use it: for each place, the first
// remaining value is the current choice, and a later value replaces it whenever it lies below
// the choice + offset (offset -0.1 keeps values within 0.1 of the choice in their order); the
// choice is swapped into place.
#include <cstddef>
#include <utility>
#include <vector>

#include "app/core/LoadProgress.h"

template <class T>
void toleranceSelectionSort(std::vector<double>& values, std::vector<T>& items, double offset) {
  const size_t n = values.size();
  constexpr size_t kChunk = 16;
  for (size_t i = 0; i + 1 < n; ++i) {
    importTickEvery(ImportStage::Ordering, i, n);
    size_t c = i;
    double limit = values[c] + offset;
    size_t j = i + 1;
    while (j < n) {
      // A chunk with no value below the limit cannot change the choice.
      if (j % kChunk == 0 && j + kChunk <= n) {
        bool below = false;
        for (size_t t = 0; t < kChunk; ++t) below |= values[j + t] < limit;
        if (!below) {
          j += kChunk;
          continue;
        }
      }
      if (values[j] < limit) {
        c = j;
        limit = values[c] + offset;
      }
      ++j;
    }
    if (c != i) {
      std::swap(values[i], values[c]);
      std::swap(items[i], items[c]);
    }
  }
}
