// The card's port counts under ThreadSanitizer: the UI thread writes them at each connection
// while the motion module's card-cycle thread reads the DA count at every status poll and its
// other threads take copies of the counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "shared/SysParaBlock.h"

TEST(PortCountsRace, TheConnectionsWriteAndTheCardCyclesReadDoNotRace) {
  SysParaBlock block;
  block.portCounts.daPortCount = 2;
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  // What the cycles read while the connections wrote: one DA channel (only a connection writes
  // that), then two again (a later connection).
  std::atomic<bool> sawOneChannel{false};
  std::atomic<bool> sawSecondAfterOne{false};
  std::thread cardCycle([&] {
    started = true;
    while (!done.load()) {
      const int channels = block.portCounts.daPortCount;  // readGeneralStatus
      if (channels == 1) sawOneChannel = true;
      if (channels >= 2 && sawOneChannel) sawSecondAfterOne = true;
      const PortCounts counts = block.portCounts;  // checkConstraint
      (void)counts;
    }
  });
  while (!started.load()) std::this_thread::yield();
  // The connections go on until the cycles have read in between them (on one core the reader
  // runs only when the scheduler lets it), at most a minute.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int connection = 0; connection < 20000 || (!sawSecondAfterOne && std::chrono::steady_clock::now() < until);
       ++connection) {  // onConnected
    block.portCounts.doPortCount = 16 + connection % 2;
    block.portCounts.diPortCount = 16;
    block.portCounts.daPortCount = 1 + connection % 2;
    block.portCounts.adPortCount = 2;
    block.portCounts.pwmPortCount = 2;
    if (connection >= 20000) std::this_thread::yield();
  }
  done = true;
  cardCycle.join();
  // The reads and the writes overlapped: the race detector had them side by side.
  EXPECT_TRUE(sawOneChannel.load());
  EXPECT_TRUE(sawSecondAfterOne.load());
}
