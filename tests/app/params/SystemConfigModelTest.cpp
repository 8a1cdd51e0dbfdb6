// The system configuration dialog without its window: pages by card family, row rules, forced
// corrections, change and restart tests, OK, Cancel, export and import.
#include "app/params/SystemConfigModel.h"

#include "shared/IoPorts.h"
#include "tests/app/params/ParamTestSupport.h"

namespace fs = std::filesystem;

namespace {

using Close = ParamDialogModel::Close;

// Runs the configuration model on the shared parameter block, with scripted answers and file names
// in place of message boxes and file dialogs. A test writes the block first and opens a model
// afterwards, because the rows are built from what the block holds at that moment. Edits go
// through the grid by row key and land in the block, where the row rules and corrections react to
// them. The assertions then compare the rows shown, the block, the messages and the files on disk.
// Entries for services_.answers and services_.files must be loaded before the call that asks for
// them.
class SystemConfigTest : public k7mtest::ParamDialogTest {
 protected:
  void SetUp() override {
    ParamDialogTest::SetUp();
    SysParaBlock& b = block();
    // Level 2 opens the dialog for editing; a model opened at level 1 is read-only.
    b.soft.userLevel = 2;
    b.soft.cardType = 4;
    // Axis index n gets number n + 1, so index 0 holds 1 and index 3 holds 4. Zero would mean that
    // the axis is absent and hide most of its rows, and a repeated number would be cleared by the
    // duplicate check.
    for (int n = 0; n < kAxisCount; ++n) b.axes[n].AxisNO = n + 1;
  }
  // Each call opens a fresh model on the block as it stands. A test that writes to the block
  // directly calls this again to get rows that match.
  std::unique_ptr<SystemConfigModel> open() {
    auto m = std::make_unique<SystemConfigModel>(&services_);
    m->open();
    return m;
  }
  // Hidden rows are included and the list order is kept, so comparing the result checks both
  // membership and order.
  std::vector<std::wstring> keysOf(const SystemConfigModel& m, SystemConfigModel::ListKind kind) {
    std::vector<std::wstring> keys;
    for (int id : m.grid().list(m.list(kind)).items) keys.push_back(m.grid().item(id).key);
    return keys;
  }
  // Both ends are included, in table order. If the keys are given the wrong way round the loop
  // does not run and the result is empty.
  std::vector<std::wstring> range(const wchar_t* first, const wchar_t* last) {
    std::vector<std::wstring> keys;
    for (int i = hardParaIndex(first); i <= hardParaIndex(last); ++i) keys.push_back(getHardParaTable()[i].key);
    return keys;
  }
};

// The lists hold a row whether or not it is shown: the axis and homing lists are the same for all
// three card types, and just the visibility of some of their rows changes. The laser and auxiliary
// output lists do change in content.
TEST_F(SystemConfigTest, ThePagesShowTheRowsOfEachCardType) {
  using M = SystemConfigModel;
  const struct {
    int card;
    std::vector<std::wstring> laser;
    std::vector<std::wstring> auxOut;
  } cases[] = {
      {1, range(L"IO.DORemoteStart", L"IO.DORedLight"),
       {L"IO.JointProtectGasDOPort", L"IO.OpticProtectGasDOPort", L"IO.EnableWireFeed"}},
      {2, range(L"IO.LaserType", L"IO.LaserSerialBaudRate"),
       range(L"IO.JointProtectGasDOPort", L"IO.WireFeedAxisGearRatio")},
      {4, range(L"IO.LaserType", L"IO.DOAuxRedLight"), range(L"IO.JointProtectGasDOPort", L"IO.WireFeedAxisGearRatio")},
  };
  for (const auto& c : cases) {
    // The type has to be in the block before the model opens, so each case gets a model of its
    // own.
    block().soft.cardType = c.card;
    auto m = open();
    EXPECT_EQ(keysOf(*m, M::kAxisList), range(L"A0.AxisNO", L"A3.AlarmTriggerLogicType")) << c.card;
    EXPECT_EQ(keysOf(*m, M::kHomingList), range(L"FZA0.FindOriginDirection", L"FZA3.FindOriginInMaunEnd"));
    EXPECT_EQ(keysOf(*m, M::kLaserList), c.laser) << c.card;
    EXPECT_EQ(keysOf(*m, M::kAuxOutList), c.auxOut) << c.card;
    EXPECT_EQ(keysOf(*m, M::kIoList).size(), 30u);
    EXPECT_EQ(keysOf(*m, M::kAdvancedList).size(), 39u);
    // The total must be the sum of the six lists, so a row added to the grid but to none of the
    // lists breaks it. For card type 1, with three auxiliary output rows, it is 160 plus the laser
    // rows.
    EXPECT_EQ(m->grid().itemCount(), 56 + 32 + static_cast<int>(c.laser.size() + c.auxOut.size()) + 30 + 39);
    // Card types below 4 never show the double-drive, alarm and associated-axis rows.
    EXPECT_EQ(shown(*m, L"A1.DoubleDriver"), c.card >= 4) << c.card;
    EXPECT_EQ(shown(*m, L"A1.AlarmTriggerLogicType"), c.card >= 4) << c.card;
    EXPECT_EQ(shown(*m, L"A1.IsAssociated"), c.card >= 4) << c.card;
    // The first axis does not show this row even on card type 4, where axis 1 does.
    EXPECT_FALSE(shown(*m, L"A0.IsAssociated"));
    EXPECT_EQ(shown(*m, L"SP.DoubleCoord"), c.card >= 4) << c.card;
  }
}

// Each axis carries a different case, all written before the model opens: axis 1 has another axis
// type, axis 2 is absent, and axes 3 and 0 differ in homing direction and sample signal.
TEST_F(SystemConfigTest, AxisAndHomingRules) {
  SysParaBlock& b = block();
  // Type 1 replaces the screw pitch row with the gear ratio row.
  b.axes[1].EnableType = 1;
  b.axes[2].AxisNO = 0;
  b.axes[2].EnableSoftLimit = true;  // kept on for an axis that is not present
  // Direction 2 leaves just the direction and the number row of this axis on the homing page; the
  // six rows in the loop below are hidden.
  b.axes[3].homing.FindOriginDirection = 2;
  b.axes[0].homing.FindOriginDirection = 0;
  b.axes[0].homing.SampleSignal = 0;
  auto m = open();
  EXPECT_TRUE(shown(*m, L"A0.ScrewPitch"));
  EXPECT_FALSE(shown(*m, L"A0.RotateAxisDiameter"));
  EXPECT_FALSE(shown(*m, L"A1.ScrewPitch"));
  EXPECT_TRUE(shown(*m, L"A1.GearReducerRatio"));
  EXPECT_TRUE(shown(*m, L"A1.EnableSoftLimit"));
  EXPECT_FALSE(shown(*m, L"A1.WorkTravel_min"));
  EXPECT_TRUE(shown(*m, L"A2.AxisNO"));
  EXPECT_FALSE(shown(*m, L"A2.EnableType"));
  EXPECT_FALSE(shown(*m, L"A2.EnableSoftLimit"));
  // The travel limits depend on the soft limit flag and not on the axis being present, so they
  // stay visible here although the row of the flag itself is hidden.
  EXPECT_TRUE(shown(*m, L"A2.WorkTravel_min"));
  EXPECT_FALSE(shown(*m, L"A0.DoubleDriverErrorGate"));
  EXPECT_TRUE(shown(*m, L"FZA3.FindOriginDirection"));
  EXPECT_TRUE(shown(*m, L"FZA3.FindOriginNO"));
  for (const wchar_t* key : {L"FZA3.SampleSignal", L"FZA3.HomeTriggerLogicType", L"FZA3.FindOriginOffset",
                             L"FZA3.FindOriginFastSpeed", L"FZA3.FindOriginSlowSpeed", L"FZA3.FindOriginInMaunEnd"}) {
    EXPECT_FALSE(shown(*m, key)) << platform::toUtf8(key);
  }
  EXPECT_FALSE(shown(*m, L"FZA0.HomeTriggerLogicType"));
  // The rule is applied by the edit itself, without reopening the model: sample signal 0 hides the
  // trigger logic and 1 brings it back.
  editOption(*m, L"FZA0.SampleSignal", 1);
  EXPECT_TRUE(shown(*m, L"FZA0.HomeTriggerLogicType"));
  editFlag(*m, L"A1.EnableSoftLimit", true);
  EXPECT_TRUE(shown(*m, L"A1.WorkTravel_max"));

  // A second drive: its error limit shows; an axis set to none clears it.
  editText(*m, L"A1.DoubleDriver", L"Axis_0");
  // These writes go past the grid, so a second model is opened to work from them.
  b.axes[2].AxisNO = 3;
  b.axes[1].DoubleDriver = 0;
  auto again = open();
  // Axis index 3 gives up number 4, which axis 1 then takes as its second drive.
  b.axes[3].AxisNO = 0;
  editText(*again, L"A1.DoubleDriver", L"Axis_4");
  EXPECT_EQ(b.axes[1].DoubleDriver, 4);
  EXPECT_TRUE(shown(*again, L"A1.DoubleDriverErrorGate"));
  // Setting the axis to none also resets its second drive from 4 to 0 in the block, and the grid
  // text has to follow, or the row would still hold the old drive when the axis comes back.
  editText(*again, L"A1.AxisNO", L"None");
  EXPECT_EQ(b.axes[1].AxisNO, 0);
  EXPECT_EQ(b.axes[1].DoubleDriver, 0);
  EXPECT_EQ(again->grid().item(itemOf(*again, L"A1.DoubleDriver")).text, L"None");
  // The number row must stay visible, since without it the axis could not be given a number again.
  EXPECT_TRUE(shown(*again, L"A1.AxisNO"));
  EXPECT_TRUE(shown(*again, L"A1.WorkTravel_min"));  // the soft limit is still on
  EXPECT_FALSE(shown(*again, L"A1.EnableSoftLimit"));
  EXPECT_FALSE(shown(*again, L"A1.PulseNumMotorPreCycle"));
  EXPECT_FALSE(shown(*again, L"A1.DoubleDriver"));
}

TEST_F(SystemConfigTest, TheFirstAxisStaysLinear) {
  SysParaBlock& b = block();
  auto m = open();
  const int type = itemOf(*m, L"A0.EnableType");
  EXPECT_EQ(m->grid().item(type).options.size(), 1u);  // only "linear" is offered
  b.axes[0].EnableType = 2;  // a rotary first axis from elsewhere snaps back at the next axis edit
  // Axis 0 already holds number 1. The edit is made to run the axis checks, not to change the
  // number.
  editText(*m, L"A0.AxisNO", L"Axis_1");
  editText(*m, L"A2.AxisNO", L"Axis_2");  // already used by the Y axis: cleared by the check
  EXPECT_EQ(b.axes[0].EnableType, 0);
  // Number 2 belongs to axis index 1, so the axis just edited gives way: it drops to 0 and its row
  // text is read back as none.
  EXPECT_EQ(b.axes[2].AxisNO, 0);
  EXPECT_EQ(m->grid().item(itemOf(*m, L"A2.AxisNO")).text, L"None");
}

TEST_F(SystemConfigTest, LaserHeightHandwheelAndAuxOutRules) {
  SysParaBlock& b = block();
  b.work.EnableAuxLaser = true;
  b.daGroup.daPorts[kDaAuxLaser].port = 2;
  b.work.AuxLaserPwmPort = 1;
  b.daGroup.daPorts[kDaSwingHead].port = 0;
  b.doGroup.doPorts[kDoEnableWireFeed].port = 5;
  b.daGroup.daPorts[kDaWireFeed].port = 0;
  b.wireFeedAxis.WireFeedAxisPortId = 0;
  b.handwheel.State = 0;
  auto m = open();
  EXPECT_TRUE(shown(*m, L"IO.AuxLaserDAPort"));
  // Switching the auxiliary laser off releases its ports: DA 2 and PWM 1 both go back to 0.
  // Switching it on again therefore starts from no port instead of the old one.
  editFlag(*m, L"IO.EnableAuxLaser", false);
  EXPECT_EQ(b.daGroup.daPorts[kDaAuxLaser].port, 0);
  EXPECT_EQ(b.work.AuxLaserPwmPort, 0);
  EXPECT_FALSE(shown(*m, L"IO.DOAuxRedLight"));
  editFlag(*m, L"IO.EnableAuxLaser", true);
  EXPECT_EQ(m->grid().item(itemOf(*m, L"IO.AuxLaserDAPort")).text, L"None");
  EXPECT_TRUE(shown(*m, L"IO.AuxLaserPwmPort"));

  EXPECT_FALSE(shown(*m, L"IO.SwingHeadMaxVal"));
  // A wire feed output, here DO 5, is enough to show the port choice. The speed limit waits until
  // a DA port is chosen, and the wire feed axis rows stay hidden with DA_1.
  EXPECT_TRUE(shown(*m, L"IO.WireFeedPortId"));
  EXPECT_FALSE(shown(*m, L"IO.WireFeedMaxSpeed"));
  editText(*m, L"IO.WireFeedPortId", L"DA_1");
  EXPECT_TRUE(shown(*m, L"IO.WireFeedMaxSpeed"));
  EXPECT_TRUE(shown(*m, L"IO.WireFeedBack"));
  EXPECT_FALSE(shown(*m, L"IO.WireFeedAxisEQ"));

  EXPECT_FALSE(shown(*m, L"HSP.ExeCycle"));
  // State 0 hides the handwheel settings; a state other than 0, here 2, shows them.
  editOption(*m, L"HSP.State", 2);
  EXPECT_TRUE(shown(*m, L"HSP.BasicRatio"));
  EXPECT_FALSE(shown(*m, L"AHP.IsAutoUp"));
  editFlag(*m, L"AHP.Enable", true);
  EXPECT_TRUE(shown(*m, L"AHP.IdelMoveUpH"));
  EXPECT_FALSE(shown(*m, L"HMP.HeightMessureAd2Range_min"));
  // The range of the second height input has a meaning once an AD port is chosen, so its rows
  // appear with the port.
  editText(*m, L"HMP.HeightMessureAd2", L"AD_2");
  EXPECT_TRUE(shown(*m, L"HMP.HeightMessureAd2Range_max"));
}

TEST_F(SystemConfigTest, VisionRules) {
  SysParaBlock& b = block();
  b.vision.CameraType = 1;
  // Link type 0 is the serial link: the serial port row shows and the address row does not.
  b.vision.VisionLinkType = 0;
  b.vision.IsDoTriggerCamera = false;
  // With the origin in the image centre the width and height rows are hidden; clearing the flag
  // below shows them.
  b.vision.IsOriginInImageCenter = true;
  auto m = open();
  EXPECT_FALSE(shown(*m, L"VP.VisionType"));
  EXPECT_TRUE(shown(*m, L"VP.VisionLinkType"));
  EXPECT_TRUE(shown(*m, L"VP.VisionSerialPort"));
  EXPECT_FALSE(shown(*m, L"VP.VisionEthernerIPAddr"));
  EXPECT_FALSE(shown(*m, L"VP.TriggerCameraDOPort"));
  EXPECT_FALSE(shown(*m, L"VP.ImageWidth"));
  editFlag(*m, L"VP.IsDoTriggerCamera", true);
  EXPECT_TRUE(shown(*m, L"VP.TriggerCameraDOPort"));
  editFlag(*m, L"VP.IsOriginInImageCenter", false);
  EXPECT_TRUE(shown(*m, L"VP.ImageHeight"));

  // A plug-in camera works over Ethernet only: the link type is forced.
  editOption(*m, L"VP.CameraType", 3);
  // The edit corrects the block at once, from 0 to 1, without waiting for OK. The link row is
  // hidden too, so the forced value cannot be changed in the grid while this camera type is set.
  EXPECT_EQ(b.vision.VisionLinkType, 1);
  EXPECT_FALSE(shown(*m, L"VP.VisionLinkType"));
  EXPECT_TRUE(shown(*m, L"VP.IsOpenPuginSoft"));
  EXPECT_TRUE(shown(*m, L"VP.CommunicationTimeout"));
  EXPECT_FALSE(shown(*m, L"VP.IsDoTriggerCamera"));
  EXPECT_FALSE(shown(*m, L"VP.VisionEthernerIPAddr"));

  // With this flag set the camera type is fixed and its row is hidden. The flag is written
  // directly to the block, hence the new model.
  b.vision.manualVisionTypeSet = true;
  auto fixed = open();
  EXPECT_FALSE(shown(*fixed, L"VP.CameraType"));
}

TEST_F(SystemConfigTest, CraftDebugLevelIsReadOnlyAndCancelAsksNothing) {
  block().soft.userLevel = 1;
  auto m = open();
  EXPECT_TRUE(m->readOnly());
  for (int id = 0; id < m->grid().itemCount(); ++id) EXPECT_FALSE(m->grid().item(id).enabled);
  // A file name is ready, so an export or import that got past the level check would ask for it
  // and leave its title in fileTitles.
  services_.files = {L"/tmp/never.xml"};
  m->exportParams();
  m->importParams();
  EXPECT_TRUE(services_.fileTitles.empty());
  EXPECT_EQ(m->cancel(), Close::cancel);
  EXPECT_TRUE(services_.questions.empty());
}

// The modified flag records that an edit took place and stays set when the value goes from 10 to 5
// and back. The question on Cancel and the save on OK depend on a comparison of values instead, so
// neither happens here.
TEST_F(SystemConfigTest, AChangeTakenBackIsNoChange) {
  auto m = open();
  editNumber(*m, L"A0.ScrewPitch", 5);
  editNumber(*m, L"A0.ScrewPitch", 10);
  EXPECT_TRUE(m->modified);
  EXPECT_EQ(m->cancel(), Close::cancel);
  EXPECT_TRUE(services_.questions.empty());
  auto again = open();
  editNumber(*again, L"A0.ScrewPitch", 5);
  editNumber(*again, L"A0.ScrewPitch", 10);
  EXPECT_EQ(again->ok(), Close::ok);
  EXPECT_FALSE(fs::exists(hardFile()));
  // An OK that finds nothing to save clears the flag, unlike an OK that saves, which leaves it
  // set.
  EXPECT_FALSE(again->modified);
}

TEST_F(SystemConfigTest, OkSavesBothFilesAndHintsARestartWhenNeeded) {
  SysParaBlock& b = block();
  b.soft.AutoModeSwitchType = 1;
  b.soft.autoModeState = 0;
  b.soft.userLevel = 2;
  {
    auto m = open();
    editOption(*m, L"SP.AutoModeSwitchType", 2);
    EXPECT_EQ(m->ok(), Close::ok);
    EXPECT_TRUE(m->modified);  // the opener refreshes its views
  }
  EXPECT_TRUE(services_.messages.empty());  // 1 -> 2 needs no restart
  EXPECT_EQ(fileValue(hardFile(), "SP.AutoModeSwitchType"), "2");
  EXPECT_EQ(fileValue(hardBackup(), "SP.AutoModeSwitchType"), "2");
  EXPECT_EQ(b.soft.autoModeState, 0);  // switch type 2 leaves the mode alone

  // Starting from 0, the same target value, now together with a new screw pitch, gives exactly one
  // restart hint.
  b.soft.AutoModeSwitchType = 0;
  auto m = open();
  editOption(*m, L"SP.AutoModeSwitchType", 2);
  editNumber(*m, L"A0.ScrewPitch", 5);
  EXPECT_EQ(m->ok(), Close::ok);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0], L"The changes take effect after the program is restarted.");
  // OK also renews the derived scale, which motion code would otherwise read with the old pitch:
  // 5000 pulses per motor turn and a pitch of 5 give 1000 pulses per unit.
  EXPECT_DOUBLE_EQ(b.axes[0].pulsesPerUnit, b.axes[0].PulseNumMotorPreCycle / 5);

  b.soft.AutoModeSwitchType = 0;
  auto level0 = open();
  // The level drops after open(), so the model still accepts the edit while OK sees level 0. At
  // that level switch type 1 moves the mode from 0 to 2.
  b.soft.userLevel = 0;
  editOption(*level0, L"SP.AutoModeSwitchType", 1);
  EXPECT_EQ(level0->ok(), Close::ok);
  EXPECT_EQ(b.soft.autoModeState, 2);
}

TEST_F(SystemConfigTest, APortUsedTwiceIsShownAndTheOperatorChooses) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = 4;
  b.doGroup.doPorts[kDoLaser].name = L"Laser";
  b.doGroup.doPorts[kDoAlarmRing].name = L"Alarm buzzer";
  auto m = open();
  // The edit accepts a port that is already taken; the conflict is looked for when OK is pressed.
  editText(*m, L"IO.AlarmRing", L"DO_4");
  ASSERT_EQ(b.doGroup.doPorts[kDoAlarmRing].port, 4);
  // False stands for the second button, Back, and true for the first, Save anyway.
  services_.answers = {false};
  EXPECT_EQ(m->ok(), Close::stay);  // Back: the dialog stays open, nothing saved
  ASSERT_EQ(services_.questions.size(), 1u);
  const std::wstring& text = services_.questions[0];
  // Both outputs hold DO 4, but the text lists the port once, with the name of the laser output.
  EXPECT_EQ(text, L"DO [4] (Laser) is assigned more than once; please check the IO settings.");
  EXPECT_EQ(services_.buttonLabels[0], L"Save anyway|Back");
  EXPECT_FALSE(fs::exists(hardFile()));
  services_.answers = {true};
  EXPECT_EQ(m->ok(), Close::ok);
  EXPECT_EQ(fileValue(hardFile(), "IO.AlarmRing"), "4");
}

TEST_F(SystemConfigTest, CancelThenCancelRestoresEverything) {
  SysParaBlock& b = block();
  b.doGroup.userDoList = {{6, L"Lamp", 1}};
  b.diGroup.alarmDiList = {{7, L"Door", 0}};
  // Taken after the lists are filled and before the model opens, this copy is the state that
  // Cancel has to bring back.
  const SysParaBlock before = b;
  auto m = open();
  editNumber(*m, L"A0.ScrewPitch", 4);
  editOption(*m, L"VP.CameraType", 3);
  // The lists are changed in the block without using the grids, and Cancel must undo that as well.
  b.doGroup.userDoList.push_back({8, L"Fan", 0});
  b.diGroup.alarmDiList.clear();
  b.soft.homed = true;  // written by the motion module meanwhile: kept
  // The answer false means that the changes are dropped; true would save them and return
  // Close::ok.
  services_.answers = {false};
  EXPECT_EQ(m->cancel(), Close::cancel);
  EXPECT_FALSE(m->modified);
  EXPECT_FALSE(b.axes[0] != before.axes[0]);
  EXPECT_FALSE(b.vision != before.vision);
  EXPECT_FALSE(b.doGroup != before.doGroup);
  EXPECT_FALSE(b.diGroup != before.diGroup);
  // Putting back a copy of the whole block would lose this value, so the restore has to leave it
  // out.
  EXPECT_TRUE(b.soft.homed.load());
  EXPECT_FALSE(fs::exists(hardFile()));
}

TEST_F(SystemConfigTest, ImportThenCancelThenOkSaves) {
  const fs::path exported = dirs_.appData() / "hard.xml";
  block().axes[0].ScrewPitch = 8;
  block().doGroup.userDoList = {{3, L"Beacon", 1}};
  // Brings the text form of the lists in line with userDoList before the model opens, as the
  // parameter file carries them as text.
  ASSERT_TRUE(encodeUserIoLists(block()));
  {
    services_.files = {wide(exported)};
    auto m = open();
    m->exportParams();
    EXPECT_TRUE(fs::exists(exported));
  }
  block().axes[0].ScrewPitch = 10;
  block().doGroup.userDoList.clear();
  // The text form is cleared along with the list, so that the output found after the import can
  // come from nowhere but the file.
  block().doGroup.CustomDOStr.clear();
  auto m = open();
  services_.files = {wide(exported)};
  m->importParams();
  EXPECT_TRUE(m->modified);
  EXPECT_DOUBLE_EQ(block().axes[0].ScrewPitch, 8);
  ASSERT_EQ(block().doGroup.userDoList.size(), 1u);
  EXPECT_EQ(block().doGroup.userDoList[0].name, L"Beacon");
  // The import has to renew the grid items as well as the block, or the next edit would start from
  // old numbers.
  EXPECT_EQ(m->grid().item(itemOf(*m, L"A0.ScrewPitch")).number, 8);
  services_.answers = {true};
  // Answering true turns Cancel into a save, and the caller gets the result of an OK.
  EXPECT_EQ(m->cancel(), Close::ok);
  EXPECT_EQ(fileValue(hardFile(), "A0.ScrewPitch"), "8");
  // The fields are port 3, option 1 and the name.
  EXPECT_EQ(fileValue(hardFile(), "IO.CustomDOStr"), "3#1#Beacon");
}

TEST_F(SystemConfigTest, ExportLeavesTheFilesAloneAndImportChecksTheLimits) {
  auto m = open();
  editNumber(*m, L"A1.ScrewPitch", 7);  // exported unsaved
  services_.files = {wide(dirs_.appData() / "out.xml")};
  m->exportParams();
  EXPECT_EQ(services_.fileTitles.back(), L"Export parameters (save)");
  EXPECT_EQ(fileValue(dirs_.appData() / "out.xml", "A1.ScrewPitch"), "7");
  EXPECT_FALSE(fs::exists(hardFile()));
  EXPECT_FALSE(fs::exists(hardBackup()));

  const fs::path file = dirs_.appData() / "bad.xml";
  k7mtest::writeAll(file,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<K7MParameters format=\"1\">\n"
                    "<Section name=\"AxisParam\"><Param key=\"A0.ScrewPitch\" value=\"500\"/>"
                    "<Param key=\"A1.ScrewPitch\" value=\"9\"/></Section>\n</K7MParameters>\n");
  services_.files = {wide(file)};
  m->importParams();
  EXPECT_DOUBLE_EQ(block().axes[0].ScrewPitch, 10);  // 500 is above the row's maximum: default
  // One bad value does not stop the import: the next parameter is still read and replaces the
  // edited 7 with 9.
  EXPECT_DOUBLE_EQ(block().axes[1].ScrewPitch, 9);
  EXPECT_NE(errorLog().find("A0.ScrewPitch"), std::string::npos);

  services_.files = {wide(dirs_.appData() / "nothing-here.xml")};
  m->importParams();
  // Calling back() on an empty vector is undefined, so the test stops here if there is no message.
  ASSERT_FALSE(services_.messages.empty());
  EXPECT_NE(services_.messages.back().find(L"could not be imported"), std::wstring::npos);
}

TEST_F(SystemConfigTest, DefaultHardwareAndFailedWritesAreReported) {
  SysParaBlock& b = block();
  // A pulse count of 1.0 on the first axis marks the hardware parameters as defaults. OK then
  // closes the dialog but writes no file.
  b.axes[0].PulseNumMotorPreCycle = 1.0;
  auto m = open();
  editNumber(*m, L"A1.ScrewPitch", 6);
  EXPECT_EQ(m->ok(), Close::ok);
  EXPECT_FALSE(fs::exists(hardFile()));
  EXPECT_EQ(services_.messages.back(), L"The hardware parameters still hold their defaults and are not saved.");
  EXPECT_NE(errorLog().find("writeHardwareParam param is default, not save"), std::string::npos);

  b.axes[0].PulseNumMotorPreCycle = 5000;
  // The folders do not exist, so the write of the main file fails. The dialog closes with ok all
  // the same, and the operator learns of it from the message.
  b.soft.hardParaFile = wide(dirs_.appData() / "no" / "such" / "HardPara.xml");
  auto failing = open();
  editNumber(*failing, L"A1.ScrewPitch", 7);
  EXPECT_EQ(failing->ok(), Close::ok);
  EXPECT_NE(services_.messages.back().find(L"could not be saved"), std::wstring::npos);
  EXPECT_FALSE(fs::exists(hardBackup()));  // no backup after a failed main write
  EXPECT_NE(errorLog().find("WriteSysPara to disk failed"), std::string::npos);
}

TEST_F(SystemConfigTest, NeedsRestartFollowsTheStartUpValues) {
  auto m = open();
  EXPECT_FALSE(m->needsRestart());
  SysParaBlock& b = block();
  b.vision.CommunicationTimeout += 1;
  EXPECT_TRUE(m->needsRestart());
  // Each value is put back before the next is tried, so that a positive result comes from one
  // change alone.
  b.vision.CommunicationTimeout -= 1;
  b.doGroup.doPorts[kDoServoBrake].port = 9;
  EXPECT_TRUE(m->needsRestart());
  b.doGroup.doPorts[kDoServoBrake].port = 0;
  b.handwheel.BasicRatio += 0.0001;  // compared exactly by the change test
  // The two questions are separate: this change counts as a change, yet the handwheel ratio is not
  // among the values that need a restart.
  EXPECT_FALSE(m->needsRestart());
  EXPECT_TRUE(m->hasChanged());
}

}  // namespace
