// The program's block handed to a module library built on its own, as the motion module gets it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/DynamicLibrary.h"
#include "tests/shared/blockmod/BlockUser.h"

namespace {

// Opens the library, looks up its factory by name and returns the provider's first module. Either
// failed step records a test failure and returns null, which the caller must check. The library is
// not closed here, so the module's code stays mapped while the test uses it. The provider is
// destroyed on return, so the module must not depend on it.
IBlockUser* loadBlockUser() {
  std::string error;
  void* lib = platform::DynamicLibrary::open(K7M_BLOCK_USER_MODULE, &error);
  if (!lib) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto newProvider = reinterpret_cast<NewModuleProviderFn>(platform::DynamicLibrary::symbol(lib, "newModuleProvider"));
  if (!newProvider) {
    ADD_FAILURE() << "no newModuleProvider";
    return nullptr;
  }
  std::unique_ptr<IModuleProvider> provider(newProvider());
  return static_cast<IBlockUser*>(provider->getModules()->at(0));
}

TEST(BlockAcrossModules, ModuleSeesTheProgramsLayoutAndValues) {
  IBlockUser* user = loadBlockUser();
  ASSERT_NE(user, nullptr);

  // The module reports the size and offsets it was compiled with. A difference from this side's
  // values would make both read different fields through the same pointer.
  const BlockLayoutSeen seen = user->layout();
  EXPECT_EQ(seen.blockSize, sizeof(SysParaBlock));
  EXPECT_EQ(seen.axesOffset, offsetof(SysParaBlock, axes));
  EXPECT_EQ(seen.workOffset, offsetof(SysParaBlock, work));
  EXPECT_EQ(seen.jobStateOffset, offsetof(SysParaBlock, work) + offsetof(WorkSetting, JobState));
  EXPECT_EQ(seen.sensorZOffset, offsetof(SysParaBlock, autoHeight) + offsetof(AutoHeightSetting, SensorZPos));

  // The module works on this very block through the pointer given to init(), so the block has to
  // outlive the calls below.
  auto block = std::make_unique<SysParaBlock>();
  block->axes[2].EnableType = 1;
  block->axes[2].RotateAxisDiameter = 80.0;
  ASSERT_TRUE(block->axes[2].computePulseFactors());
  block->work.MoveAcc = 2500.0;
  block->doGroup.doPorts[kDoLaser].port = 7;
  block->layers[3].PWMFreq = 5000;
  block->soft.cardType = 3;
  block->soft.demoMode = true;
  block->doGroup.userDoList = {{5, L"Lamp", 1}, {6, L"Fan", 0}};
  user->init(block.get());

  const BlockValuesSeen values = user->read();
  EXPECT_EQ(values.pulsesPerMm, block->axes[2].pulsesPerMm);
  EXPECT_EQ(values.moveAcc, 2500.0);
  EXPECT_EQ(values.laserDoPort, 7);
  EXPECT_EQ(values.layerPwmFreq, 5000);
  EXPECT_EQ(values.cardType, 3);
  EXPECT_EQ(values.userDoItems, 2u);
  EXPECT_TRUE(values.demoMode);

  block->work.JobState = kJobHoming;
  user->finishHoming(12.5);
  // The result may arrive later, so the flag is polled each millisecond for at most 60 seconds.
  // The other results are read once homed is seen, so they must be written before it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!block->soft.homed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(block->soft.homed);
  EXPECT_EQ(block->work.JobState, kJobIdle);
  EXPECT_TRUE(block->work.laserShutterOpen);
  EXPECT_EQ(block->autoHeight.SensorZPos, 12.5);
}

}  // namespace
