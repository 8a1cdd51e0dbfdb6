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
