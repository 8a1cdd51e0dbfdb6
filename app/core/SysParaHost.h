#pragma once
// The live parameter block of the program. It exists from static initialisation until
// deleteSysParaBlock; its address never changes in between. Module libraries do not link this:
// MotionCore gets the address through its init call.
#include "shared/SysParaBlock.h"

// The live block; null only after deleteSysParaBlock (or when it could not be allocated).
SysParaBlock* getSysParaBlock();
// Allocates and constructs the live block when there is none; null on allocation failure.
SysParaBlock* createSysParaBlock();
// Destroys the live block; getSysParaBlock returns null afterwards.
void deleteSysParaBlock();
