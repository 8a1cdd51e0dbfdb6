/*
 * Checks whether a reconnect of the motion card may be requested and, if so, posts it, marks the
 * connection pending and waits briefly. The checks run from missing pointers through motion and
 * job state to the network, and the first that fails decides the result.
 */
#include "app/ui/framecore/CardReconnect.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "app/core/AppServices.h"
#include "app/operation/MachineGate.h"
#include "platform/IniFile.h"
#include "platform/NetAdapters.h"
#include "platform/Paths.h"
#include "platform/Socket.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

bool lanConnectionAlive(const SysParaBlock& block) {
  if (block.soft.demoMode) return true;  // the virtual card answers on 127.0.0.1
  const std::string cardIp =
      platform::getProfileString(platform::exeDirPath() / "File" / "ipAdd.ini", "IP", "MainCardIP", "192.168.0.100");
  uint32_t address = 0;
  // The shift needs host byte order, hence ntohl; the top byte is then the first number of the
  // address. An address that does not parse falls through to the adapter check.
  if (platform::parseIPv4(cardIp, address) && (ntohl(address) >> 24) == 127) return true;
  for (const platform::NetAdapter& adapter : platform::listNetAdapters()) {
    if (adapter.up && !adapter.loopback && !adapter.ipv4.empty()) return true;
  }
  return false;
}

ReconnectResult CardReconnect::run() const {
  if (!motion || !block) return ReconnectResult::NoModule;
  if (motion->isConnected() && motion->getMotionState() > 0) return ReconnectResult::MachineMoving;
  // Both refusals require a live link, so a job that lost its card can still be reconnected.
  if (motion->isConnected() && (!jobCommandAllowed(JobCommand::Reconnect, *block) || motion->isWorkerBusy())) {
    return ReconnectResult::JobUnderWay;
  }
  if (!(lanAlive ? lanAlive() : lanConnectionAlive(*block))) return ReconnectResult::NoLanConnection;
  appLog("Cmd", L"Reconnect main card", 1);
  motion->connectCard();
  block->soft.connectPending = true;
  if (sleepMs) {
    sleepMs(500);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return ReconnectResult::Requested;
}
