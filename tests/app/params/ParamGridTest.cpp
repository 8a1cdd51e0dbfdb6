// The grid model: building items from rows, showing values in display units, writing edits back
// with range checks, port choices, registration by key, and the tolerant integer reading.
#include "app/params/ParamGrid.h"

#include <climits>
#include <cstring>
#include <functional>

#include "app/core/IoNameKeys.h"
#include "app/ui/framecore/Keypad.h"
#include "modules/language/LanguageTable.h"
#include "shared/IoPorts.h"
#include "tests/app/params/ParamTestSupport.h"

namespace {

using k7mtest::ParamDialogTest;

TEST(TextToInt, ReadsPortTextsAndSaturates) {
  const std::wstring digits60(60, L'9');
  const struct {
    std::wstring text;
    int value;
  } cases[] = {
      {L"PWM_1", 1},   {L"-", 0},    {L"12-3", 123},       {L"", 0},     {L"None", 0},
      {L"a-5", -5},    {L"DO_12", 12}, {L"COM_32", 32},    {L"0", 0},    {digits60, INT_MAX},
      {L"-" + digits60, INT_MIN},     {L"2147483647", INT_MAX}, {L"-2147483648", INT_MIN},
      {L"2147483648", INT_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(textToInt(c.text), c.value) << platform::toUtf8(c.text);
}

// A model whose grid is filled from a table of the test's own; an edit is applied as the dialogs
// apply theirs.
class TestGridModel : public ParamDialogModel {
 public:
  using ParamDialogModel::ParamDialogModel;
  void open() override {}
  void onPropertyChanged(int id) override {
    if (const ParaDef* r = grid().rowOfItem(id)) grid().applyPropValue(id, *r);
  }
  Close ok() override { return Close::ok; }
  Close cancel() override { return Close::cancel; }
};

ParaDef row(std::wstring key, std::wstring label, void* target, ParaType type, std::wstring def,
            double min, double max, ParaUnitKind unit = kUnitOwn) {
  ParaDef r;
  r.section = L"Test";
  r.key = std::move(key);
  r.labelKey = std::move(label);
  r.target = target;
  r.type = type;
  r.defaultText = std::move(def);
  r.minValue = min;
  r.maxValue = max;
  r.unitKind = unit;
  return r;
}

const wchar_t* const kTypeOptions[] = {L"ph_AxisType_Linear", L"ph_AxisType_Rotate_Normal",
                                       L"ph_AxisType_Rotate_Fastest_Return"};

class ParamGridTest : public ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    SysParaBlock& b = block();
    rows_ = {
        row(L"T.Speed", L"Motion.Speed", &b.work.EmptyMoveSpeed, kParaDouble, L"30", 0.2, 600, kUnitSpeed),
        row(L"T.Acc", L"Motion.Acc", &b.work.MoveAcc, kParaDouble, L"1000", 100, 15000, kUnitAcc),
        row(L"T.Time", L"Motion.Time", &b.work.AccTime, kParaInt, L"200", 60, 250, kUnitMs),
        row(L"T.Type", L"Axis.Type", &b.axes[1].EnableType, kParaEnum, L"0", 0, 2),
        row(L"T.Red", L"Axis.Red light", &b.doGroup.doPorts[kDoRedLight].port, kParaDo, L"0", 0, 20),
        row(L"T.Soft", L"Axis.Soft limit", &b.axes[1].EnableSoftLimit, kParaBool, L"0", 0, 1),
        row(L"T.Ip", L"Motion.Address", &b.vision.VisionEthernerIPAddr, kParaText, L"", 0, 0),
        row(L"T.Wire", L"Axis.Wire axis", &b.wireFeedAxis.WireFeedAxisPortId, kParaAxis, L"0", 0, 4),
        row(L"T.Com", L"Axis.Laser port", &b.work.LaserSerialPort, kParaCom, L"0", 0, 16),
    };
    rows_[3].options = kTypeOptions;
    rows_[3].optionCount = 3;
  }

  // A model with one list of all test rows.
  std::unique_ptr<TestGridModel> build() {
    auto model = std::make_unique<TestGridModel>(&services_);
    const int list = model->grid().addList();
    model->grid().buildItems(list, rows_.data(), 0, static_cast<int>(rows_.size()) - 1, false);
    model->grid().refreshValues();
    return model;
  }
  const ParamItem& item(const TestGridModel& m, const wchar_t* key) { return m.grid().item(itemOf(m, key)); }
  bool apply(TestGridModel& m, const wchar_t* key) {
    const int id = itemOf(m, key);
    return m.grid().applyPropValue(id, *m.grid().rowOfItem(id));
  }

  std::vector<ParaDef> rows_;
};

TEST_F(ParamGridTest, SpeedsAndAccelerationsInTheChosenDisplayUnits) {
  block().work.speedUnit = 1;
  block().work.accUnit = 1;
  block().work.EmptyMoveSpeed = 100;
  block().work.MoveAcc = 5000;
  auto m = build();
  EXPECT_EQ(item(*m, L"T.Speed").name, L"Speed (m/min)");
  EXPECT_DOUBLE_EQ(item(*m, L"T.Speed").number, 6.0);
  EXPECT_EQ(item(*m, L"T.Acc").name, L"Acc (G)");
  EXPECT_DOUBLE_EQ(item(*m, L"T.Acc").number, 0.5);
  EXPECT_EQ(item(*m, L"T.Time").name, L"Time (ms)");

  m->grid().setNumber(itemOf(*m, L"T.Speed"), 12);
  EXPECT_TRUE(apply(*m, L"T.Speed"));
  EXPECT_DOUBLE_EQ(block().work.EmptyMoveSpeed, 200.0);

  block().work.speedUnit = 0;
  auto plain = build();
  EXPECT_EQ(item(*plain, L"T.Speed").name, L"Speed (mm/s)");
  EXPECT_DOUBLE_EQ(item(*plain, L"T.Speed").number, 200.0);
}

TEST_F(ParamGridTest, OutOfRangeEntriesBringThePreviousValueBack) {
  block().work.AccTime = 100;
  block().work.EmptyMoveSpeed = 50;
  auto m = build();
  struct Case {
    const wchar_t* key;
    double entered;
  };
  for (const Case& c : {Case{L"T.Time", 251}, Case{L"T.Time", 59}, Case{L"T.Speed", 601}, Case{L"T.Speed", 0.1}}) {
    const int id = itemOf(*m, c.key);
    const double before = m->grid().item(id).number;
    m->grid().setNumber(id, c.entered);
    EXPECT_FALSE(apply(*m, c.key)) << c.entered;  // a refused value reports no change
    EXPECT_DOUBLE_EQ(m->grid().item(id).number, before) << c.entered;
  }
  EXPECT_EQ(block().work.AccTime, 100);
  EXPECT_DOUBLE_EQ(block().work.EmptyMoveSpeed, 50.0);

  // Accepted entries become the value an out-of-range entry returns to.
  m->grid().setNumber(itemOf(*m, L"T.Time"), 120);
  EXPECT_TRUE(apply(*m, L"T.Time"));
  m->grid().setNumber(itemOf(*m, L"T.Time"), 1000);
  EXPECT_FALSE(apply(*m, L"T.Time"));
  EXPECT_EQ(item(*m, L"T.Time").number, 120);
  // A real value changed by no more than 0.00001 is no change; NaN is refused.
  m->grid().setNumber(itemOf(*m, L"T.Speed"), 50.000005);
  EXPECT_FALSE(apply(*m, L"T.Speed"));
  m->grid().setNumber(itemOf(*m, L"T.Speed"), std::nan(""));
  EXPECT_FALSE(apply(*m, L"T.Speed"));
  EXPECT_DOUBLE_EQ(block().work.EmptyMoveSpeed, 50.000005);
}

TEST_F(ParamGridTest, EnumerationsShowTheirLimitedOptionAndKeepTheTarget) {
  block().axes[1].EnableType = 5;
  auto m = build();
  const ParamItem& type = item(*m, L"T.Type");
  ASSERT_EQ(type.options.size(), 3u);
  EXPECT_EQ(type.text, type.options[2]);
  EXPECT_EQ(block().axes[1].EnableType, 5);  // shown limited, kept until an option is picked
  m->grid().selectOption(itemOf(*m, L"T.Type"), 1);
  EXPECT_TRUE(apply(*m, L"T.Type"));
  EXPECT_EQ(block().axes[1].EnableType, 1);
  EXPECT_FALSE(apply(*m, L"T.Type"));  // the same option again changes nothing
}

TEST_F(ParamGridTest, PortChoicesLeaveOutUsedPortsAndTheItemsOwn) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = 3;
  b.doGroup.userDoList = {{9, L"Lamp", 0}};
  b.portCounts.doPortCount = 12;
  auto m = build();
  const int red = itemOf(*m, L"T.Red");
  EXPECT_EQ(m->grid().item(red).text, L"None");
  b.doGroup.doPorts[kDoRedLight].port = 5;
  m->grid().refreshItem(red);
  EXPECT_EQ(m->grid().item(red).text, L"DO_5");

  m->grid().rebuildPortOptions(red);
  const std::vector<std::wstring>& options = m->grid().item(red).options;
  const std::vector<std::wstring> expected = {L"None", L"DO_1", L"DO_2", L"DO_4", L"DO_6", L"DO_7",
                                              L"DO_8", L"DO_10", L"DO_11", L"DO_12"};
  EXPECT_EQ(options, expected);
  EXPECT_EQ(m->grid().item(red).text, L"DO_5");  // still shown until another port is picked
  m->grid().selectOption(red, 5);
  EXPECT_TRUE(apply(*m, L"T.Red"));
  EXPECT_EQ(b.doGroup.doPorts[kDoRedLight].port, 7);
  m->grid().selectOption(red, 0);
  EXPECT_TRUE(apply(*m, L"T.Red"));
  EXPECT_EQ(b.doGroup.doPorts[kDoRedLight].port, 0);

  // Axis ports: the free ones; COM ports never beyond the row's maximum.
  b.axes[0].AxisNO = 1;
  b.axes[1].AxisNO = 2;
  b.axes[1].DoubleDriver = 4;
  const int wire = itemOf(*m, L"T.Wire");
  m->grid().rebuildPortOptions(wire);
  EXPECT_EQ(m->grid().item(wire).options, (std::vector<std::wstring>{L"None", L"Axis_3"}));
  const int com = itemOf(*m, L"T.Com");
  m->grid().rebuildPortOptions(com);
  EXPECT_LE(m->grid().item(com).options.size(), 17u);
  EXPECT_EQ(m->grid().item(com).options.front(), L"None");
}

TEST_F(ParamGridTest, FlagsAndTextsReportTheirChanges) {
  auto m = build();
  m->grid().setFlag(itemOf(*m, L"T.Soft"), true);
  EXPECT_TRUE(apply(*m, L"T.Soft"));
  EXPECT_TRUE(block().axes[1].EnableSoftLimit);
  EXPECT_FALSE(apply(*m, L"T.Soft"));
  m->grid().setText(itemOf(*m, L"T.Ip"), L"10.0.0.7");
  EXPECT_TRUE(apply(*m, L"T.Ip"));
  EXPECT_EQ(block().vision.VisionEthernerIPAddr, L"10.0.0.7");
}

TEST_F(ParamGridTest, GroupsFollowTheCaptionsAndTheFirstRegistrationWins) {
  SysParaBlock& b = block();
  std::vector<ParaDef> second = {
      row(L"T.Time", L"Other.Time", &b.work.PtLaserKeepTime, kParaInt, L"0", 0, 9999),
      row(L"T.Extra", L"Motion.Extra", &b.work.PtLaserPWMDuty, kParaInt, L"10", 0, 100),
      row(L"T.Bad", L"NoDotHere", &b.work.PtLaserPWMFreq, kParaInt, L"10", 0, 100000),
  };
  TestGridModel m(&services_);
  const int list = m.grid().addList();
  m.grid().buildItems(list, rows_.data(), 0, static_cast<int>(rows_.size()) - 1, false);
  m.grid().buildItems(list, second.data(), 0, 2, true);
  const ParamList& l = m.grid().list(list);
  std::vector<std::wstring> groups;
  for (const ParamGroup& g : l.groups) groups.push_back(g.name);
  // Rows of one group that are not consecutive join the group of that name: one heading each.
  EXPECT_EQ(groups, (std::vector<std::wstring>{L"Motion", L"Axis", L"Other"}));
  EXPECT_EQ(m.grid().item(l.items.back()).name, L"NoDotHere");
  // A row without a group part stays with the group before it (Motion, through Extra).
  EXPECT_EQ(m.grid().item(l.items.back()).group, 0);
  EXPECT_EQ(m.grid().item(l.items[l.items.size() - 2]).group, 0);
  EXPECT_EQ(m.grid().item(l.items[l.items.size() - 3]).group, 2);
  EXPECT_NE(errorLog().find("NoDotHere"), std::string::npos);

  // The key of both tables keeps its first row: the second item writes through it too.
  EXPECT_EQ(m.grid().rowOf(L"T.Time"), &rows_[2]);
  EXPECT_EQ(m.grid().itemOf(L"T.Time"), l.items[2]);
  const int later = l.items[l.items.size() - 3];
  EXPECT_EQ(m.grid().item(later).key, L"T.Time");
  m.grid().setNumber(later, 99);
  EXPECT_TRUE(m.grid().applyPropValue(later, *m.grid().rowOfItem(later)));
  EXPECT_EQ(b.work.AccTime, 99);
  EXPECT_EQ(b.work.PtLaserKeepTime, 0);
}

TEST_F(ParamGridTest, AMissingKeyIsLoggedAndChangesNothing) {
  auto m = build();
  EXPECT_FALSE(m->grid().showKey(L"NO.SuchKey", false));
  EXPECT_EQ(m->grid().requireRow(L"NO.OtherKey"), nullptr);
  EXPECT_NE(errorLog().find("NO.SuchKey"), std::string::npos);
  EXPECT_NE(errorLog().find("NO.OtherKey"), std::string::npos);
  ParamGrid& g = m->grid();
  const int list = g.addList();
  EXPECT_FALSE(g.buildRange(list, getHardParaTable(), getHardParaKeyMap(), L"A0.AxisNO", L"NO.Last", false));
  EXPECT_TRUE(g.list(list).items.empty());
}

TEST_F(ParamGridTest, ChangedItemsAreReportedOncePerList) {
  auto m = build();
  std::vector<int> first = m->grid().takeChanged(0);
  EXPECT_EQ(first.size(), rows_.size());  // every refreshed item
  EXPECT_TRUE(m->grid().takeChanged(0).empty());
  m->grid().show(itemOf(*m, L"T.Soft"), false);
  m->grid().show(itemOf(*m, L"T.Soft"), false);
  EXPECT_EQ(m->grid().takeChanged(0), std::vector<int>{itemOf(*m, L"T.Soft")});
}

// The numeric keypad with its own rules, its keys pressed in order until it ends (a script that
// runs out leaves it open: then it is cancelled). Keeps what it was opened with.
struct ScriptedKeypad {
  explicit ScriptedKeypad(std::vector<int> pressed) : keys(std::move(pressed)) {}

  std::vector<int> keys;
  int opened = 0;
  ParaDef row;
  std::wstring text;

  bool operator()(const ParaDef& r, const std::wstring& t, std::wstring& value) {
    ++opened;
    row = r;
    text = t;
    NumKeypadModel pad(r.type, r.minValue, r.maxValue, t);
    for (int key : keys) {
      const NumKeypadModel::Result result = pad.press(key);
      if (result == NumKeypadModel::Result::Ok) {
        value = pad.valueText();
        return true;
      }
      if (result == NumKeypadModel::Result::Cancel) return false;
    }
    return false;
  }
};

std::vector<int> keyIds(const char* typed, int last) {
  std::vector<int> ids(typed, typed + std::strlen(typed));
  ids.push_back(last);
  return ids;
}

TEST_F(ParamGridTest, KeypadItemsFollowTheSwitchAndTakeTheirValueThroughTheApply) {
  SysParaBlock& b = block();
  rows_.push_back(row(L"T.Pulses", L"Axis.Pulses", &b.axes[0].PulseNumMotorPreCycle, kParaPulse, L"1", 1, 999999,
                      kUnitPulsePerCycle));
  b.work.AccTime = 100;
  b.work.EmptyMoveSpeed = 100;
  b.work.speedUnit = 1;  // m/min: the keypad works in the unit the list shows
  b.axes[0].PulseNumMotorPreCycle = 10000;

  // Switched off: no keypad item, and no keypad opens.
  b.displayOptions.numKeyboardForEdit = false;
  {
    auto off = build();
    ScriptedKeypad pad{keyIds("120", keypad::Ok)};
    for (int id = 0; id < off->grid().itemCount(); ++id) {
      EXPECT_FALSE(off->grid().item(id).keypad) << platform::toUtf8(off->grid().item(id).key);
      EXPECT_FALSE(off->grid().editWithKeypad(id, std::ref(pad)));
    }
    EXPECT_EQ(pad.opened, 0);
  }

  // Switched on: the int, double and pulse-equivalent rows only.
  b.displayOptions.numKeyboardForEdit = true;
  auto m = build();
  std::vector<std::wstring> keypadKeys;
  for (int id = 0; id < m->grid().itemCount(); ++id)
    if (m->grid().item(id).keypad) keypadKeys.push_back(m->grid().item(id).key);
  EXPECT_EQ(keypadKeys, (std::vector<std::wstring>{L"T.Speed", L"T.Acc", L"T.Time", L"T.Pulses"}));

  // A value in range: opened on the current value and the row's limits, applied as an edit.
  const struct {
    const wchar_t* key;
    const char* typed;
    const wchar_t* openedWith;
    double min, max;
    double shown;
  } accepted[] = {
      {L"T.Time", "120", L"100", 60, 250, 120},
      {L"T.Speed", "12.5", L"6.00", 0.2 * 0.06, 600 * 0.06, 12.5},
      {L"T.Pulses", "2500", L"10000.00", 1, 999999, 2500},
  };
  for (const auto& c : accepted) {
    const int id = itemOf(*m, c.key);
    ScriptedKeypad pad{keyIds(c.typed, keypad::Ok)};
    ASSERT_TRUE(m->grid().editWithKeypad(id, std::ref(pad))) << c.typed;
    EXPECT_EQ(pad.text, c.openedWith);
    EXPECT_DOUBLE_EQ(pad.row.minValue, c.min);
    EXPECT_DOUBLE_EQ(pad.row.maxValue, c.max);
    EXPECT_EQ(pad.row.labelKey, m->grid().item(id).row->labelKey);
    EXPECT_DOUBLE_EQ(m->grid().item(id).number, c.shown);
    m->onPropertyChanged(id);
  }
  EXPECT_EQ(b.work.AccTime, 120);
  EXPECT_DOUBLE_EQ(b.work.EmptyMoveSpeed, 12.5 / 0.06);
  EXPECT_DOUBLE_EQ(b.axes[0].PulseNumMotorPreCycle, 2500);

  // Out of range: the keypad keeps OK from closing (30 is below 60; 300 cannot be typed past
  // the maximum), and a value beyond the limits that reaches the grid is refused by the apply.
  const int time = itemOf(*m, L"T.Time");
  ScriptedKeypad below({'3', '0', '0', keypad::Ok});
  EXPECT_FALSE(m->grid().editWithKeypad(time, std::ref(below)));
  EXPECT_EQ(below.opened, 1);
  const auto typed = [](const wchar_t* text) {
    return [text](const ParaDef&, const std::wstring&, std::wstring& value) {
      value = text;
      return true;
    };
  };
  ASSERT_TRUE(m->grid().editWithKeypad(time, typed(L"999")));
  m->onPropertyChanged(time);
  EXPECT_EQ(b.work.AccTime, 120);
  EXPECT_DOUBLE_EQ(m->grid().item(time).number, 120);
  // A text that is no number of the row's type changes nothing.
  EXPECT_FALSE(m->grid().editWithKeypad(time, typed(L"-")));
  EXPECT_FALSE(m->grid().editWithKeypad(time, typed(L"1.5")));
  EXPECT_DOUBLE_EQ(m->grid().item(time).number, 120);

  // Cancel leaves the item and the value as they were.
  m->grid().takeChanged(0);
  ScriptedKeypad cancelled{keyIds("200", keypad::Cancel)};
  EXPECT_FALSE(m->grid().editWithKeypad(time, std::ref(cancelled)));
  EXPECT_EQ(cancelled.opened, 1);
  EXPECT_DOUBLE_EQ(m->grid().item(time).number, 120);
  EXPECT_EQ(b.work.AccTime, 120);
  EXPECT_TRUE(m->grid().takeChanged(0).empty());

  // A read-only list opens no keypad.
  m->grid().setAllEnabled(false);
  ScriptedKeypad readOnly{keyIds("200", keypad::Ok)};
  EXPECT_FALSE(m->grid().editWithKeypad(time, std::ref(readOnly)));
  EXPECT_EQ(readOnly.opened, 0);
}

// Every caption of the tables the dialogs show reads "group.item" in English, so the grids
// group their rows; the IO slot names are complete.
TEST(ParamTexts, CaptionsOfTheDialogTablesHaveOneGroup) {
  LanguageTable english;
  english.loadFolder(std::filesystem::path(K7M_SOURCE_DIR) / "runtime/File/Lang/English");
  std::vector<std::string> bad;
  const struct {
    const ParaDef* rows;
    int count;
  } tables[] = {{getWorkParaTable(), getWorkParaCount()},   {getLayerParaTables().front(), getLayerParaCount()},
                {getHardParaTable(), getHardParaCount()},   {getSoftParaTable(), getSoftParaCount()},
                {getGraphParaTable(), getGraphParaCount()}, {getGraphZoomParaTable(), getGraphZoomParaCount()}};
  for (const auto& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      const std::wstring* text = english.find(t.rows[i].labelKey);
      const size_t dot = text ? text->find(L'.') : std::wstring::npos;
      if (!text || dot == 0 || dot == std::wstring::npos || dot + 1 == text->size() ||
          text->find(L'.', dot + 1) != std::wstring::npos) {
        bad.push_back(platform::toUtf8(t.rows[i].labelKey));
      }
    }
  }
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);

  EXPECT_STREQ(DiNameKeys[24], L"IOName_ZAxisFindOrigin");
  EXPECT_STREQ(DiNameKeys[26], L"IOName_ZAxisBrakeServoAlarm");
  for (const wchar_t* key : DoNameKeys) EXPECT_TRUE(key && *key);
  for (const wchar_t* key : DiNameKeys) EXPECT_TRUE(key && *key);
  for (const wchar_t* key : AdNameKeys) EXPECT_TRUE(key && *key);
}

}  // namespace
