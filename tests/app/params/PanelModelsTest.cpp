// The layer strip, the graph property panel and the sub-graph file list without their windows,
// over a real graph manager and real files.
#include "app/core/AppServices.h"
#include "app/params/GraphPropModel.h"
#include "app/params/LayerPanelModel.h"
#include "app/params/SubGraphPathModel.h"
#include "app/core/SerialEng.h"
#include "tests/app/model/drawing/GraphFixtures.h"
#include "tests/app/params/ParamTestSupport.h"
#include "tests/support/FakeMotionCore.h"

namespace fs = std::filesystem;

namespace {

using Close = ParamDialogModel::Close;
using Edit = GraphPropModel::Edit;
using k7mtest::ParamDialogTest;
using namespace fixtures;

// A drawing of its own on the shared command store.
class DrawingPanelTest : public ParamDialogTest {
 protected:
  // Later checks depend on these starting values. The command store is shared, so it is emptied
  // before the undo and count checks. At user level 2 the rows can be edited, while the operator
  // test lowers it to 0 to make them read-only.
  void SetUp() override {
    ParamDialogTest::SetUp();
    getCmdDeque().clear();
    block().soft.userLevel = 2;
    block().displayOptions.AttrMask = 0xF3F;
  }
  // Runs before the fixture's members are destroyed, so the shared store is emptied while the
  // manager and its graphs still exist.
  void TearDown() override {
    getCmdDeque().clear();
    ParamDialogTest::TearDown();
  }
  // Ids must be assigned before a test can refer to a graph by graphId, as the link test does. The
  // bounds are refreshed last because the tests read bounds.minX and minY straight from the
  // graphs.
  void fill(std::initializer_list<IGraph*> list) {
    for (IGraph* g : list) manager.graphs.push_back(g);
    manager.assignGraphIds();
    manager.refreshBounds();
  }
  // Keeps the two records of a selection in step: the flag on the graph and the index list in the
  // manager. An index outside the drawing throws through at(). The property panel does not follow
  // by itself, so its tests call refresh() after a new selection.
  void select(std::initializer_list<int> indices) {
    manager.deselectAll();
    for (int i : indices) {
      manager.graphs.at(i)->setSelected(true);
      manager.selection.push_back(i);
    }
  }
  // The cast is unchecked, so the index must belong to a contour.
  CGlyContour* contour(int i) { return static_cast<CGlyContour*>(manager.graphs.at(i)); }

  CGraphManager manager;
};

// ---------------------------------------------------------------------------------------------
// Layer strip

class LayerPanelTest : public DrawingPanelTest {
 protected:
  // The editing answer is captured by value and stays fixed for the model's life. The loading
  // answer is read from the fixture at the time of the call, so a test can switch it after
  // building the model. The model must not outlive the fixture, because two callbacks hold its
  // address.
  LayerPanelModel model(bool editing = true) {
    return LayerPanelModel(manager, &motion,
                           {[editing] { return editing; }, [this] { ++redraws; }, [this] { return loading; }});
  }
  k7mtest::FakeMotionCore motion;
  int redraws = 0;
  bool loading = false;
};

TEST_F(LayerPanelTest, ALayerButtonMakesTheLayerCurrentAndGivesItToTheSelection) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10)});
  select({0, 2});
  LayerPanelModel m = model();
  // Captions count from one while layers count from zero: layer 0 reads "1" and layer 4 reads "5"
  // below.
  EXPECT_EQ(m.processCaption(), tr(L"UI_Btn_ProcessParam") + L"1");
  EXPECT_TRUE(m.onLayerButton(LayerPanelModel::kFirstLayerCommand + 4));
  EXPECT_EQ(block().soft.currentLayer, 4);
  EXPECT_EQ(m.processCaption(), tr(L"UI_Btn_ProcessParam") + L"5");
  EXPECT_EQ(m.processPicture(), 384);
  EXPECT_EQ(manager.graphs[0]->layer, 4);
  EXPECT_EQ(manager.graphs[1]->layer, 0);
  EXPECT_EQ(manager.graphs[2]->layer, 4);
  EXPECT_EQ(redraws, 1);
  ASSERT_TRUE(getCmdDeque().undo());  // one undoable step
  EXPECT_EQ(manager.graphs[0]->layer, 0);

  // Without editing (a preview run) the graphs keep their layer.
  LayerPanelModel frozen = model(false);
  // True means the current layer was accepted, not that graphs were changed. Graph 0 is still
  // selected here and stays on layer 0, where the undo put it.
  EXPECT_TRUE(frozen.selectLayer(7));
  EXPECT_EQ(block().soft.currentLayer, 7);
  EXPECT_EQ(manager.graphs[0]->layer, 0);
}

TEST_F(LayerPanelTest, ButtonsAreIgnoredWhileTheCardMovesAndLayersStayInRange) {
  fill({squareAt(0, 0, 10)});
  select({0});
  LayerPanelModel m = model();
  struct Case {
    bool connected;
    int motionState;
    int runState;
    bool ignored;
  };
  // With the card connected, a press is dropped when motionState is 1 or the run is armed, running
  // or stopping. The fourth case shows that the same running state does not block once the card is
  // disconnected, and the fifth that a finished run does not block either.
  for (const Case& c : {Case{true, 1, kRunArmed, true}, Case{true, 0, kRunRunning, true},
                        Case{true, 0, kRunStopping, true}, Case{false, 2, kRunRunning, false},
                        Case{true, 0, kRunFinished, false}}) {
    // Put back to 0 for each case, so a layer 3 left by an accepted press cannot pass for the
    // result of the next one.
    block().soft.currentLayer = 0;
    motion.connected = c.connected;
    motion.motionState = c.motionState;
    motion.runState = c.runState;
    EXPECT_EQ(m.onLayerButton(LayerPanelModel::kFirstLayerCommand + 3), !c.ignored);
    EXPECT_EQ(block().soft.currentLayer, c.ignored ? 0 : 3);
  }
  // Takes the motion condition out of play, so that the refusal below can come only from the
  // loading flag.
  motion.connected = false;
  // Nothing while the view reads a drawing.
  loading = true;
  block().soft.currentLayer = 0;
  EXPECT_FALSE(m.onLayerButton(LayerPanelModel::kFirstLayerCommand + 4));
  EXPECT_EQ(block().soft.currentLayer, 0);
  loading = false;
  EXPECT_TRUE(m.onLayerButton(LayerPanelModel::kFirstLayerCommand + 4));  // layer 20005 is layer 4
  EXPECT_EQ(block().soft.currentLayer, 4);
  EXPECT_TRUE(m.onLayerButton(20011));  // the handler's range reaches layer 10
  EXPECT_EQ(block().soft.currentLayer, 10);
  // The accepted commands are 20001 to 20011, for layers 0 to 10. 20000 and 20012 lie just outside
  // at either end, the other two farther above.
  for (int command : {20012, 20100, 20000, 20101}) EXPECT_FALSE(m.onLayerButton(command)) << command;
  // selectLayer keeps the range 0 to 10 itself, so callers that do not come through a button
  // command are held to it too. The refused calls leave both the current layer and the selected
  // graph at 10.
  EXPECT_FALSE(m.selectLayer(-1));
  EXPECT_FALSE(m.selectLayer(11));
  EXPECT_EQ(block().soft.currentLayer, 10);
  EXPECT_EQ(manager.graphs[0]->layer, 10);
}

// ---------------------------------------------------------------------------------------------
// Graph property panel

class GraphPropTest : public DrawingPanelTest {
 protected:
  // Built on first use, so a test can fill the drawing and set the block's options before create()
  // runs. After model.reset() the next call builds a new panel, which also drops its row values
  // and settings.
  GraphPropModel& panel() {
    if (!model) {
      model = std::make_unique<GraphPropModel>(manager, &services_);
      model->create();
    }
    return *model;
  }
  bool shown(int row) { return panel().item(row).shown; }
  std::unique_ptr<GraphPropModel> model;
};

TEST_F(GraphPropTest, NothingSelectedHidesEveryRow) {
  fill({squareAt(0, 0, 10)});
  panel().refresh();
  for (int row = 0; row < panel().rowCount(); ++row) EXPECT_FALSE(shown(row)) << row;
  // An edit takes two steps: setValue puts the number in the row, and onPropertyChanged acts on it
  // and reports the outcome. With nothing selected the second step ignores the edit and the square
  // stays at 0.
  panel().setValue(GraphProp::Coord_x, 50);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Coord_x), Edit::ignored);
  EXPECT_NEAR(manager.graphs[0]->bounds.minX, 0, 1e-9);
}

TEST_F(GraphPropTest, TheAttributeMaskHidesAxesAndHeadRows) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  select({0, 1});
  panel().refresh();
  EXPECT_EQ(panel().axisRowMask, 0xFu);
  EXPECT_EQ(panel().headRowMask, 0xFu);
  for (int row : {0, 1, 2, 10, 11, 12, 13, 20, 21, 22, 23}) EXPECT_TRUE(shown(row)) << row;
  // Two graphs are selected, so the type row shows the entry for a group instead of the type of
  // either graph.
  EXPECT_EQ(panel().item(GraphProp::GraphTye).selected, GlyphType::Graphs);

  // Against the 0xF3F of SetUp this clears two bits, 0x100 and 0x004. The z rows sit at offset 2
  // from Coord_x and Len_x, so one axis bit hides a row in both blocks.
  block().displayOptions.AttrMask = 0xE3B;  // axis z and the type row off
  // Discards the panel built with the old mask, so that create() runs again under the new one.
  model.reset();
  panel().refresh();
  EXPECT_FALSE(shown(GraphProp::Coord_x + 2));
  EXPECT_FALSE(shown(GraphProp::Len_x + 2));
  EXPECT_FALSE(shown(GraphProp::GraphTye));
  EXPECT_TRUE(shown(GraphProp::Coord_x));
  EXPECT_TRUE(shown(GraphProp::IsLockRatio));
  // The names carry the unit suffixes.
  EXPECT_EQ(panel().item(GraphProp::Coord_x).name, tr(L"graphPara_10") + L" (mm)");
  EXPECT_EQ(panel().item(GraphProp::Tilt_angle).name, tr(L"graphPara_30") + L" (\u00b0)");
  EXPECT_EQ(panel().item(46).name, tr(L"graphPara_46") + L" (C/min)");
  EXPECT_EQ(panel().item(45).name, tr(L"graphPara_45"));
  // A switch shows no unit: the lock row's unit text "1" is no unit.
  EXPECT_EQ(panel().item(GraphProp::IsLockRatio).name, tr(L"graphPara_01"));
}

TEST_F(GraphPropTest, TypingAPositionMovesTheSelectionAndLimitsAreKept) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  select({0, 1});
  panel().refresh();
  EXPECT_NEAR(panel().item(GraphProp::Coord_x).value, 0, 1e-9);  // anchor: the start point
  // The typed value is the anchor's new place, not a place for each graph. The anchor goes from 0
  // to 100, so both squares shift by 100 and keep their spacing: 0 becomes 100 and 20 becomes 120.
  panel().setValue(GraphProp::Coord_x, 100);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Coord_x), Edit::applied);
  EXPECT_NEAR(manager.graphs[0]->bounds.minX, 100, 1e-6);
  EXPECT_NEAR(manager.graphs[1]->bounds.minX, 120, 1e-6);
  EXPECT_NEAR(panel().item(GraphProp::Coord_x).value, 100, 1e-6);

  // Beyond the row's limit: the edit is refused as a whole, the row returns to the last accepted
  // 100 and the drawing does not move.
  panel().setValue(GraphProp::Coord_x, 100000);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Coord_x), Edit::refused);
  EXPECT_NEAR(panel().item(GraphProp::Coord_x).value, 100, 1e-6);
  EXPECT_NEAR(manager.graphs[0]->bounds.minX, 100, 1e-6);
}

TEST_F(GraphPropTest, AnAnchorChangeMovesNothingAndTheLockSurvivesReselection) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(50, 50, 10)});
  select({0, 1});
  panel().refresh();
  // Taken after the first refresh and compared twice below, to show that neither the anchor nor
  // the lock leaves anything to undo.
  const int commands = getCmdDeque().count();
  // The selection spans x 0 to 30 and y 0 to 10, so its centre reads 15 and 5. Only the reading of
  // the coordinate rows changes, as the unmoved minX shows.
  panel().selectOption(GraphProp::Align, 5);  // centre
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Align), Edit::realigned);
  EXPECT_NEAR(panel().item(GraphProp::Coord_x).value, 15, 1e-6);
  EXPECT_NEAR(panel().item(GraphProp::Coord_x + 1).value, 5, 1e-6);
  EXPECT_NEAR(manager.graphs[0]->bounds.minX, 0, 1e-9);
  EXPECT_EQ(getCmdDeque().count(), commands);

  EXPECT_TRUE(panel().item(GraphProp::IsLockRatio).flag);  // on from the start
  // The lock is a setting of the panel, not of a graph, so both switches are answered with kept
  // and add no command.
  panel().setFlag(GraphProp::IsLockRatio, false);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::IsLockRatio), Edit::kept);
  panel().setFlag(GraphProp::IsLockRatio, true);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::IsLockRatio), Edit::kept);
  // Another selection refills the rows from a different graph, yet the lock and the anchor must
  // carry over: the anchor still reads 5 after the refresh.
  select({2});
  panel().refresh();
  EXPECT_TRUE(panel().item(GraphProp::IsLockRatio).flag);
  EXPECT_EQ(panel().item(GraphProp::Align).selected, 5);
  EXPECT_EQ(getCmdDeque().count(), commands);
}

TEST_F(GraphPropTest, TheOperatorOnlyReadsAndTheTypeIsNeverEditable) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  select({0, 1});
  panel().refresh();
  EXPECT_TRUE(panel().item(GraphProp::GraphTye).readOnly);
  EXPECT_FALSE(panel().item(GraphProp::Coord_x).readOnly);
  // The read-only mark is not the sole guard. An option forced into the type row is ignored by
  // onPropertyChanged even at the level that may edit other rows.
  panel().selectOption(GraphProp::GraphTye, 2);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::GraphTye), Edit::ignored);

  // The level takes effect at the next refresh, without building the panel again.
  block().soft.userLevel = 0;
  panel().refresh();
  for (int row = 0; row < panel().rowCount(); ++row) {
    if (shown(row)) {
      EXPECT_TRUE(panel().item(row).readOnly) << row;
    }
  }
  panel().setValue(GraphProp::Coord_x, 30);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Coord_x), Edit::ignored);
  EXPECT_NEAR(manager.graphs[0]->bounds.minX, 0, 1e-9);
}

TEST_F(GraphPropTest, TheLiftRowFollowsAutoHeight) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  // Layer 10 makes this square the node contour of the cases below, while graph 0 stays an
  // ordinary one.
  manager.graphs[1]->setLayer(10);
  select({0});
  struct Case {
    bool enable, autoUp;
    int selected;
    bool upZ;
  };
  // The lift row needs three things at once: auto height enabled, IsAutoUp off and a contour that
  // is not a node contour. The first case meets them all, and each later case breaks exactly one.
  for (const Case& c : {Case{true, false, 0, true}, Case{true, false, 1, false}, Case{false, false, 0, false},
                        Case{true, true, 0, false}}) {
    block().autoHeight.Enable = c.enable;
    block().autoHeight.IsAutoUp = c.autoUp;
    select({c.selected});
    panel().refresh();
    EXPECT_EQ(shown(GraphProp::UpZ), c.upZ) << c.enable << c.autoUp << c.selected;
    // With auto height the z rows are read-only, except for node contours.
    EXPECT_EQ(panel().item(GraphProp::Len_x + 2).readOnly, c.enable && c.selected == 0);
  }
  // The last case left IsAutoUp on, which hides the lift row, so the conditions of the first case
  // are set again before the edit.
  block().autoHeight.Enable = true;
  block().autoHeight.IsAutoUp = false;
  select({0});
  panel().refresh();
  panel().setFlag(GraphProp::UpZ, true);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::UpZ), Edit::applied);
  EXPECT_TRUE(contour(0)->upZ);
}

TEST_F(GraphPropTest, TheLinkTextMustBeAListOfIntegers) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), squareAt(40, 0, 10), squareAt(60, 0, 5)});
  referTo(*contour(3), {manager.graphs[0]->graphId});
  manager.remapNodeRefs(nullptr, VisionNodeRefs, false);
  select({3});
  panel().refresh();
  ASSERT_TRUE(shown(GraphProp::LinkGraph));
  EXPECT_EQ(panel().item(GraphProp::LinkGraph).text, L"1");
  // The four texts cover a wrong separator, a letter in place of a number, an empty entry and no
  // number at all. Each must give the message and leave the contour's existing reference as it
  // was.
  for (const wchar_t* bad : {L"1;2", L"1,a", L"1,,2", L"x"}) {
    panel().setText(GraphProp::LinkGraph, bad);
    EXPECT_EQ(panel().onPropertyChanged(GraphProp::LinkGraph), Edit::formatError);
    EXPECT_EQ(services_.messages.back(), tr(L"vhint_FormalError"));
    EXPECT_EQ(numbersOf(*contour(3)), (std::vector<int>{1}));
  }
  panel().setText(GraphProp::LinkGraph, L"1, 2");
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::LinkGraph), Edit::applied);
  EXPECT_EQ(numbersOf(*contour(3)), (std::vector<int>{1, 2}));
  // After an accepted edit the row is written anew from the contour, so the typed space is gone.
  EXPECT_EQ(panel().item(GraphProp::LinkGraph).text, L"1,2");
  // An empty text is a valid list with no entries. Spaces may surround a comma but do not separate
  // numbers, a sign is allowed, and a number too large for an int is refused.
  for (const auto& [text, ok] : {std::pair{L"", true}, std::pair{L" 3 ,4", true}, std::pair{L"-1", true},
                                 std::pair{L"99999999999", false}, std::pair{L"1 2", false}}) {
    EXPECT_EQ(isIntegerListText(text), ok) << platform::toUtf8(text);
  }
}

TEST_F(GraphPropTest, AHiddenDoubleStationInputIsNotSpreadOverTheSelection) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  // The ports differ on purpose. If applying another row also wrote the hidden port row, both
  // contours would end up with the same value.
  contour(0)->doubleStationPort = 3;
  contour(1)->doubleStationPort = 5;
  select({0, 1});
  panel().refresh();
  EXPECT_FALSE(shown(GraphProp::D_WorkS));
  panel().setValue(GraphProp::Coord_x + 1, 7);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::Coord_x + 1), Edit::applied);
  EXPECT_EQ(contour(0)->doubleStationPort, 3);
  EXPECT_EQ(contour(1)->doubleStationPort, 5);
  EXPECT_NEAR(manager.graphs[1]->bounds.minY, 7, 1e-6);

  select({1});
  panel().refresh();
  ASSERT_TRUE(shown(GraphProp::D_WorkS));
  // The option index is the port number itself: entry 0 is the closed text, and the 20 entries
  // cover 0 to 19.
  EXPECT_EQ(panel().item(GraphProp::D_WorkS).selected, 5);
  EXPECT_EQ(panel().item(GraphProp::D_WorkS).options.size(), 20u);
  EXPECT_EQ(panel().item(GraphProp::D_WorkS).options[0], tr(L"ph_IO_Close_Desc"));
  panel().selectOption(GraphProp::D_WorkS, 2);
  EXPECT_EQ(panel().onPropertyChanged(GraphProp::D_WorkS), Edit::applied);
  EXPECT_EQ(contour(1)->doubleStationPort, 2);
}

// ---------------------------------------------------------------------------------------------
// Sub-graph file list

class SubGraphListTest : public ParamDialogTest {
 protected:
  // Must equal the default path that subGraphPathFile() gives, because models built without a path
  // open that file and the tests then read it from here.
  fs::path file() const { return dirs_.appData() / "K7M" / "SubGraphFilePathPara.ini"; }
  // A failed ASSERT_TRUE leaves this helper only. The calling test is marked as failed but runs
  // on.
  void writeList(const std::vector<SubGraphPathItem>& items) { ASSERT_TRUE(writeSubGraphPathFile(items, file())); }
  std::vector<SubGraphPathItem> readList() {
    std::vector<SubGraphPathItem> items;
    EXPECT_TRUE(readSubGraphPathFile(items, file()));
    return items;
  }
  static std::vector<int> idsOf(const std::vector<SubGraphPathItem>& items) {
    std::vector<int> out;
    for (const SubGraphPathItem& i : items) out.push_back(i.id);
    return out;
  }
};

TEST_F(SubGraphListTest, TheFileIsTheKnownRecordList) {
  EXPECT_EQ(subGraphPathFile(), file());
  // Writing keeps the order given, here 3 before 1. Sorting by id belongs to the model's ok() and
  // to a save on cancel.
  writeList({{3, L"/parts/a.jwd"}, {1, L"/parts/b b.jwd"}});
  EXPECT_EQ(k7mtest::readAll(file()),
            "KSevFlie\r\n0\r\nSubGraphFilePath\r\n#ParaItemNum\r\n2\r\n#ParaItem: 1\r\n3\r\n/parts/a.jwd\r\n"
            "#ParaItem: 2\r\n1\r\n/parts/b b.jwd\r\neof\r\n");
  installSubGraphPathSource();
  const std::vector<SubGraphPathItem> items = subGraphPathItems();
  // The source is global, so it is removed before the first assertion that could end the test and
  // leave it installed for the next one.
  setSubGraphPathSource(nullptr);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].path, L"/parts/b b.jwd");
}

TEST_F(SubGraphListTest, WindowsPathsBrokenAndForeignFiles) {
  k7mtest::writeAll(file(), "KSevFlie\r\n0\r\nSubGraphFilePath\r\n#ParaItemNum\r\n2\r\n#ParaItem: 1\r\n4\r\n"
                            "D:\\jobs\\part.jwd\r\n#ParaItem: 2\r\nseven\r\nx.jwd\r\neof\r\n");
  std::vector<SubGraphPathItem> items;
  // False does not mean an empty result: the second id, "seven", is no number, but the first item
  // has already been added. Callers must look at the return value and not just at the list.
  EXPECT_FALSE(readSubGraphPathFile(items, file()));
  ASSERT_EQ(items.size(), 1u);  // the items before the bad line stay
  EXPECT_EQ(items[0].id, 4);
  EXPECT_EQ(items[0].path, L"D:/jobs/part.jwd");

  for (const std::string& text : {std::string("KSevFlie\r\n0\r\nOtherList\r\n#ParaItemNum\r\n0\r\neof\r\n"),
                                  std::string("not a record file"), std::string()}) {
    k7mtest::writeAll(file(), text);
    // Emptied each time, so the check below speaks of this read alone and not of items left by an
    // earlier one.
    items.clear();
    EXPECT_FALSE(readSubGraphPathFile(items, file()));
    EXPECT_TRUE(items.empty());
  }
  fs::remove(file());
  SubGraphPathModel m(&services_);
  // A missing file is not an obstacle to opening: the list just starts empty.
  m.open();
  EXPECT_TRUE(m.items().empty());
  // A count far beyond the lines ends at the first missing line.
  k7mtest::writeAll(file(), "KSevFlie\r\n0\r\nSubGraphFilePath\r\n#ParaItemNum\r\n2000000000\r\neof\r\n");
  items.clear();
  EXPECT_FALSE(readSubGraphPathFile(items, file()));
  EXPECT_TRUE(items.empty());
}

TEST_F(SubGraphListTest, AddTakesTheSmallestFreeIdAfterTheSelectedRow) {
  struct Case {
    std::vector<int> ids;
    int selected;
    int id;
    int at;
  };
  // Ids start at 1 and gaps are filled first: 1, 2, 4 gives 3, and 2, 3 gives 1. The new row goes
  // below the selected one, so row 1 gives index 2. With no selection, or a row beyond the end
  // such as 7 in a list of three, it goes to the top.
  for (const Case& c : {Case{{1, 2, 4}, -1, 3, 0}, Case{{2, 3}, 1, 1, 2}, Case{{}, 0, 1, 0},
                        Case{{5, 6}, 0, 1, 1}, Case{{1, 2, 3}, 7, 4, 0}}) {
    SubGraphPathModel m(&services_, file());
    std::vector<SubGraphPathModel::Row> rows;
    for (int id : c.ids) rows.push_back({std::to_wstring(id), L"p" + std::to_wstring(id)});
    m.takeRows(rows);
    EXPECT_EQ(m.nextFreeId(), c.id);
    EXPECT_EQ(m.add(c.selected), c.at);
    EXPECT_EQ(m.items().at(static_cast<size_t>(c.at)).id, c.id);
    EXPECT_TRUE(m.items().at(static_cast<size_t>(c.at)).path.empty());
  }
}

TEST_F(SubGraphListTest, OkSortsAndWritesCancelAsks) {
  writeList({{3, L"c"}, {1, L"a"}, {2, L"b"}});
  {
    SubGraphPathModel m(&services_);
    m.open();
    m.takeRows({{L"3", L"c"}, {L"1", L"a"}, {L"2", L"b"}});
    EXPECT_EQ(m.ok(), Close::ok);
    // The rows equal the file as opened, 3, 1, 2, yet ok() sorts them to 1, 2, 3. That change of
    // order alone counts as a modification.
    EXPECT_TRUE(m.modified);
    EXPECT_EQ(idsOf(readList()), (std::vector<int>{1, 2, 3}));
  }
  {
    SubGraphPathModel m(&services_);
    m.open();
    // Id texts are read tolerantly: "a7b" gives 7 and an empty text gives 0. The order stays as
    // entered until the list is saved.
    m.takeRows({{L"a7b", L"x"}, {L"", L"y"}, {L"2", L"b"}, {L"3", L"c"}});
    EXPECT_EQ(idsOf(m.items()), (std::vector<int>{7, 0, 2, 3}));
    // The answer false picks Discard, the second button. The dialog closes with cancel either way,
    // so only the file tells which was chosen.
    services_.answers = {false};
    EXPECT_EQ(m.cancel(), Close::cancel);
    EXPECT_EQ(services_.buttonLabels.back(), tr(L"UI_Btn_Save") + L"|" + tr(L"UI_Btn_Discard"));
    EXPECT_EQ(idsOf(readList()), (std::vector<int>{1, 2, 3}));  // kept as it was
    // Discarding left the model's rows alone, so a second cancel asks again. This time they are
    // sorted by id and written.
    services_.answers = {true};
    EXPECT_EQ(m.cancel(), Close::cancel);
    EXPECT_EQ(idsOf(readList()), (std::vector<int>{0, 2, 3, 7}));
  }
  {
    SubGraphPathModel m(&services_);
    m.open();
    // These rows match what the block above saved and are already in id order, so ok() finds
    // nothing modified.
    m.takeRows({{L"0", L"y"}, {L"2", L"b"}, {L"3", L"c"}, {L"7", L"x"}});
    EXPECT_EQ(m.ok(), Close::ok);
    EXPECT_FALSE(m.modified);
    // Removing the first of four rows leaves indexes 0 to 2, which is why remove(3) fails next and
    // why setPath(0) then reaches the row with id 2.
    EXPECT_TRUE(m.remove(0));
    EXPECT_FALSE(m.remove(3));
    m.setPath(0, L"/new/b.jwd");
    EXPECT_TRUE(m.hasChanged());
  }
}

TEST_F(SubGraphListTest, AFailedWriteIsToldAndKeepsTheOldFile) {
  writeList({{1, L"a"}});
  const std::string before = k7mtest::readAll(file());
  // The folder "missing" is not there, so the write has nowhere to go.
  SubGraphPathModel m(&services_, dirs_.appData() / "missing" / "SubGraphFilePathPara.ini");
  m.open();
  m.takeRows({{L"1", L"a"}, {L"2", L"b"}});
  // The failure does not hold the dialog open: ok() still closes it, and the single message is the
  // only sign. Comparing the whole message list also shows that opening the absent file reported
  // nothing.
  EXPECT_EQ(m.ok(), Close::ok);
  EXPECT_EQ(services_.messages, std::vector<std::wstring>{tr(L"Msg_SubGraphFilePath_WriteFailed")});
  EXPECT_EQ(k7mtest::readAll(file()), before);
}

}  // namespace
