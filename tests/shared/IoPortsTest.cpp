/*
 * Checks the port bookkeeping of a parameter block: which ports are in use, whether two users
 * share one, what name a port shows, which axis ports are free, and how the user IO lists turn
 * into text and back. Fixed slots and variable lists both claim ports, and the functions walk them
 * in set orders that decide which user is reported. Each test fills a block in memory, calls the
 * function and compares the fields or results. In the port flags and axis settings 0 stands for no
 * port, while the list texts do accept a port 0.
 */
#include "shared/IoPorts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Turns a flag array into the ascending list of its set indexes. The count has to include index 0,
// so 21 covers ports 0..20 and a flag wrongly set for port 0 would show up in the comparison.
std::vector<int> flagged(const bool* flags, int count) {
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) {
    if (flags[i]) ports.push_back(i);
  }
  return ports;
}

TEST(PortUsage, FlagsFollowSlotsAndListsAndStaleFlagsClear) {
  SysParaBlock b;
  b.doGroup.doUsed[9] = true;  // stale
  b.doGroup.doPorts[kDoLaserGate].port = 3;
  b.doGroup.doPorts[kDoTriggerCamera].port = 20;
  b.doGroup.doPorts[kDoAlarmRing].port = 21;  // out of range: ignored
  // Only Lamp counts. Ports -1 and 0 must leave no flag, and -1 must not be used as an index, as
  // it would lie before the array.
  b.doGroup.userDoList = {{5, L"Lamp", 1}, {-1, L"Bad", 0}, {0, L"None", 0}};
  updateDoPortUsage(b);
  EXPECT_EQ(flagged(b.doGroup.doUsed, 21), (std::vector<int>{3, 5, 20}));

  b.diGroup.diPorts[kDiServoBrakeServoPort].port = 1;
  b.diGroup.alarmDiList = {{2, L"Door", 0}};
  b.diGroup.userDiList = {{4, L"Key", 0}};
  // Foot marks port 6, while port 30 lies beyond the last DI port, 20, and must be skipped.
  b.diGroup.userDiProcessList = {{6, L"Foot", 0, {}}, {30, L"Far", 0, {}}};
  updateDiPortUsage(b);
  EXPECT_EQ(flagged(b.diGroup.diUsed, 21), (std::vector<int>{1, 2, 4, 6}));

  b.daGroup.daPorts[kDaLaser].port = 2;
  b.daGroup.daPorts[kDaSwingHead].port = 3;  // only 1..2
  updateDaPortUsage(b);
  EXPECT_EQ(flagged(b.daGroup.daUsed, 3), (std::vector<int>{2}));

  b.adGroup.adPorts[1].port = 4;
  updateAdPortUsage(b);
  EXPECT_EQ(flagged(b.adGroup.adUsed, 5), (std::vector<int>{4}));
}

// The single PWM flag is set when the main or the auxiliary laser uses port 1. A laser on port 2
// leaves it clear.
TEST(PortUsage, PwmFlagFollowsEitherLaser) {
  struct Case {
    int laser;
    int aux;
    bool used;
  };
  for (const Case& c : {Case{1, 0, true}, Case{0, 1, true}, Case{0, 0, false}, Case{2, 0, false}}) {
    SysParaBlock b;
    // Starts from the opposite of the expected value, so the update has to both set and clear the
    // flag.
    b.doGroup.pwmUsed[1] = !c.used;
    b.work.LaserPwmPort = c.laser;
    b.work.AuxLaserPwmPort = c.aux;
    updatePwmPortUsage(b);
    EXPECT_EQ(b.doGroup.pwmUsed[1], c.used) << c.laser << "/" << c.aux;
    EXPECT_FALSE(b.doGroup.pwmUsed[0]);
  }
}

// Slots, alarm items and process items occupy a DI port here, but a user DI item does not: port 4
// stays free, although updateDiPortUsage marks such a port as used. Numbers outside 1..20 also
// count as free, so a caller has to check the range itself.
TEST(PortUsage, DiPortFreeIgnoresTheUserDiList) {
  SysParaBlock b;
  b.diGroup.diPorts[kDiEStop].port = 1;
  b.diGroup.alarmDiList = {{2, L"Door", 0}};
  b.diGroup.userDiProcessList = {{3, L"Foot", 0, {}}};
  b.diGroup.userDiList = {{4, L"Key", 0}};
  struct Case {
    int port;
    bool free;
  };
  for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{4, true}, Case{5, true},
                        Case{0, true}, Case{21, true}, Case{-3, true}}) {
    EXPECT_EQ(isDiPortFree(b, c.port), c.free) << c.port;
  }
}

// One assignment of ports and the report expected for it. For a clean block the kind and name are
// empty and the port is 0.
struct ConflictCase {
  const char* what;
  std::function<void(SysParaBlock&)> setUp;
  bool clean;
  const wchar_t* kind;
  int port;
  const wchar_t* name;
};

// The walk goes over DO, then DI, and stops at the first port met twice, naming the later user.
// Slots are walked from the last to the first: with DO slots 2 and 7 both on port 3, slot 7 is met
// first and DO2 is reported. The lists follow the slots and run forward, for DI in the order
// process, alarm, user.
TEST(PortConflicts, ReportTheSecondUserMet) {
  // Names each slot after its index so that the report shows which slot was meant. DA slots get no
  // name here, so the DA conflict expects an empty one.
  const auto nameSlots = [](SysParaBlock& b) {
    for (int i = 0; i < kDoSlotCount; ++i) b.doGroup.doPorts[i].name = L"DO" + std::to_wstring(i);
    for (int i = 0; i < kDiSlotCount; ++i) b.diGroup.diPorts[i].name = L"DI" + std::to_wstring(i);
  };
  const std::vector<ConflictCase> cases = {
      {"nothing assigned", [](SysParaBlock&) {}, true, L"", 0, L""},
      {"two DO slots", [](SysParaBlock& b) { b.doGroup.doPorts[2].port = 3; b.doGroup.doPorts[7].port = 3; },
       false, L"DO", 3, L"DO2"},
      {"user DO on a slot's port", [](SysParaBlock& b) {
         b.doGroup.doPorts[0].port = 4;
         // Fan on port 6 is no conflict. Lamp meets port 4 already taken by slot 0, so Lamp is the
         // second user.
         b.doGroup.userDoList = {{6, L"Fan", 0}, {4, L"Lamp", 1}};
       }, false, L"DO", 4, L"Lamp"},
      {"two user DO items", [](SysParaBlock& b) { b.doGroup.userDoList = {{8, L"A", 0}, {8, L"B", 0}}; },
       false, L"DO", 8, L"B"},
      {"DO ports out of range repeat freely", [](SysParaBlock& b) {
         // Numbers outside 1..20 are not ports, so any number of users may hold them without a
         // conflict.
         b.doGroup.doPorts[1].port = 21; b.doGroup.doPorts[2].port = 21;
         b.doGroup.userDoList = {{0, L"A", 0}, {0, L"B", 0}, {-1, L"C", 0}, {-1, L"D", 0}};
       }, true, L"", 0, L""},
      {"same number on a DO and a DI", [](SysParaBlock& b) {
         // Each kind of port is numbered separately, so DO 5 and DI 5 are different ports.
         b.doGroup.doPorts[0].port = 5; b.diGroup.diPorts[0].port = 5;
       }, true, L"", 0, L""},
      {"two DI slots", [](SysParaBlock& b) { b.diGroup.diPorts[26].port = 9; b.diGroup.diPorts[10].port = 9; },
       false, L"DI", 9, L"DI10"},
      {"process item on a slot's port", [](SysParaBlock& b) {
         b.diGroup.diPorts[5].port = 2; b.diGroup.userDiProcessList = {{2, L"Foot", 0, {}}};
       }, false, L"DI", 2, L"Foot"},
      {"alarm DI after a process item", [](SysParaBlock& b) {
         b.diGroup.userDiProcessList = {{7, L"Foot", 0, {}}};
         // Door is reported and not Foot, which fixes that process items are walked before alarm
         // items.
         b.diGroup.alarmDiList = {{7, L"Door", 0}};
       }, false, L"DI", 7, L"Door"},
      {"user DI after an alarm DI", [](SysParaBlock& b) {
         b.diGroup.alarmDiList = {{11, L"Door", 0}}; b.diGroup.userDiList = {{11, L"Key", 0}};
       }, false, L"DI", 11, L"Key"},
      {"DA slots 0 and 4", [](SysParaBlock& b) { b.daGroup.daPorts[0].port = 1; b.daGroup.daPorts[4].port = 1; },
       false, L"DA", 1, L""},
      {"DA port beyond 2 repeats freely", [](SysParaBlock& b) {
         b.daGroup.daPorts[0].port = 3; b.daGroup.daPorts[1].port = 3;
       }, true, L"", 0, L""},
      {"DO found before DI", [](SysParaBlock& b) {
         // Both kinds hold a conflict, but only the DO one is reported because the walk ends
         // there.
         b.diGroup.diPorts[1].port = 4; b.diGroup.diPorts[2].port = 4;
         b.doGroup.doPorts[18].port = 6; b.doGroup.doPorts[19].port = 6;
       }, false, L"DO", 6, L"DO18"},
  };
  for (const ConflictCase& c : cases) {
    SysParaBlock b;
    nameSlots(b);
    c.setUp(b);
    std::wstring kind;
    int port = 0;
    std::wstring name;
    EXPECT_EQ(checkPortConflicts(b, &kind, &port, &name), c.clean) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
    EXPECT_EQ(port, c.port) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
    // The out-arguments are optional, and leaving them out must not change the verdict.
    EXPECT_EQ(checkPortConflicts(b), c.clean) << c.what << " (no out-arguments)";
  }
}

// Slots are searched from the first to the last, the reverse of checkPortConflicts, so port 5
// shows Zero from slot 3 and not Laser from slot 8. After them come the lists, in the order alarm,
// user, process, each from its last item: port 6 gives Door2, port 7 Water and port 8 Key8. Kind 1
// asks for a DI port, 0 and 2 for a DO port. An unused or invalid port gives an empty name.
TEST(PortNames, SlotsFirstThenListsFromTheirLastItem) {
  SysParaBlock b;
  b.diGroup.diPorts[3].port = 5;
  b.diGroup.diPorts[3].name = L"Zero";
  b.diGroup.diPorts[8].port = 5;
  b.diGroup.diPorts[8].name = L"Laser";
  b.diGroup.alarmDiList = {{6, L"Door1", 0}, {6, L"Door2", 0}, {7, L"Water", 0}};
  b.diGroup.userDiList = {{7, L"Key", 0}, {8, L"Key8", 0}};
  b.diGroup.userDiProcessList = {{8, L"Proc8", 0, {}}, {9, L"Proc9a", 0, {}}, {9, L"Proc9b", 0, {}}};
  b.doGroup.doPorts[4].port = 5;
  b.doGroup.doPorts[4].name = L"Guide";
  b.doGroup.userDoList = {{6, L"LampA", 0}, {6, L"LampB", 0}};
  struct Case {
    int port;
    int kind;
    const wchar_t* name;
  };
  const std::vector<Case> cases = {
      {5, 1, L"Zero"},  {6, 1, L"Door2"}, {7, 1, L"Water"}, {8, 1, L"Key8"}, {9, 1, L"Proc9b"},
      {10, 1, L""},     {0, 1, L""},      {-2, 1, L""},     {5, 0, L"Guide"}, {6, 2, L"LampB"},
      {7, 0, L""},      {0, 0, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(getPortName(b, c.port, c.kind), c.name) << c.port << "/" << c.kind;
}

// The wire feed claims its port first, then the axes in order X to A, each with its AxisNO and
// DoubleDriver. An axis whose port is taken loses both numbers, while a taken second port clears
// only DoubleDriver. Only a repeat makes the result false; numbers out of range are cleared
// silently. With wire feed on 2, an X axis on 2 becomes 0 and Y keeps 3.
TEST(AxisPorts, SanitizeClearsRangeErrorsAndRepeats) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> axes;  // AxisNO, DoubleDriver for X, Y, Z, A
    int wireFeed;
    bool clean;
    std::vector<std::pair<int, int>> expected;
  };
  const std::vector<Case> cases = {
      {"distinct ports", {{1, 0}, {2, 3}, {4, 0}, {0, 0}}, 0, true, {{1, 0}, {2, 3}, {4, 0}, {0, 0}}},
      {"out of range", {{5, 0}, {-1, 2}, {3, 7}, {0, 2}}, 0, true, {{0, 0}, {0, 0}, {3, 0}, {0, 0}}},
      {"repeated port", {{1, 0}, {1, 2}, {3, 0}, {0, 0}}, 0, false, {{1, 0}, {0, 0}, {3, 0}, {0, 0}}},
      {"second motor on a used port", {{1, 0}, {2, 1}, {0, 0}, {0, 0}}, 0, false, {{1, 0}, {2, 0}, {0, 0}, {0, 0}}},
      {"wire feed first", {{2, 0}, {3, 0}, {0, 0}, {0, 0}}, 2, false, {{0, 0}, {3, 0}, {0, 0}, {0, 0}}},
      {"port after a second motor", {{1, 2}, {2, 0}, {0, 0}, {0, 0}}, 0, false, {{1, 2}, {0, 0}, {0, 0}, {0, 0}}},
      {"own port as second motor is not caught", {{1, 1}, {0, 0}, {0, 0}, {0, 0}}, 0, true, {{1, 1}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SysParaBlock b;
    // An EnableType of 2 on X must come back as 0 in each case, also where the result is true.
    b.axes[0].EnableType = 2;
    b.wireFeedAxis.WireFeedAxisPortId = c.wireFeed;
    for (int i = 0; i < kAxisCount; ++i) {
      b.axes[i].AxisNO = c.axes[i].first;
      b.axes[i].DoubleDriver = c.axes[i].second;
    }
    EXPECT_EQ(sanitizeAxisSettings(b), c.clean) << c.what;
    EXPECT_EQ(b.axes[0].EnableType, 0) << c.what;
    for (int i = 0; i < kAxisCount; ++i) {
      EXPECT_EQ(b.axes[i].AxisNO, c.expected[i].first) << c.what << " axis " << i;
      EXPECT_EQ(b.axes[i].DoubleDriver, c.expected[i].second) << c.what << " axis " << i;
    }
  }
}

TEST(AxisPorts, FreePortsAndTheHardwareDefaultTest) {
  SysParaBlock b;
  // Port 0 is offered too, even when ports 1 to 4 are all taken, because an axis can be left
  // without a port.
  EXPECT_EQ(listFreeAxisPorts(b), (std::vector<int>{0, 1, 2, 3, 4}));
  for (int i = 0; i < kAxisCount; ++i) b.axes[i].AxisNO = i + 1;
  EXPECT_EQ(listFreeAxisPorts(b), (std::vector<int>{0}));

  SysParaBlock c;
  c.axes[0].AxisNO = 1;
  // A second motor takes a port like a main one: 1 and 3 go to X and 4 to the wire feed, which
  // leaves 2.
  c.axes[0].DoubleDriver = 3;
  c.axes[2].AxisNO = 9;  // out of range: not counted
  c.wireFeedAxis.WireFeedAxisPortId = 4;
  EXPECT_EQ(listFreeAxisPorts(c), (std::vector<int>{0, 2}));

  EXPECT_FALSE(isHardParaDefault(b));
  // One axis that has a port and this value is enough to turn the answer to true.
  b.axes[2].PulseNumMotorPreCycle = 1.0;
  EXPECT_TRUE(isHardParaDefault(b));
  b.axes[2].AxisNO = 0;  // an absent axis does not count
  EXPECT_FALSE(isHardParaDefault(b));
}

// ---------------------------------------------------------------------------------------------

TEST(UserIoTexts, DecodeTheDocumentedExamples) {
  SysParaBlock b;
  // Commas part the items and # parts the fields port, option and name. The second item has only
  // two fields and is dropped.
  b.doGroup.CustomDOStr = L"5#1#Lamp,7#0";
  // x is no port and y no option, so those items go, as does the empty one. The last item has a
  // third field, though empty, and stays.
  b.diGroup.AlarmDIStr = L"2#1#Door#extra,x#1#Bad,3#y#Bad,,4#0#";
  // An empty text must still empty the list, which holds an old item below.
  b.diGroup.UserDIStr = L"";
  // The fourth field holds the steps, parted by $, each as code&value: code 1 with 2.5, then code
  // 3 with 0.
  b.diGroup.UserDIProcessStr = L"4#0#Foot#1&2.5$3&0";
  b.doGroup.userDoList = {{9, L"old", 0}};
  b.diGroup.userDiList = {{9, L"old", 0}};
  decodeUserIoLists(b);

  ASSERT_EQ(b.doGroup.userDoList.size(), 1u);
  EXPECT_EQ(b.doGroup.userDoList[0].port, 5);
  EXPECT_EQ(b.doGroup.userDoList[0].option, 1);
  EXPECT_EQ(b.doGroup.userDoList[0].name, L"Lamp");

  ASSERT_EQ(b.diGroup.alarmDiList.size(), 2u);
  EXPECT_EQ(b.diGroup.alarmDiList[0].name, L"Door");  // fields after the third are ignored
  EXPECT_EQ(b.diGroup.alarmDiList[1].port, 4);
  EXPECT_EQ(b.diGroup.alarmDiList[1].name, L"");
  EXPECT_TRUE(b.diGroup.userDiList.empty());

  ASSERT_EQ(b.diGroup.userDiProcessList.size(), 1u);
  const UserDiProcess& p = b.diGroup.userDiProcessList[0];
  EXPECT_EQ(p.port, 4);
  EXPECT_EQ(p.name, L"Foot");
  ASSERT_EQ(p.steps.size(), 2u);
  EXPECT_EQ(p.steps[0].code, 1);
  EXPECT_EQ(p.steps[0].value, 2.5);
  EXPECT_EQ(p.steps[1].code, 3);
  EXPECT_EQ(p.steps[1].value, 0.0);
}

// One unreadable step number drops its whole item, even after good steps, but the items behind it
// are still read: of Foot#1&2$2&z and Hand#1&5 only Hand on port 5 remains. A step without & is
// merely skipped, so 1&2$3$4&1 gives two steps. NaN and infinities are accepted as values.
TEST(UserIoTexts, ProcessItemsThatFailToReadAreDroppedWhole) {
  struct Case {
    const wchar_t* text;
    std::vector<int> ports;  // ports of the items read
    std::vector<size_t> stepCounts;
  };
  const std::vector<Case> cases = {
      {L"4#0#Foot#x&1", {}, {}},
      {L"4#0#Foot#1&y", {}, {}},
      {L"4#0#Foot#1&2$2&z,5#0#Hand#1&5", {5}, {1}},
      {L"4#0#Foot", {}, {}},                    // needs four fields
      {L"4#0#Foot#", {4}, {0}},                 // no steps
      {L"4#0#Foot#1&2$3$4&1", {4}, {2}},        // a step without "&" is skipped
      {L"4#0#Foot#1&2&9", {4}, {1}},            // parts after the second are ignored
      {L"q#0#A#1&1,6#0#B#0&6", {6}, {1}},
      {L"21#0#Far#1&1,-1#0#Neg#,0#0#None#,20#0#Last#", {0, 20}, {0, 0}},  // ports 0..20 only
      {L"4#0#Foot#1&nan$1&infinity$0&-inf", {4}, {3}},
  };
  for (const Case& c : cases) {
    SysParaBlock b;
    b.diGroup.UserDIProcessStr = c.text;
    decodeUserIoLists(b);
    const auto& items = b.diGroup.userDiProcessList;
    // The sizes must agree before the loop uses the same index in the expected vectors.
    ASSERT_EQ(items.size(), c.ports.size()) << c.text;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].port, c.ports[i]) << c.text;
      EXPECT_EQ(items[i].steps.size(), c.stepCounts[i]) << c.text;
    }
  }
}

TEST(UserIoTexts, ItemsWithPortsBeyondTheCardAreRefused) {
  SysParaBlock b;
  b.doGroup.CustomDOStr = L"21#0#Far,20#1#Last,-3#0#Neg,0#0#Spare";
  // 2147483647 still fits an int, so it is the range check and not the number reader that refuses
  // it.
  b.diGroup.UserDIStr = L"2147483647#0#Huge,4#0#Door";
  decodeUserIoLists(b);
  ASSERT_EQ(b.doGroup.userDoList.size(), 2u);
  EXPECT_EQ(b.doGroup.userDoList[0].port, 20);
  // Port 0 is kept in the list, although the usage flags ignore it.
  EXPECT_EQ(b.doGroup.userDoList[1].port, 0);
  ASSERT_EQ(b.diGroup.userDiList.size(), 1u);
  EXPECT_EQ(b.diGroup.userDiList[0].name, L"Door");
}

TEST(UserIoTexts, EncodeThenDecodeGivesTheSameLists) {
  SysParaBlock b;
  b.doGroup.userDoList = {{5, L"Lamp", 1}, {7, L"", 0}, {12, L"Fan 2 (left)", 0}};
  b.diGroup.alarmDiList = {{2, L"Door", 1}};
  b.diGroup.userDiList = {};
  b.diGroup.userDiProcessList = {
      {4, L"Foot", 0, {{1, 2.5}, {3, 0.0}}},
      {6, L"Bare", 2, {}},
      {8, L"Precise", 1, {{0, 0.1}, {1, -1e-300}, {2, NAN}, {1, INFINITY}}},
  };
  ASSERT_TRUE(encodeUserIoLists(b));
  // The item without a name keeps its closing #. Without it the text would have two fields and be
  // dropped on reading.
  EXPECT_EQ(b.doGroup.CustomDOStr, L"5#1#Lamp,7#0#,12#0#Fan 2 (left)");
  EXPECT_EQ(b.diGroup.AlarmDIStr, L"2#1#Door");
  EXPECT_EQ(b.diGroup.UserDIStr, L"");
  // Only the first 30 characters are compared, up to the port of the third item. Its long numbers
  // are checked by value after reading back.
  EXPECT_EQ(b.diGroup.UserDIProcessStr.substr(0, 30), L"4#0#Foot#1&2.5$3&0,6#2#Bare#,8");

  // Only the texts are copied, so the lists compared below can come from nowhere but the decoder.
  SysParaBlock back;
  back.doGroup.CustomDOStr = b.doGroup.CustomDOStr;
  back.diGroup.AlarmDIStr = b.diGroup.AlarmDIStr;
  back.diGroup.UserDIStr = b.diGroup.UserDIStr;
  back.diGroup.UserDIProcessStr = b.diGroup.UserDIProcessStr;
  decodeUserIoLists(back);
  EXPECT_FALSE(back.doGroup != b.doGroup);
  ASSERT_EQ(back.diGroup.userDiProcessList.size(), 3u);
  const auto& steps = back.diGroup.userDiProcessList[2].steps;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].value, 0.1);  // 17 digits: exact
  EXPECT_EQ(steps[1].value, -1e-300);
  EXPECT_TRUE(std::isnan(steps[2].value));
  EXPECT_EQ(steps[3].value, INFINITY);
  back.diGroup.userDiProcessList[2].steps.resize(2);  // the NaN never compares equal
  b.diGroup.userDiProcessList[2].steps.resize(2);
  EXPECT_FALSE(back.diGroup != b.diGroup);
}

// A comma or # in a name would shift the fields on reading: F#2 would come back as the name F with
// 2 as its steps. All four lists have to be checked before the first text is written, because the
// valid Lamp item must not replace its old text when a later list is refused.
TEST(UserIoTexts, NamesThatWouldNotReadBackAreRefusedAndNothingIsWritten) {
  const std::vector<std::function<void(SysParaBlock&)>> spoilers = {
      [](SysParaBlock& b) { b.doGroup.userDoList.push_back({9, L"a,b", 0}); },
      [](SysParaBlock& b) { b.diGroup.alarmDiList.push_back({9, L"#", 0}); },
      [](SysParaBlock& b) { b.diGroup.userDiList.push_back({9, L"x,y", 0}); },
      [](SysParaBlock& b) { b.diGroup.userDiProcessList.push_back({9, L"F#2", 0, {}}); },
  };
  for (size_t i = 0; i < spoilers.size(); ++i) {
    SysParaBlock b;
    b.doGroup.userDoList = {{5, L"Lamp", 1}};
    b.doGroup.CustomDOStr = b.diGroup.AlarmDIStr = b.diGroup.UserDIStr = b.diGroup.UserDIProcessStr = L"old";
    spoilers[i](b);
    EXPECT_FALSE(encodeUserIoLists(b)) << i;
    EXPECT_EQ(b.doGroup.CustomDOStr, L"old") << i;
    EXPECT_EQ(b.diGroup.AlarmDIStr, L"old") << i;
    EXPECT_EQ(b.diGroup.UserDIStr, L"old") << i;
    EXPECT_EQ(b.diGroup.UserDIProcessStr, L"old") << i;
  }

  // Step separators in a name read back (the steps follow the name), so a list read from an
  // older file that holds one still saves.
  SysParaBlock b;
  b.diGroup.UserDIStr = L"3#0#R&D";
  // The # fields are split first, so $ and & in the third field stay part of the name and only the
  // fourth is split into steps.
  b.diGroup.UserDIProcessStr = L"4#0#A$B#1&2";
  decodeUserIoLists(b);
  ASSERT_TRUE(encodeUserIoLists(b));
  EXPECT_EQ(b.diGroup.UserDIStr, L"3#0#R&D");
  EXPECT_EQ(b.diGroup.UserDIProcessStr, L"4#0#A$B#1&2");
}

}  // namespace
