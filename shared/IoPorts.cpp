/*
 * Works on the port assignments in a SysParaBlock: marks the ports in use, finds double use,
 * cleans up the axis ports, probes the serial ports and turns the user IO lists into text and
 * back. The functions keep no state between calls; everything lives in the block the caller
 * passes. Port 0 stands for no port, so entry 0 of a usage array stays false. Usage flags are
 * snapshots: after a slot or list changes, also through decodeUserIoLists, the matching update
 * function has to run again. The conflict, name and free-port queries read the settings themselves
 * and do not depend on those flags.
 */
#include "shared/IoPorts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/ComPorts.h"
#include "shared/ListText.h"

namespace {

bool inRange(int port, int last) { return port >= 1 && port <= last; }

// The highest port follows from the array size: an array of 21 flags takes ports 1 to 20, and an
// item with port 0 or 21 is skipped instead of writing outside it.
template <size_t N, class Items>
void flagPorts(bool (&used)[N], const Items& items) {
  for (const auto& item : items) {
    if (inRange(item.port, static_cast<int>(N) - 1)) used[item.port] = true;
  }
}

template <size_t N>
void clearFlags(bool (&used)[N]) {
  for (bool& flag : used) flag = false;
}

// One pass of the conflict test: the first port met twice.
class SeenPorts {
 public:
  // `last` must not exceed kMaxDoPort, because the DI and DA passes share an array of that size.
  // Use a fresh object for each kind of port, since the numbers of different kinds may coincide.
  explicit SeenPorts(int last) : last_(last) {}
  // True when `port` was met before.
  bool visit(int port) {
    // Unassigned and out-of-range ports never count as met, so many entries may hold port 0
    // without a conflict.
    if (!inRange(port, last_)) return false;
    if (seen_[port]) return true;
    seen_[port] = true;
    return false;
  }

 private:
  int last_;
  bool seen_[kMaxDoPort + 1] = {};
};

// Output pointers may be null. The constant false lets checkPortConflicts return this call
// directly as its own result.
bool reportConflict(const wchar_t* kind, int port, const std::wstring& name, std::wstring* outKind,
                    int* outPort, std::wstring* outName) {
  if (outKind) *outKind = kind;
  if (outPort) *outPort = port;
  if (outName) *outName = name;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Usage flags

void updateDoPortUsage(SysParaBlock& block) {
  // Clearing first makes this a full rebuild, so a port that was released since the last call
  // loses its flag.
  DoPortGroup& g = block.doGroup;
  clearFlags(g.doUsed);
  flagPorts(g.doUsed, g.doPorts);
  flagPorts(g.doUsed, g.userDoList);
}

void updateDiPortUsage(SysParaBlock& block) {
  DiPortGroup& g = block.diGroup;
  clearFlags(g.diUsed);
  flagPorts(g.diUsed, g.diPorts);
  flagPorts(g.diUsed, g.alarmDiList);
  flagPorts(g.diUsed, g.userDiList);
  flagPorts(g.diUsed, g.userDiProcessList);
}

void updateDaPortUsage(SysParaBlock& block) {
  clearFlags(block.daGroup.daUsed);
  flagPorts(block.daGroup.daUsed, block.daGroup.daPorts);
}

void updateAdPortUsage(SysParaBlock& block) {
  clearFlags(block.adGroup.adUsed);
  flagPorts(block.adGroup.adUsed, block.adGroup.adPorts);
}

void updatePwmPortUsage(SysParaBlock& block) {
  bool (&used)[kMaxPwmPort + 1] = block.doGroup.pwmUsed;
  clearFlags(used);
  // Either setting being 1 is enough to flag output 1; other values set no flag.
  if (block.work.LaserPwmPort == 1) used[1] = true;
  if (block.work.AuxLaserPwmPort == 1) used[1] = true;
}

// Works from the lists, so stale diUsed flags do not matter. A port outside the range, 0 included,
// counts as free, and so does one that only userDiList holds.
bool isDiPortFree(const SysParaBlock& block, int port) {
  if (!inRange(port, kMaxDiPort)) return true;
  bool used[kMaxDiPort + 1] = {};
  flagPorts(used, block.diGroup.alarmDiList);
  flagPorts(used, block.diGroup.userDiProcessList);
  flagPorts(used, block.diGroup.diPorts);
  return !used[port];
}

// ---------------------------------------------------------------------------------------------
// Conflicts and names

bool checkPortConflicts(const SysParaBlock& block, std::wstring* outKind, int* outPort,
                        std::wstring* outName) {
  const DoPortGroup& dos = block.doGroup;
  SeenPorts seenDo(kMaxDoPort);
  // The visiting order decides which name is reported, as the entry met second is the one named.
  // With port 5 in slots 2 and 7, slot 7 is met first and the conflict carries the name of slot 2.
  // A user item that clashes with a slot is reported under the user item's name.
  for (int slot = kDoSlotCount - 1; slot >= 0; --slot) {
    const DoPortSetting& s = dos.doPorts[slot];
    if (seenDo.visit(s.port)) return reportConflict(L"DO", s.port, s.name, outKind, outPort, outName);
  }
  for (const DoPortSetting& item : dos.userDoList) {
    if (seenDo.visit(item.port)) return reportConflict(L"DO", item.port, item.name, outKind, outPort, outName);
  }

  const DiPortGroup& dis = block.diGroup;
  SeenPorts seenDi(kMaxDiPort);
  for (int slot = kDiSlotCount - 1; slot >= 0; --slot) {
    const DiPortSetting& s = dis.diPorts[slot];
    if (seenDi.visit(s.port)) return reportConflict(L"DI", s.port, s.name, outKind, outPort, outName);
  }
  for (const UserDiProcess& item : dis.userDiProcessList) {
    if (seenDi.visit(item.port)) return reportConflict(L"DI", item.port, item.name, outKind, outPort, outName);
  }
  for (const auto* list : {&dis.alarmDiList, &dis.userDiList}) {
    for (const DiPortSetting& item : *list) {
      if (seenDi.visit(item.port)) return reportConflict(L"DI", item.port, item.name, outKind, outPort, outName);
    }
  }

  SeenPorts seenDa(kMaxDaPort);
  for (const DaPortSetting& s : block.daGroup.daPorts) {
    if (seenDa.visit(s.port)) return reportConflict(L"DA", s.port, s.name, outKind, outPort, outName);
  }
  // Reached only without a conflict; the output parameters then keep what the caller had in them.
  return true;
}

std::wstring getPortName(const SysParaBlock& block, int port, int kind) {
  if (port <= 0) return {};
  // Kind 1 looks among the inputs, and every other value among the outputs.
  if (kind == 1) {
    const DiPortGroup& g = block.diGroup;
    for (const DiPortSetting& s : g.diPorts) {
      if (s.port == port) return s.name;
    }
    for (const auto* list : {&g.alarmDiList, &g.userDiList}) {
      // Lists are searched from the back, so of several items on one port the last one gives the
      // name. The fixed slots come before the lists and are searched from the front.
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (it->port == port) return it->name;
      }
    }
    for (auto it = g.userDiProcessList.rbegin(); it != g.userDiProcessList.rend(); ++it) {
      if (it->port == port) return it->name;
    }
    return {};
  }
  const DoPortGroup& g = block.doGroup;
  for (const DoPortSetting& s : g.doPorts) {
    if (s.port == port) return s.name;
  }
  for (auto it = g.userDoList.rbegin(); it != g.userDoList.rend(); ++it) {
    if (it->port == port) return it->name;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Axis ports

bool sanitizeAxisSettings(SysParaBlock& block) {
  block.axes[0].EnableType = 0;
  for (AxisSetting& axis : block.axes) {
    // This pass brings the numbers into range, which the second pass relies on when it indexes
    // `used` with them. A second driver is dropped when its axis has no port. Corrections made
    // here do not turn the result false.
    if (axis.AxisNO < 0 || axis.AxisNO > kMaxAxisPort) axis.AxisNO = 0;
    if (axis.DoubleDriver < 0 || axis.DoubleDriver > kMaxAxisPort || axis.AxisNO < 1) axis.DoubleDriver = 0;
  }
  bool used[kMaxAxisPort + 1] = {};
  const int wireFeed = block.wireFeedAxis.WireFeedAxisPortId;
  // The wire feed claims its port before any axis, so an axis on the same port is the one that
  // gives way.
  if (inRange(wireFeed, kMaxAxisPort)) used[wireFeed] = true;
  bool clean = true;
  for (AxisSetting& axis : block.axes) {
    // Earlier axes keep their ports and later ones lose them. If the wire feed has port 3 and an
    // axis has ports 3 and 4, both of that axis's ports become 0, port 4 stays free for a later
    // axis, and the result is false.
    if (axis.AxisNO > 0 && used[axis.AxisNO]) {
      axis.AxisNO = 0;
      axis.DoubleDriver = 0;
      clean = false;
    }
    if (axis.DoubleDriver > 0 && used[axis.DoubleDriver]) {
      axis.DoubleDriver = 0;
      clean = false;
    }
    if (axis.AxisNO > 0) used[axis.AxisNO] = true;
    if (axis.DoubleDriver > 0) used[axis.DoubleDriver] = true;
  }
  return clean;
}

std::vector<int> listFreeAxisPorts(const SysParaBlock& block) {
  bool used[kMaxAxisPort + 1] = {};
  for (const AxisSetting& axis : block.axes) {
    if (inRange(axis.AxisNO, kMaxAxisPort)) used[axis.AxisNO] = true;
    if (inRange(axis.DoubleDriver, kMaxAxisPort)) used[axis.DoubleDriver] = true;
  }
  const int wireFeed = block.wireFeedAxis.WireFeedAxisPortId;
  if (inRange(wireFeed, kMaxAxisPort)) used[wireFeed] = true;
  // The list starts with 0, the choice of no port, so it is never empty.
  std::vector<int> free = {0};
  for (int port = 1; port <= kMaxAxisPort; ++port) {
    if (!used[port]) free.push_back(port);
  }
  return free;
}

bool isHardParaDefault(const SysParaBlock& block) {
  for (const AxisSetting& axis : block.axes) {
    // One axis with a port and a value of exactly 1.0 is enough. Axes without a port are ignored.
    if (axis.AxisNO > 0 && axis.PulseNumMotorPreCycle == 1.0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// COM ports

namespace {

// Opens the device for reading and writing without waiting for carrier, checks that it is a
// terminal nobody else holds locked, and closes it again.
bool comDeviceAvailable(const std::string& device) {
  if (device.empty()) return false;
  int fd;
  do {
    // O_NOCTTY keeps the probed terminal from becoming the process's controlling terminal. An open
    // interrupted by a signal is retried, so it is not mistaken for a missing device.
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  termios attributes{};
  // tcgetattr fails on anything that is not a terminal. The lock is advisory and shows only
  // holders that use flock too; closing releases it, so the answer describes the moment of the
  // test and reserves nothing.
  bool available = ::tcgetattr(fd, &attributes) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return available;
}

}  // namespace

void scanComPorts(SysParaBlock& block) {
  bool (&unavailable)[kMaxComNumber + 1] = block.doGroup.comUnavailable;
  clearFlags(unavailable);
  const int laserCom = block.work.LaserSerialPort;
  // The laser's port is marked before the loop, which then skips it without opening the device.
  if (laserCom != 0 && block.work.LaserControlType == 3 && inRange(laserCom, kMaxComNumber)) {
    unavailable[laserCom] = true;
  }
  for (int n = 1; n <= kMaxComNumber; ++n) {
    if (!unavailable[n] && !comDeviceAvailable(platform::comPortDevice(n))) unavailable[n] = true;
  }
}

// ---------------------------------------------------------------------------------------------
// User IO list texts

namespace {

// Two items become, for example, "3#1#Lamp,7#0#Fan": port, option and name. The DI lists go
// through here as well, since their items have the same type.
std::wstring encodePortList(const std::vector<DoPortSetting>& items) {
  std::wstring text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += L',';
    text += listtext::formatInt(items[i].port);
    text += L'#';
    text += listtext::formatInt(items[i].option);
    text += L'#';
    text += items[i].name;
  }
  return text;
}

std::wstring encodeProcessList(const std::vector<UserDiProcess>& items) {
  std::wstring text;
  for (size_t i = 0; i < items.size(); ++i) {
    const UserDiProcess& item = items[i];
    if (i > 0) text += L',';
    text += listtext::formatInt(item.port);
    text += L'#';
    text += listtext::formatInt(item.option);
    text += L'#';
    text += item.name;
    // Written even when there are no steps, because decodeProcessList drops an item with fewer
    // than four fields. With steps an item reads like "4#0#Start#1&0.5$2&3".
    text += L'#';
    for (size_t s = 0; s < item.steps.size(); ++s) {
      if (s > 0) text += L'$';
      text += listtext::formatInt(item.steps[s].code);
      text += L'&';
      text += listtext::formatReal17(item.steps[s].value);
    }
  }
  return text;
}

// A user list item names port 0 (none) or one of the card's ports 1..20; anything else in a
// list text is refused with its item.
bool isListPort(int port) { return port >= 0 && port <= kMaxDoPort; }

std::vector<DoPortSetting> decodePortList(const std::wstring& text) {
  std::vector<DoPortSetting> items;
  if (text.empty()) return items;
  for (std::wstring_view itemText : listtext::split(text, L',')) {
    const std::vector<std::wstring_view> fields = listtext::split(itemText, L'#');
    // A bad item is left out on its own and the items around it are kept in order. Fields beyond
    // the third are ignored.
    if (fields.size() < 3) continue;
    DoPortSetting item;
    if (!listtext::parseInt(fields[0], item.port) || !listtext::parseInt(fields[1], item.option)) continue;
    if (!isListPort(item.port)) continue;
    item.name = fields[2];
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<UserDiProcess> decodeProcessList(const std::wstring& text) {
  std::vector<UserDiProcess> items;
  if (text.empty()) return items;
  for (std::wstring_view itemText : listtext::split(text, L',')) {
    const std::vector<std::wstring_view> fields = listtext::split(itemText, L'#');
    if (fields.size() < 4) continue;
    UserDiProcess item;
    if (!listtext::parseInt(fields[0], item.port) || !listtext::parseInt(fields[1], item.option)) continue;
    if (!isListPort(item.port)) continue;
    item.name = fields[2];
    bool readable = true;
    for (std::wstring_view stepText : listtext::split(fields[3], L'$')) {
      const std::vector<std::wstring_view> parts = listtext::split(stepText, L'&');
      // A step without a value, such as an empty step text, is passed over, but a number that
      // cannot be parsed discards the whole item, so no process is loaded with an unreadable step
      // missing.
      if (parts.size() < 2) continue;
      UserDiProcessStep step;
      if (!listtext::parseInt(parts[0], step.code) || !listtext::parseReal(parts[1], step.value)) {
        readable = false;
        break;
      }
      item.steps.push_back(step);
    }
    if (readable) items.push_back(std::move(item));
  }
  return items;
}

// A name reads back unless it holds an item or field separator ("$" and "&" only separate
// the steps, which come after the name).
bool nameReadsBack(const std::wstring& name) { return name.find_first_of(L",#") == std::wstring::npos; }

bool namesReadBack(const std::vector<DoPortSetting>& items) {
  for (const DoPortSetting& item : items) {
    if (!nameReadsBack(item.name)) return false;
  }
  return true;
}

}  // namespace

bool encodeUserIoLists(SysParaBlock& block) {
  DoPortGroup& dos = block.doGroup;
  DiPortGroup& dis = block.diGroup;
  // All names are checked before the first text is written, so a false result leaves the four
  // texts as they were. A name like "A#B" would otherwise come back as "A".
  if (!namesReadBack(dos.userDoList) || !namesReadBack(dis.alarmDiList) || !namesReadBack(dis.userDiList)) {
    return false;
  }
  for (const UserDiProcess& item : dis.userDiProcessList) {
    if (!nameReadsBack(item.name)) return false;
  }
  dos.CustomDOStr = encodePortList(dos.userDoList);
  dis.AlarmDIStr = encodePortList(dis.alarmDiList);
  dis.UserDIStr = encodePortList(dis.userDiList);
  dis.UserDIProcessStr = encodeProcessList(dis.userDiProcessList);
  return true;
}

// Each list is replaced, not extended, and an empty text gives an empty list.
void decodeUserIoLists(SysParaBlock& block) {
  DoPortGroup& dos = block.doGroup;
  DiPortGroup& dis = block.diGroup;
  dos.userDoList = decodePortList(dos.CustomDOStr);
  dis.alarmDiList = decodePortList(dis.AlarmDIStr);
  dis.userDiList = decodePortList(dis.UserDIStr);
  dis.userDiProcessList = decodeProcessList(dis.UserDIProcessStr);
}
