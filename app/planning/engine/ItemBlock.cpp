// Blocks of motion items: the block of one item (approach, head steps, laser start, path, laser
// end, tail steps; or an idle move), the drawing's head and end-of-job blocks, and the blocks of a
// whole job in normal mode. A block is handed on in chunks while it is built.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/planning/engine/PathItemBuilder.h"

using namespace engine_detail;

namespace {

const SysParaBlock& params() { return *getSysParaBlock(); }

// Nothing emits in a dry run and in the steps along the path: every laser power item of such a
// block carries 0 (the PWM duties, the laser power words of the path steps, the analogue items
// on a laser's power channel and the power of a laser source on its link), so that no power
// output of a laser stands above 0 while its laser does not emit.
void darken(std::vector<MotionItem>& list) {
  const SysParaBlock& block = params();
  const int laserDa = block.daGroup.daPorts[kDaLaser].port;
  const int auxDa = block.daGroup.daPorts[kDaAuxLaser].port;
  const auto laserChannel = [&](int32_t w) {
    const int channel = (w >> 16) & 0x7FFF;
    return channel != 0 && (channel == laserDa || channel == auxDa);
  };
  for (MotionItem& m : list) {
    switch (m.kind) {
      case MotionItemKind::Step:
        m.pwm = withLevel(m.pwm, 0);
        m.auxPwm = withLevel(m.auxPwm, 0);
        m.analogA = withLevel(m.analogA, 0);
        m.analogB = withLevel(m.analogB, 0);
        break;
      case MotionItemKind::Pwm:
        m.pwm = withLevel(m.pwm, 0);
        m.auxPwm = withLevel(m.auxPwm, 0);
        break;
      case MotionItemKind::Analog:
        if (laserChannel(m.analogA)) m.analogA = withLevel(m.analogA, 0);
        if (laserChannel(m.analogB)) m.analogB = withLevel(m.analogB, 0);
        break;
      case MotionItemKind::LaserPower:
        m.value &= ~0xFFF;
        break;
      default:
        break;
    }
  }
}

// Collects the items of a block and hands them on in chunks of exactly kChunkItems; the final
// chunk (never empty) carries the block's end. A dark block's items go out with no laser power.
class ChunkWriter {
 public:
  ChunkWriter(IBlockSink& sink, const BlockChunkInfo& info, bool dark) : sink_(sink), info_(info), dark_(dark) {}
  std::vector<MotionItem> items;

  // Sends every full chunk while more than one chunk is held; false when the sink stopped.
  bool pump() {
    while (items.size() > kChunkItems) {
      chunk_.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kChunkItems));
      items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kChunkItems));
      total_ += chunk_.size();
      sentSteps_ += stepsIn(chunk_);
      if (dark_) darken(chunk_);
      if (!sink_.takeChunk(chunk_, info_)) return false;
    }
    return true;
  }
  bool finish() {
    if (!pump()) return false;
    BlockChunkInfo info = info_;
    info.endOfBlock = true;
    total_ += items.size();
    sentSteps_ += stepsIn(items);
    if (dark_) darken(items);
    return sink_.takeChunk(items, info);
  }
  size_t total() const { return total_; }
  // Step items of the block so far: what the card's item counter counts.
  size_t steps() const { return sentSteps_ + stepsIn(items); }

 private:
  static size_t stepsIn(const std::vector<MotionItem>& list) {
    return static_cast<size_t>(std::count_if(list.begin(), list.end(),
                                             [](const MotionItem& m) { return m.kind == MotionItemKind::Step; }));
  }

  IBlockSink& sink_;
  BlockChunkInfo info_;
  bool dark_;
  std::vector<MotionItem> chunk_;
  size_t total_ = 0;
  size_t sentSteps_ = 0;
};

// Takes every chunk and keeps nothing: a block built only for its counts.
class DiscardingSink final : public IBlockSink {
 public:
  bool takeChunk(std::vector<MotionItem>&, const BlockChunkInfo&) override { return true; }
};

int clampCount(size_t n) { return static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max())); }

// Samples taken from a pass path at a time.
constexpr size_t kSampleRun = 1024;

}  // namespace

int CGraphNcDataEng::buildItemBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock) {
  if (i < 0 || i >= static_cast<int>(items.size())) return kEngineOk;
  try {
    return items[i].isPass() ? buildPassBlock(i, cursor, sink, lastBlock) : buildIdleBlock(i, cursor, sink, lastBlock);
  } catch (const std::bad_alloc&) {
    return kEngineOutOfMemory;
  }
}

int CGraphNcDataEng::buildPassBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock) {
  const SysParaBlock& block = params();
  ProcessItem& item = items[i];
  const int layer = std::clamp(item.layer, 0, kLayerCount - 1);
  const LayerSetting& lp = block.layers[layer];
  planParams.feedSpeed = runMode >= 2 ? block.work.ForwardBackwardSpeed
                         : cursor.dryRun ? block.work.EmptyMoveSpeed
                                         : lp.MaunSpeed;

  ChunkWriter w(sink, {cursor.block, i, lastBlock, false}, cursor.dryRun || runMode >= 2);
  addContextMarker(w.items, i);
  size_t pathStart = 0, pathEnd = 0;  // Step items before the path and up to its end
  // The counts describe the block being sent from now on (a block cut off by a stop included).
  item.pathStartCount = -1;
  item.pathEndCount = -1;
  PassPath path;
  const int rc = preparePassPath(path, i, cursor.keepZ, runMode == 0);
  if (rc != kEngineOk) return rc;

  const int power = item.kind == preHeatPass ? lp.PreHeatWeldPower : lp.PeakPower;
  const int auxPower = item.kind == preHeatPass ? 0 : lp.AuxPeakPower;
  if (!path.empty()) {
    // Every increment must fit the item before anything of the block is handed on: a bound from
    // the longest step first, each sample only when the bound is not enough.
    {
      double longest = 0.0;
      const std::vector<double>& lengths = path.lengths();
      for (size_t k = 1; k < lengths.size(); ++k) longest = std::max(longest, lengths[k] - lengths[k - 1]);
      double rate = 0.0;
      for (int a = 0; a < kAxisCount; ++a) {
        const AxisSetting& axis = block.axes[a];
        const double toDegrees = (a >= 2 && axis.EnableType > 0 && axis.RotateAxisDiameter > 0.0)
                                     ? 1.0 / surfaceFactor(axis) : 1.0;
        rate = std::max(rate, std::fabs(axis.pulsesPerUnit) * std::max(1.0, toDegrees));
      }
      const WireFeedAxisSetting& wire = block.wireFeedAxis;
      if (wire.WireFeedAxisGearRatio > 0.0) rate = std::max(rate, wire.WireFeedAxisEQ / wire.WireFeedAxisGearRatio);
      const double bound = longest * 1.1 * rate + 2.0;
      if (path.size() >= 2 && !(bound <= 32767.0)) {
        PathItemBuilder checker(*this, layer, power, auxPower, item.placementMode);
        checker.prepare(path.lengths(), nullptr, nullptr);
        std::vector<AxisPosition> run;
        for (size_t first = 0; first < path.size(); first += kSampleRun) {
          path.sample(first, kSampleRun, run);
          if (!checker.check(run.data(), run.size())) return kEngineInterpolation;
        }
      }
    }

    const AxisPosition target = path.at(0);
    AxisPosition start = cursor.start;
    if (cursor.keepZ) start.z = target.z;
    std::vector<MotionItem> part;
    const int approach = idleMoveItems(part, start, target);
    if (approach != kEngineOk) return approach;
    appendItems(w.items, part);
    if (!w.pump()) return kEngineStopped;

    if (resumeFraction <= 0.0 && runMode < 2) addPlcNodeList(w.items, path.headPlcNodes, plcPauseState != 3);
    if (runMode < 2) {
      if (!cursor.laserContinues) {
        buildLaserStart(w.items, layer, power, auxPower, path.size() == 1);
      } else {
        const bool dark = lp.LaserOnParkingTime == 0 || lp.slowStart.type != 0 || lp.IsPowerAdjustWithSpeed;
        MotionItem keep = makeItem(MotionItemKind::Pwm);
        keep.pwm = word(block.work.LaserPwmPort, dark ? 0.0 : lp.PWMDuty * 100.0);
        keep.pwmFreq = lp.PWMFreq;
        keep.auxPwm = word(block.work.AuxLaserPwmPort, dark ? 0.0 : lp.AuxPWMDuty * 100.0);
        keep.auxPwmFreq = lp.AuxPWMFreq;
        w.items.push_back(keep);
      }
      cursor.laserContinues = false;
    }

    PathItemBuilder builder(*this, layer, power, auxPower, item.placementMode);
    builder.prepare(path.lengths(), &path.switchIndices, runMode == 0 ? &path.powerList : nullptr);
    pathStart = w.steps();
    item.pathStartCount = clampCount(pathStart);
    std::vector<AxisPosition> run;
    for (size_t first = 0; first < path.size(); first += kSampleRun) {
      path.sample(first, kSampleRun, run);
      if (!builder.feed(run.data(), run.size(), w.items)) return kEngineInterpolation;
      if (!w.pump()) return kEngineStopped;
    }
    pathEnd = w.steps();
    cursor.start = path.at(path.size() - 1);

    if (runMode < 2) {
      if (nextIdleIsEmpty(i)) {
        cursor.laserContinues = true;
      } else {
        buildLaserEnd(part, i);
        appendItems(w.items, part);
        addSwingHeadSpeed(w.items, block.daGroup.daPorts[kDaSwingHead].standbyValue);
      }
    }
    addPlcNodeList(w.items, path.tailPlcNodes, true);
  }
  if (plcPauseState == 3) plcPauseState = 0;
  if (lastBlock) {
    std::vector<PlcNode> tail;
    if (!readJobDrawing([&] { tail = getGraphManager().tailPlcNodes; })) return kEngineDrawingChanged;
    addPlcNodeList(w.items, tail, true);
  }
  if (!w.finish()) return kEngineStopped;
  item.blockItemCount = static_cast<int>(w.total());
  item.motionItemTotal += static_cast<int>(w.total());
  item.pathStartCount = clampCount(pathStart);
  item.pathEndCount = clampCount(pathEnd);
  ++cursor.block;
  return kEngineOk;
}

bool CGraphNcDataEng::measurePassBlock(int i) {
  if (i < 0 || i >= itemCount || i >= static_cast<int>(items.size()) || !items[i].isPass()) return false;
  ProcessItem& item = items[i];
  // As a normal run from the job's start builds it: the approach from where the item before
  // ends, the laser kept on when that item joins a pass without a gap.
  JobCursor cursor;
  cursor.start = i > 0 ? items[i - 1].endPoint() : machinePosition();
  cursor.laserContinues = i >= 2 && nextIdleIsEmpty(i - 2);
  const int savedMode = runMode, savedMarker = lastMarker, savedPause = plcPauseState;
  const double savedFraction = resumeFraction;
  const int savedBlock = item.blockItemCount, savedTotal = item.motionItemTotal;
  runMode = 0;
  resumeFraction = -2.0;
  plcPauseState = 0;
  item.pathStartCount = -1;
  item.pathEndCount = -1;
  DiscardingSink sink;
  const int rc = buildItemBlock(i, cursor, sink, false);
  runMode = savedMode;
  resumeFraction = savedFraction;
  lastMarker = savedMarker;
  plcPauseState = savedPause;
  item.blockItemCount = savedBlock;
  item.motionItemTotal = savedTotal;
  return rc == kEngineOk && item.pathEndCount >= 0;
}

int CGraphNcDataEng::buildIdleBlock(int i, JobCursor& cursor, IBlockSink& sink, bool lastBlock) {
  ProcessItem& item = items[i];
  ChunkWriter w(sink, {cursor.block, i, lastBlock, false}, cursor.dryRun || runMode >= 2);
  addContextMarker(w.items, i);
  const AxisPosition target = runMode == 3 ? item.startPoint() : item.endPoint();
  AxisPosition start = cursor.start;
  double lift = 0.0;
  bool lifted = false;
  if (runMode == 0 && !cursor.keepZ &&
      !readJobDrawing([&] { lifted = idleLiftZ(lift, i, start.z); }))
    return kEngineDrawingChanged;
  if (cursor.keepZ) start.z = target.z;
  std::vector<MotionItem> move;
  const int rc = liftedIdleItems(move, start, target, lifted ? &lift : nullptr, item.kind == terminalIdleMove);
  if (rc != kEngineOk) return rc;
  if (cursor.keepZ) {
    for (MotionItem& m : move) m.steps[2] = 0;
  }
  appendItems(w.items, move);
  cursor.start = target;
  if (lastBlock) {
    std::vector<PlcNode> tail;
    if (!readJobDrawing([&] { tail = getGraphManager().tailPlcNodes; })) return kEngineDrawingChanged;
    addPlcNodeList(w.items, tail, true);
  }
  if (!w.finish()) return kEngineStopped;
  item.blockItemCount = static_cast<int>(w.total());
  item.motionItemTotal += static_cast<int>(w.total());
  ++cursor.block;
  return kEngineOk;
}

int CGraphNcDataEng::buildHeadBlock(JobCursor& cursor, IBlockSink& sink) {
  std::vector<PlcNode> head;
  if (!readJobDrawing([&] { head = getGraphManager().headPlcNodes; })) return kEngineDrawingChanged;
  if (head.empty()) return kEngineOk;
  ChunkWriter w(sink, {cursor.block, 0, false, false}, cursor.dryRun || runMode >= 2);
  addContextMarker(w.items, 0);
  addPlcNodeList(w.items, head, true);
  if (!w.finish()) return kEngineStopped;
  ++cursor.block;
  return kEngineOk;
}

int CGraphNcDataEng::buildEndBlock(JobCursor& cursor, IBlockSink& sink) {
  ChunkWriter w(sink, {cursor.block, itemCount + 2, true, false}, cursor.dryRun || runMode >= 2);
  std::vector<PlcNode> tail;
  if (!readJobDrawing([&] { tail = getGraphManager().tailPlcNodes; })) return kEngineDrawingChanged;
  addContextMarker(w.items, itemCount + 2);
  addPlcNodeList(w.items, tail, true);
  if (!w.finish()) return kEngineStopped;
  ++cursor.block;
  return kEngineOk;
}

int CGraphNcDataEng::buildJobBlocks(IBlockSink& sink, bool dryRun) {
  setRunning(true);
  JobCursor cursor;
  cursor.start = machinePosition();
  cursor.dryRun = dryRun;
  cursor.keepZ = params().work.IsDisableZAxisInIdelMove && (runMode >= 2 || dryRun);
  int rc = kEngineOk;
  try {
    if (resumeFraction <= 0.0) rc = buildHeadBlock(cursor, sink);
    bool lastSent = false;
    for (int i = 0; rc == kEngineOk && i < itemCount; ++i) {
      if (items[i].done) continue;
      const bool last = i == itemCount - 1 && !items[i].isPass();
      rc = buildItemBlock(i, cursor, sink, last);
      lastSent = lastSent || last;
    }
    if (rc == kEngineOk && !lastSent) rc = buildEndBlock(cursor, sink);
  } catch (const std::bad_alloc&) {
    rc = kEngineOutOfMemory;
  }
  setRunning(false);
  return rc;
}
