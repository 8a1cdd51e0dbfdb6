#pragma once
// Text keys of the fixed IO slots' display names, in slot order (DO slots, DI slots, the two
// analogue inputs). The configuration load stores their translations as the slots' names.
#include "shared/SysParaBlock.h"

inline constexpr const wchar_t* DoNameKeys[kDoSlotCount] = {
    L"IOName_laserGate",        L"IOName_GuideLight",         L"IOName_Laser",
    L"IOName_auxlaserGate",     L"IOName_auxGuideLight",      L"IOName_auxLaser",
    L"IOName_JointProtectGas",  L"IOName_OpticProtectGas",    L"IOName_AuxJointProtectGas",
    L"IOName_AuxOpticProtectGas", L"IOName_EnableWireFeed",   L"IOName_EnableWireBack",
    L"IOName_ReadySignal",      L"IOName_ProcessSignal",      L"IOName_AlarmSignal",
    L"IOName_AlarmRing",        L"IOName_EnableOuterDevice",  L"IOName_LaserRemoteStart",
    L"IOName_EnableServoBrake", L"IOName_TriggerCamera"};

inline constexpr const wchar_t* DiNameKeys[kDiSlotCount] = {
    L"IOName_EStop",          L"IOName_Stop",           L"IOName_2StartPos",
    L"IOName_2ZeroPos",       L"IOName_IdelMaun",       L"IOName_FootStart",
    L"IOName_WaterAlarm",     L"IOName_LaserAlarm",     L"IOName_Laser",
    L"IOName_LasetWithMove",  L"X+",                    L"X-",
    L"Y+",                    L"Y-",                    L"Z+",
    L"Z-",                    L"A+",                    L"A-",
    L"B+",                    L"B-",                    L"C+",
    L"C-",                    L"IOName_FastMoveSwitch", L"IOName_StepMoveSwitch",
    L"IOName_ZAxisFindOrigin", L"IOName_AutoMode",      L"IOName_ZAxisBrakeServoAlarm"};

inline constexpr const wchar_t* AdNameKeys[kAdSlotCount] = {L"AdName_HMessure1", L"AdName_HMessure2"};
