#include "app/core/SysParaHost.h"

#include <new>

namespace {

// Built on first use, so parameter tables built during static initialisation find the block
// whatever the order of initialisation.
SysParaBlock*& liveBlock() {
  static SysParaBlock* block = new (std::nothrow) SysParaBlock();
  return block;
}

// The block exists once static initialisation is over, even when nothing asked for it yet.
[[maybe_unused]] SysParaBlock* const createdAtStart = createSysParaBlock();

}  // namespace

SysParaBlock* getSysParaBlock() { return liveBlock(); }

SysParaBlock* createSysParaBlock() {
  SysParaBlock*& block = liveBlock();
  if (!block) block = new (std::nothrow) SysParaBlock();
  return block;
}

void deleteSysParaBlock() {
  SysParaBlock*& block = liveBlock();
  delete block;
  block = nullptr;
}
