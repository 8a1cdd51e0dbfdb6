// The card's port counts under ThreadSanitizer: the UI thread writes them at each connection
// while the motion module's card-cycle thread reads the DA count at every status poll and its
// other threads take copies of the counts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shared/SysParaBlock.h"

TEST(PortCountsRace, TheConnectionsWriteAndTheCardCyclesReadDoNotRace) {
  SysParaBlock block;
  std::atomic<bool> done{false};
  int secondChannelReads = 0;
  std::thread cardCycle([&] {
    while (!done.load()) {
      if (block.portCounts.daPortCount >= 2) ++secondChannelReads;  // readGeneralStatus
      const PortCounts counts = block.portCounts;                    // checkConstraint
      (void)counts;
    }
  });
  for (int connection = 0; connection < 20000; ++connection) {  // onConnected
    block.portCounts.doPortCount = 16 + connection % 2;
    block.portCounts.diPortCount = 16;
    block.portCounts.daPortCount = 1 + connection % 2;
    block.portCounts.adPortCount = 2;
    block.portCounts.pwmPortCount = 2;
  }
  done = true;
  cardCycle.join();
  EXPECT_GE(secondChannelReads, 0);
}
