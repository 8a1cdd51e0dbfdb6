#pragma once
// The live parameter block of the program. It exists from static initialisation until
// deleteSysParaBlock; its address never changes in between. Module libraries do not link this:
// MotionCore gets the address through its init call.
#include <string>
#include <vector>

#include "shared/IoPorts.h"
#include "shared/SysParaBlock.h"

// The live block; null only after deleteSysParaBlock (or when it could not be allocated).
SysParaBlock* getSysParaBlock();
// Allocates and constructs the live block when there is none; null on allocation failure.
SysParaBlock* createSysParaBlock();
// Destroys the live block; getSysParaBlock returns null afterwards.
void deleteSysParaBlock();

// The port operations of shared/IoPorts.h on the live block. After deleteSysParaBlock they
// change nothing, find no conflict and no free axis port.
void updateDoPortUsage();
void updateDiPortUsage();
void updateDaPortUsage();
void updateAdPortUsage();
void updatePwmPortUsage();
bool isDiPortFree(int port);
bool checkPortConflicts(std::wstring* outKind = nullptr, int* outPort = nullptr, std::wstring* outName = nullptr);
std::wstring getPortName(int port, int kind);
bool sanitizeAxisSettings();
std::vector<int> listFreeAxisPorts();
bool isHardParaDefault();
void scanComPorts();
bool encodeUserIoLists();
void decodeUserIoLists();
