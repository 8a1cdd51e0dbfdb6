// The user IO grids of the system configuration dialog without their windows: rows, port
// choices shared by the grids, add, delete, names, step editing, and the save.
#include "app/params/SystemConfigModel.h"

#include "shared/IoPorts.h"
#include "app/core/AppServices.h"
#include "tests/app/params/ParamTestSupport.h"

namespace {

using Close = ParamDialogModel::Close;
using G = UserIoGrids;

// Exercises the four user IO grids through the configuration model that holds them. Rows are built
// from the lists in the parameter block when the model opens; adding, deleting, naming and picking
// a port write back to those lists at once and renew the port choices. Ports are picked by their
// position in a row's choices, so the tests look the position up by text first. The lists reach
// the file, as text, when OK is called on the model.
class UserIoGridsTest : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    SysParaBlock& b = block();
    b.soft.userLevel = 2;
    for (int n = 0; n < kAxisCount; ++n) b.axes[n].AxisNO = n + 1;
    // Fixed settings hold DO 1 and DI 1..2; the lists hold DO 3 and DI 5.
    b.doGroup.doPorts[kDoLaser].port = 1;
    b.diGroup.diPorts[kDiEStop].port = 1;
    b.diGroup.diPorts[kDiStop].port = 2;
    b.doGroup.userDoList = {{3, L"Beacon", 1}};
    b.diGroup.userDiList = {{5, L"Door", 0}};
    // Both process rows have port 0, which means none. The second number of a step is its value,
    // so P1 has one step with value 4.
    b.diGroup.userDiProcessList = {{0, L"P1", 0, {{0, 4}}}, {0, L"P2", 0, {{2, 100}, {1, 4}}}};
    // The lists must be filled before open(), which builds the rows from them.
    model = std::make_unique<SystemConfigModel>(&services_);
    model->open();
  }
  G& grids() { return model->userIo(); }
  static bool offers(const G::Row& row, const std::wstring& text) {
    return std::find(row.options.begin(), row.options.end(), text) != row.options.end();
  }
  // Gives the position that pickPort() expects, or -1 when the text is not among the choices.
  static int option(const G::Row& row, const std::wstring& text) {
    const auto it = std::find(row.options.begin(), row.options.end(), text);
    return it == row.options.end() ? -1 : static_cast<int>(it - row.options.begin());
  }

  std::unique_ptr<SystemConfigModel> model;
};

}  // namespace

TEST_F(UserIoGridsTest, RowsAndTheirPortChoices) {
  ASSERT_EQ(grids().rows(G::kDo).size(), 1u);
  const G::Row& beacon = grids().rows(G::kDo)[0];
  EXPECT_EQ(beacon.name, L"Beacon");
  EXPECT_EQ(beacon.port, L"DO_3");
  EXPECT_TRUE(beacon.flag);
  // None and every free port: neither the fixed DO 1 nor the row's own DO 3.
  EXPECT_EQ(beacon.options.front(), L"None");
  EXPECT_FALSE(offers(beacon, L"DO_1") || offers(beacon, L"DO_3"));
  EXPECT_TRUE(offers(beacon, L"DO_2") && offers(beacon, L"DO_20"));
  // None plus 18 free ports: of the 20 outputs, DO 1 is held by a fixed setting and DO 3 by this
  // row.
  EXPECT_EQ(beacon.options.size(), 19u);
  EXPECT_EQ(grids().rows(G::kProcess)[1].port, L"None");
  EXPECT_FALSE(offers(grids().rows(G::kUserDi)[0], L"DI_5"));

  // A new row of each grid: its name, none, ticked only for outputs, in its list at once.
  for (G::Kind kind : {G::kDo, G::kAlarmDi, G::kUserDi, G::kProcess}) {
    grids().addRow(kind);
    const G::Row& row = grids().rows(kind).back();
    EXPECT_EQ(row.name, tr(G::newNameKey(kind)));
    EXPECT_EQ(row.port, L"None");
    EXPECT_EQ(row.flag, kind == G::kDo);
  }
  EXPECT_EQ(block().doGroup.userDoList.back().name, L"New output");
  EXPECT_EQ(block().doGroup.userDoList.back().option, 1);
  // The alarm list was empty and the process list had two entries, so one new row in each makes 1
  // and 3.
  ASSERT_EQ(block().diGroup.alarmDiList.size(), 1u);
  ASSERT_EQ(block().diGroup.userDiProcessList.size(), 3u);
  EXPECT_TRUE(block().diGroup.userDiProcessList.back().steps.empty());
  EXPECT_TRUE(model->modified);
}

TEST_F(UserIoGridsTest, EveryCaptionHasAText) {
  for (G::Kind kind : {G::kDo, G::kAlarmDi, G::kUserDi, G::kProcess}) {
    std::vector<const wchar_t*> keys{G::captionKey(kind), G::newNameKey(kind)};
    for (int c = 0; c < 3; ++c) keys.push_back(G::columnKey(kind, c));
    // A text equal to its key is taken as missing.
    for (const wchar_t* key : keys) EXPECT_NE(tr(key), key) << platform::toUtf8(key);
  }
}

// The three input grids draw on one pool of ports and the output grid on another, so picking an
// input changes the choices of all input rows.
TEST_F(UserIoGridsTest, AnInputTakenInOneGridLeavesTheOthersChoices) {
  grids().addRow(G::kAlarmDi);
  const G::Row& alarm = grids().rows(G::kAlarmDi)[0];
  // Checked first, because the later absence of DI_9 proves nothing unless it was offered before.
  ASSERT_TRUE(offers(grids().rows(G::kUserDi)[0], L"DI_9"));
  grids().pickPort(G::kAlarmDi, 0, option(alarm, L"DI_9"));
  EXPECT_EQ(block().diGroup.alarmDiList[0].port, 9);
  EXPECT_FALSE(offers(grids().rows(G::kUserDi)[0], L"DI_9"));
  EXPECT_FALSE(offers(grids().rows(G::kProcess)[0], L"DI_9"));
  EXPECT_FALSE(offers(grids().rows(G::kAlarmDi)[0], L"DI_9"));

  // An output port rebuilds only the output grid's choices.
  const std::vector<std::wstring> inputsBefore = grids().rows(G::kUserDi)[0].options;
  grids().pickPort(G::kDo, 0, option(grids().rows(G::kDo)[0], L"DO_7"));
  EXPECT_EQ(block().doGroup.userDoList[0].port, 7);
  // Moving the row from DO 3 to DO 7 returns DO 3 to the choices.
  EXPECT_TRUE(offers(grids().rows(G::kDo)[0], L"DO_3"));
  EXPECT_FALSE(offers(grids().rows(G::kDo)[0], L"DO_7"));
  EXPECT_EQ(grids().rows(G::kUserDi)[0].options, inputsBefore);

  grids().pickPort(G::kDo, 0, 0);  // none
  EXPECT_EQ(block().doGroup.userDoList[0].port, 0);
}

TEST_F(UserIoGridsTest, NamesThatWouldNotReadBackAreRefused) {
  // These four characters divide the saved text: a comma between rows, # between fields, $ between
  // steps and & inside a step. A name containing one would be split when the list is read back.
  for (const wchar_t* bad : {L"a,b", L"a#b", L"a$b", L"a&b"}) {
    EXPECT_FALSE(grids().setName(G::kDo, 0, bad));
    EXPECT_EQ(grids().rows(G::kDo)[0].name, L"Beacon");
  }
  EXPECT_EQ(services_.messages.size(), 4u);
  EXPECT_EQ(services_.messages[0], tr(L"hpUserIO_Msg_NameHasSeparator"));
  // Four refusals leave the dialog unmodified; the accepted name and flag below mark it.
  EXPECT_FALSE(model->modified);
  EXPECT_TRUE(grids().setName(G::kProcess, 1, L"Clamp open"));
  EXPECT_EQ(block().diGroup.userDiProcessList[1].name, L"Clamp open");
  grids().setFlag(G::kUserDi, 0, true);
  EXPECT_EQ(block().diGroup.userDiList[0].option, 1);
  EXPECT_TRUE(model->modified);
}

TEST_F(UserIoGridsTest, AProcessRowGoesWithItsSteps) {
  grids().addRow(G::kProcess);
  // Gives the new third row a step of its own, so that it can be recognised after the row before
  // it is deleted.
  block().diGroup.userDiProcessList[2].steps = {{1, 6}};
  grids().deleteRow(G::kProcess, 1);
  ASSERT_EQ(block().diGroup.userDiProcessList.size(), 2u);
  EXPECT_EQ(block().diGroup.userDiProcessList[0].name, L"P1");
  // The third row moves up to index 1 and must bring its own step, value 6, and not take over the
  // two steps of the deleted P2.
  ASSERT_EQ(block().diGroup.userDiProcessList[1].steps.size(), 1u);
  EXPECT_EQ(block().diGroup.userDiProcessList[1].steps[0].value, 6);
  EXPECT_EQ(grids().rows(G::kProcess).size(), 2u);

  // Edit: the editor gets the row's steps; a cancel keeps them but marks the dialog modified.
  model->modified = false;
  std::vector<UserDiProcessStep> seen;
  // The callback plays the step editor: an empty optional stands for cancel, and a list replaces
  // the steps of the row.
  grids().editProcessSteps(0, [&](const std::vector<UserDiProcessStep>& steps) {
    seen = steps;
    return std::optional<std::vector<UserDiProcessStep>>();
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value, 4);
  EXPECT_EQ(block().diGroup.userDiProcessList[0].steps.size(), 1u);
  EXPECT_TRUE(model->modified);
  grids().editProcessSteps(0, [](const std::vector<UserDiProcessStep>&) {
    return std::optional<std::vector<UserDiProcessStep>>({{2, 300}, {0, 5}});
  });
  EXPECT_EQ(block().diGroup.userDiProcessList[0].steps.size(), 2u);
}

// Index -1 is what a grid without a selection passes. It removes nothing but still sets the
// modified flag; OK compares the values, finds no difference and writes no file.
TEST_F(UserIoGridsTest, DeleteWithoutASelectionSavesNothing) {
  grids().deleteRow(G::kDo, -1);
  EXPECT_TRUE(model->modified);
  EXPECT_EQ(block().doGroup.userDoList.size(), 1u);
  EXPECT_EQ(model->ok(), Close::ok);
  EXPECT_FALSE(std::filesystem::exists(hardFile()));
}

TEST_F(UserIoGridsTest, OkSavesTheListsAndTheyReadBack) {
  grids().addRow(G::kDo);
  grids().pickPort(G::kDo, 1, option(grids().rows(G::kDo)[1], L"DO_6"));
  grids().setName(G::kDo, 1, L"Fan");
  grids().addRow(G::kAlarmDi);
  grids().pickPort(G::kAlarmDi, 0, option(grids().rows(G::kAlarmDi)[0], L"DI_12"));
  grids().pickPort(G::kProcess, 1, option(grids().rows(G::kProcess)[1], L"DI_14"));
  EXPECT_EQ(model->ok(), Close::ok);
  // Each entry is port#option#name, so the new row reads 6, 1, Fan.
  EXPECT_EQ(fileValue(hardFile(), "IO.CustomDOStr"), "3#1#Beacon,6#1#Fan");
  EXPECT_EQ(fileValue(hardFile(), "IO.AlarmDIStr"), "12#0#New alarm input");
  // Process rows add a fourth field with the steps: P2 on port 14 has 2&100 and 1&4, joined by $.
  EXPECT_EQ(fileValue(hardFile(), "IO.UserDIProcessStr"), "0#0#P1#0&amp;4,14#0#P2#2&amp;100$1&amp;4");  // XML text

  // The lists are cleared but their text stays in the block, so decoding has to rebuild them from
  // the text alone.
  block().doGroup.userDoList.clear();
  block().diGroup.userDiProcessList.clear();
  decodeUserIoLists(block());
  ASSERT_EQ(block().doGroup.userDoList.size(), 2u);
  EXPECT_EQ(block().doGroup.userDoList[1].port, 6);
  ASSERT_EQ(block().diGroup.userDiProcessList.size(), 2u);
  EXPECT_EQ(block().diGroup.userDiProcessList[1].port, 14);
  EXPECT_EQ(block().diGroup.userDiProcessList[1].steps.size(), 2u);
}

TEST_F(UserIoGridsTest, BelowLevelTwoTheGridsOnlyShow) {
  block().soft.userLevel = 1;
  // The fixture's model was opened at level 2, so a second one is opened after the level has
  // dropped.
  SystemConfigModel lowModel(&services_);
  lowModel.open();
  G& g = lowModel.userIo();
  EXPECT_TRUE(g.readOnly());
  g.addRow(G::kDo);
  g.deleteRow(G::kDo, 0);
  EXPECT_FALSE(g.setName(G::kDo, 0, L"X"));
  EXPECT_EQ(block().doGroup.userDoList.size(), 1u);
  EXPECT_FALSE(lowModel.modified);
}
