// Settings that reach the card or the parameter files wait for the end of a job under way: the
// main window's System settings and Import parameters and the function buttons' work parameters,
// on the program's parameter engine with real files in a temporary folder, against
// libMotionCore.so and a virtual card on 127.0.0.1 whose axis configuration is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/params/HardwareParamSave.h"
#include "app/params/ManuParaModel.h"
#include "app/params/SystemConfigModel.h"
#include "app/ui/framecore/FnButtons.h"
#include "app/ui/framecore/FrameCommands.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/ProgramModules.h"

namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The window as far as these commands use it. The system settings dialog does what the
// operator's OK on a changed axis does: the block takes the new pulses per turn of X and the
// dialog saves the hardware parameters.
class Port final : public IFrameCommandPort {
 public:
  void setToolMode(int) override {}
  void redraw() override {}
  void refreshPanels() override {}
  void zoom(double) override {}
  void undo() override {}
  void redo() override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  void shiftOrigin(const Point2d&) override {}
  void setTeachMode(bool) override {}
  void applyParameters() override {}
  bool graphParaDialog(int) override { return false; }
  bool graphScaleDialog() override { return false; }
  bool systemConfigDialog() override {
    ++configDialogs;
    if (configDialog) return configDialog();
    AxisSetting& x = getSysParaBlock()->axes[0];
    x.PulseNumMotorPreCycle *= 2.0;
    x.computePulseFactors(false);
    saveHardwareParams(*getSysParaBlock());
    return true;
  }
  void softwareSettingsDialog() override {}
  bool subGraphPathsDialog() override { return false; }
  void aboutDialog() override {}
  void showFirmwareUpgrade(CFirmwareUpgrade&) override {}
  int simulationSpeedSlider() override { return 10; }
  std::wstring chooseFile(FileDialog) override {
    ++fileDialogs;
    if (whileOpen) whileOpen();
    return chosen;
  }
  PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) override {
    asked.push_back(text);
    if (whileAsking) whileAsking();
    return defaultAnswer(buttons);
  }

  // In place of the system settings dialog and its answer, when set.
  std::function<bool()> configDialog;
  // What happens while the file dialog, or a question, is open.
  std::function<void()> whileOpen, whileAsking;
  int configDialogs = 0, fileDialogs = 0;
  std::wstring chosen;
  std::vector<std::wstring> asked;
};

// The function buttons' window: the work parameters dialog, when editable, takes a new
// acceleration as the operator's edit would.
class FnHost final : public IFnButtonHost {
 public:
  void documentCommand(int) override {}
  void setTeachMode(bool) override {}
  void showHomeBar(bool) override {}
  void showOptionsBar(bool) override {}
  void showTeachList(bool) override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  void repaintView() override {}
  void openLayerParams() override {}
  void workParamsDialog(bool editable) override {
    editables.push_back(editable);
    if (dialog) dialog(editable);
    else if (editable) getSysParaBlock()->work.MoveAcc *= 2.0;
  }
  void setGaugeValue(const std::wstring&, const std::wstring&) override {}
  void showHardwareStatus() override {}
  bool visionPanelAvailable() override { return false; }
  void showVisionPanel() override {}
  bool aboutDialog() override { return false; }
  void levelChanged() override {}
  void updateTitle(const std::wstring&) override {}
  void closeProgram() override {}
  void buttonsChanged() override {}

  std::vector<bool> editables;
  std::function<void(bool)> dialog;  // in place of the dialog, when set
};

class SettingsDuringJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { k7mtest::loadProgramModules(); }

  void SetUp() override {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.soft.userLevel = 2;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    for (AxisSetting& a : b.axes) {
      a.PulseNumMotorPreCycle = 10000.0;
      a.ScrewPitch = 10.0;
      a.computePulseFactors(false);
    }
    mctest::ModuleOptions options;
    options.demo = false;
    options.connect = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    ASSERT_TRUE(module_->connect());
    ASSERT_TRUE(module_->mc()->writeAxisConfig());

    const fs::path files = module_->dirs().appData() / "params";
    fs::create_directories(files);
    b.soft.hardParaFile = wide(files / "HardPara.xml");
    b.soft.hardParaBackupFile = wide(files / "BkHardPara.xml");
    b.soft.manuParaFile = wide(files / "ManuPara.xml");
    b.soft.manuParaBackupFile = wide(files / "BkManuPara.xml");
    b.soft.layerParaFile = wide(files / "LayerPara.xml");
    b.soft.layerParaBackupFile = wide(files / "BkLayerPara.xml");
    paramFiles_ = {files / "HardPara.xml", files / "BkHardPara.xml", files / "ManuPara.xml",
                   files / "BkManuPara.xml", files / "LayerPara.xml", files / "BkLayerPara.xml"};

    targets_.manager = &getGraphManager();
    targets_.commands = &getCmdDeque();
    targets_.block = &b;
    targets_.motion = module_->mc();
    targets_.modules = ParamModules::find();
    ASSERT_NE(targets_.modules.paramEngine, nullptr);
    commands_ = std::make_unique<FrameCommands>(port_, targets_);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      prompts_.push_back(text);
      return defaultAnswer(buttons);
    });

    // The parameter files as saved at idle, and an export whose X has 4000 pulses per turn.
    ASSERT_TRUE(commands_->saveHardParam());
    ASSERT_TRUE(commands_->saveWorkAndLayerParams());
    exported_ = module_->dirs().appData() / "export.xml";
    const double pulses = b.axes[0].PulseNumMotorPreCycle;
    b.axes[0].PulseNumMotorPreCycle = 4000.0;
    port_.chosen = wide(exported_);
    ASSERT_TRUE(commands_->onExportParams());
    b.axes[0].PulseNumMotorPreCycle = pulses;
    port_.asked.clear();
    port_.fileDialogs = 0;
  }
  void TearDown() override {
    commands_.reset();
    setPromptHandler(nullptr);
    module_.reset();
    *getSysParaBlock() = SysParaBlock();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  // The axis configuration the card holds, per port.
  std::vector<CardWords> cardConfiguration() {
    std::vector<CardWords> out;
    for (int port = 0; port < 4; ++port)
      out.push_back(module_->card()->ask({CardCmd::withPort(CardCmd::ReadAxisConfig.code, port)}));
    return out;
  }
  std::map<fs::path, std::string> files() {
    std::map<fs::path, std::string> out;
    for (const fs::path& p : paramFiles_) out[p] = contents(p);
    return out;
  }

  std::unique_ptr<mctest::MotionModule> module_;
  Port port_;
  FrameCommandTargets targets_;
  std::unique_ptr<FrameCommands> commands_;
  std::vector<fs::path> paramFiles_;
  fs::path exported_;
  std::vector<std::wstring> prompts_;  // the program's message boxes (the dialogs' among them)
};

const std::pair<const char*, int> kStates[] = {
    {"Running", kJobRunning}, {"Paused", kJobPaused}, {"DryRun", kJobDryRun}, {"Homing", kJobHoming}, {"Idle", kJobIdle}};

// System settings OK and Import parameters x the job states: with a job under way (the card
// standing, as in a pause) the card's axis configuration, the block and the parameter files stay
// as they are and the operator is told to stop the job first; at idle each acts.
TEST_F(SettingsDuringJob, SystemSettingsAndImportWaitForTheEndOfTheJob) {
  struct Command {
    const char* name;
    std::function<void()> run;
    bool changesCard;  // at idle
  };
  const Command commands[] = {
      {"System settings OK", [&] { commands_->onSystemConfig(); }, true},
      {"Import parameters", [&] { commands_->onImportParams(); }, false},
  };
  for (const Command& c : commands) {
    for (const auto& [stateName, state] : kStates) {
      SCOPED_TRACE(std::string(c.name) + " in " + stateName);
      block().work.JobState = state;
      port_.asked.clear();
      port_.configDialogs = port_.fileDialogs = 0;
      const std::vector<CardWords> card = cardConfiguration();
      const auto saved = files();
      const double pulses = block().axes[0].PulseNumMotorPreCycle;
      c.run();
      if (state != kJobIdle) {
        EXPECT_EQ(port_.asked, std::vector<std::wstring>{tr(L"Msg_JobUnderWay_StopFirst")});
        EXPECT_EQ(port_.configDialogs + port_.fileDialogs, 0);
        EXPECT_EQ(cardConfiguration(), card);
        EXPECT_EQ(files(), saved);
        EXPECT_EQ(block().axes[0].PulseNumMotorPreCycle, pulses);
      } else {
        EXPECT_NE(block().axes[0].PulseNumMotorPreCycle, pulses);
        EXPECT_NE(files()[paramFiles_[0]], saved.at(paramFiles_[0]));
        EXPECT_EQ(cardConfiguration() != card, c.changesCard);
      }
    }
  }
  EXPECT_EQ(block().axes[0].PulseNumMotorPreCycle, 4000.0) << "the import came last";
}

// The function buttons' work parameters: while a job is under way the dialog opens read-only and
// the card keeps its axis configuration; at idle an edited acceleration reaches the card.
TEST_F(SettingsDuringJob, WorkParametersOpenReadOnlyDuringAJob) {
  FnHost host;
  FnButtons buttons(host, block(), getGraphManager(), module_->mc());
  buttons.setMachineBusy(false);
  for (const auto& [stateName, state] : kStates) {
    SCOPED_TRACE(stateName);
    block().work.JobState = state;
    host.editables.clear();
    const std::vector<CardWords> card = cardConfiguration();
    const double acceleration = block().work.MoveAcc;
    ASSERT_TRUE(buttons.press(FnButtons::ManuParam));
    const bool idle = state == kJobIdle;
    EXPECT_EQ(host.editables, std::vector<bool>{idle});
    EXPECT_EQ(block().work.MoveAcc != acceleration, idle);
    EXPECT_EQ(cardConfiguration() != card, idle);
  }
}

// A grid edit as the dialog's property list makes it.
void editNumber(ParamDialogModel& model, const wchar_t* key, double value) {
  const int id = model.grid().itemOf(key);
  ASSERT_GE(id, 0) << platform::toUtf8(key);
  model.grid().setNumber(id, value);
  model.onPropertyChanged(id);
}

// A settings dialog opened at idle, and a start input starts a job before its OK (or while the
// file dialog or the question of Import parameters is open): the OK writes nothing to the card
// or the parameter files, the operator is told to stop the job first, and the real dialogs put
// their edits back as at opening.
TEST_F(SettingsDuringJob, AJobStartedWhileASettingsDialogIsOpenGetsNothingOfItsOk) {
  FnHost host;
  FnButtons buttons(host, block(), getGraphManager(), module_->mc());
  buttons.setMachineBusy(false);
  const auto startInput = [] { block().work.JobState = kJobRunning; };
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<double()> value;  // what the dialog edited
    bool restored;                  // the value is back as at opening
  };
  const auto pulses = [] { return block().axes[0].PulseNumMotorPreCycle; };
  const auto acceleration = [] { return block().work.MoveAcc; };
  const Case cases[] = {
      {"System settings: the dialog's OK after a start",
       [&] {
         port_.configDialog = [&] {
           SystemConfigModel dialog(&promptDialogServices());
           dialog.open();
           editNumber(dialog, L"A0.PulseNumMotorPreCycle", 2 * pulses());
           startInput();
           EXPECT_EQ(dialog.ok(), ParamDialogModel::Close::cancel);
           return dialog.modified;  // as the window reads it
         };
         commands_->onSystemConfig();
       },
       pulses, true},
      {"System settings: a dialog that answers OK after a start",
       [&] {
         port_.configDialog = [&] {
           AxisSetting& x = block().axes[0];
           x.PulseNumMotorPreCycle *= 2.0;
           x.computePulseFactors(false);
           startInput();
           return true;
         };
         commands_->onSystemConfig();
       },
       pulses, false},
      {"Import parameters: a start while the file is chosen",
       [&] {
         port_.whileOpen = startInput;
         commands_->onImportParams();
       },
       pulses, true},
      {"Import parameters: a start while the question is open",
       [&] {
         port_.whileAsking = startInput;
         commands_->onImportParams();
       },
       pulses, true},
      {"Work parameters: the dialog's OK after a start",
       [&] {
         host.dialog = [&](bool editable) {
           ManuParaModel dialog(editable, &promptDialogServices());
           dialog.open();
           editNumber(dialog, L"WCP.MoveAcc", 2 * acceleration());
           startInput();
           EXPECT_EQ(dialog.ok(), ParamDialogModel::Close::cancel);
         };
         ASSERT_TRUE(buttons.press(FnButtons::ManuParam));
       },
       acceleration, true},
      {"Work parameters: a dialog that keeps its edit after a start",
       [&] {
         host.dialog = [&](bool editable) {
           if (editable) block().work.MoveAcc *= 2.0;
           startInput();
         };
         ASSERT_TRUE(buttons.press(FnButtons::ManuParam));
       },
       acceleration, false},
  };
  const std::wstring stopFirst = tr(L"Msg_JobUnderWay_StopFirst");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block().work.JobState = kJobIdle;
    port_.asked.clear();
    prompts_.clear();
    const std::vector<CardWords> card = cardConfiguration();
    const auto saved = files();
    const double before = c.value();
    c.run();
    EXPECT_EQ(cardConfiguration(), card);
    EXPECT_TRUE(files() == saved) << "a parameter file was written";
    EXPECT_EQ(std::count(port_.asked.begin(), port_.asked.end(), stopFirst) +
                  std::count(prompts_.begin(), prompts_.end(), stopFirst),
              1);
    if (c.restored) {
      EXPECT_EQ(c.value(), before);
    }
    port_.configDialog = nullptr;
    port_.whileOpen = port_.whileAsking = nullptr;
    host.dialog = nullptr;
  }
}

// "Set origin here" in the view's menu rewrites the homing offsets, saves the hardware file and
// resets the card's coordinates: while a job is under way (a pause too) it is refused with the
// way out, the card's coordinates and the hardware file as they were; at idle it acts.
TEST_F(SettingsDuringJob, SetOriginHereWaitsForTheEndOfTheJob) {
  class Window final : public IViewWindow {
   public:
    explicit Window(FrameCommands& commands) : commands_(commands) {}
    void message(const std::wstring& text) override { messages.push_back(text); }
    bool saveHardwareParams() override { return commands_.saveHardParam(); }
    std::vector<std::wstring> messages;

   private:
    FrameCommands& commands_;
  };
  class Machine final : public IViewMachine {
   public:
    explicit Machine(IMotionCore* motion) : motion_(motion) {}
    IMotionCore* motion() override { return motion_; }
    void jogKeyDown(JogKey, bool, bool) override {}
    void jogKeyUp(JogKey) override {}
    bool teachKey(wchar_t) override { return false; }
    void moveToPosition(const AxisPosition&) override {}
    void moveToSelectedTeachPoint() override {}
    void setBreakPointAt(const Point2d&, int, double) override {}
    bool prepareJobPick() override { return false; }

   private:
    IMotionCore* motion_;
  };
  Window window(*commands_);
  Machine machine(module_->mc());
  Rect2d viewBox(0, 0, 200, 100);
  MainViewCore view(getGraphManager(), getCmdDeque(), block(), window, viewBox, {0, 0, 200, 100});
  view.machine = &machine;
  block().soft.homed = true;
  for (AxisSetting& a : block().axes) {
    a.homing.FindOriginDirection = 1;
    a.homing.FindOriginOffset = 0.0;
  }
  mctest::LoopbackCard& card = *module_->card();
  for (const auto& [stateName, state] : kStates) {
    SCOPED_TRACE(stateName);
    AxisPosition at;
    at.x = 5.0;
    at.y = 3.0;
    ASSERT_TRUE(module_->mc()->resetAxisCoords(&at));
    ASSERT_TRUE(mctest::waitFor([&] { return card.position(1) == 5000 && card.position(2) == 3000; }));
    block().work.JobState = state;
    window.messages.clear();
    const auto saved = files();
    view.runCommand(viewcmd::SetOriginHere);
    if (state != kJobIdle) {
      EXPECT_EQ(window.messages, std::vector<std::wstring>{tr(L"Msg_JobUnderWay_StopFirst")});
      EXPECT_EQ(card.position(1), 5000);
      EXPECT_EQ(card.position(2), 3000);
      EXPECT_TRUE(files() == saved) << "a parameter file was written";
      EXPECT_EQ(block().axes[0].homing.FindOriginOffset, 0.0);
    } else {
      EXPECT_TRUE(window.messages.empty());
      EXPECT_EQ(card.position(1), 0);
      EXPECT_EQ(card.position(2), 0);
      EXPECT_NE(files()[paramFiles_[0]], saved.at(paramFiles_[0]));
      EXPECT_EQ(block().axes[0].homing.FindOriginOffset, 5.0);
      EXPECT_EQ(block().axes[1].homing.FindOriginOffset, 3.0);
    }
  }
}

}  // namespace
