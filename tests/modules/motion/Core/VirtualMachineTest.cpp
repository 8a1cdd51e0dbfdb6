// The command layer without a card: its request queue, status block and word packing.
#include <gtest/gtest.h>

#include "modules/motion/Core/VirtualMachine.h"

namespace {

// Both connects join into one entry as long as nothing is queued between them. No thread takes
// requests here, so the count shows exactly what the queue kept.
TEST(VirtualMachine, ConnectRequestsInARowCollapse) {
  CVirtualMachine vm;  // not initialised: no threads take the requests
  vm.postRequest({MotionRequest::kConnect, {}});
  vm.postRequest({MotionRequest::kConnect, {}});
  EXPECT_EQ(vm.pendingRequests(), 1u);
  // The stop is an entry of its own and separates the connects. The later connect must stay behind
  // it, which gives connect, stop, connect: 3 entries.
  vm.requestStop();
  vm.postRequest({MotionRequest::kConnect, {}});
  EXPECT_EQ(vm.pendingRequests(), 3u);
}

TEST(VirtualMachine, WithoutALinkCommandsFailAndGettersKeepTheirValues) {
  CVirtualMachine vm;
  EXPECT_FALSE(vm.isConnected());
  EXPECT_EQ(vm.jogAxis(0, 1.0, 10.0), 0);
  EXPECT_FALSE(vm.writeOneOutput(1, true));
  EXPECT_FALSE(vm.startFirmwareUpdate(std::vector<int>(10, 1)));
  EXPECT_EQ(vm.getFirmwareUpdateProgress(), 100);
  EXPECT_EQ(vm.getHardwareStatus()[kHsFreeFifo], 4096);
  EXPECT_FALSE(vm.readGeneralStatus());
  EXPECT_EQ(vm.getMotionState(), 0);  // the poll left -1, read as still
  EXPECT_EQ(vm.getHardwareStatus()[kHsMotionState], -1);
  // Number 1 lands in slot 2 of the status block, as read back below; 2 and -1 are refused.
  EXPECT_TRUE(vm.setStatusValue(1, 5));
  EXPECT_FALSE(vm.setStatusValue(2, 5));
  EXPECT_FALSE(vm.setStatusValue(-1, 5));
  EXPECT_EQ(vm.getHardwareStatus()[2], 5);
  std::vector<int> copy;
  EXPECT_TRUE(vm.copyHardwareStatus(copy, false));
  EXPECT_EQ(copy.size(), 26u);
  EXPECT_EQ(copy[10], 4096);
}

TEST(VirtualMachine, PackBytesToWords) {
  std::vector<uint32_t> w;
  // The first byte goes into the lowest bits, so four bytes give 0x6450431B; the fifth starts a
  // new word padded with zeros.
  CVirtualMachine::packBytesToWords({0x1B, 0x43, 0x50, 0x64, 0x0D}, w);
  EXPECT_EQ(w, (std::vector<uint32_t>{0x6450431Bu, 0x0Du}));
  // w still holds two words here, so this also checks that old content is dropped.
  CVirtualMachine::packBytesToWords({}, w);
  EXPECT_TRUE(w.empty());
}

}  // namespace
