#pragma once
// The NC data engine: turns the drawing into a job of process items (approach, pre-heat, weld,
// return), each item into a block of motion items for the motion module, and accompanies a run
// (motion parameters, start preparation, progress record, coordinate reset, item queries).
//
// Threads: the job building and the preparation run on the UI thread; the blocks are built on
// the machining worker; writeProgressRecord runs on the timer thread and touches only its own
// counter and the motion module. `running`, `currentItem` and the items' counters are atomic.
//
// Errors: block building reports an EngineError code instead of throwing; the caller shows
// "Msg_InterpolationUnknownError" (segments, smoothing, planning or an increment out of range)
// or "Msg_PathTooLong" (memory).
#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/model/drawing/PlcNode.h"
#include "app/planning/VelocityPlanning.h"
#include "app/planning/engine/EnginePorts.h"
#include "app/planning/engine/PassPath.h"
#include "app/planning/engine/ProcessItem.h"
#include "shared/IMotionCore.h"

class CGlyContour;
class ICmd;
struct PositionCraft;

enum EngineError : int {
  kEngineOk = 0,
  kEngineSegments = 1,     // the contour's motion path could not be built
  kEngineInterpolation = 2,  // smoothing or planning refused, or an increment beyond 16 bits
  kEngineOutOfMemory = 3,
  kEngineStopped = 4,      // the sink stopped the block (the run was stopped)
  kEngineDrawingChanged = 5,  // the drawing was freed, replaced or edited since the job was built
};

// Blocks are handed on in chunks of at most this many items (the module's arming threshold).
inline constexpr size_t kChunkItems = 4096;

struct BlockChunkInfo {
  int block = 0;           // number of the block in the job, from 0
  int context = 0;         // the block's context number
  bool lastBlock = false;  // the job's final block: its final chunk goes to the module as last
  bool endOfBlock = false; // the block's final chunk
};

class IBlockSink {
 public:
  virtual ~IBlockSink() = default;
  // Takes one chunk of a block, in order; false stops the block (nothing more is built).
  virtual bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) = 0;
};

// Calibration table of an analogue input: (x, y) pairs, x ascending.
struct PiecewiseLinearTable {
  std::vector<std::pair<double, double>> points;
  // Linear between the points, the first and last intervals extended beyond them; x itself for
  // fewer than two points.
  double valueAt(double x) const;
};

// The record written every 100 ms while a job runs.
struct ProgressRecord {
  int counter = 0;
  int position[6] = {};  // X..C in 0.001 mm or degree
  int context = 0;       // context number of the item being executed
  int contextItems = 0;  // motion items executed within it
};
// Reads a progress record file; false for a missing, damaged or incomplete file.
bool readProgressRecord(const std::filesystem::path& file, ProgressRecord& out);
// Reads the contour file: the graph-list indices of the job's contours in machining order.
// False for a missing or damaged file or a negative index.
bool readContourFile(const std::filesystem::path& file, std::vector<int>& indices);

// Where the card stood when a run stopped (its stop record) or last seen running: the context
// and item counter of the last motion item it executed, and the machine position then.
struct CardStop {
  int context = 0;
  int count = 0;
  AxisPosition position;
};

// The job's break point: the item and place the job resumes at, where the machine stopped and
// the drawing's command then.
struct JobBreak {
  int currentItem = 0;
  double resumeFraction = -2.0;
  double manualResumeFraction = -1.0;
  AxisPosition breakPosition;
  bool resumePointSet = false;
  ICmd* breakCommand = nullptr;
};

// What a block run carries from one item to the next.
struct JobCursor {
  AxisPosition start;           // where the machine stands when the next block begins
  bool keepZ = false;           // Z stays still (dry run or stepping with WCP.IsDisableZAxisInIdelMove)
  bool dryRun = false;
  bool laserContinues = false;  // the previous pass left the laser on
  int block = 0;                // number of the next block
};

class CGraphNcDataEng {
 public:
  CGraphNcDataEng();
  virtual ~CGraphNcDataEng();
  CGraphNcDataEng(const CGraphNcDataEng&) = delete;
  CGraphNcDataEng& operator=(const CGraphNcDataEng&) = delete;

  // ---- Set-up ----
  void attach(IMotionCore* motion, const EngineServices& services);
  // The contour file, the autosave file and the two progress files. An empty contour file name
  // leaves the contour and autosave files alone (a job built for inspection only). The progress
  // counter starts after the larger counter of the two progress files.
  void setFileNames(const std::filesystem::path& contourFile, const std::filesystem::path& autosaveFile,
                    const std::filesystem::path& progressFile1, const std::filesystem::path& progressFile2);
  // The four files in the program's File folder (or its fallback).
  void setDefaultFileNames();

  // ---- Job building ----
  // The job from the drawing: the job contours (all, or the selected ones), only those of the
  // station or of no station when station > 0. Writes the contour file when the drawing changed.
  void buildJob(int station);
  void buildProcessItems(const std::vector<CGlyContour*>& graphs);
  // The drawing is still the one the job was built from: its generation (CGraphManager) has not
  // moved since. Nothing of the job's contours is read otherwise. Any thread.
  bool jobMatchesDrawing() const;
  // Runs `read` under the drawing's lock when the drawing, checked under that lock, is still the
  // job's: what a step needs of the job's contours is copied there, so nothing is read of a
  // drawing freed or changed since. False, nothing read, otherwise.
  bool readJobDrawing(const std::function<void()>& read) const;
  // The job is empty, names a contour no longer in the drawing or was built from another drawing.
  bool jobStale() const;
  // Builds the job again when it is stale.
  void rebuildJobIfStale();
  // When the job is stale, the graph manager's job list becomes the contours the next build
  // takes (station 0), without building the job; a pick on that list names the pass the rebuilt
  // job will have.
  void refreshJobContoursIfStale();

  // ---- Run preparation (UI thread) ----
  // Motion parameters from the parameter block; logs every divisor that is not above 0.
  void loadMotionParams();
  void prepareStart(bool keepShutterClosed, bool dropTemporary);
  // After a PLC pause released: the paused pass's contour (with the selection) moves by the
  // machine's offset from the pass's start, one undoable step the job itself makes. False, nothing
  // moved, when the drawing is no longer the job's.
  bool applyMachineOffsetToGraphs();
  // Undoes and drops the store's temporary commands (the corrections of the last run) under the
  // drawing's lock; Stop calls it while a run may still compute.
  void undoTemporaryCorrections();
  // Moves the drawing onto the tool when asked to; ok (optional) tells whether the drawing fits
  // the work area.
  void alignAndCheckWorkArea(bool* ok);
  // Makes the Z and A coordinates of endless rotary axes agree with the target without moving;
  // false when the card refused (logged to "ResetAxisCoordLog.txt").
  bool resetAxisCoordinates(const AxisPosition& target, bool useFirstGraph);
  // Timer thread, every 100 ms: position and context while a job runs, once the card has
  // begun executing the run's blocks.
  void writeProgressRecord();

  // ---- Blocks ----
  // The block of item i in normal mode (context i): approach, head steps, laser start, path with
  // switch outputs, laser end, tail steps; for an idle item its move. With lastBlock the
  // drawing's tail steps follow. Chunks go to the sink as they are built.
  int buildItemBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock);
  // Sets pass i's pathStartCount and pathEndCount as a normal run from the job's start builds
  // its block, sending nothing (the block layout of a job recovered after a restart). False
  // when the block cannot be built (the counts stay -1).
  bool measurePassBlock(int i);
  // The drawing's head steps before a pause step (context 0); nothing when there are none.
  int buildHeadBlock(JobCursor& cursor, IBlockSink& sink);
  // The end-of-job block (context itemCount + 2) with the drawing's tail steps, sent as last.
  int buildEndBlock(JobCursor& cursor, IBlockSink& sink);
  // Every block of the job in order from the machine position, as a normal run sends them but
  // without the machine's part (no buffer waits, input tests, pauses, vision or height steps).
  // The job's final block is the return move's, else the end-of-job block.
  int buildJobBlocks(IBlockSink& sink, bool dryRun = false);

  // ---- Item path (smoothing, planning, sampling) ----
  int preparePassPath(PassPath& out, int itemIndex, bool keepZ, bool wantPowerList);
  // The whole sample list at once (simulation and tests).
  int buildItemPath(std::vector<AxisPosition>& samples, std::vector<double>* distances,
                    std::array<std::vector<int>, 5>* switchIndices, int itemIndex, bool keepZ,
                    std::vector<LaserPowerPoint>* powerList);
  void rotaryToSurface(std::vector<PathSegment>& segments) const;
  void surfaceToRotary(std::vector<AxisPosition>& samples) const;

  // ---- Path items ----
  // Items of a pass from its samples and cumulative lengths; the number of items, or -1 (items
  // empty) when an increment does not fit 16 bits.
  int buildPathItems(std::vector<MotionItem>& items, const std::vector<AxisPosition>& samples,
                     const std::vector<double>& lengths, const std::array<std::vector<int>, 5>& switchPoints,
                     int layer, int laserPower, int auxPower, const std::vector<LaserPowerPoint>* powerList,
                     int mode);
  double powerFactorAtSpeed(double speed, int layer) const;
  void applySlowStartEnd(std::vector<MotionItem>& items, const std::vector<double>& lengths, int layer,
                         int laserPower, int auxPower) const;
  void insertLaserSwitchItems(std::vector<MotionItem>& items, int layer, bool dryRun) const;
  static void fractionsToSampleIndices(std::vector<int>& indices, const std::vector<double>& lengths,
                                       const std::vector<double>& fractions);
  static void switchPointsToSampleIndices(std::vector<int>& indices, std::vector<int>& ports,
                                          const std::vector<double>& lengths,
                                          const std::vector<PositionCraft>& points);

  // ---- Emitters ----
  // Idle move in pulses, every axis on a straight line: kEngineOk, or kEngineInterpolation when
  // the move cannot be planned or an increment does not fit 16 bits (items empty then).
  int buildAxisIdleMove(std::vector<MotionItem>& items, const AxisPosition& from, const AxisPosition& to,
                        double speed, double acceleration, double jerk, int periodUs) const;
  void planIdleMove(std::vector<AxisPosition>& samples, const AxisPosition& from, const AxisPosition& to) const;
  int idleSegmentItems(std::vector<MotionItem>& items, const AxisPosition& from, const AxisPosition& to) const;
  int idleMoveItems(std::vector<MotionItem>& items, AxisPosition from, AxisPosition to) const;
  // Idle move through an optional lift, terminal moves axis group by axis group in homing order.
  int liftedIdleItems(std::vector<MotionItem>& items, const AxisPosition& from, const AxisPosition& to,
                      const double* liftZ, bool terminal) const;
  static void appendItems(std::vector<MotionItem>& items, const std::vector<MotionItem>& more);
  void addDwell(std::vector<MotionItem>& items, int ms) const;
  void addGasOn(std::vector<MotionItem>& items, int layer) const;
  void addWireFeed(std::vector<MotionItem>& items, double speed, bool on) const;
  void addSwingHeadSpeed(std::vector<MotionItem>& items, double speed) const;
  void addContextMarker(std::vector<MotionItem>& items, int number);
  void buildLaserStart(std::vector<MotionItem>& items, int layer, int laserPower, int auxPower, bool pointWeld) const;
  void buildLaserRamp(std::vector<MotionItem>& items, int timeMs, const LaserRamp& upRamp, const LaserRamp& downRamp,
                      bool laserOn, bool auxOn, int duty, int peakPower, int frequency, int auxDuty,
                      int auxPeakPower, int auxFrequency) const;
  void buildLaserEnd(std::vector<MotionItem>& items, int itemIndex) const;
  bool addPlcNodeItems(std::vector<MotionItem>& items, const PlcNode& node) const;
  void addPlcNodeList(std::vector<MotionItem>& items, const std::vector<PlcNode>& nodes, bool beforePause) const;
  int runPlcNodes(const std::vector<PlcNode>& nodes);
  bool evalSelectStep(int itemIndex);
  bool startAdjustPause(int itemIndex, const AxisPosition& position);
  int itemsLeftUntil(int itemIndex);
  // The job state lets the run in its mode go on and no Stop, Pause or link loss ended it.
  bool isRunActive() const;

  // ---- Job run (JobRun.cpp) ----
  // Streams the job from `currentItem` on, in the run mode set (0 normal, 1 resume inside the
  // first item, 2 and 3 one step forward or backward), on the calling thread: one block per
  // item, waiting for room in the module's job buffer, until the job's end, the end of a step,
  // a pause or stop request (JobState) or an error. False when the start index lies outside the
  // job or an error box was shown; the stop is then requested as Stop does.
  bool runJob(bool dryRun);

  // ---- Simulation, frame run and point moves (JobMoves.cpp) ----
  // Computes every item's path without moving the machine and hands one preview list per item
  // to the view's simulation track while JobState stays 5 (simulating). Always true.
  bool simulateJob();
  // Traces the drawing's bounding box once from the corner nearest the machine, as one job
  // (JobState 6). False when nothing was sent (no leg long enough, or the module busy).
  bool runBoundingBox();
  // Idle moves through the positions as one job (context 1). False, and nothing sent, when a
  // leg cannot be planned.
  bool moveThroughPoints(const std::vector<AxisPosition>& positions);

  // ---- Break point and recovery (JobResume.cpp) ----
  // After a stop: the item and place the card stopped at, from its last context. 0 when a
  // resume point was set, 1 otherwise.
  int locateBreakPoint();
  // The card's stop record (read from the card while it is linked) and its context now.
  CardStop cardStopRecord();
  CardStop cardNow() const;
  // The break placed where a run of the job stopped or was last seen: locateBreakPoint's
  // placement of a given stop. Only the job's own motion gives one.
  int placeBreakAt(const CardStop& stop);
  JobBreak saveBreak() const;
  // The break as saved; the view's marks follow it.
  void restoreBreak(const JobBreak& saved);
  // After a restart: the job from the contour file and the place from the newer progress file.
  // 0 found, 1 not on the path, 2 contour file unreadable or empty job, 3 no progress file.
  int recoverBreakPoint();

  // ---- Measuring steps before a pass (JobMeasure.cpp) ----
  // Both stop the card at the pass's start (a held block the run releases later), measure and
  // correct the drawing by temporary commands of the store, under the drawing's lock.
  // Vision step: 1 none for this item, 0 done (corrected, reference captured, or not found and
  // the group skipped), 2 stopped during the search, 3 not found (pause), 4 stopped while
  // approaching (no search was made). A result that would move the group further than the
  // camera sees counts as not found.
  int visionFind(int itemIndex);
  // Height step: -1 none for this item, 0 measured, 1 no sensor input, 2 stopped during the
  // measurement, 3 reading out of range (pause), 4 stopped while approaching (nothing measured).
  int heightMeasure(int itemIndex);
  // The corrections; the caller holds the drawing's lock. Each returns whether it changed the
  // drawing: a rotation (radians) of at least 0.01 with grey copies of the contours, an offset
  // with an axis beyond 0.001, grey copies when asked.
  bool applyVisionRotation(const std::vector<CGlyContour*>& graphs, const Point2d& centre, double angle);
  bool applyGroupOffset(const std::vector<CGlyContour*>& graphs, const AxisPosition& offset, bool keepGreyCopy);
  // A vision contour that places its sub-drawing: instance k goes where feature k (image
  // pixels) was found; its passes join the end of the job, before the return move.
  void applyVisionPlacements(CGlyContour* contour, const std::vector<Point2d>& features);
  // After a failed search: every pass of `visionFailGraph` and of the group it corrects is done.
  void skipItemsOfGroup();
  // Undoes what the measuring steps did to the job (not to the drawing): the items they added
  // go, the passes they skipped are open again and the reference capture is forgotten. A run
  // from the job's first item calls it, so every round of a repeated job measures afresh.
  void clearVisionResults();

  // ---- Item queries ----
  bool canStepForward() const;
  bool canStepBackward() const;
  void setResumePoint(const Point2d& point, int passNumber, double fraction);
  int advanceResumeIndex(int count);
  bool waitAtItemStart(int itemIndex);
  void refreshIdleEnds();
  bool idleLiftZ(double& z, int itemIndex, double currentZ) const;
  bool nextIdleIsEmpty(int itemIndex) const;
  static bool isOnSegment(const AxisPosition& p, const AxisPosition& a, const AxisPosition& b, double tol);
  static bool axisPositionsNear(const AxisPosition& a, const AxisPosition& b, double tol);
  bool isGraphInDrawing(const CGlyContour* graph) const;
  bool allGraphsReady() const;
  void addPathPreview(const std::vector<AxisPosition>& samples) const;
  static std::string getLocalAppDataPathA();

  // Sets `running` and locks the command store's undo and redo while it is set.
  void setRunning(bool on);
  // The machine position (the motion module's, or `assumedPosition` without one).
  AxisPosition machinePosition() const;
  AxisPosition machinePositionKeep() const;

  // ---- Data ----
  IMotionCore* motion = nullptr;
  EngineServices services;
  AxisPosition alignPosition;
  AxisPosition assumedPosition;  // the machine position when no motion module is attached

  std::vector<ProcessItem> items;
  int itemCount = 0;

  int plcPauseState = 0;  // 0 none, 1 paused at a head step, 3 released
  int plcPausePort = 0;
  int plcPauseItem = 0;
  AxisPosition plcPauseStart;
  AxisPosition plcResumePosition;

  double idleSpeed = 0.0;
  double idleAcceleration = 0.0;
  double idleJerk = 0.0;
  int periodUs = 1000;
  VelocityPlanParams planParams;
  double smoothTolerance = 0.1;

  int runMode = 0;  // 0 normal, 1 resume inside a contour, 2 step forward, 3 step backward
  double resumeFraction = -2.0;
  AxisPosition breakPosition;
  double manualResumeFraction = -1.0;
  std::atomic<int> currentItem{0};
  double stepLength = 0.0;
  ICmd* breakCommand = nullptr;
  int lastMarker = 0;
  bool resumePointSet = false;

  std::atomic<bool> running{false};
  std::atomic<bool> triggersBlocked{false};
  // Each job run belongs to the generation current at its start; Stop, Pause and a link loss
  // end it by advancing the number (endRun), whatever JobState becomes afterwards.
  std::atomic<uint32_t> runGeneration{0};
  void endRun() { ++runGeneration; }

  std::filesystem::path contourFile;
  std::filesystem::path progressFile1;
  std::filesystem::path progressFile2;
  std::filesystem::path autosaveFile;

  struct VisionReference {
    bool valid = false;  // captured in this job (or round), and not followed by a failed capture
    double startX = 0.0, startY = 0.0;
    Point2d nodePoint;
    double foundX = 0.0, foundY = 0.0;
    std::vector<CGlyContour*> group;
  } visionReference;
  CGlyContour* visionFailGraph = nullptr;

 private:
  void log(const std::wstring& text, uint32_t rgb) const;
  IClock& clock() const;
  int buildPassBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock);
  int buildIdleBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock);
  // False when the file could not be written whole.
  bool writeContourFile(const std::vector<int>& indices);
  // At a run's start: no record is written until the card's context has changed from the one
  // it reports now; a run from the job's start also deletes the records of earlier runs.
  void beginProgressRecords(bool fromStart);
  // Deletes both progress files (a new job: their records belong to another one).
  void removeProgressFiles();
  // A failed run asks for the stop as the Stop button does.
  void requestStopAfterError();
  // Shows the message of an engine error (not kEngineStopped) with no lock held; a changed drawing
  // is logged.
  void showRunError(int error);
  // Where on item `index` the machine position lies: sets `resumeFraction` and the resume marker.
  // `executed` is the card's item counter in the item's block (-1 unknown): against the pass's
  // path counts it decides a path the card had finished (2) or, off the path, not begun (-2),
  // and which end of a closed contour a break near its start lies at. False when a pass's path
  // does not hold the position and the counter does not decide.
  bool placeOnItem(int index, const AxisPosition& position, int executed);
  // The interpolation period in µs from the parameter block (1000 when it is not above 0).
  int blockPeriodUs() const;
  // ms as whole periods, truncated.
  int msToPeriods(double ms) const;
  // Holds the card at the pass's start (unless it already waits there) and waits until the
  // machine stands there; false when the run stopped meanwhile.
  bool stopAtMeasuringPosition(int itemIndex);

  int heldAtItem_ = -1;  // the pass at whose start the card waits for its release, or -1
  // The index of the job's last pass (-1: none), whose laser end is the last weld's: recorded
  // whenever the items are built or change, never looked for per item.
  int lastPass_ = -1;
  void recordLastPass();
  std::atomic<uint64_t> builtGeneration_{0};  // the drawing's generation the items were built from
  std::atomic<uint32_t> runOf_{0};  // the generation of the run on the worker

  std::atomic<int> progressCounter_{0};
  std::atomic<bool> progressWriteFailed_{false};
  // The progress files and the state below: the timer thread writes, the run and the job
  // building reset.
  std::mutex progressLock_;
  enum class ProgressPhase { Idle, Waiting, Writing } progressPhase_ = ProgressPhase::Idle;
  int progressBaseline_[2] = {0, 0};  // the card's context pair when the run started
};

// Output bits of an Outputs item: bit port - 1 in mask and value (ports 1..20 only).
void setOutputOn(MotionItem& item, int port);
void setOutputOff(MotionItem& item, int port);
