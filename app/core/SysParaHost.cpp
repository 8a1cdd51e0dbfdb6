/*
 * Holds the program's one parameter block and runs the port operations on it. The functions
 * without a block argument fetch the live block and pass it to the overload that takes one; when
 * there is no block they return a fixed neutral result. Creation and deletion work on the same
 * static pointer, so a block created after a deletion is what later calls see.
 */
#include "app/core/SysParaHost.h"

#include <new>

namespace {

// Built on first use, so parameter tables built during static initialisation find the block
// whatever the order of initialisation.
SysParaBlock*& liveBlock() {
  // The initialiser runs once only, so after a deletion this function returns null until
  // createSysParaBlock fills the pointer again.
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

// ---------------------------------------------------------------------------------------------

namespace {

// Runs the operation only when a block exists. The lambdas pass the block on, which selects the
// overload with a block and not the calling function itself.
template <class Op>
void onLiveBlock(Op op) {
  if (SysParaBlock* block = getSysParaBlock()) op(*block);
}

}  // namespace

void updateDoPortUsage() { onLiveBlock([](SysParaBlock& b) { updateDoPortUsage(b); }); }
void updateDiPortUsage() { onLiveBlock([](SysParaBlock& b) { updateDiPortUsage(b); }); }
void updateDaPortUsage() { onLiveBlock([](SysParaBlock& b) { updateDaPortUsage(b); }); }
void updateAdPortUsage() { onLiveBlock([](SysParaBlock& b) { updateAdPortUsage(b); }); }
void updatePwmPortUsage() { onLiveBlock([](SysParaBlock& b) { updatePwmPortUsage(b); }); }

bool isDiPortFree(int port) {
  const SysParaBlock* block = getSysParaBlock();
  // Without a block each port counts as free.
  return !block || isDiPortFree(*block, port);
}

bool checkPortConflicts(std::wstring* outKind, int* outPort, std::wstring* outName) {
  const SysParaBlock* block = getSysParaBlock();
  return !block || checkPortConflicts(*block, outKind, outPort, outName);
}

std::wstring getPortName(int port, int kind) {
  const SysParaBlock* block = getSysParaBlock();
  return block ? getPortName(*block, port, kind) : std::wstring();
}

bool sanitizeAxisSettings() {
  SysParaBlock* block = getSysParaBlock();
  return !block || sanitizeAxisSettings(*block);
}

std::vector<int> listFreeAxisPorts() {
  const SysParaBlock* block = getSysParaBlock();
  // Without a block the list is not empty but holds the single entry 0.
  return block ? listFreeAxisPorts(*block) : std::vector<int>{0};
}

bool isHardParaDefault() {
  const SysParaBlock* block = getSysParaBlock();
  return block && isHardParaDefault(*block);
}

void scanComPorts() { onLiveBlock([](SysParaBlock& b) { scanComPorts(b); }); }

bool encodeUserIoLists() {
  SysParaBlock* block = getSysParaBlock();
  return block && encodeUserIoLists(*block);
}

void decodeUserIoLists() { onLiveBlock([](SysParaBlock& b) { decodeUserIoLists(b); }); }
