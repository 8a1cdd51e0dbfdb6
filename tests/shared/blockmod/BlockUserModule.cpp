/*
 * The module keeps only a pointer to the caller's SysParaBlock, so its reads and writes go
 * straight to that memory. init must come before read or finishHoming, which use the pointer
 * unchecked. layout needs no block: it reports sizes and offsets as compiled here.
 */
#include <thread>

#include "tests/shared/blockmod/BlockUser.h"

namespace {

class CBlockUser final : public IBlockUser {
 public:
  CBlockUser() { info_.id = {L"BlockUser", 1, 0, 0}; }
  ~CBlockUser() override {
    // The worker writes through this and block_, so it has to end before the members go;
    // destroying a joinable std::thread would also call std::terminate.
    if (worker_.joinable()) worker_.join();
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

  BlockLayoutSeen layout() const override {
    return {sizeof(SysParaBlock), offsetof(SysParaBlock, axes), offsetof(SysParaBlock, work),
            offsetof(SysParaBlock, work) + offsetof(WorkSetting, JobState),
            offsetof(SysParaBlock, autoHeight) + offsetof(AutoHeightSetting, SensorZPos)};
  }
  void init(SysParaBlock* block) override { block_ = block; }
  BlockValuesSeen read() const override {
    return {block_->axes[2].pulsesPerMm, block_->work.MoveAcc, block_->doGroup.doPorts[kDoLaser].port,
            block_->layers[3].PWMFreq, block_->soft.cardType, block_->doGroup.userDoList.size(),
            block_->soft.demoMode};
  }
  void finishHoming(double sensorZ) override {
    // Assigning to a joinable std::thread terminates the program, so a repeated call first waits
    // for the previous worker.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this, sensorZ] {
      block_->work.laserShutterOpen = true;
      block_->autoHeight.SensorZPos = sensorZ;
      block_->work.JobState = kJobIdle;
      block_->soft.homed = true;  // written last: the reader waits for it
    });
  }

 private:
  ModuleInfo info_;
  SysParaBlock* block_ = nullptr;
  std::thread worker_;
};

}  // namespace

K7M_MODULE_EXPORT IModuleProvider* newModuleProvider() {
  return new CSimpleModuleProvider({newKeptModule<CBlockUser>()});
}
