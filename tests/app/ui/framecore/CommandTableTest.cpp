// The ribbon content, the update rules and level gates of the command table, the pane sizes and
// the file kinds by extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FileKinds.h"
#include "app/ui/framecore/FrameLayout.h"

namespace {

const RibbonElement* find(const std::vector<RibbonElement>& list, int id) {
  for (const RibbonElement& e : list)
    if (e.id == id) return &e;
  return nullptr;
}

TEST(CommandTable, BarsHoldTheirElementsInOrderWithImagesInsideTheStrips) {
  const auto& home = homeRibbonElements();
  const auto& options = optionsRibbonElements();
  ASSERT_EQ(home.size(), 28u);
  ASSERT_EQ(options.size(), 12u);
  EXPECT_EQ(home.front().id, 10070);
  EXPECT_EQ(home.back().id, 10650);
  const std::vector<int> optionIds = {13001, 53003, 13004, 13005, 13006, 13011,
                                      16001, 16004, 10020, 10021, 14004, 16005};
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].id, optionIds[i]);
    EXPECT_EQ(options[i].smallImage, static_cast<int>(36 + i));
    EXPECT_EQ(options[i].largeImage, options[i].smallImage);
  }
  std::set<int> ids;
  for (const auto* list : {&home, &options}) {
    for (const RibbonElement& e : *list) {
      EXPECT_TRUE(ids.insert(e.id).second) << e.id;
      EXPECT_LT(e.smallImage, kRibbonImageCount);
      EXPECT_LT(e.largeImage, kRibbonImageCount);
      for (const RibbonSubItem& s : e.items) {
        EXPECT_TRUE(ids.insert(s.id).second) << s.id;
        EXPECT_LT(s.smallImage, kRibbonImageCount);
      }
    }
  }
  // Menus only drop down their lists; split buttons run their own command too.
  for (int id : {10080, 10100, 10063, 10220, 10240, 10250, 10500}) EXPECT_EQ(find(home, id)->kind, RibbonKind::Menu) << id;
  for (int id : {10130, 10135, 10131, 10200, 10330, 10432, 10450, 10451})
    EXPECT_EQ(find(home, id)->kind, RibbonKind::Split) << id;
  EXPECT_EQ(find(options, 14004)->kind, RibbonKind::Split);
  for (int id : {10050, 10051, 10052}) EXPECT_EQ(find(home, id)->kind, RibbonKind::IconOnly) << id;
  // The display-option menu and the zoom menu share a caption; some captions are literals.
  EXPECT_STREQ(find(home, 10100)->caption, L"mm_Riben_Show");
  EXPECT_STREQ(find(home, 10063)->caption, L"mm_Riben_Show");
  const RibbonElement* scale = find(home, 10200);
  ASSERT_EQ(scale->items.size(), 10u);
  EXPECT_TRUE(scale->items[0].literal);
  EXPECT_STREQ(scale->items[0].caption, L"10%");
  EXPECT_STREQ(scale->items[9].caption, L"200mm");
  EXPECT_STREQ(find(home, 10220)->items[4].caption, L"180\u00b0");
  EXPECT_TRUE(find(home, 10220)->items[4].literal);
  // The sort list: nearest, then manual, inside-out, outside-in, smallest first.
  std::vector<int> sort;
  for (const RibbonSubItem& s : find(home, 10500)->items) sort.push_back(s.id);
  EXPECT_EQ(sort, (std::vector<int>{10501, 10502, 10503, 10504, 10505, 10507, 10506, 10508, 10509}));
}

TEST(CommandTable, TheIconStripsHoldFiftyFiveSquares) {
  for (const auto& [file, size] : {std::pair{"ribbon16.png", 16}, std::pair{"ribbon32.png", 32}}) {
    const std::filesystem::path strip = std::filesystem::path(K7M_SOURCE_DIR) / "runtime" / "File" / "Res" / file;
    std::ifstream in(strip, std::ios::binary);
    ASSERT_TRUE(in) << file;
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const auto be32 = [&](int at) { return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]; };
    EXPECT_EQ(be32(16), size * kRibbonImageCount) << file;
    EXPECT_EQ(be32(20), size) << file;
  }
}

TEST(CommandTable, UpdateRules) {
  CommandContext c;
  c.userLevel = 3;
  // Nothing selected: the selection commands are off, the switch-point splits stay on.
  for (int id : {10200, 10220, 10240, 10250, 10300, 10330, 10331, 10420, 10432, 10433, 10453, 10457})
    EXPECT_FALSE(commandUi(id, c).enabled) << id;
  for (int id : {10450, 10451, 10130, 16004}) EXPECT_TRUE(commandUi(id, c).enabled) << id;
  c.selectedCount = 1;
  for (int id : {10200, 10420, 10453}) EXPECT_TRUE(commandUi(id, c).enabled) << id;
  // 10403 asks for a graph in the drawing, not for a selection.
  c.selectedCount = 0;
  EXPECT_FALSE(commandUi(10403, c).enabled);
  c.graphCount = 1;
  EXPECT_TRUE(commandUi(10403, c).enabled);

  // Undo and redo follow the store.
  c.commandTop = -1, c.commandCount = 0;
  EXPECT_FALSE(commandUi(cmd::Undo, c).enabled);
  EXPECT_FALSE(commandUi(cmd::Redo, c).enabled);
  c.commandTop = 0, c.commandCount = 1;
  EXPECT_TRUE(commandUi(cmd::Undo, c).enabled);
  EXPECT_FALSE(commandUi(cmd::Redo, c).enabled);
  c.commandTop = -1;  // after one undo
  EXPECT_FALSE(commandUi(cmd::Undo, c).enabled);
  EXPECT_TRUE(commandUi(cmd::Redo, c).enabled);

  // The tool check marks follow the frame's copy of the tool mode only.
  for (const auto& [mode, id] : {std::pair{0, 10050}, {1, 10051}, {2, 10052}, {8, 10053}, {6, 10054}}) {
    c.ribbonToolMode = mode;
    for (int other = 10050; other <= 10054; ++other) EXPECT_EQ(commandUi(other, c).checked, other == id) << mode;
  }
  // Display options show their flags.
  c.displayFlags = {false, true, false, false, false, true};
  EXPECT_TRUE(commandUi(10111, c).checked);
  EXPECT_FALSE(commandUi(10112, c).checked);
  EXPECT_TRUE(commandUi(10115, c).checked);
  EXPECT_STREQ(teachCaptionKey(true), L"UI_Btn_CloseTeach");
  EXPECT_STREQ(teachCaptionKey(false), L"UI_Btn_OpenTeach");
}

TEST(CommandTable, LevelGates) {
  struct Case {
    int id;
    int level;
  };
  for (const Case& g : {Case{13001, 1}, Case{10020, 2}, Case{10021, 2}, Case{13005, 2}, Case{13006, 2}, Case{16005, 2}}) {
    EXPECT_EQ(requiredUserLevel(g.id), g.level) << g.id;
    for (int level = 0; level <= 3; ++level) {
      CommandContext c;
      c.userLevel = level;
      EXPECT_EQ(commandUi(g.id, c).enabled, level >= g.level) << g.id << " at " << level;
    }
  }
  EXPECT_EQ(requiredUserLevel(cmd::FileSave), 0);
}

TEST(CommandTable, ADisabledElementSaysWhy) {
  CommandContext empty;  // nothing drawn, nothing stored, level 3
  empty.userLevel = 1;
  CommandContext drawn = empty;
  drawn.graphCount = 2;
  drawn.selectedCount = 1;
  drawn.commandTop = 0;
  drawn.commandCount = 1;
  drawn.userLevel = 2;
  CommandContext busy = drawn;  // a job runs
  busy.machineBusy = true;
  const wchar_t* moving = L"Msg_SystemIsMoving_CannotExecuteCommand";
  struct Case {
    int id;
    const CommandContext& context;
    bool wired;
    const wchar_t* reason;  // null: enabled
  } cases[] = {
      {10070, empty, true, L"Hint_Cmd_NothingToUndo"},  {10070, drawn, true, nullptr},
      {10071, drawn, true, L"Hint_Cmd_NothingToRedo"},  {10403, empty, true, L"Hint_Cmd_DrawingEmpty"},
      {10403, drawn, true, nullptr},                    {10300, empty, true, L"Hint_Cmd_NeedSelection"},
      {10300, drawn, true, nullptr},                    {10020, empty, true, L"Hint_Cmd_NeedLevel"},
      {10020, drawn, true, nullptr},                    {13001, empty, true, nullptr},
      {10050, drawn, false, L"Hint_Cmd_NotAvailable"},  {10016, empty, true, nullptr},
      // While busy every edit of the drawing and the zero are off; looking at it is not.
      {10070, busy, true, moving},                      {10300, busy, true, moving},
      {10130, busy, true, moving},                      {10144, busy, true, moving},
      {10222, busy, true, moving},                      {10501, busy, true, moving},
      {10051, busy, true, moving},                      {16005, busy, true, moving},
      {16004, busy, true, moving},                      {40011, busy, true, moving},
      {10050, busy, true, nullptr},                     {10066, busy, true, nullptr},
      {10081, busy, true, nullptr},                     {10112, busy, true, nullptr},
      {10141, busy, true, nullptr},                     {10650, busy, true, nullptr},
      {14004, busy, true, nullptr},                     {13001, busy, true, nullptr},
  };
  for (const Case& c : cases) {
    const wchar_t* reason = disabledReasonKey(c.id, c.context, c.wired);
    EXPECT_EQ(std::wstring(reason ? reason : L"-"), std::wstring(c.reason ? c.reason : L"-")) << c.id;
    // A reason exactly when the element is off.
    EXPECT_EQ(reason == nullptr, c.wired && commandUi(c.id, c.context).enabled) << c.id;
  }
}

// The machine's elements of the ribbon follow the job's command table: drawn disabled with the
// table's reason in every state of a job under way (a pause and the wait between rounds
// included), enabled at idle; a simulation holds only the zero, which moves the shown drawing.
TEST(CommandTable, TheMachinesElementsAreDrawnDisabledWhileAJobIsUnderWay) {
  const wchar_t* underWay = L"Msg_JobUnderWay_StopFirst";
  for (int phase = 0; phase < kJobPhaseCount; ++phase) {
    CommandContext c;
    c.jobPhase = static_cast<JobPhase>(phase);
    SCOPED_TRACE(jobPhaseName(c.jobPhase));
    const bool idle = c.jobPhase == JobPhase::Idle, sim = c.jobPhase == JobPhase::Simulating;
    for (int id : {cmd::RestartCard, cmd::ReconnectCard, cmd::UpgradeController}) {
      const wchar_t* want = idle || sim ? nullptr : underWay;
      const wchar_t* got = disabledReasonKey(id, c, true);
      EXPECT_EQ(std::wstring(got ? got : L"-"), std::wstring(want ? want : L"-")) << id;
      EXPECT_EQ(commandUi(id, c).enabled, want == nullptr) << id;
    }
    const wchar_t* zero = idle ? nullptr : sim ? L"Msg_Simulation_StopFirst" : L"Msg_ZeroAxisCoord_JobUnderWay";
    const wchar_t* got = disabledReasonKey(cmd::ZeroAxisCoords, c, true);
    EXPECT_EQ(std::wstring(got ? got : L"-"), std::wstring(zero ? zero : L"-"));
    EXPECT_TRUE(commandUi(cmd::ZoomFit, c).enabled);  // looking is never held
  }
}

TEST(FrameLayout, FontsAndPaneSizes) {
  EXPECT_EQ(uiFontHeightsForScreen(1199).small, 12);
  EXPECT_EQ(uiFontHeightsForScreen(1199).large, 14);
  EXPECT_EQ(uiFontHeightsForScreen(1200).small, 14);
  EXPECT_EQ(uiFontHeightsForScreen(1200).large, 16);
  EXPECT_EQ(functionPaneHeight(16), 72);
  EXPECT_EQ(ribbonPaneHeight(14), 78);
  EXPECT_EQ(machiningPaneWidth(14, 0), 3 * 84 + 4);
  EXPECT_EQ(machiningPaneWidth(12, 200), 3 * 72 + 200 + 4);
  EXPECT_EQ(messagePaneWidth(14), 224);
  EXPECT_EQ(layerPaneHeight(14), 35);
  EXPECT_EQ(layerPaneHeight(13), 33);  // 32.5 rounds away from zero
  // With a 16-pixel font the alarm pane is 24 n + 12 high, and gone without alarms.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(alarmPaneHeight(16, n), 24 * n + 12);
  EXPECT_EQ(alarmPaneHeight(16, 0), 0);
  EXPECT_EQ(alarmPaneHeight(14, 1), 33);
}

TEST(FileKinds, ExtensionsMatchInLowerOrUpperCaseOnly) {
  struct Case {
    const wchar_t* name;
    FileKind kind;
  };
  const Case cases[] = {
      {L"a.dxf", FileKind::Dxf},     {L"a.DXF", FileKind::Dxf},       {L"a.Dxf", FileKind::None},
      {L"a.jwd", FileKind::Drawing}, {L"/x/y.JWD", FileKind::Drawing}, {L"a.plt", FileKind::Plt},
      {L"a.PLT", FileKind::Plt},     {L"a.txt", FileKind::GCode},     {L"a.NC", FileKind::GCode},
      {L"a.g", FileKind::GCode},     {L"a.jtd", FileKind::Teach},     {L"a.JTD", FileKind::Teach},
      {L"a.tar.dxf", FileKind::Dxf}, {L"a.dxf.bak", FileKind::None},  {L"dir.dxf/file", FileKind::None},
      // A name without a dot is its own extension.
      {L"g", FileKind::GCode},       {L"/tmp/nc", FileKind::GCode},    {L"", FileKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(fileKindOf(c.name), c.kind) << std::wstring(c.name).size();
  EXPECT_EQ(fileExtension(L"/a/b.c/d.ext"), L"ext");
  EXPECT_EQ(fileExtension(L"C:\\x\\y.plt"), L"plt");
}

}  // namespace
