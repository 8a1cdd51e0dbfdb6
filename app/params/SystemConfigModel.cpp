/*
 * Runs a parameter dialog directly on the live parameter block. The constructor works out the key
 * names per axis, open() builds the lists and then copies the block, and an edit changes the live
 * block at once. onPropertyChanged() stores the value, makes forced corrections and re-runs the
 * visibility rules that depend on it. ok() checks and saves, while cancel() can put the hardware
 * records back from the copy. hasChanged() and needsRestart() compare with that same copy, so
 * open() has to run before them.
 */
#include "app/params/SystemConfigModel.h"

#include "app/core/AppServices.h"
#include "app/operation/MachineGate.h"
#include "app/params/BlockRestore.h"
#include "app/params/HardwareParamSave.h"
#include "shared/IParamEngine.h"
#include "shared/IoPorts.h"

namespace {

// Positions in an axis key list.
enum AxisPos : int {
  // Positions 0 to 13 follow the order of one axis's rows in the hardware table, and 14 to 21 the
  // order of its homing rows. The constructor fills the lists by table order, not by name, so a
  // row moved or inserted there means changing these numbers and kAxisKeyCount too.
  kPosNumber = 0, kPosType = 1, kPosPulses = 2, kPosPitch = 3, kPosGear = 4, kPosDiameter = 5,
  kPosLimitLogic = 6, kPosSoftLimit = 7, kPosTravelMin = 8, kPosTravelMax = 9, kPosAssociated = 10,
  kPosDoubleDrive = 11, kPosDoubleGate = 12, kPosAlarmLogic = 13, kPosHomeDir = 14, kPosHomeSignal = 15,
  kPosHomeLogic = 16, kPosHomeOffset = 17, kPosHomeFast = 18, kPosHomeSlow = 19, kPosHomeNo = 20,
  kPosHomeAfterWork = 21
};

// Switched together by EnableAuxLaser, and only for card type 4 and up, whose laser range is the
// one that runs on to IO.DOAuxRedLight.
constexpr const wchar_t* kAuxLaserRows[] = {L"IO.AuxLaserDAPort", L"IO.AuxLaserPwmPort", L"IO.DOAuxLaserGate",
                                            L"IO.DOAuxLaser", L"IO.DOAuxRedLight"};

bool contains(std::initializer_list<const wchar_t*> keys, const std::wstring& key) {
  for (const wchar_t* k : keys) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace

// userIo_ gets the live block and this model's modified flag by reference, so edits in the IO
// grids mark the dialog as changed without passing through onPropertyChanged().
SystemConfigModel::SystemConfigModel(ParamDialogServices* services)
    : ParamDialogModel(services),
      savedBlock_(std::make_unique<SysParaBlock>()),
      userIo_(block(), modified, this->services()) {
  // -1 marks a list that is not built yet; refreshList() tests for it.
  lists_.fill(-1);
  const ParaKeyMap& keys = getHardParaKeyMap();
  const ParaDef* table = getHardParaTable();
  // The first axis and its homing block serve as the pattern: their end rows give the number of
  // rows per axis, and the other axes are taken to follow directly in the same size and order.
  const int alarm = findParaIndex(keys, L"A0.AlarmTriggerLogicType");
  const int homeFirst = findParaIndex(keys, L"FZA0.FindOriginDirection");
  const int homeLast = findParaIndex(keys, L"FZA0.FindOriginInMaunEnd");
  // Without these rows no block size can be worked out. The key lists then stay empty, and
  // updateAxisRows() and updateHomingRows() return at their size test.
  if (alarm < 0 || homeFirst < 0 || homeLast < homeFirst) {
    logError(L"system configuration: axis rows missing in the hardware table");
    return;
  }
  // Counts from index 0, so the A0 rows have to stand at the very start of the table. With the
  // alarm row at index 13 there are 14 rows per axis, and axis 2 takes indexes 28 to 41.
  axisRowCount_ = alarm + 1;
  homingRowCount_ = homeLast - homeFirst + 1;
  const int count = getHardParaCount();
  for (int n = 0; n < kAxisCount; ++n) {
    for (int k = 0; k < axisRowCount_; ++k) {
      const int index = axisRowCount_ * n + k;
      // An index past the end of the table gives an empty key, which keeps the keys after it at
      // their expected positions.
      axisKeys_[n].push_back(index < count ? table[index].key : std::wstring());
    }
    for (int k = 0; k < homingRowCount_; ++k) {
      const int index = homeFirst + homingRowCount_ * n + k;
      axisKeys_[n].push_back(index < count ? table[index].key : std::wstring());
    }
    // Brings the list to exactly 22 entries whatever the table held, so that the kPos values can
    // index it. Added entries are empty keys.
    axisKeys_[n].resize(kAxisKeyCount);
  }
}

// The numbers returned here follow the order of the titles in pageTitleKey(), so the two must
// change together.
int SystemConfigModel::pageOf(ListKind kind) {
  switch (kind) {
    case kAxisList:
    case kHomingList: return 0;
    case kLaserList: return 1;
    case kAuxOutList: return 2;
    case kIoList: return 3;
    case kAdvancedList: return 4;
  }
  return 0;
}

const wchar_t* SystemConfigModel::captionKey(ListKind kind) {
  switch (kind) {
    case kAxisList: return L"UI_Para_Axis_Title_BasicPara";
    case kHomingList: return L"UI_Para_Axis_Title_FindHomePara";
    case kLaserList: return L"UI_Para_Laser_Title_CtrlType";
    case kAuxOutList: return L"UI_Para_Title_Title_Gas";
    case kIoList: return L"UI_Para_Title_Title_IO";
    case kAdvancedList: return L"UI_Para_Title_Title_Adv";
  }
  return L"";
}

const wchar_t* SystemConfigModel::pageTitleKey(int page) {
  static const wchar_t* const keys[kPageCount] = {L"UI_Para_Tab_Axis", L"UI_Para_Tab_Laser",
                                                  L"UI_Para_Tab_AuxOut", L"UI_Para_Tab_IO",
                                                  L"UI_Para_Tab_Adv"};
  // A page number outside 0 to 4 gives an empty text instead of a read past the array.
  return page >= 0 && page < kPageCount ? keys[page] : L"";
}

// A range is named by its first and last key and the rows between come from table order, so moving
// a row in the table can move it into or out of a list. The list ids are made first because the
// ranges are built into them.
void SystemConfigModel::buildLists() {
  ParamGrid& g = grid();
  const ParaDef* table = getHardParaTable();
  const ParaKeyMap& keys = getHardParaKeyMap();
  const int cardType = block().soft.cardType;
  for (int& list : lists_) list = g.addList();

  g.buildRange(lists_[kAxisList], table, keys, L"A0.AxisNO", L"A3.AlarmTriggerLogicType", false);
  g.buildRange(lists_[kHomingList], table, keys, L"FZA0.FindOriginDirection", L"FZA3.FindOriginInMaunEnd",
               false);
  // The card type decides which part of the laser rows exists in the dialog at all. Rows left out
  // here have no item, so code that looks them up by key must be ready for a negative id.
  if (cardType == 1) {
    g.buildRange(lists_[kLaserList], table, keys, L"IO.DORemoteStart", L"IO.DORedLight", false);
  } else if (cardType >= 4) {
    g.buildRange(lists_[kLaserList], table, keys, L"IO.LaserType", L"IO.DOAuxRedLight", false);
  } else {
    g.buildRange(lists_[kLaserList], table, keys, L"IO.LaserType", L"IO.LaserSerialBaudRate", false);
  }
  if (cardType == 1) {
    // Three ranges of one row each, with the same first and last key, go into one list. The rows
    // that updateAuxOutRows() switches are not among them, which is why it returns at once for
    // card type 1.
    const int aux = lists_[kAuxOutList];
    g.buildRange(aux, table, keys, L"IO.JointProtectGasDOPort", L"IO.JointProtectGasDOPort", false);
    g.buildRange(aux, table, keys, L"IO.OpticProtectGasDOPort", L"IO.OpticProtectGasDOPort", true);
    g.buildRange(aux, table, keys, L"IO.EnableWireFeed", L"IO.EnableWireFeed", true);
  } else {
    g.buildRange(lists_[kAuxOutList], table, keys, L"IO.JointProtectGasDOPort", L"IO.WireFeedAxisGearRatio",
                 false);
  }
  g.buildRange(lists_[kIoList], table, keys, L"IO.WaitSignal", L"IO.StepMoveSwitch", false);
  g.buildRange(lists_[kAdvancedList], table, keys, L"HSP.EStopDecelerateRatio", L"VP.ImageHeight", false);
}

void SystemConfigModel::open() {
  buildLists();
  // Has to run before the block is copied, because updateVisionRows() may correct the link type in
  // the block. Copied earlier, that correction would later look like a change made by the user.
  refreshAll();
  *savedBlock_ = block();
  // User levels 0 and 1 may look but not edit. The grid is disabled last, once its items exist.
  readOnly_ = block().soft.userLevel <= 1;
  userIo_.setReadOnly(readOnly_);
  if (readOnly_) grid().setAllEnabled(false);
}

// The rules read the live block, not the grid. This is therefore the call to make after the block
// was changed behind the grid's back, as importParams() and the corrections in onPropertyChanged()
// do.
void SystemConfigModel::refreshAll() {
  grid().refreshValues();
  userIo_.fillAll();
  for (int n = 0; n < kAxisCount; ++n) {
    updateAxisRows(n);
    updateHomingRows(n);
  }
  updateAuxLaserRows();
  updateHandwheelRows();
  updateHeightRows();
  updateVisionRows();
  updateAuxOutRows();
}

void SystemConfigModel::refreshList(ListKind kind) {
  if (lists_[kind] < 0) return;
  for (int id : grid().list(lists_[kind]).items) grid().refreshItem(id);
}

// ---------------------------------------------------------------------------------------------
// Row rules

void SystemConfigModel::updateAxisRows(int axis) {
  if (axis < 0 || axis >= kAxisCount) return;
  const SysParaBlock& b = block();
  const AxisSetting& a = b.axes[axis];
  const std::vector<std::wstring>& k = axisKeys_[axis];
  if (k.size() < static_cast<size_t>(kAxisKeyCount)) return;
  // Example: axis 0 with AxisNO 1, EnableType 0 and card type 4 shows the pitch, soft limit,
  // double drive and alarm rows. Gear and diameter stay hidden because they need EnableType above
  // 0, and the associated row because it needs axis 1 or higher.
  const int v = a.AxisNO;
  const int t = a.EnableType;
  const bool card4 = b.soft.cardType >= 4;
  ParamGrid& g = grid();
  g.showKey(k[kPosNumber], true);
  g.showKey(k[kPosType], v > 0);
  g.showKey(k[kPosPulses], v > 0);
  g.showKey(k[kPosLimitLogic], v > 0);
  g.showKey(k[kPosPitch], v > 0 && t == 0);
  g.showKey(k[kPosGear], v > 0 && t > 0);
  g.showKey(k[kPosDiameter], v > 0 && t > 0);
  g.showKey(k[kPosSoftLimit], v > 0 && t <= 1);
  g.showKey(k[kPosTravelMin], a.EnableSoftLimit);
  g.showKey(k[kPosTravelMax], a.EnableSoftLimit);
  g.showKey(k[kPosDoubleDrive], card4 && v >= 1 && v <= 4);
  g.showKey(k[kPosDoubleGate], card4 && v >= 1 && v <= 4 && a.DoubleDriver != 0);
  g.showKey(k[kPosAlarmLogic], card4 && v > 0);
  g.showKey(k[kPosAssociated], card4 && v > 0 && axis >= 1);
}

void SystemConfigModel::updateHomingRows(int axis) {
  if (axis < 0 || axis >= kAxisCount) return;
  const HomingSetting& h = block().axes[axis].homing;
  const std::vector<std::wstring>& k = axisKeys_[axis];
  if (k.size() < static_cast<size_t>(kAxisKeyCount)) return;
  // Directions 0 and 1 bring up the detail rows. From 2 upwards only the two rows shown
  // unconditionally below remain.
  const bool homes = h.FindOriginDirection < 2;
  ParamGrid& g = grid();
  g.showKey(k[kPosHomeDir], true);
  g.showKey(k[kPosHomeNo], true);
  for (int pos : {kPosHomeSignal, kPosHomeOffset, kPosHomeFast, kPosHomeSlow, kPosHomeAfterWork}) {
    g.showKey(k[pos], homes);
  }
  g.showKey(k[kPosHomeLogic], homes && h.SampleSignal >= 1);
}

void SystemConfigModel::updateAuxLaserRows() {
  if (block().soft.cardType < 4) return;
  const bool on = block().work.EnableAuxLaser;
  for (const wchar_t* key : kAuxLaserRows) grid().showKey(key, on);
}

void SystemConfigModel::updateAuxOutRows() {
  const SysParaBlock& b = block();
  if (b.soft.cardType == 1) return;
  // Example: f = 3, p = 0 and x = 2 show both port rows, the EQ row and the gear ratio row, but
  // not feed back and maximum speed, which also need p. With f = 0 all six wire feed rows
  // disappear, whatever p and x hold.
  const int a = b.daGroup.daPorts[kDaSwingHead].port;
  const int f = b.doGroup.doPorts[kDoEnableWireFeed].port;
  const int p = b.daGroup.daPorts[kDaWireFeed].port;
  const int x = b.wireFeedAxis.WireFeedAxisPortId;
  ParamGrid& g = grid();
  g.showKey(L"IO.SwingHeadMaxVal", a != 0);
  g.showKey(L"IO.SwingHeadStandbyVal", a != 0);
  g.showKey(L"IO.WireFeedPortId", f != 0);
  g.showKey(L"IO.WireFeedAxisPortId", f != 0);
  g.showKey(L"IO.WireFeedBack", f != 0 && p != 0);
  g.showKey(L"IO.WireFeedMaxSpeed", f != 0 && p != 0);
  g.showKey(L"IO.WireFeedAxisEQ", f != 0 && x != 0);
  g.showKey(L"IO.WireFeedAxisGearRatio", f != 0 && x != 0);
}

void SystemConfigModel::updateHandwheelRows() {
  const SysParaBlock& b = block();
  ParamGrid& g = grid();
  // Follows the card type alone, unlike the three rows below, which follow the handwheel state.
  g.showKey(L"SP.DoubleCoord", b.soft.cardType >= 4);
  const bool wheel = b.handwheel.State != 0;
  g.showKey(L"HSP.ExeCycle", wheel);
  g.showKey(L"HSP.FiterFactor", wheel);
  g.showKey(L"HSP.BasicRatio", wheel);
}

void SystemConfigModel::updateHeightRows() {
  const SysParaBlock& b = block();
  ParamGrid& g = grid();
  g.showKey(L"AHP.IsAutoUp", b.autoHeight.Enable);
  g.showKey(L"AHP.IdelMoveUpH", b.autoHeight.Enable);
  // Each pair of range rows depends on the port in its own slot, so one pair can be shown without
  // the other.
  const bool ad1 = b.adGroup.adPorts[0].port > 0;
  const bool ad2 = b.adGroup.adPorts[1].port > 0;
  g.showKey(L"HMP.HeightMessureAd1Range_min", ad1);
  g.showKey(L"HMP.HeightMessureAd1Range_max", ad1);
  g.showKey(L"HMP.HeightMessureAd2Range_min", ad2);
  g.showKey(L"HMP.HeightMessureAd2Range_max", ad2);
}

void SystemConfigModel::updateVisionRows() {
  SysParaBlock& b = block();
  VisionSetting& v = b.vision;
  ParamGrid& g = grid();
  g.showKey(L"VP.CameraType", !v.manualVisionTypeSet);
  const int c = v.CameraType;
  // This rule also writes to the block. CameraType 2 with VisionLinkType 0 gets link type 1 here,
  // so the tests below already see the new value and show the Ethernet rows, not the serial ones.
  // The item is refreshed because the grid would otherwise keep showing the old link. The modified
  // flag is not touched.
  if (c != 0 && c != 1 && v.VisionLinkType != 1) {
    v.VisionLinkType = 1;  // only the RM500 has a serial link
    const int id = g.requireItem(L"VP.VisionLinkType");
    if (id >= 0) g.refreshItem(id);
  }
  // CameraType 0 falls into neither group, so of the rows handled here only the camera type row
  // can remain.
  const bool smart = c == 1 || c == 2;
  const bool plugin = c == 3 || c == 4;
  const bool serial = smart && v.VisionLinkType == 0;
  const bool ethernet = smart && v.VisionLinkType == 1;
  g.showKey(L"VP.VisionType", false);
  g.showKey(L"VP.RetryTime", c != 0);
  g.showKey(L"VP.WaitMachineSteadyTime", c != 0);
  // Only type 1 leaves a choice of link, since the correction above forces link type 1 on the
  // types after it.
  g.showKey(L"VP.VisionLinkType", c == 1);
  g.showKey(L"VP.IsOpenPuginSoft", plugin);
  g.showKey(L"VP.VisionSerialPort", serial);
  g.showKey(L"VP.VisionSerialBaudRate", serial);
  g.showKey(L"VP.VisionEthernerIPAddr", ethernet);
  g.showKey(L"VP.VisionEthernerAppPort", ethernet);
  g.showKey(L"VP.CommunicationTimeout", plugin || serial || ethernet);
  g.showKey(L"VP.IsDoTriggerCamera", smart);
  g.showKey(L"VP.IsOriginInImageCenter", smart);
  g.showKey(L"VP.TriggerCameraDOPort", smart && v.IsDoTriggerCamera);
  g.showKey(L"VP.ImageWidth", smart && !v.IsOriginInImageCenter);
  g.showKey(L"VP.ImageHeight", smart && !v.IsOriginInImageCenter);
}

// ---------------------------------------------------------------------------------------------
// Edits

bool SystemConfigModel::isKey(int item, const std::wstring& key) const {
  // The key lists may be padded with empty keys. Without the first test, an item whose key is
  // empty would match such a padding entry.
  return !key.empty() && grid().item(item).key == key;
}

void SystemConfigModel::onPropertyChanged(int item) {
  ParamGrid& g = grid();
  const ParaDef* row = g.rowOfItem(item);
  if (!row) {
    logError(L"system configuration: edited item without row");
    return;
  }
  // A false result ends the edit here, before modified is set or a row rule runs.
  if (!g.applyPropValue(item, *row)) return;
  // Says only that an edit was applied. ok() and cancel() also ask hasChanged(), so a value that
  // is changed and then put back does not lead to a save.
  modified = true;
  SysParaBlock& b = block();
  const ParamItem& edited = g.item(item);
  const std::wstring& key = edited.key;

  if (edited.kind == ParamValueKind::flag) {
    if (key == L"IO.EnableAuxLaser") {
      // Switching off sets both ports to 0, so that the hidden rows do not keep a port occupied.
      // Switching on again does not bring the old ports back. The items may be absent for some
      // card types, hence the test of the id.
      if (!edited.flag) {
        b.daGroup.daPorts[kDaAuxLaser].port = 0;
        b.work.AuxLaserPwmPort = 0;
        for (const wchar_t* port : {L"IO.AuxLaserDAPort", L"IO.AuxLaserPwmPort"}) {
          const int id = g.itemOf(port);
          if (id >= 0) g.refreshItem(id);
        }
      }
      updateAuxLaserRows();
    } else if (key == L"AHP.Enable") {
      updateHeightRows();
    }
    // The soft limit flag decides whether the two travel rows are shown. The edited row belongs to
    // one axis, so the search stops at the first match.
    for (int n = 0; n < kAxisCount; ++n) {
      if (isKey(item, axisKeys_[n][kPosSoftLimit])) {
        updateAxisRows(n);
        break;
      }
    }
    if (key == L"VP.IsDoTriggerCamera" || key == L"VP.IsOriginInImageCenter") updateVisionRows();
    return;
  }
  // Kinds other than flag and choice are finished here: the value is stored and no row rule is
  // run.
  if (edited.kind != ParamValueKind::choice) return;

  if (key == L"HSP.State") {
    updateHandwheelRows();
    return;
  }
  if (contains({L"VP.CameraType", L"VP.VisionType", L"VP.VisionLinkType"}, key)) {
    updateVisionRows();
    return;
  }
  if (contains({L"IO.SwingHeadDAPort", L"IO.EnableWireFeed", L"IO.WireFeedPortId", L"IO.WireFeedAxisPortId"},
               key)) {
    updateAuxOutRows();
    return;
  }
  if (contains({L"HMP.HeightMessureAd1", L"HMP.HeightMessureAd2"}, key)) {
    updateHeightRows();
    return;
  }
  for (int n = 0; n < kAxisCount; ++n) {
    AxisSetting& a = b.axes[n];
    bool matched = true;
    bool corrected = false;
    if (isKey(item, axisKeys_[n][kPosType])) {
      if (n == 0 && a.EnableType > 0) {
        a.EnableType = 0;  // the first axis is always linear
        corrected = true;
      }
    } else if (isKey(item, axisKeys_[n][kPosNumber])) {
      // Example: AxisNO changed from 2 to 5 while DoubleDriver is 3 sets DoubleDriver to 0.
      // updateAxisRows() shows the double drive row only for numbers 1 to 4, so the old value
      // would otherwise live on out of sight.
      if ((a.AxisNO == 0 || a.AxisNO > 4) && a.DoubleDriver != 0) {
        a.DoubleDriver = 0;
        corrected = true;
      }
    } else if (isKey(item, axisKeys_[n][kPosDoubleDrive])) {
      // Choices of 5 and above fall back to 0; lower ones are left for sanitizeAxisSettings() to
      // judge.
      if (a.DoubleDriver >= 5) {
        a.DoubleDriver = 0;
        corrected = true;
      }
    } else {
      matched = false;
    }
    if (!matched) continue;
    // The correction went into the block only, so the grid still shows the refused choice until it
    // is refreshed.
    if (corrected) refreshAll();
    // The result is ignored here: an edit that leaves the axes inconsistent brings no message
    // until checkAxes() runs. The check takes the whole block, not just axis n, so the rows of all
    // axes are updated afterwards.
    sanitizeAxisSettings(b);
    refreshList(kAxisList);  // show what the check cleared
    for (int m = 0; m < kAxisCount; ++m) updateAxisRows(m);
    return;
  }
  for (int n = 0; n < kAxisCount; ++n) {
    // Of the homing choices only direction and signal feed the rules in updateHomingRows(), so the
    // others need no update.
    if (isKey(item, axisKeys_[n][kPosHomeDir]) || isKey(item, axisKeys_[n][kPosHomeSignal])) {
      updateHomingRows(n);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Change tests and checks

bool SystemConfigModel::hasChanged() const {
  // Decides whether ok() saves and whether cancel() asks. A setting in a part of the block that is
  // not compared here counts as unchanged, so a new section of the block has to be added to this
  // test.
  const SysParaBlock& b = block();
  const SysParaBlock& s = *savedBlock_;
  for (int n = 0; n < kAxisCount; ++n) {
    if (b.axes[n] != s.axes[n]) return true;
  }
  if (b.work != s.work || b.soft != s.soft || b.doGroup != s.doGroup || b.diGroup != s.diGroup ||
      b.daGroup != s.daGroup || b.adGroup != s.adGroup) {
    return true;
  }
  // Compared field by field, unlike the other groups: a difference in the handwheel settings
  // counts only for these four.
  const HandwheelSetting& h = b.handwheel;
  const HandwheelSetting& hs = s.handwheel;
  if (h.State != hs.State || h.ExeCycle != hs.ExeCycle || h.BasicRatio != hs.BasicRatio ||
      h.FiterFactor != hs.FiterFactor) {
    return true;
  }
  return b.vision != s.vision || b.autoHeight != s.autoHeight || b.wireFeedAxis != s.wireFeedAxis;
}

bool SystemConfigModel::needsRestart() const {
  const SysParaBlock& b = block();
  const SysParaBlock& s = *savedBlock_;
  for (int n = 0; n < kAxisCount; ++n) {
    if (b.axes[n].AxisNO != s.axes[n].AxisNO || b.axes[n].DoubleDriver != s.axes[n].DoubleDriver) return true;
  }
  // For these four outputs only the port number counts. A change to another field of the slot does
  // not ask for a restart.
  const auto doPort = [](const SysParaBlock& x, int slot) { return x.doGroup.doPorts[slot].port; };
  for (int slot : {kDoRemoteStart, kDoServoBrake, kDoOuterDevice, kDoEnableWireFeed}) {
    if (doPort(b, slot) != doPort(s, slot)) return true;
  }
  if (b.work.LaserControlType != s.work.LaserControlType || b.work.LaserSerialPort != s.work.LaserSerialPort ||
      b.work.LaserSerialBaudRate != s.work.LaserSerialBaudRate || b.handwheel.State != s.handwheel.State ||
      b.vision.CameraType != s.vision.CameraType ||
      b.vision.VisionEthernerAppPort != s.vision.VisionEthernerAppPort ||
      b.vision.VisionSerialBaudRate != s.vision.VisionSerialBaudRate ||
      b.vision.CommunicationTimeout != s.vision.CommunicationTimeout ||
      b.soft.DoubleCoord != s.soft.DoubleCoord || b.autoHeight.Enable != s.autoHeight.Enable) {
    return true;
  }
  // Only a step between zero and non-zero counts: 0 to 1 needs a restart, 1 to 2 does not.
  return (b.soft.AutoModeSwitchType == 0) != (s.soft.AutoModeSwitchType == 0);
}

bool SystemConfigModel::checkAxes() {
  SysParaBlock& b = block();
  // Comes before the pulse factors, so that they are computed from the corrected settings. A
  // failed check does not end the method: the factors and the grid are still brought up to date,
  // and the user sees the corrected rows when the message appears.
  const bool ok = sanitizeAxisSettings(b);
  for (int n = 0; n < kAxisCount; ++n) {
    // A zero pitch or diameter leaves the factors as they were (never a division by zero).
    if (!b.axes[n].computePulseFactors(b.soft.demoMode)) {
      logError(L"axis " + std::to_wstring(n) + L": pulse factors not recomputed (pitch or diameter 0)");
    }
  }
  refreshList(kAxisList);
  for (int n = 0; n < kAxisCount; ++n) updateAxisRows(n);
  if (!ok) services().inform(tr(L"Msg_DoubleDriveConfig_AxisIdxError"));
  return ok;
}

bool SystemConfigModel::saveHardware() {
  const bool saved = saveHardwareParams(block(), services(), modules());
  // savedBlock_ is not renewed by a save, so the comparison is with the values at opening. A
  // failed save gives no restart message.
  if (saved && needsRestart()) services().inform(tr(L"UI_Para_Msg_ParaChange_RestartSoft"));
  return saved;
}

// ---------------------------------------------------------------------------------------------
// Roads

ParamDialogModel::Close SystemConfigModel::ok() {
  if (!modified || !hasChanged()) {
    modified = false;
    return Close::ok;
  }
  // Asked before the steps below alter the block, and asked again after the port question, because
  // a job can start while that question waits for its answer.
  if (refusedDuringJob()) return Close::cancel;
  SysParaBlock& b = block();
  // Brings the state in line with the switch type before the save. Type 0 forces state 0. Type 1
  // replaces only a state of 0, with 2 for user level 0 and with 1 for the other levels.
  if (b.soft.AutoModeSwitchType == 0) {
    b.soft.autoModeState = 0;
  } else if (b.soft.AutoModeSwitchType == 1 && b.soft.autoModeState == 0) {
    b.soft.autoModeState = b.soft.userLevel == 0 ? 2 : 1;
  }
  if (!checkAxes()) return Close::stay;
  std::wstring kind;
  std::wstring users;
  int port = 0;
  if (!checkPortConflicts(b, &kind, &port, &users)) {
    // With kind X, port 5 and users Y the question begins "X [5] (Y)", followed by the translated
    // message; the round brackets are dropped when no users are named. A port conflict does not
    // block saving, as the user may confirm it.
    std::wstring text = kind + L" [" + std::to_wstring(port) + L"]";
    if (!users.empty()) text += L" (" + users + L")";
    text += L" " + tr(L"Msg_PortIsRedefined");
    if (!services().confirm(text, tr(L"UI_Btn_SaveAnyway"), tr(L"UI_Btn_Back"))) return Close::stay;
    if (refusedDuringJob()) return Close::cancel;  // (while the question was open)
  }
  saveHardware();
  return Close::ok;
}

// After a true result the records are already restored, so the caller must return without saving.
bool SystemConfigModel::refusedDuringJob() {
  if (!jobUnderWay(block())) return false;
  // A job started while the dialog was open: nothing is saved or sent to the card mid-job; the
  // hardware records go back to what they were at opening, as a discarded change.
  services().inform(tr(L"Msg_JobUnderWay_StopFirst"));
  restoreHardwareRecords(block(), *savedBlock_);
  modified = false;
  return true;
}

ParamDialogModel::Close SystemConfigModel::cancel() {
  if (modified && hasChanged()) {
    if (services().confirm(tr(L"Msg_Para_ParaChange_IsSave"), tr(L"UI_Btn_Save"), tr(L"UI_Btn_Discard"))) {
      // ok() runs its full checks here, so the answer may also be to stay, with the edits still in
      // place.
      return ok();
    }
    restoreHardwareRecords(block(), *savedBlock_);
    modified = false;
  }
  // Worked out afresh, so that the flag tells whether the block still differs from the copy, also
  // when modified was set without a real change.
  modified = hasChanged();
  return Close::cancel;
}

void SystemConfigModel::exportParams() {
  if (readOnly_) return;
  const std::wstring path = chooseExportPath();
  if (path.empty()) return;
  SysParaBlock& b = block();
  // Only a block that really differs goes through the checks and the parameter engine; otherwise
  // the rows are exported straight away. The flag stays set after exporting changes, so ok() will
  // still save them.
  if (modified) {
    modified = hasChanged();
    if (modified) {
      if (!checkAxes()) return;
      if (isHardParaDefault(b)) {
        services().inform(tr(L"UI_Para_Msg_ParaIsDefault"));
        return;
      }
      // Has to come before the engine collects the table, so that edits in the user IO grids are
      // part of what it collects. importParams() does the reverse with decodeUserIoLists().
      encodeUserIoLists(b);
      // A missing engine is handled like a failed collection: it is logged, the user is told and
      // no file is written.
      if (!modules().paramEngine ||
          !modules().paramEngine->collectFromTable(0, getHardParaTable(), getHardParaCount())) {
        logError(L"saveHardParam to param Engine failed");
        services().inform(tr(L"UI_Para_Msg_ParaSaveFailed"));
        return;
      }
    }
  }
  exportRows(getHardParaTable(), getHardParaCount(), path);
}

void SystemConfigModel::importParams() {
  if (readOnly_) return;
  const std::wstring path = chooseImportPath();
  if (path.empty()) return;
  importRows(getHardParaTable(), getHardParaCount(), path);
  // The lists have to be decoded before refreshAll(), which fills the IO grids from them.
  decodeUserIoLists(block());
  refreshAll();
  // Set without comparing. If the imported values equal those at opening, hasChanged() lets ok()
  // close without a save.
  modified = true;
}

// The literal keys are kept by hand, so a key newly used in a rule or range above has to be added
// here as well.
std::vector<std::wstring> SystemConfigModel::handlerKeys() const {
  std::vector<std::wstring> keys = {
      L"A0.AxisNO", L"A3.AlarmTriggerLogicType", L"A0.AlarmTriggerLogicType", L"FZA0.FindOriginDirection",
      L"FZA0.FindOriginInMaunEnd", L"FZA3.FindOriginInMaunEnd", L"IO.DORemoteStart", L"IO.DORedLight",
      L"IO.LaserType", L"IO.DOAuxRedLight", L"IO.LaserSerialBaudRate", L"IO.JointProtectGasDOPort",
      L"IO.OpticProtectGasDOPort", L"IO.EnableWireFeed", L"IO.WireFeedAxisGearRatio", L"IO.WaitSignal",
      L"IO.StepMoveSwitch", L"HSP.EStopDecelerateRatio", L"VP.ImageHeight", L"IO.EnableAuxLaser",
      L"AHP.Enable", L"VP.IsDoTriggerCamera", L"VP.IsOriginInImageCenter", L"HSP.State", L"VP.CameraType",
      L"VP.VisionType", L"VP.VisionLinkType", L"IO.SwingHeadDAPort", L"IO.WireFeedPortId",
      L"IO.WireFeedAxisPortId", L"HMP.HeightMessureAd1", L"HMP.HeightMessureAd2", L"IO.SwingHeadMaxVal",
      L"IO.SwingHeadStandbyVal", L"IO.WireFeedBack", L"IO.WireFeedMaxSpeed", L"IO.WireFeedAxisEQ",
      L"SP.DoubleCoord", L"HSP.ExeCycle", L"HSP.FiterFactor", L"HSP.BasicRatio", L"AHP.IsAutoUp",
      L"AHP.IdelMoveUpH", L"HMP.HeightMessureAd1Range_min", L"HMP.HeightMessureAd1Range_max",
      L"HMP.HeightMessureAd2Range_min", L"HMP.HeightMessureAd2Range_max", L"VP.RetryTime",
      L"VP.WaitMachineSteadyTime", L"VP.IsOpenPuginSoft", L"VP.VisionSerialPort", L"VP.VisionSerialBaudRate",
      L"VP.VisionEthernerIPAddr", L"VP.VisionEthernerAppPort", L"VP.CommunicationTimeout",
      L"VP.TriggerCameraDOPort", L"VP.ImageWidth", L"IO.AuxLaserDAPort", L"IO.AuxLaserPwmPort",
      L"IO.DOAuxLaserGate", L"IO.DOAuxLaser"};
  // The axis keys repeat some of the literals, such as A0.AxisNO, and may include empty padding
  // keys, so the result is not a set of unique names.
  for (const auto& axis : axisKeys_) keys.insert(keys.end(), axis.begin(), axis.end());
  return keys;
}
