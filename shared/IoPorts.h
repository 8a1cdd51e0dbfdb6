#pragma once
// Operations on the port fields of a parameter block: usage flags, ports assigned twice, port
// names, axis port consistency, free axis ports, COM port availability and the texts of the
// user IO lists. They run on the UI thread. The program calls them on its live block through
// the forms without a block argument in app/core/SysParaHost.h.
#include <string>
#include <vector>

#include "shared/SysParaBlock.h"

// Each clears its usage-flag array, then flags every port a slot or list item uses.
void updateDoPortUsage(SysParaBlock& block);
void updateDiPortUsage(SysParaBlock& block);
void updateDaPortUsage(SysParaBlock& block);
void updateAdPortUsage(SysParaBlock& block);
void updatePwmPortUsage(SysParaBlock& block);

// True when `port` lies outside 1..20 or no DI slot, alarm DI item or process item uses it
// (the user DI list is not counted).
bool isDiPortFree(const SysParaBlock& block, int port);

// True when no DO, DI or DA port is assigned twice. Otherwise false with the kind ("DO", "DI",
// "DA"), the port and the name of the slot or item where the port was met the second time
// (slots are visited from the highest down, then the lists in order).
bool checkPortConflicts(const SysParaBlock& block, std::wstring* outKind = nullptr,
                        int* outPort = nullptr, std::wstring* outName = nullptr);

// The name of a port: kind 1 a DI, any other kind a DO; empty when no slot or item has it.
std::wstring getPortName(const SysParaBlock& block, int port, int kind);

// Forces the X axis linear, clears axis and second-motor ports out of 0..4 and those used a
// second time (the wire-feed axis first); true when no port was cleared for a conflict.
bool sanitizeAxisSettings(SysParaBlock& block);

// 0 (none) followed by every axis port 1..4 that no axis, second motor or the wire-feed axis
// uses, ascending.
std::vector<int> listFreeAxisPorts(const SysParaBlock& block);

// True when a present axis still has 1.0 pulses per revolution (the row default): the hardware
// file was not really applied.
bool isHardParaDefault(const SysParaBlock& block);

// Recomputes comUnavailable[1..32]: the laser's COM port when the laser uses a PC COM port, and
// every other COM number whose device (platform::comPortDevice) cannot be opened for reading
// and writing as a terminal, or is locked by another user. A probed device is closed at once.
void scanComPorts(SysParaBlock& block);

// Writes IO.CustomDOStr, IO.AlarmDIStr, IO.UserDIStr and IO.UserDIProcessStr from the four
// lists. False, with every text unchanged, when a name holds "," or "#" and so would not read
// back (names are checked when they are set: DoPortSetting::setName).
bool encodeUserIoLists(SysParaBlock& block);
// Rebuilds the four lists from their texts; items that fail to read or name a port outside
// 0..20 are skipped.
void decodeUserIoLists(SysParaBlock& block);
