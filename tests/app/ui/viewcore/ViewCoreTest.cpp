// The main view's input and commands without a window, on the program's drawing, undo store and
// parameter block: a recording window, a recording machine port over a scripted motion module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyBendPipe.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/ViewFixtures.h"
#include "tests/support/FakeMotionCore.h"

namespace {

// Stands in for the view's window. Each call leaves a flag, a count or a copy of its text behind,
// and calls that need an answer get it from a field (typed, dialogOk, offered, saveOk) that the
// test sets before it runs the command.
class Window final : public IViewWindow {
 public:
  void captureMouse() override { captured = true; }
  void releaseMouse() override { captured = false; }
  void redraw() override { ++redraws; }
  void refreshPanels() override { ++refreshes; }
  // Keeps the text alone and drops the other arguments, so tests compare wording and order but not
  // how a line is shown.
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override { log.push_back(text); }
  void message(const std::wstring& text) override { messages.push_back(text); }
  std::optional<std::wstring> askNumber(const std::wstring& title, const std::wstring&) override {
    titles.push_back(title);
    return typed;
  }
  // The kind is stored before the answer is given, so a refused dialog is in the list too.
  bool graphTemplateDialog(int kind) override {
    dialogs.push_back(kind);
    return dialogOk;
  }
  bool outputPositionsOffered() const override { return offered; }
  void openOutputPositions() override { ++outputDialogs; }
  void clearTracks() override { ++trackClears; }
  void retryReleaseSoon() override { ++releaseRetries; }
  // Counts the attempt even when it reports failure; a test can therefore tell a failed save from
  // one that was not asked for.
  bool saveHardwareParams() override {
    ++saves;
    return saveOk;
  }

  bool captured = false;
  int redraws = 0, refreshes = 0, outputDialogs = 0, trackClears = 0, saves = 0, releaseRetries = 0;
  std::vector<std::wstring> log, messages, titles;
  std::optional<std::wstring> typed;
  std::vector<int> dialogs;
  bool dialogOk = true, offered = false, saveOk = true;
};

// Stands in for the machine behind the view. Commands become short texts in one list, in order of
// arrival, so a test can compare a whole sequence at once. Target positions go to a list of their
// own, where their axes can be checked one by one. The motion card is a member, so its state is
// set directly through card.
class Machine final : public IViewMachine {
 public:
  IMotionCore* motion() override { return &card; }
  // The text is built from the key's enum number and its modifiers in a fixed order, for example
  // "down N shift ctrl"; jog() below builds the same form for the expected side.
  void jogKeyDown(JogKey key, bool shift, bool ctrl) override {
    calls.push_back("down " + std::to_string(static_cast<int>(key)) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
  }
  void jogKeyUp(JogKey key) override { calls.push_back("up " + std::to_string(static_cast<int>(key))); }
  // Narrows the letter to one char and puts it last, so a test can collect the letters with
  // call.back(). It answers true, meaning that the machine took the key.
  bool teachKey(wchar_t letter) override {
    calls.push_back(std::string("teach ") + static_cast<char>(letter));
    return true;
  }
  void moveToPosition(const AxisPosition& p) override { moves.push_back(p); }
  void moveToSelectedTeachPoint() override { calls.push_back("teach point"); }
  void setBreakPointAt(const Point2d&, int index, double) override { calls.push_back("break " + std::to_string(index)); }
  bool prepareJobPick() override {
    calls.push_back("prepare");
    return jobPickAllowed;
  }

  k7mtest::FakeMotionCore card;
  std::vector<std::string> calls;
  std::vector<AxisPosition> moves;
  bool jobPickAllowed = true;
};

// Expected text of a jog call without modifiers. Using the enum value here as well keeps the tests
// free of the keys' actual numbers.
std::string jog(JogKey key, const char* what = "down") { return std::string(what) + " " + std::to_string(static_cast<int>(key)); }

// Builds a fresh view core for each test over the program's shared drawing, undo store and
// parameter block. As those outlive a test, SetUp saves or clears them and TearDown puts them
// back; a test that changes further shared state must rely on these two to undo it.
class ViewCoreTest : public ::testing::Test {
 protected:
  // The block is copied before any field changes. The view rectangle and the client area are both
  // 200 x 100, so one world unit is one pixel and the catch tolerance of 1.0 can be read directly
  // in the coordinates of the tests. Here autoModeState 1 lets keys act, while the tests set 2 for
  // automatic mode.
  void SetUp() override {
    saved = block();
    fixtures::clearMainDrawing();
    block().soft.userLevel = 2;
    block().soft.autoModeState = 1;
    block().handwheel.teachMode = false;
    view = Rect2d(0, 0, 200, 100);
    client = {0, 0, 200, 100};
    core = std::make_unique<MainViewCore>(getGraphManager(), getCmdDeque(), block(), window, view, client);
    core->machine = &machine;
    core->catchTolerance = 1.0;
  }
  // The core goes first, while the drawing and undo store it was given are still in place. The
  // undo store is emptied before the graphs are replaced, because commands can hold pointers to
  // graphs. The parameter block is restored last.
  void TearDown() override {
    core.reset();
    getCmdDeque().clear();
    viewfixtures::load(getGraphManager(), {});
    block() = saved;
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static CGraphManager& drawing() { return getGraphManager(); }
  static CGlyContour* moved(std::unique_ptr<CGlyContour> c, double x, double y) { return viewfixtures::moved(std::move(c), x, y); }
  // Three 10 x 10 squares at x = 10, 50, 90 (y 20..30).
  static void threeSquares() {
    // The list order gives the indices 0, 1 and 2 used in the expectations; the squares cover x
    // 10..20, 50..60 and 90..100.
    viewfixtures::load(drawing(), {moved(fixtures::square(10), 10, 20), moved(fixtures::square(10), 50, 20),
                                   moved(fixtures::square(10), 90, 20)});
  }
  static std::vector<int> selection() { return drawing().selection; }
  // Pixels count downwards from the top of the 100 high client area, so y is flipped: (10, 25)
  // becomes pixel (10, 75). Fractions are cut off, but the handlers also get the unrounded world
  // point.
  static PixelPoint px(const Point2d& p) { return {static_cast<int>(p.x), static_cast<int>(100 - p.y)}; }

  void press(const Point2d& p, bool shift = false) { core->leftButtonDown(px(p), p, shift); }
  void release(const Point2d& p, bool ctrl = false, bool shift = false) { core->leftButtonUp(px(p), p, ctrl, shift); }
  void move(const Point2d& p) { core->mouseMove(px(p), p); }
  void click(const Point2d& p, bool shift = false) {
    press(p, shift);
    release(p, false, shift);
  }
  // Goes through the midpoint, so the view sees two moves before the release: from (10, 25) to
  // (10, 45) it passes (10, 35). Ctrl is given at the release alone, which is where the choice
  // between move and copy is made.
  void drag(const Point2d& from, const Point2d& to, bool ctrl = false) {
    press(from);
    move({(from.x + to.x) / 2, (from.y + to.y) / 2});
    move(to);
    release(to, ctrl);
  }
  // The scan code defaults to -1 for keys known by their code or letter. The modifier flags stay
  // at the defaults of ViewKey; a test that needs one sets it on the returned key.
  static ViewKey key(ViewKey::Code code, wchar_t letter = 0, int scan = -1) {
    ViewKey k;
    k.code = code;
    k.letter = letter;
    k.scanCode = scan;
    return k;
  }
  static ViewKey letter(wchar_t c) { return key(ViewKey::Letter, c); }
  void tap(const ViewKey& k) {
    core->keyDown(k);
    core->keyUp(k);
  }
  // The letter carries the same ctrl flag for either Ctrl key. The sole difference between left
  // and right is the key-down sent beforehand, so the core has to remember which one went down.
  void ctrlLetter(wchar_t c, ViewKey::Code ctrlKey = ViewKey::LeftCtrl) {
    core->keyDown(key(ctrlKey));
    ViewKey k = letter(c);
    k.ctrl = true;
    tap(k);
    core->keyUp(key(ctrlKey));
  }

  SysParaBlock saved;
  Rect2d view;
  viewbox::ClientRect client;
  Window window;
  Machine machine;
  std::unique_ptr<MainViewCore> core;
};

TEST_F(ViewCoreTest, ClicksSelectAndABandSelectsByItsDirection) {
  threeSquares();
  click({10, 25});  // the left edge of the first square
  EXPECT_EQ(selection(), std::vector<int>{0});
  EXPECT_GT(window.refreshes, 0);
  // Shift held at the click adds; what the view's keys last said of Shift does not count.
  click({50, 25}, true);
  EXPECT_EQ(selection(), (std::vector<int>{0, 1}));
  core->keyDown(key(ViewKey::Shift));
  click({90, 25});
  EXPECT_EQ(selection(), std::vector<int>{2});
  click({10, 25}, true);
  EXPECT_EQ(selection(), (std::vector<int>{0, 2}));
  core->keyUp(key(ViewKey::Shift));
  // A click on empty space clears the selection and starts no capture.
  click({150, 80});
  EXPECT_TRUE(selection().empty());
  EXPECT_FALSE(window.captured);

  // Rightwards: only what lies inside (the second square); leftwards: what the band touches.
  drag({45, 10}, {65, 40});
  // The band covers x 45..65 and y 10..40 and so encloses the square at 50..60 by 20..30
  // completely.
  EXPECT_EQ(selection(), std::vector<int>{1});
  // Covers x 55..95, which cuts through the second square (50..60) and the third (90..100) without
  // enclosing either. Touching is enough in this direction, so both are selected.
  drag({95, 40}, {55, 10});
  EXPECT_EQ(selection(), (std::vector<int>{1, 2}));
  // A band no larger than twice the tolerance selects nothing.
  click({150, 80});
  // This band is 2 wide and 1 high. With a tolerance of 1.0 the limit is 2, so the width sits
  // exactly on it and still counts as too small.
  drag({11, 21}, {13, 22});
  EXPECT_TRUE(selection().empty());
  EXPECT_FALSE(core->bandShown);
}

TEST_F(ViewCoreTest, DraggingMovesTheSelectionOrCopiesItWithCtrl) {
  threeSquares();
  click({10, 25});
  drag({10, 25}, {10, 45});
  Rect2d box;
  // With true the box covers the selection alone. The other squares still begin at y = 20, so the
  // minimum of 40 can come only from the dragged one: 20 plus the drag of 20.
  drawing().computeBounds(box, true);
  EXPECT_NEAR(box.minY, 40, 1e-9);
  EXPECT_EQ(drawing().graphs.size(), 3u);
  EXPECT_EQ(getCmdDeque().count(), 1);
  // Released with Ctrl: a copy, the original stays.
  drag({10, 45}, {10, 65}, true);
  EXPECT_EQ(drawing().graphs.size(), 4u);
  EXPECT_EQ(getCmdDeque().count(), 2);
  EXPECT_FALSE(core->movingSelection);
  EXPECT_FALSE(window.captured);
}

TEST_F(ViewCoreTest, AReleaseWhileAnotherThreadHoldsTheDrawingIsRunOnceItIsFree) {
  threeSquares();
  click({10, 25});
  press({10, 25});
  move({10, 35});
  move({10, 45});
  ASSERT_TRUE(core->movingSelection);
  {
    std::unique_lock held(drawing().lock);  // as the job's worker holds it
    // The release comes from a second thread because the thread that owns the lock cannot show the
    // conflict. The join happens while the lock is still held, so a release that waited for the
    // drawing would hang the test here.
    std::thread([&] { release({10, 45}); }).join();
  }
  EXPECT_TRUE(core->releasePending());
  EXPECT_EQ(window.releaseRetries, 1);
  EXPECT_TRUE(core->movingSelection);
  // The window's retry: the drag ends where the button came up, as one move.
  core->retryRelease();
  EXPECT_FALSE(core->releasePending());
  EXPECT_FALSE(core->movingSelection);
  EXPECT_FALSE(window.captured);
  Rect2d box;
  // The press was at y = 25 and the button came up at 45, so the square rises by 20 from its lower
  // edge at 20. The undo count of 1 shows that the postponed end adds no second step.
  drawing().computeBounds(box, true);
  EXPECT_NEAR(box.minY, 40, 1e-9);
  EXPECT_EQ(getCmdDeque().count(), 1);

  // A release still held back is run before the next move or press.
  press({10, 45});
  move({10, 55});
  {
    std::unique_lock held(drawing().lock);
    std::thread([&] { release({10, 55}); }).join();
  }
  // The pending release at y = 55 has to finish before this move is handled. The lower edge then
  // goes from 40 to 50; if the drag took in this move first, it would follow the pointer on to y =
  // 75.
  move({10, 75});
  EXPECT_FALSE(core->releasePending());
  EXPECT_FALSE(core->movingSelection);
  drawing().computeBounds(box, true);
  EXPECT_NEAR(box.minY, 50, 1e-9);
}

TEST_F(ViewCoreTest, AHandleDragReshapesOneSquareAsOneUndoableEdit) {
  threeSquares();
  click({10, 25});
  core->setToolMode(ToolMode::VertexEdit);
  click({10, 25});  // the selection was cleared by the mode change
  ASSERT_EQ(selection(), std::vector<int>{0});
  // Pulls the corner at (20, 30) by 4 in both directions, so the right edge moves from 20 to 24
  // while the square stays a single graph.
  drag({20, 30}, {24, 34});  // the corner handle
  auto* square = static_cast<CGlyContour*>(drawing().graphs[0]);
  EXPECT_NEAR(square->bounds.maxX, 24, 1e-9);
  EXPECT_EQ(getCmdDeque().count(), 1);
  EXPECT_TRUE(core->undo());
  // The graph is fetched from the list again instead of through the earlier pointer, so the check
  // holds whether the undo changes the object or puts another in its place.
  EXPECT_NEAR(static_cast<CGlyContour*>(drawing().graphs[0])->bounds.maxX, 20, 1e-9);
}

TEST_F(ViewCoreTest, DeleteAndTheCtrlKeysFollowTheLeftCtrlAndTheEditingState) {
  threeSquares();
  click({10, 25});
  tap(key(ViewKey::Delete));
  EXPECT_EQ(drawing().graphs.size(), 2u);
  // Ctrl+Z with the left Ctrl key undoes; the right Ctrl key alone does nothing.
  ctrlLetter(L'Z', ViewKey::RightCtrl);
  EXPECT_EQ(drawing().graphs.size(), 2u);
  ctrlLetter(L'Z');
  EXPECT_EQ(drawing().graphs.size(), 3u);
  ctrlLetter(L'Y');
  EXPECT_EQ(drawing().graphs.size(), 2u);
  ctrlLetter(L'C', ViewKey::RightCtrl);
  EXPECT_FALSE(core->copyFlag);
  ctrlLetter(L'C');
  EXPECT_TRUE(core->copyFlag);

  // During a simulation, or with a temporary command applied, neither the keys nor Delete act.
  core->simulating = true;
  ctrlLetter(L'Z');
  tap(key(ViewKey::Delete));
  EXPECT_EQ(drawing().graphs.size(), 2u);
  // The flag is still set from the copy above. It is cleared so that the next check can tell
  // whether this Ctrl+C set it.
  core->copyFlag = false;
  ctrlLetter(L'C');
  EXPECT_FALSE(core->copyFlag);
  core->simulating = false;
  {
    // The old and the new order are the same, so this command changes nothing in the drawing
    // itself; its presence in the store is what has to block the keys. The store takes ownership
    // of it, and undoTemporary() below ends that state.
    auto temporary = std::make_unique<COpAutoSortCmd>(drawing());
    temporary->oldOrder = temporary->newOrder = drawing().graphs;
    getCmdDeque().pushTemporary(std::move(temporary));
  }
  ctrlLetter(L'V');
  ctrlLetter(L'Y');
  EXPECT_EQ(drawing().graphs.size(), 2u);
  getCmdDeque().undoTemporary();
  // Ctrl+V pastes at the pointer, once per copy.
  click({50, 25});
  ctrlLetter(L'C');
  // The pointer leaves the copied square first, because the paste goes to where the pointer last
  // was. The paste takes the graphs from 2 to 3 and uses up the copy flag.
  move({150, 60});
  ctrlLetter(L'V');
  EXPECT_EQ(drawing().graphs.size(), 3u);
  EXPECT_FALSE(core->copyFlag);
}

TEST_F(ViewCoreTest, InAutomaticModeKeysPassOnUntouched) {
  threeSquares();
  block().soft.autoModeState = 2;
  // The return value says whether the view keeps the key, not whether the key did something: it is
  // true here although the machine gets no call.
  EXPECT_TRUE(core->keyDown(key(ViewKey::PageUp)));  // still the view's key: the keyboard stays
  tap(letter(L'A'));
  core->keyDown(key(ViewKey::Shift));
  EXPECT_TRUE(machine.calls.empty());
  EXPECT_TRUE(selection().empty());
  EXPECT_FALSE(core->additive);
  EXPECT_EQ(window.redraws, 0);
}

TEST_F(ViewCoreTest, TheViewKeepsItsJogKeysAndTheTeachLettersItGaveAway) {
  // The jog keys and a taken teach letter go no further (the toolkit would move the keyboard
  // focus on an arrow); the other keys pass on.
  for (ViewKey::Code code : {ViewKey::Left, ViewKey::Right, ViewKey::Up, ViewKey::Down, ViewKey::Home, ViewKey::End,
                             ViewKey::PageUp, ViewKey::PageDown}) {
    EXPECT_TRUE(core->keyDown(key(code))) << code;
    EXPECT_TRUE(core->keyUp(key(code))) << code;
  }
  EXPECT_TRUE(core->keyDown(key(ViewKey::Other, 0, 0x0D)));
  EXPECT_TRUE(core->keyUp(key(ViewKey::Other, 0, 0x0D)));
  // Each of these may act in the view, as Escape and Delete do, yet they return false so that the
  // toolkit can pass them on. Scan code 0x0F is not among the jog keys, unlike 0x0D above.
  for (const ViewKey& k : {key(ViewKey::Escape), key(ViewKey::Delete), key(ViewKey::Shift), key(ViewKey::Other, 0, 0x0F),
                           letter(L'S'), letter(L'Q')}) {
    EXPECT_FALSE(core->keyDown(k)) << k.code;
    EXPECT_FALSE(core->keyUp(k)) << k.code;
  }
  block().handwheel.teachMode = true;
  EXPECT_TRUE(core->keyDown(letter(L'S')));
  // Teach mode alone does not claim every letter: S is taken by the machine, while Q still passes
  // on.
  EXPECT_FALSE(core->keyDown(letter(L'Q')));
  block().handwheel.teachMode = false;
}

TEST_F(ViewCoreTest, JogKeysJogOnceWhileHeldAndStopAtTheirReleaseOrWhenTheFocusGoes) {
  ViewKey pageUp = key(ViewKey::PageUp);
  pageUp.shift = true;
  core->keyDown(pageUp);
  core->keyDown(pageUp);  // the keyboard's repeat
  // Comparing the whole list, not its last entry, proves that the second key-down did not start
  // another jog.
  EXPECT_EQ(machine.calls, std::vector<std::string>{jog(JogKey::PageUp) + " shift"});
  core->keyUp(pageUp);
  EXPECT_EQ(machine.calls.back(), jog(JogKey::PageUp, "up"));

  // The scan-code keys: minus and equals jog z, nine and zero the fourth axis.
  machine.calls.clear();
  // Eight taps must give sixteen calls, a down and an up for each key in the order of the scan
  // codes. The tap releases each key before the next goes down, so no two are held at once.
  for (int scan : {0x0C, 0x0D, 0x0A, 0x0B, 0x27, 0x28, 0x34, 0x35}) tap(key(ViewKey::Other, 0, scan));
  EXPECT_EQ(machine.calls, (std::vector<std::string>{
                               jog(JogKey::Minus), jog(JogKey::Minus, "up"), jog(JogKey::Plus), jog(JogKey::Plus, "up"),
                               jog(JogKey::Nine), jog(JogKey::Nine, "up"), jog(JogKey::Zero), jog(JogKey::Zero, "up"),
                               jog(JogKey::Semicolon), jog(JogKey::Semicolon, "up"), jog(JogKey::Quote),
                               jog(JogKey::Quote, "up"), jog(JogKey::Period), jog(JogKey::Period, "up"),
                               jog(JogKey::Slash), jog(JogKey::Slash, "up")}));

  // A key-up that never comes: the focus loss ends the jog, and so does automatic mode.
  machine.calls.clear();
  core->keyDown(key(ViewKey::Left));
  EXPECT_TRUE(core->anyJogKeyHeld());
  // No key-up for Left is sent, so the stop recorded next has to come from the core's own note of
  // which jog keys are held.
  core->inputLost();
  EXPECT_EQ(machine.calls.back(), jog(JogKey::Left, "up"));
  EXPECT_FALSE(core->anyJogKeyHeld());
  core->keyDown(key(ViewKey::Up));
  block().soft.autoModeState = 2;
  // Q is no jog key. Any jog still held from before the switch to automatic mode is stopped on
  // handling this key, here Up, whose own key-up has not arrived.
  core->keyDown(letter(L'Q'));
  EXPECT_EQ(machine.calls.back(), jog(JogKey::Up, "up"));
  // A key-up in automatic mode still releases; an unheld key releases nothing.
  block().soft.autoModeState = 1;
  core->keyDown(key(ViewKey::Down));
  block().soft.autoModeState = 2;
  core->keyUp(key(ViewKey::Down));
  EXPECT_EQ(machine.calls.back(), jog(JogKey::Down, "up"));
  // The first key-up has already cleared the held state, so the repeated one below must leave this
  // count unchanged.
  const size_t n = machine.calls.size();
  core->keyUp(key(ViewKey::Down));
  EXPECT_EQ(machine.calls.size(), n);
}

TEST_F(ViewCoreTest, TeachLettersGoToTheMachineAndASelectsAllToo) {
  threeSquares();
  block().handwheel.teachMode = true;
  // Fourteen letters are sent and thirteen reach the machine: Q at the end is not a teach letter.
  // A does two things, as it goes to the machine and also selects all three squares.
  for (wchar_t c : std::wstring(L"ASDFHJMNKLIOPQ")) tap(letter(c));
  std::string letters;
  for (const std::string& call : machine.calls) letters += call.back();
  EXPECT_EQ(letters, "ASDFHJMNKLIOP");
  EXPECT_EQ(selection().size(), 3u);
  // With a modifier a letter is no teach key (as in the machining panel).
  machine.calls.clear();
  // The first pass sets Shift alone and the second Ctrl alone; Alt is tried separately below. Each
  // modifier is thus shown to be enough by itself to stop teaching.
  for (bool shift : {true, false}) {
    ViewKey k = letter(L'S');
    k.shift = shift;
    k.ctrl = !shift;
    tap(k);
  }
  ViewKey alt = letter(L'S');
  alt.alt = true;
  tap(alt);
  EXPECT_TRUE(machine.calls.empty());
  // Outside teach mode A only selects.
  block().handwheel.teachMode = false;
  machine.calls.clear();
  tap(letter(L'A'));
  EXPECT_TRUE(machine.calls.empty());
}

TEST_F(ViewCoreTest, NoMouseWhileADrawingLoads) {
  threeSquares();
  core->loading = true;
  click({10, 25});
  move({50, 25});
  core->rightButtonDown({10, 25}, false, false);
  EXPECT_TRUE(selection().empty());
  EXPECT_EQ(window.redraws, 0);
  EXPECT_TRUE(machine.calls.empty());
  core->loading = false;
  // Nor while a loader holds the drawing.
  {
    std::lock_guard guard(drawing().lock);
    // The loading flag is off by now, so it is the lock that must turn the click away. It is tried
    // from another thread and joined under the lock, so a click that waited would never return.
    std::thread([&] { click({10, 25}); }).join();
  }
  EXPECT_TRUE(selection().empty());
}

// While a file loads, the loader may hold the drawing: Escape, Delete, A and the editing keys
// neither wait for it nor change anything; the jog keys still jog.
TEST_F(ViewCoreTest, KeysWhileADrawingLoadsNeitherWaitNorActOnTheDrawing) {
  threeSquares();
  click({50, 25});
  ASSERT_EQ(selection(), std::vector<int>{1});
  core->setTool(nullptr);
  core->loading = true;
  machine.calls.clear();
  // Two signals fix the order: held says that the loader owns the lock, release lets it go. The
  // keys start after held has arrived, so they surely meet a locked drawing.
  std::promise<void> held, release;
  std::thread loader([&] {
    std::lock_guard guard(drawing().lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Taken here because the click above may have redrawn already; from this point on the number
  // must not change.
  const int redraws = window.redraws;
  // The keys run on their own thread so that a blocked handler shows up as a timeout and not as a
  // hanging test.
  auto keys = std::async(std::launch::async, [this] {
    ViewKey escape;
    escape.code = ViewKey::Escape;
    core->keyDown(escape);
    core->keyUp(escape);
    ViewKey del;
    del.code = ViewKey::Delete;
    core->keyDown(del);
    ViewKey ctrl;
    ctrl.code = ViewKey::LeftCtrl;
    core->keyDown(ctrl);
    for (wchar_t letter : {L'A', L'Z', L'V'}) {
      ViewKey key;
      key.code = ViewKey::Letter;
      key.letter = letter;
      // Z and V are sent as Ctrl combinations and A plain, since A alone selects all.
      key.ctrl = letter != L'A';
      core->keyDown(key);
    }
    core->keyUp(ctrl);
    ViewKey left;
    left.code = ViewKey::Left;
    core->keyDown(left);
    core->keyUp(left);
  });
  // The keys were handled while the loader still held the drawing.
  const bool answered = keys.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The lock is given up and both threads are finished before anything is checked. Even keys that
  // had been stuck can then complete, and the core and the drawing are read without another thread
  // changing them.
  release.set_value();
  loader.join();
  keys.wait();
  EXPECT_TRUE(answered);
  EXPECT_EQ(drawing().graphs.size(), 3u);
  EXPECT_EQ(selection(), std::vector<int>{1});
  EXPECT_EQ(core->toolMode(), ToolMode::Select);
  EXPECT_EQ(window.redraws, redraws);
  // Of all the keys sent, Left is the one that may leave a trace: jogging does not need the
  // drawing, so it works while a file loads.
  EXPECT_EQ(machine.calls, (std::vector<std::string>{jog(JogKey::Left), jog(JogKey::Left, "up")}));
}

TEST_F(ViewCoreTest, AMeasurementLogsItsLineAndReturnsToSelect) {
  threeSquares();
  core->setToolMode(ToolMode::Measure);
  press({10.3, 20.2});  // snaps to the corner (10, 20)
  move({30, 40});
  EXPECT_EQ(core->measureStage, 1);
  EXPECT_EQ(core->measureB, Point2d(30, 40));
  // Lies about 0.45 from the corner, within the tolerance of 1.0. Both ends must snap to give the
  // logged differences of 50 and 10; the raw points would give 49.9 and 9.4.
  press({60.2, 29.6});  // the corner (60, 30)
  ASSERT_FALSE(window.log.empty());
  EXPECT_EQ(window.log.back(), measurementLogText(50, 10, std::hypot(50.0, 10.0)));
  EXPECT_EQ(core->measureStage, 0);
  EXPECT_EQ(core->toolMode(), ToolMode::Select);
}

TEST_F(ViewCoreTest, AManualSortOfThreeIsOneUndo) {
  threeSquares();
  const std::vector<IGraph*> before = drawing().graphs;
  core->setToolMode(ToolMode::ManualSort);
  // Drops whatever was logged so far, so that an empty log after the next press proves that a
  // press on nothing writes no line.
  window.log.clear();
  press({150, 80});  // nothing there: nothing changes, nothing is written
  EXPECT_TRUE(window.log.empty());
  EXPECT_EQ(core->manualSortCount, 0);
  press({90, 25});
  press({10, 25});
  EXPECT_EQ(window.log.back(), tr(L"UI_RightBtnMenu_ManualSort_Step") + L"2");
  // The third press places the last square and ends the mode by itself, without a command to
  // leave. The order of the presses, third, first, second, becomes the order of the graphs.
  press({50, 25});
  EXPECT_EQ(window.log.back(), tr(L"UI_RightBtnMenu_EndManualSort"));
  EXPECT_EQ(core->toolMode(), ToolMode::Select);
  EXPECT_EQ(drawing().graphs, (std::vector<IGraph*>{before[2], before[0], before[1]}));
  EXPECT_TRUE(drawing().contourTree.sorted);
  EXPECT_EQ(getCmdDeque().count(), 1);
  ASSERT_TRUE(core->undo());
  EXPECT_EQ(drawing().graphs, before);
}

TEST_F(ViewCoreTest, LeavingTheSortAfterOneStepRecordsIt) {
  threeSquares();
  const std::vector<IGraph*> before = drawing().graphs;
  core->setToolMode(ToolMode::ManualSort);
  press({50, 25});
  press({90, 25});
  // Takes the count from 2 back to 1 but leaves the graphs where the two presses put them, which
  // is why the order checked below is still second, third, first.
  core->runCommand(viewcmd::PreviousStep);  // the next press places at index 1 again
  EXPECT_EQ(core->manualSortCount, 1);
  EXPECT_EQ(window.log.back(), tr(L"UI_RightBtnMenu_ManualSort_Step") + L"1");
  core->runCommand(viewcmd::ExitSort);
  EXPECT_EQ(window.log.back(), tr(L"UI_RightBtnMenu_StopManualSort"));
  EXPECT_EQ(drawing().manualSortCursor, -1);
  EXPECT_EQ(drawing().graphs, (std::vector<IGraph*>{before[1], before[2], before[0]}));
  EXPECT_EQ(getCmdDeque().count(), 1);
  core->undo();
  EXPECT_EQ(drawing().graphs, before);
  // Leaving at once records nothing.
  core->setToolMode(ToolMode::ManualSort);
  core->runCommand(viewcmd::ExitSort);
  // The first sort was undone, so nothing is applied and top() is -1. A step recorded by the empty
  // sort would have changed that.
  EXPECT_EQ(getCmdDeque().top(), -1);
}

TEST_F(ViewCoreTest, LastAndFirstInOrderAreOneUndoEach) {
  threeSquares();
  const std::vector<IGraph*> before = drawing().graphs;
  click({10, 25});
  core->runCommand(viewcmd::LastProcess);
  EXPECT_EQ(drawing().graphs, (std::vector<IGraph*>{before[1], before[2], before[0]}));
  EXPECT_EQ(selection(), std::vector<int>{2});  // it stays selected where it went
  // Works on the same square because it is still selected, now at index 2, and brings it back to
  // the front. The order then equals the start, yet two steps are stored; the first undo leads to
  // the changed order and the second back again.
  core->runCommand(viewcmd::FirstProcess);
  EXPECT_EQ(drawing().graphs, before);
  EXPECT_EQ(getCmdDeque().count(), 2);
  core->undo();
  core->undo();
  EXPECT_EQ(drawing().graphs, before);
}

TEST_F(ViewCoreTest, SelectingByOrderAndByNumber) {
  std::vector<IGraph*> graphs;
  for (int i = 0; i < 7; ++i) graphs.push_back(moved(fixtures::square(5), 10.0 * i, 0));
  viewfixtures::load(drawing(), graphs);
  // Selects the graphs at index 2 and 5. The second one is marked directly on the graph, so the
  // selection list has to be rebuilt from the marks afterwards.
  const auto twoAndFive = [] {
    drawing().selectOnly(2);
    drawing().graphs[5]->setSelected(true);
    drawing().rebuildSelection();
  };
  twoAndFive();
  // Starts from the last selected graph, so 2 and 5 lead to 6. The next call wraps from 6, the
  // last of seven, to 0.
  core->runCommand(viewcmd::SelectNext);
  EXPECT_EQ(selection(), std::vector<int>{6});
  core->runCommand(viewcmd::SelectNext);
  EXPECT_EQ(selection(), std::vector<int>{0});
  twoAndFive();
  // Starts from the first selected graph: 2 and 5 lead to 1. The refused answers below must then
  // leave this selection of 1 in place.
  core->runCommand(viewcmd::SelectPrevious);
  EXPECT_EQ(selection(), std::vector<int>{1});

  // A number of no graph selects nothing and says which numbers there are; an empty answer is
  // no request. The prompt is titled by its command.
  const struct {
    // The cases cover an empty answer, text that is no number, the values just below and just
    // above the valid 1 to 7, and a number too large for 32 bits. The flag beside each says
    // whether a message is due.
    const wchar_t* typed;
    bool said;
  } answers[] = {{L"", false}, {L"-", true}, {L"0", true}, {L"8", true}, {L"99999999999", true}};
  for (const auto& a : answers) {
    window.typed = a.typed;
    window.messages.clear();
    core->runCommand(viewcmd::SelectByNumber);
    EXPECT_EQ(selection(), std::vector<int>{1}) << a.typed;
    if (!a.said) {
      EXPECT_TRUE(window.messages.empty()) << a.typed;
      continue;
    }
    ASSERT_EQ(window.messages.size(), 1u) << a.typed;
    EXPECT_EQ(window.messages[0], fillTextFormat(tr(L"Msg_NoGraphOfNumber_x_Count_x"), {a.typed, L"7"}));
  }
  EXPECT_EQ(window.titles.back(), tr(L"UI_Title_SelectGraphByNumber"));
  // Numbers typed by the user start at 1, so 7 selects index 6.
  window.typed = L"7";
  window.messages.clear();
  core->runCommand(viewcmd::SelectByNumber);
  EXPECT_EQ(selection(), std::vector<int>{6});
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(ViewCoreTest, TheRightPressSnapsAndPicksOnlyWhenTheJobMayBeRebuilt) {
  threeSquares();
  // Lies 0.5 from the corner (10, 20), within the tolerance, so the pointer position becomes the
  // corner itself.
  core->rightButtonDown({10.4, 20.3}, false, false);
  EXPECT_EQ(core->mouseWorld, Point2d(10, 20));
  EXPECT_EQ(machine.calls, std::vector<std::string>{"prepare"});
  EXPECT_FALSE(core->jobContourPicked);  // no job yet
  // A job listing the squares: the press picks the second one.
  for (IGraph* g : drawing().graphs) drawing().jobContours.push_back(static_cast<CGlyContour*>(g));
  // The point is 0.2 above the lower edge of the second square and far from its corners, so it
  // snaps onto the edge at (55, 20). The index picked is the place in the job's list.
  core->rightButtonDown({55, 20.2}, false, false);
  EXPECT_TRUE(core->jobContourPicked);
  EXPECT_EQ(core->pickedJobIndex, 1);
  EXPECT_EQ(core->rightClickWorld, Point2d(55, 20));
  // Uses the pick left by the right press: index 1 arrives at the machine as "break 1".
  core->runCommand(viewcmd::ResumeFromPosition);
  EXPECT_EQ(machine.calls.back(), "break 1");
  // While a job computes or runs nothing is picked.
  machine.jobPickAllowed = false;
  // The same point as before, but prepareJobPick() now answers false; the earlier pick has to be
  // dropped too, or a resume could use it.
  core->rightButtonDown({55, 20.2}, false, false);
  EXPECT_FALSE(core->jobContourPicked);
  // Shift shows the trace points, Shift+Ctrl clears them.
  drawing().tracePoints = {{1, 1}};
  core->rightButtonDown({150, 80}, true, false);
  EXPECT_TRUE(drawing().showTracePoints);
  core->rightButtonDown({150, 80}, true, true);
  EXPECT_FALSE(drawing().showTracePoints);
  EXPECT_TRUE(drawing().tracePoints.empty());
}

TEST_F(ViewCoreTest, MoveToTheClickedPointRechecksTheMachine) {
  threeSquares();
  machine.card.position = {1, 2, 3, 4, 5, 6};
  // Snaps to the corner (10, 20), whose own position is used whole. Its z is 0, so the target
  // differs from the card's current z of 3.
  core->rightButtonDown({10.3, 20.3}, false, false);  // a key point: all six of its axes
  core->runCommand(viewcmd::MoveToClicked);
  ASSERT_EQ(machine.moves.size(), 1u);
  EXPECT_EQ(machine.moves[0].x, 10);
  EXPECT_EQ(machine.moves[0].z, 0);
  move({150, 80});
  // With no point to catch, the remaining axes come from the card, so z stays at its 3.
  core->rightButtonDown({150, 80}, false, false);  // nothing there: the pointer's x and y only
  core->runCommand(viewcmd::MoveToClicked);
  EXPECT_EQ(machine.moves.back().x, 150);
  EXPECT_EQ(machine.moves.back().z, 3);
  // The state is checked when the command runs, not when the point was clicked. A moving card and
  // then a disconnected one are tried singly, and neither adds to the two moves already recorded.
  machine.card.motionState = 1;
  core->runCommand(viewcmd::MoveToClicked);
  machine.card.motionState = 0;
  machine.card.connected = false;
  core->runCommand(viewcmd::MoveToClicked);
  EXPECT_EQ(machine.moves.size(), 2u);
}

TEST_F(ViewCoreTest, HeightNodesTakeReadingsWithinTheRange) {
  block().portCounts.adPortCount = 2;
  AdPortSetting& ch = block().adGroup.adPorts[0];
  // Port 1 reads analogInputs[0], so ports count from 1; port 0 on the other channel means that no
  // sensor is assigned.
  ch.port = 1;
  ch.HeightMessureAdRange_min = 1.0;
  ch.HeightMessureAdRange_max = 9.0;
  // Two points make a straight line with half the reading as height: 9.0 gives 4.5, and the later
  // reading of 2.0 gives 1.0.
  ch.calibration = {{0.0, 0.0}, {10.0, 5.0}};
  block().adGroup.adPorts[1].port = 0;
  machine.card.position = {7, 8, 9, 0, 0, 0};
  // Takes both ends of the range, 1.0 and 9.0, because the limits themselves are still valid
  // readings. Command 1075 measures on channel 1 and 1076 on channel 2.
  for (double reading : {1.0, 9.0}) {
    machine.card.analogInputs[0] = reading;
    core->runCommand(1075);
  }
  ASSERT_EQ(drawing().graphs.size(), 2u);
  auto* node = static_cast<CGlyContour*>(drawing().graphs[1]);
  EXPECT_EQ(node->height().heightId, 1);
  EXPECT_DOUBLE_EQ(node->height().destValue, 4.5);
  EXPECT_EQ(node->layer, 10);
  AxisPosition at;
  node->getStartPosition(at);
  EXPECT_EQ(at.z, 9);
  machine.card.analogInputs[0] = 9.001;
  core->runCommand(1075);
  EXPECT_EQ(window.messages.back(), tr(L"Msg_Ad_NotInMeasurableRange"));
  core->runCommand(1076);  // no sensor on channel 2
  EXPECT_EQ(window.messages.back(), tr(L"Msg_NoAvailableHeightFinder"));
  EXPECT_EQ(drawing().graphs.size(), 2u);
  EXPECT_EQ(getCmdDeque().count(), 2);  // one undoable step each

  // Measured again: the new height, recorded.
  drawing().selectOnly(1);
  machine.card.analogInputs[0] = 2.0;
  // Changes the selected node in place and stores one more step, so the same pointer shows 1.0 now
  // and 4.5 again after the undo.
  core->runCommand(viewcmd::UpdateHeightNode);
  EXPECT_DOUBLE_EQ(node->height().destValue, 1.0);
  EXPECT_EQ(getCmdDeque().count(), 3);
  core->undo();
  EXPECT_DOUBLE_EQ(node->height().destValue, 4.5);
}

TEST_F(ViewCoreTest, TheOriginIsSavedBeforeTheCardMovesIt) {
  block().soft.homed = true;
  for (AxisSetting& a : block().axes) a.homing.FindOriginDirection = 1, a.homing.FindOriginOffset = 0;
  // An offset this small counts as already being at the origin, so neither a save nor a coordinate
  // reset follows.
  machine.card.position = {0.0004, 0, 0, 0, 0, 0};
  core->runCommand(viewcmd::SetOriginHere);
  EXPECT_EQ(window.saves, 0);
  EXPECT_TRUE(machine.card.coordResets.empty());

  // A failed save keeps the offsets and leaves the card alone.
  machine.card.position = {2, 0, 0, 0, 0, 0};
  // The save comes before the card is touched. When it fails, the offset must return to 0 so that
  // the parameters in memory still match what the card uses.
  window.saveOk = false;
  core->runCommand(viewcmd::SetOriginHere);
  EXPECT_EQ(window.saves, 1);
  EXPECT_EQ(block().axes[0].homing.FindOriginOffset, 0);
  EXPECT_TRUE(machine.card.coordResets.empty());
  // Saved: the card takes the zeroed coordinates; its refusal is told.
  window.saveOk = true;
  // The save works but the card refuses. The offset stays at 2, the position of the first axis
  // with direction 1, and the operator gets a message.
  machine.card.resetCoordsResult = false;
  core->runCommand(viewcmd::SetOriginHere);
  EXPECT_EQ(block().axes[0].homing.FindOriginOffset, 2);
  ASSERT_EQ(machine.card.coordResets.size(), 1u);
  EXPECT_EQ(machine.card.coordResets[0].x, 0);
  EXPECT_EQ(window.messages.back(), tr(L"Msg_SetOriginResetFailed"));
  // Not homed: nothing.
  block().soft.homed = false;
  core->runCommand(viewcmd::SetOriginHere);
  // Still 2, from the failed and the successful attempt; without homing the command stops before
  // it saves.
  EXPECT_EQ(window.saves, 2);
}

TEST_F(ViewCoreTest, GeneratorsInsertOneUndoableContourOrTellTheFailure) {
  block().graph.BigCylinderDiameter = 0;  // never set: the defaults
  machine.card.position = {100, 50, 5, 10, 0, 0};
  window.dialogOk = false;
  core->runCommand(viewcmd::IntersectingLine);
  // The defaults are filled in before the dialog opens, so they stay in the block even though the
  // dialog was refused and no graph was made.
  EXPECT_EQ(block().graph.BigCylinderDiameter, 40);
  EXPECT_TRUE(drawing().graphs.empty());
  window.dialogOk = true;
  block().graph.OverlapLen = 0;
  core->runCommand(viewcmd::IntersectingLine);
  ASSERT_EQ(drawing().graphs.size(), 1u);
  EXPECT_EQ(static_cast<CGlyContour*>(drawing().graphs[0])->elements.size(), 32u);
  // This value makes the generator fail. The message is shown and the drawing keeps its single
  // contour, as the next count of 2 includes the bend pipe.
  block().graph.CylinderAxisAngleSpan = 9;
  core->runCommand(viewcmd::IntersectingLine);
  EXPECT_EQ(window.messages.back(), tr(L"Msg_Create_IntersctingLineFail"));
  core->runCommand(viewcmd::BendPipe);
  ASSERT_EQ(drawing().graphs.size(), 2u);
  EXPECT_NE(dynamic_cast<CGlyBendPipe*>(drawing().graphs[1]), nullptr);
  EXPECT_EQ(block().graph.templateBasePos.x, 100);
  // Three calls for the intersecting line, namely refused, accepted and failed in the generator,
  // and then one for the bend pipe. Just two of the four inserted a contour, hence two undo steps.
  EXPECT_EQ(window.dialogs, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(getCmdDeque().count(), 2);
}

TEST_F(ViewCoreTest, ABasePointOverAPointLikeGraphIsRefused) {
  machine.card.position = {5, 6, 7, 8, 9, 10};
  core->runCommand(viewcmd::SubGraphBasePoint);
  ASSERT_EQ(drawing().graphs.size(), 1u);
  EXPECT_EQ(static_cast<CGlyContour*>(drawing().graphs[0])->subGraphId, 1);
  EXPECT_EQ(drawing().graphs[0]->layer, 10);
  // The card has not moved, so the new point would lie exactly on the first one and is refused
  // with a message.
  core->runCommand(viewcmd::SubGraphBasePoint);
  EXPECT_EQ(drawing().graphs.size(), 1u);
  EXPECT_EQ(window.messages.back(), tr(L"vhint_NodeOverlap_AddFailed"));
}

TEST_F(ViewCoreTest, MovingTheSelectionToTheMachineWithinOneHundredthRecordsNothing) {
  threeSquares();
  click({50, 25});
  // The second square starts at (50, 20), so the move would be 0.005, below the limit of 0.01.
  machine.card.position = {50.005, 20, 0, 0, 0, 0};
  core->runCommand(viewcmd::MoveStartToMachine);
  EXPECT_EQ(getCmdDeque().top(), -1);
  machine.card.position = {55, 25, 0, 0, 0, 0};  // the centre already
  core->runCommand(viewcmd::MoveCentreToMachine);
  EXPECT_EQ(getCmdDeque().top(), -1);
  machine.card.position = {0, 0, 0, 0, 0, 0};
  core->runCommand(viewcmd::MoveStartToMachine);
  EXPECT_EQ(getCmdDeque().count(), 1);
  Rect2d box;
  drawing().computeBounds(box, true);
  EXPECT_EQ(box.minX, 0);
}

TEST_F(ViewCoreTest, TheMenuStateReadsTheDrawingTheMachineAndTheWindow) {
  threeSquares();
  click({50, 25});
  block().soft.userLevel = 0;
  window.offered = true;
  const ViewMenuState s = core->menuState();
  EXPECT_TRUE(s.motionIdle);
  EXPECT_EQ(s.graphCount, 3);
  EXPECT_EQ(s.selectionCount, 1);
  EXPECT_EQ(s.selectedIndex, 1);
  EXPECT_TRUE(s.outputPositionsOffered);
  EXPECT_FALSE(s.selectedHasSwitchPoints);
  // menuState() returns a snapshot, so the card's new state shows up in a fresh call and not in
  // the copy taken above.
  machine.card.motionState = 2;
  EXPECT_FALSE(core->menuState().motionIdle);
}

TEST_F(ViewCoreTest, TheMenuNeverWaitsForADrawingThatALoaderOrSaverHolds) {
  threeSquares();
  click({50, 25});
  // A job listing the squares: the press picks the second one, the menu offers to resume there.
  for (IGraph* g : drawing().graphs) drawing().jobContours.push_back(static_cast<CGlyContour*>(g));
  core->rightButtonDown({55, 20.2}, false, false);
  ASSERT_TRUE(core->jobContourPicked);
  const auto ids = [](const std::vector<ViewMenuItem>& menu) {
    std::vector<int> out;
    for (const ViewMenuItem& item : menu) out.push_back(item.id);
    return out;
  };
  const auto has = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  EXPECT_TRUE(has(ids(core->contextMenu()), viewcmd::ResumeFromPosition));
  // A saver holds the drawing (as the automatic save does for seconds on a large drawing).
  std::promise<void> held, release;
  std::thread saver([&] {
    std::lock_guard guard(drawing().lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // A press elsewhere meanwhile cannot look at the drawing: no resume at the earlier pick.
  core->rightButtonDown({150, 80}, false, false);
  // Runs on its own thread so that a menu waiting for the drawing is noticed after the time limit
  // instead of hanging the test.
  auto menu = std::async(std::launch::async, [this] { return core->contextMenu(); });
  const bool ready = menu.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // The saver is released and joined before the ASSERT, which leaves the test at once on failure;
  // destroying a thread that was not joined would end the whole program.
  release.set_value();
  saver.join();
  ASSERT_TRUE(ready);
  // What the last press that saw the drawing found: three graphs, the middle one selected.
  const std::vector<int> shown = ids(menu.get());
  // These entries depend on the number of graphs and on the selection, so the menu must have used
  // remembered values: the drawing was locked when it was built.
  EXPECT_TRUE(has(shown, viewcmd::SelectNext));
  EXPECT_TRUE(has(shown, viewcmd::Delete));
  EXPECT_TRUE(has(shown, viewcmd::LastProcess));
  EXPECT_FALSE(has(shown, viewcmd::ResumeFromPosition));
}

}  // namespace
