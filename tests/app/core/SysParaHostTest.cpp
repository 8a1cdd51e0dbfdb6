/*
 * Exercises the process-wide SysParaBlock and the free functions that look it up for themselves.
 * Both tests share that one block, so state set by one would reach the other: the port test
 * therefore assigns a default block over it before setting anything up. Each test deletes the
 * block partway through and creates a new one before it ends.
 */
#include "app/core/SysParaHost.h"

#include <gtest/gtest.h>

namespace {

TEST(SysParaHost, TheLiveBlockExistsFromStartAndKeepsItsAddress) {
  SysParaBlock* live = getSysParaBlock();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(getSysParaBlock(), live);
  EXPECT_EQ(createSysParaBlock(), live);  // a second create keeps the live block
  live->work.JobState = kJobPaused;
  EXPECT_EQ(getSysParaBlock()->work.JobState.load(), kJobPaused);

  deleteSysParaBlock();
  EXPECT_EQ(getSysParaBlock(), nullptr);
  deleteSysParaBlock();  // nothing left to delete
  SysParaBlock* fresh = createSysParaBlock();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(getSysParaBlock(), fresh);
  EXPECT_EQ(fresh->work.JobState.load(), kJobIdle);
}

}  // namespace

namespace {

TEST(SysParaHost, PortOperationsWorkOnTheLiveBlock) {
  SysParaBlock* live = createSysParaBlock();
  ASSERT_NE(live, nullptr);
  *live = SysParaBlock();
  live->doGroup.doPorts[kDoLaserGate].port = 3;
  live->doGroup.doPorts[kDoLaser].port = 3;
  live->doGroup.doPorts[kDoLaserGate].name = L"Gate";
  updateDoPortUsage();
  EXPECT_TRUE(live->doGroup.doUsed[3]);
  std::wstring kind, name;
  int port = 0;
  // False means a conflict: both laser outputs claim DO 3, and the name returned is that of the
  // kDoLaserGate entry.
  EXPECT_FALSE(checkPortConflicts(&kind, &port, &name));
  EXPECT_EQ(kind + L" " + std::to_wstring(port) + L" " + name, L"DO 3 Gate");
  EXPECT_EQ(getPortName(3, 0), L"Gate");

  live->diGroup.UserDIStr = L"2#0#Key";
  decodeUserIoLists();
  ASSERT_EQ(live->diGroup.userDiList.size(), 1u);
  EXPECT_TRUE(isDiPortFree(2));  // the user DI list does not count

  live->axes[1].AxisNO = 2;
  live->axes[1].PulseNumMotorPreCycle = 1.0;
  EXPECT_TRUE(isHardParaDefault());
  // Port 2 is absent because axes[1] holds it.
  EXPECT_EQ(listFreeAxisPorts(), (std::vector<int>{0, 1, 3, 4}));

  deleteSysParaBlock();
  updateDoPortUsage();  // no live block: nothing happens
  EXPECT_TRUE(checkPortConflicts());
  EXPECT_FALSE(isHardParaDefault());
  EXPECT_EQ(listFreeAxisPorts(), (std::vector<int>{0}));
  EXPECT_FALSE(encodeUserIoLists());
  // Leaves a live block behind for whatever runs next in this process.
  EXPECT_NE(createSysParaBlock(), nullptr);
}

}  // namespace
