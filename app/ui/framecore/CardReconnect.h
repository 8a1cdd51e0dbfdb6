#pragma once
// Reconnecting the motion card: the main window's command 53003 and the alarm panel's repair
// button run the same handler. It posts a connect to the motion module and marks the connection
// pending, so that the machining controller runs its once-per-connection actions (laser shutter
// closed, held functions forgotten, ...) at its next connected tick. It works with the link down
// (a job paused by the link's loss resumes after it); with the link up it is refused while the
// machine moves and while a job is under way (a pause included), whose card it would stop and
// configure anew.
#include <functional>

class IMotionCore;
struct SysParaBlock;

enum class ReconnectResult { Requested, NoModule, MachineMoving, JobUnderWay, NoLanConnection };

struct CardReconnect {
  IMotionCore* motion = nullptr;
  SysParaBlock* block = nullptr;
  std::function<bool()> lanAlive;       // null: lanConnectionAlive
  std::function<void(int ms)> sleepMs;  // null: the calling thread sleeps

  // "Cmd" line "Reconnect main card", IMotionCore::connectCard, connectPending, then 500 ms.
  // Without a LAN connection nothing happens and nothing is shown. The record of how the run
  // ends is left alone: a reconnect is no end of the run.
  ReconnectResult run() const;
};

// Whether the card can be on the network: a card on the loopback (the virtual card of the
// demonstration mode, or a card address 127.x.x.x in File/ipAdd.ini) always is; otherwise an
// adapter that is up, is not the loopback and has an IPv4 address.
bool lanConnectionAlive(const SysParaBlock& block);
