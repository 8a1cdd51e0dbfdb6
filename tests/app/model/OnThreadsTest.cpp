#include "app/model/OnThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>

// A part that throws (on the calling thread or on a helper) neither ends the process nor leaves
// other parts running: every part finishes, then the exception comes out of runOnThreads.
TEST(OnThreads, APartThatThrowsIsThrownAgainOnceEveryPartIsDone) {
  for (const std::size_t thrower : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    std::atomic<int> done{0};
    EXPECT_THROW(runOnThreads(4,
                              [&](std::size_t k) {
                                if (k == thrower) throw std::bad_alloc();
                                done.fetch_add(1);
                              }),
                 std::bad_alloc)
        << thrower;
    EXPECT_EQ(done.load(), 3) << thrower;
  }
  std::atomic<int> done{0};
  EXPECT_THROW(runOnThreads(3,
                            [&](std::size_t) {
                              done.fetch_add(1);
                              throw std::runtime_error("every part");
                            }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 3);
}
