// The vision and height steps of a job on the recording motion module and a stand-in vision
// service: the card held at the pass's start and released by the run, corrections as temporary
// commands of the store, the two-mark rotation, placements of a vision contour's instances,
// results beyond the camera's field, failures and their reactions, repeated rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "app/core/AppServices.h"
#include "app/operation/VisionSrv.h"
#include "platform/Text.h"
#include "tests/planning/engine/RunFixture.h"

using namespace enginetest;

namespace {

// Answers each find with the next scripted list of pixels (a missing entry: the service fails).
class StandInVision final : public CVisionSrv {
 public:
  bool findFeature(std::vector<VisionPixel>& pixels, bool swapXY) override {
    swapped = swapXY;
    if (onFind) onFind();
    const size_t k = calls++;
    if (k >= script.size() || !script[k].answers) return false;
    pixels = script[k].pixels;
    return true;
  }
  struct Answer {
    bool answers = true;
    std::vector<VisionPixel> pixels;
  };
  std::vector<Answer> script;
  std::atomic<size_t> calls{0};
  std::atomic<bool> swapped{false};
  std::function<void()> onFind;
};

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Point2d startOf(const CGlyContour* c) { return {c->startPoint.x, c->startPoint.y}; }

}  // namespace

class MeasureTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    attach(&acting_);
    // A wait that never ends would hang the test: give up after a minute of simulated time.
    acting_.onSleep = [this] {
      if (onSleep_) onSleep_();
      if (acting_.slept > 60000) {
        ADD_FAILURE() << "the machine never arrived";
        block().work.JobState = kJobIdle;
      }
    };
    vision_ = new StandInVision;
    setVisionSrv(vision_);
    block().layers[10].MaunSpeed = 20;
    block().vision.ImageScaleX = block().vision.ImageScaleY = 0.01;  // mm per pixel
    // The card stops at the held pass's start (the pass after the marker the hold block repeats).
    run_.onAppend = [this] {
      const std::vector<MotionItem>& batch = run_.sent.back().items;
      if (!followHolds_ || batch.size() != 3 || batch[1].kind != MotionItemKind::Sync) return;
      const size_t pass = static_cast<size_t>(batch[0].value) + 1;
      if (pass < engine_.items.size()) run_.position = engine_.items[pass].startPoint();
    };
  }
  void TearDown() override {
    setVisionSrv(nullptr);
    run_.onAppend = nullptr;
    RunTest::TearDown();
  }

  // A vision mark: a 1 mm line on layer 10 with one node at `node` (image pixels).
  CGlyContour* mark(double x, double y, Point2d node = {}) {
    CGlyContour* v = add(lineFrom({x, y, 0, 0, 0, 0}, {x + 1, y, 0, 0, 0, 0}), 10);
    VisionNode n;
    n.point = node;
    v->vision.nodes.push_back(n);
    return v;
  }
  static void link(CGlyContour* node, const std::vector<CGlyContour*>& group) {
    GraphRefBlock& refs = node->vision.nodes.empty() ? node->height.refs.own() : node->vision.nodes.front().refs;
    refs.byId.values.clear();
    for (const CGlyContour* g : group) refs.byId.values.push_back(g->graphId);
  }
  void answer(std::vector<VisionPixel> pixels) { vision_->script.push_back({true, std::move(pixels)}); }
  void fail() { vision_->script.push_back({false, {}}); }
  int indexOf(const CGlyContour* c) const {
    for (size_t k = 0; k < engine_.items.size(); ++k)
      if (engine_.items[k].isPass() && engine_.items[k].graph == c) return static_cast<int>(k);
    return -1;
  }
  // One step called on its own, the machine standing at the item's start.
  int find(const CGlyContour* c) {
    const int i = indexOf(c);
    run_.position = engine_.items[i].startPoint();
    return engine_.visionFind(i);
  }
  int measure(const CGlyContour* c) {
    const int i = indexOf(c);
    run_.position = engine_.items[i].startPoint();
    return engine_.heightMeasure(i);
  }
  bool redLine() const {
    for (const auto& [text, rgb] : log_.lines)
      if (text == tr(L"vhint_FindFeatureFailStr") && rgb == 0xFF0000) return true;
    return false;
  }
  // Every item the run handed over and every release, in order: "S" for a hold block, "R" for
  // a release, else the block's context ("+" marks a start-now batch, "*" the last one).
  std::string trace() {
    std::string out;
    size_t batch = 0;
    for (const auto& call : run_.calls()) {
      if (call.name == "setStatusValue") {
        EXPECT_EQ(call.args, "0,1");
        out += "R ";
      } else if (call.name == "appendMotionItems" && batch < run_.sent.size()) {
        const RunMotion::Batch& b = run_.sent[batch++];
        const bool hold = b.items.size() == 3 && b.items[1].kind == MotionItemKind::Sync;
        out += hold ? "S" : std::to_string(b.items.front().value);
        out += std::string(b.startNow ? "+" : "") + (b.last ? "*" : "") + " ";
      }
    }
    return out;
  }

  ActingClock acting_;
  std::function<void()> onSleep_;
  StandInVision* vision_ = nullptr;
  bool followHolds_ = false;  // runs: the machine goes where the card was held
};

// A plain vision node moves its group by where the feature was found against the node's point.
TEST_F(MeasureTest, VisionOffsetsTheGroup) {
  struct Case {
    const char* name;
    std::function<void()> script;
    int result;
    Point2d moved;
    bool skipped = false;
  };
  const Case cases[] = {
      {"offset (0.05, -0.07) lies in the dead band", [this] { answer({{105, 43}}); }, 0, {0, 0}},
      {"0.09 in x moves the group", [this] { answer({{109, 50}}); }, 0, {0.09, 0}},
      {"the camera turned by 90 degrees",
       [this] {
         block().vision.CameraAngle = 90;
         answer({{100, 60}});
       },
       0, {0.1, 0}},
      {"beyond the image's width", [this] { answer({{901, 50}}); }, 3, {0, 0}},
      {"beyond the image's height along x with the axes exchanged",
       [this] {
         block().vision.IsSwitchXY = true;
         block().vision.ImageHeight = 100;
         answer({{250, 50}});
       },
       3, {0, 0}},
      {"the service fails", [this] { fail(); }, 3, {0, 0}},
      {"nothing found", [this] { answer({}); }, 3, {0, 0}},
      {"nothing found, the group skipped",
       [this] {
         block().vision.VisionDoWhatFindFeatureFail = 2;
         answer({});
       },
       0, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    CGlyContour* v = mark(-20, 0, {100, 50});
    CGlyContour* b = add(squareAt(10, 0, 4));
    CGlyContour* other = add(squareAt(30, 0, 4));
    link(v, {b});
    buildJob();
    const std::vector<Point2d> drawn = b->vertices.toVector();
    c.script();

    EXPECT_EQ(find(v), c.result);
    EXPECT_EQ(vision_->swapped, block().vision.IsSwitchXY);
    // The card was held at the pass's start with the last marker repeated.
    ASSERT_FALSE(run_.sent.empty());
    const RunMotion::Batch& hold = run_.sent.back();
    ASSERT_EQ(hold.items.size(), 3u);
    EXPECT_EQ(hold.items[0].kind, MotionItemKind::Context);
    EXPECT_EQ(hold.items[0].value, engine_.lastMarker);
    EXPECT_EQ(hold.items[1].kind, MotionItemKind::Sync);
    EXPECT_EQ(hold.items[1].value, 0);
    EXPECT_EQ(hold.items[2].kind, MotionItemKind::End);
    EXPECT_FALSE(hold.last);

    const Point2d s = startOf(b);
    EXPECT_NEAR(s.x, 10 + c.moved.x, 1e-9);
    EXPECT_NEAR(s.y, c.moved.y, 1e-9);
    EXPECT_NEAR(startOf(other).x, 30, 1e-12);
    const bool moved = c.moved.x != 0 || c.moved.y != 0;
    EXPECT_EQ(getCmdDeque().hasTemporary(), moved);
    EXPECT_EQ(b->subGraphOutline(), moved ? drawn : std::vector<Point2d>{});
    // The idle moves around the pass meet it where it is now.
    const int i = indexOf(b);
    EXPECT_TRUE(isNearAxis(engine_.items[i - 1].points.back(), engine_.items[i].startPoint(), 1e-9));
    EXPECT_TRUE(isNearAxis(engine_.items[i + 1].points.front(), engine_.items[i].endPoint(), 1e-9));

    const bool notFound = c.result == 3 || c.skipped;
    EXPECT_EQ(redLine(), notFound);
    EXPECT_EQ(engine_.visionFailGraph, notFound ? v : nullptr);
    EXPECT_EQ(engine_.items[indexOf(v)].done, c.skipped);
    EXPECT_EQ(engine_.items[i].done, c.skipped);
    EXPECT_FALSE(engine_.items[indexOf(other)].done);

    // The drawing keeps its geometry once the corrections are undone.
    engine_.undoTemporaryCorrections();
    EXPECT_NEAR(startOf(b).x, 10, 1e-9);
    EXPECT_TRUE(b->subGraphOutline().empty());
  }
}

// Two marks: the first is remembered, the second turns and moves the first one's group.
TEST_F(MeasureTest, TwoMarksTurnTheReferenceGroup) {
  block().vision.CameraOffsetX = 5;
  block().vision.CameraOffsetY = 5;
  const auto drawing = [this] {
    manager().clear();
    CGlyContour* first = mark(0, 0);
    CGlyContour* second = mark(100, 0);
    second->vision.nodeType = 1;
    CGlyContour* g1 = add(squareAt(20, 20, 4));
    CGlyContour* g2 = add(squareAt(40, 20, 4));
    CGlyContour* g3 = add(squareAt(60, 20, 4));
    link(first, {g1, g2});
    link(second, {g3});  // not the group a second mark corrects
    manager().markVisionChains();
    buildJob();
    return std::vector<CGlyContour*>{first, second, g1, g2, g3};
  };

  // Found where drawn relative to the first mark: only the first mark's displacement.
  auto c = drawing();
  ASSERT_TRUE(c[0]->vision.chained);
  answer({{10, 0}});
  answer({{10, 0}});
  EXPECT_EQ(find(c[0]), 0);
  EXPECT_FALSE(getCmdDeque().hasTemporary());
  EXPECT_TRUE(engine_.visionReference.valid);
  EXPECT_EQ(find(c[1]), 0);
  EXPECT_NEAR(startOf(c[2]).x, 20.1, 1e-9);
  EXPECT_NEAR(startOf(c[3]).x, 40.1, 1e-9);
  EXPECT_NEAR(startOf(c[4]).x, 60, 1e-12);
  EXPECT_FALSE(c[2]->subGraphOutline().empty());

  // 0.02 rad about the first mark under the camera, grey copies of the drawn shapes.
  getCmdDeque().clear();
  c = drawing();
  const std::vector<Point2d> drawn = c[2]->vertices.toVector();
  answer({{0, 0}});
  answer({{-2, 200}});  // (99.98, 2) from the first mark: atan2(2, 99.98)
  EXPECT_EQ(find(c[0]), 0);
  EXPECT_EQ(find(c[1]), 0);
  const double angle = std::atan2(2.0, 99.98);
  const Point2d expected{5 + 15 * std::cos(angle) - 15 * std::sin(angle), 5 + 15 * std::sin(angle) + 15 * std::cos(angle)};
  EXPECT_NEAR(startOf(c[2]).x, expected.x, 1e-9);
  EXPECT_NEAR(startOf(c[2]).y, expected.y, 1e-9);
  EXPECT_EQ(c[2]->subGraphOutline(), drawn);
  EXPECT_NEAR(startOf(c[4]).x, 60, 1e-12);

  // 0.005 rad is no turn.
  getCmdDeque().clear();
  c = drawing();
  answer({{0, 0}});
  answer({{0, 50}});
  EXPECT_EQ(find(c[0]), 0);
  EXPECT_EQ(find(c[1]), 0);
  EXPECT_FALSE(getCmdDeque().hasTemporary());

  // The second mark not found and skipped: its passes and the first mark's group, not its own.
  getCmdDeque().clear();
  c = drawing();
  block().vision.VisionDoWhatFindFeatureFail = 2;
  answer({{0, 0}});
  answer({});
  EXPECT_EQ(find(c[0]), 0);
  EXPECT_EQ(find(c[1]), 0);
  EXPECT_TRUE(engine_.items[indexOf(c[1])].done);
  EXPECT_TRUE(engine_.items[indexOf(c[2])].done);
  EXPECT_TRUE(engine_.items[indexOf(c[3])].done);
  EXPECT_FALSE(engine_.items[indexOf(c[4])].done);

  // A first mark that was not found leaves no reference: the second counts as not found.
  block().vision.VisionDoWhatFindFeatureFail = 0;
  c = drawing();
  answer({});
  answer({{10, 0}});
  EXPECT_EQ(find(c[0]), 3);
  EXPECT_FALSE(engine_.visionReference.valid);
  EXPECT_EQ(find(c[1]), 3);
  EXPECT_FALSE(getCmdDeque().hasTemporary());

  // A new job forgets the reference, whose contours may be gone with their drawing.
  c = drawing();
  answer({{0, 0}});
  EXPECT_EQ(find(c[0]), 0);
  manager().clear();
  CGlyContour* second = mark(100, 0);
  second->vision.nodeType = 1;
  add(squareAt(20, 20, 4));
  buildJob();
  answer({{50, 0}});
  EXPECT_EQ(find(second), 3);
  EXPECT_FALSE(getCmdDeque().hasTemporary());
}

// A vision contour places the instances of its sub-drawing where the features were found.
TEST_F(MeasureTest, VisionContourPlacesItsInstances) {
  block().vision.CameraOffsetX = 1;
  block().vision.CameraOffsetY = 2;
  CGlyContour* p = mark(0, 0);
  p->vision.subGraph = 1;
  p->vision.nodes.resize(3);
  for (int k = 0; k < 3; ++k) {
    p->subGraphCopies.emplace_back();
    p->subGraphCopies.back().push_back(squareAt(0, 0, 2));
    p->extras().subGraphPlacements.push_back({10.0 * (k + 1), 0});
  }
  const std::vector<Point2d> drawnPlacements = p->subGraphPlacements();
  CGlyContour* q = add(squareAt(50, 50, 4));
  buildJob();
  ASSERT_EQ(engine_.itemCount, 5);
  const AxisPosition qEnd = engine_.items[3].endPoint();

  // Three instances, two features: two placed, the return move stays last.
  answer({{100, 0}, {200, 0}});
  EXPECT_EQ(find(p), 0);
  ASSERT_EQ(engine_.itemCount, 9);
  ASSERT_EQ(engine_.items.size(), 9u);
  for (int k = 0; k < 2; ++k) {
    const ProcessItem& approach = engine_.items[4 + 2 * k];
    const ProcessItem& pass = engine_.items[5 + 2 * k];
    EXPECT_EQ(approach.kind, idleMove);
    EXPECT_EQ(pass.kind, weldPass);
    EXPECT_EQ(pass.graph, p->subGraphCopies[k].front().get());
    const AxisPosition start = pass.startPoint();
    EXPECT_NEAR(start.x, p->startPoint.x + 1 + (k + 1), 1e-9);
    EXPECT_NEAR(start.y, p->startPoint.y + 2, 1e-9);
    EXPECT_TRUE(isNearAxis(approach.points.back(), start, 1e-9));
  }
  EXPECT_TRUE(isNearAxis(engine_.items[4].points.front(), qEnd, 1e-9));
  EXPECT_EQ(engine_.items[8].kind, terminalIdleMove);
  EXPECT_TRUE(isNearAxis(engine_.items[8].points.front(), engine_.items[7].endPoint(), 1e-9));
  EXPECT_NEAR(p->subGraphPlacements()[0].x, 2, 1e-9);
  EXPECT_NEAR(p->subGraphPlacements()[1].x, 3, 1e-9);
  EXPECT_EQ(p->subGraphPlacements()[2], drawnPlacements[2]);
  EXPECT_EQ(p->visionPlacements(), drawnPlacements);
  EXPECT_EQ(p->subGraphOutline().get(), p->vertices.toVector());

  // Measured again (a step over it again): replaced, not added twice.
  answer({{300, 0}, {400, 0}});
  EXPECT_EQ(find(p), 0);
  ASSERT_EQ(engine_.itemCount, 9);
  EXPECT_NEAR(engine_.items[5].startPoint().x, p->startPoint.x + 4, 1e-9);
  EXPECT_EQ(p->visionPlacements(), drawnPlacements);

  // The drawing gets its placements back; a fresh round drops the added items.
  engine_.undoTemporaryCorrections();
  EXPECT_EQ(p->subGraphPlacements(), drawnPlacements);
  EXPECT_TRUE(p->visionPlacements().empty());
  EXPECT_TRUE(p->subGraphOutline().empty());
  engine_.clearVisionResults();
  ASSERT_EQ(engine_.itemCount, 5);
  EXPECT_EQ(engine_.items[4].kind, terminalIdleMove);
  EXPECT_TRUE(isNearAxis(engine_.items[4].points.front(), qEnd, 1e-9));
  EXPECT_EQ(engine_.items[3].graph, q);
}

// The height step: the sensor's reading through the calibration against the target.
TEST_F(MeasureTest, HeightStep) {
  block().autoHeight.Enable = true;
  block().autoHeight.SysZPos = 1;
  AdPortSetting& sensor = block().adGroup.adPorts[0];
  sensor.port = 2;
  sensor.calibration = {{9, 16}, {1, 0}};  // stored high first: 5.95 V reads 9.9 mm
  CGlyContour* h = add(lineFrom({-20, 0, 0, 0, 0, 0}, {-19, 0, 0, 0, 0, 0}), 10);
  h->height.heightId = 1;
  h->height.destValue = 10;
  CGlyContour* follows = add(squareAt(10, 0, 4));        // layer 0: follows the height
  CGlyContour* node = add(squareAt(30, 0, 4), 10);       // layer 10: moved by the offset
  CGlyContour* after = add(squareAt(50, 0, 4));          // follows, not in the group
  link(h, {follows, node});

  struct Case {
    const char* name;
    double reading;
    int result;
    double offset;  // the run-time offset stored (NaN: unchanged)
    bool nodeMoves;
  };
  const Case cases[] = {
      {"9.97: the reference changes, nothing moves", 5.985, 0, 0.03, false},
      {"9.9: the group rises by 0.1", 5.95, 0, 0.1, true},
      {"above the sensor's band", 9.6, 3, kNan, false},
      {"below the sensor's band", 0.4, 3, kNan, false},
      {"not a number", kNan, 3, kNan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    block().autoHeight.runtimeZOffset = 7;
    buildJob();
    run_.analogInputs[1] = c.reading;
    EXPECT_EQ(measure(h), c.result);
    EXPECT_EQ(run_.callsOf("getAnalogInput").back().args, "2");
    const double stored = std::isnan(c.offset) ? 7 : c.offset;
    EXPECT_NEAR(block().autoHeight.runtimeZOffset, stored, 1e-9);
    EXPECT_NEAR(node->startPoint.z, c.nodeMoves ? c.offset : 0, 1e-9);
    EXPECT_NEAR(follows->startPoint.z, 0, 1e-12);
    for (const CGlyContour* g : {follows, after}) {
      const ProcessItem& pass = engine_.items[indexOf(g)];
      EXPECT_TRUE(pass.followHeight);
      EXPECT_NEAR(pass.height, 1 + stored, 1e-9);
    }
    EXPECT_EQ(node->subGraphOutline().empty(), !c.nodeMoves);
    engine_.undoTemporaryCorrections();
  }

  // No usable sensor input, no height node, outside the job.
  buildJob();
  sensor.port = 0;
  EXPECT_EQ(measure(h), 1);
  sensor.port = 3;  // two inputs on the controller
  EXPECT_EQ(measure(h), 1);
  EXPECT_EQ(measure(follows), -1);
  EXPECT_EQ(engine_.heightMeasure(engine_.itemCount), -1);
  EXPECT_EQ(engine_.heightMeasure(0), -1);

  // Stopped while the machine approaches: nothing measured, the run no longer running.
  sensor.port = 2;
  engine_.setRunning(true);
  run_.position = {500, 500, 0, 0, 0, 0};
  onSleep_ = [this] { block().work.JobState = kJobStopRequested; };
  EXPECT_EQ(engine_.heightMeasure(indexOf(h)), 4);
  EXPECT_FALSE(engine_.running);
}

// A job stopped while the machine approaches a measured pass made no search: the log says
// nothing about one. Stopped while the camera is asked, the search is reported aborted.
TEST_F(MeasureTest, OnlyASearchUnderWayIsReportedAborted) {
  const std::wstring hint = tr(L"vhint_FindReslut_hint");
  const auto visionLines = [&] {
    int n = 0;
    for (const auto& [text, rgb] : log_.lines) n += text.compare(0, hint.size(), hint) == 0 ? 1 : 0;
    return n;
  };
  CGlyContour* v = mark(-20, 0);
  link(v, {add(squareAt(10, 0, 4))});
  buildJob();

  // The machine never reaches the mark: the Stop comes while it approaches.
  run_.position = {500, 500, 0, 0, 0, 0};
  onSleep_ = [this] { block().work.JobState = kJobStopRequested; };
  run();
  EXPECT_FALSE(engine_.running);
  EXPECT_EQ(visionLines(), 0);
  EXPECT_EQ(vision_->calls, 0u);
  for (const auto& [text, rgb] : log_.lines) EXPECT_EQ(text.find(tr(L"vhint_FindReslut_Aborted")), std::wstring::npos) << platform::toUtf8(text);

  // Stopped while the camera answers: the search is reported aborted.
  onSleep_ = nullptr;
  block().work.JobState = kJobRunning;
  followHolds_ = true;
  answer({{0, 0}});
  vision_->onFind = [] { block().work.JobState = kJobStopRequested; };
  engine_.prepareStart(false, true);
  run();
  EXPECT_EQ(vision_->calls, 1u);
  ASSERT_EQ(visionLines(), 1);
  bool aborted = false;
  for (const auto& [text, rgb] : log_.lines) aborted = aborted || text == hint + tr(L"vhint_FindReslut_Aborted");
  EXPECT_TRUE(aborted);
}

// The run holds the card before a measured pass and releases it once per hold, also when the
// measured pass is the job's last.
TEST_F(MeasureTest, RunReleasesTheHeldCard) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string trace;
  };
  const Case cases[] = {
      {"found: released before the next pass",
       [this] {
         CGlyContour* v = mark(-20, 0);
         link(v, {add(squareAt(10, 0, 4))});
         answer({{0, 0}});
       },
       "0 S 1 2+ R 3 4* "},
      {"found on the last pass: released after the return move",
       [this] {
         mark(-20, 0);
         answer({{0, 0}});
       },
       "0 S 1 2+* R "},
      {"vision and height at one start: held once",
       [this] {
         CGlyContour* v = mark(-20, 0);
         v->height.heightId = 1;
         v->height.destValue = 1;
         block().adGroup.adPorts[0].port = 1;
         run_.analogInputs[0] = 1;
         answer({{0, 0}});
       },
       "0 S 1 2+* R "},
      {"not found, group skipped: released before the job goes on",
       [this] {
         block().vision.VisionDoWhatFindFeatureFail = 2;
         CGlyContour* v = mark(-20, 0);
         link(v, {add(squareAt(10, 0, 4))});
         add(squareAt(30, 0, 4));
         answer({});
       },
       "0 S R 2 4 5 6* "},
      {"not found: pause requested with alarm 803, nothing released",
       [this] {
         mark(-20, 0);
         add(squareAt(10, 0, 4));
         answer({});
       },
       "0 S "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    followHolds_ = true;
    run_.sent.clear();
    run_.clearCalls();
    run_.position = {-30, 0, 0, 0, 0, 0};
    c.setUp();
    buildJob();
    ASSERT_TRUE(run());
    EXPECT_EQ(trace(), c.trace);
    EXPECT_FALSE(engine_.running);
    const bool paused = c.trace == "0 S ";
    EXPECT_EQ(runEvents_, paused ? std::vector<RunEvent>{RunEvent::MeasureFailed} : std::vector<RunEvent>{});
    EXPECT_EQ(alarms_.raised, paused ? std::vector<int>{803} : std::vector<int>{});
  }
}

// A repeated job measures afresh every round: a group skipped in one round is welded in the
// next when its feature is found, and placements of one round are not welded again.
TEST_F(MeasureTest, EveryRoundMeasuresAfresh) {
  block().vision.VisionDoWhatFindFeatureFail = 2;
  CGlyContour* v = mark(-20, 0);
  CGlyContour* b = add(squareAt(10, 0, 4));
  link(v, {b});
  CGlyContour* p = mark(-40, 0);
  p->vision.subGraph = 1;
  p->subGraphCopies.emplace_back();
  p->subGraphCopies.back().push_back(squareAt(0, 0, 2));
  p->extras().subGraphPlacements.push_back({10, 10});
  buildJob();
  ASSERT_EQ(engine_.itemCount, 7);
  followHolds_ = true;

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    run_.sent.clear();
    run_.clearCalls();
    run_.position = {-30, 0, 0, 0, 0, 0};
    if (round == 0) answer({});
    else answer({{0, 0}});
    answer({{100 * round, 0}});
    engine_.prepareStart(false, true);
    ASSERT_TRUE(run());
    const std::vector<int> contexts = run_.contexts();
    EXPECT_EQ(std::count(contexts.begin(), contexts.end(), 3), round == 0 ? 0 : 1);  // b's pass
    EXPECT_EQ(engine_.itemCount, 9);
    EXPECT_EQ(std::count(contexts.begin(), contexts.end(), 7), 1);  // the placed instance, once
  }
}

// An answer that arrives once the run has ended (Stop, Pause or a link loss, which undo the
// run's corrections) corrects nothing, even while the job state says Run again.
TEST_F(MeasureTest, AnswerAfterTheRunEndedCorrectsNothing) {
  CGlyContour* v = mark(-20, 0);
  CGlyContour* b = add(squareAt(10, 0, 4));
  link(v, {b});
  buildJob();
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"stop requested", [] { block().work.JobState = kJobStopRequested; }},
      {"run ended, state Run again", [this] { engine_.endRun(); }},
  };
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    block().work.JobState = kJobRunning;
    answer({{50, 0}});
    vision_->onFind = end;
    EXPECT_EQ(find(v), 2);
    EXPECT_NEAR(startOf(b).x, 10, 1e-12);
    EXPECT_FALSE(getCmdDeque().hasTemporary());
  }
}

// The service is asked without the drawing's lock; the correction waits for it.
TEST_F(MeasureTest, CorrectionWaitsForTheDrawingsLock) {
  CGlyContour* v = mark(-20, 0);
  CGlyContour* b = add(squareAt(10, 0, 4));
  link(v, {b});
  buildJob();
  answer({{50, 0}});
  std::atomic<bool> inFind{false}, locked{false}, lockFreeDuringFind{false};
  vision_->onFind = [&] {
    if (manager().lock.try_lock()) {
      lockFreeDuringFind = true;
      manager().lock.unlock();
    }
    inFind = true;
    while (!locked) std::this_thread::yield();
  };
  run_.position = engine_.items[indexOf(v)].startPoint();
  int result = -1;
  std::thread worker([&] { result = engine_.visionFind(indexOf(v)); });
  while (!inFind) std::this_thread::yield();
  {
    std::lock_guard guard(manager().lock);
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NEAR(startOf(b).x, 10, 1e-12);
  }
  worker.join();
  EXPECT_TRUE(lockFreeDuringFind);
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(startOf(b).x, 10.5, 1e-9);
}
