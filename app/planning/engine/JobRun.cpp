// The job run: the process items from the current one on become blocks of motion items that go
// to the motion module chunk by chunk, never more than its job buffer holds, while the job state
// word says the run may go on. Also the four run modes (normal, resume inside the first item,
// one step forward or backward), skipped items, the drawing's head and end blocks, the PLC
// pause, the laser kept on across joined passes and the release of the card after a measuring
// step.
#include <algorithm>
#include <functional>
#include <new>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"

namespace {

SysParaBlock& params() { return *getSysParaBlock(); }

constexpr int kBufferWaitMs = 300;  // while the job buffer is full
constexpr int kReleaseWaitMs = 100;  // before a card waiting after a measuring step is released

// Alarm codes raised by the run.
constexpr int kAlarmVisionNotFound = 803;
constexpr int kAlarmHeightOutOfRange = 804;
constexpr int kAlarmNoAnalogInput = 99;

// Hands the chunks of a block to the motion module: before each chunk it waits for room in
// the job buffer, and it stops the block as soon as the run is no longer active or no longer the
// run of its generation (a Stop, Pause or link loss came while it waited).
class ModuleBlockSink final : public IBlockSink {
 public:
  ModuleBlockSink(IMotionCore* motion, IClock& clock, std::function<bool()> active,
                  const std::atomic<uint32_t>& generation)
      : motion_(motion), clock_(clock), active_(std::move(active)), generation_(generation), own_(generation.load()) {}

  bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) override {
    for (;;) {
      if (generation_.load() != own_ || !active_()) return false;
      if (!motion_ || !motion_->isJobBufferFull()) break;
      clock_.sleepMs(kBufferWaitMs);
    }
    const bool last = info.endOfBlock && (ownLast || info.lastBlock);
    if (motion_) motion_->appendMotionItems(last, &items, startNow, 0);
    return true;
  }

  bool ownLast = false;   // the block goes out as a last block of its own (a step)
  bool startNow = false;  // the module starts the card at once (a card waits to be released)

 private:
  IMotionCore* motion_;
  IClock& clock_;
  std::function<bool()> active_;
  const std::atomic<uint32_t>& generation_;
  const uint32_t own_;
};

}  // namespace

void CGraphNcDataEng::requestStopAfterError() {
  // The card stops and the run ends here; the job's state machine settles the job.
  if (motion && motion->isConnected()) motion->stopMotion();
  endRun();
  if (services.runEvent) services.runEvent(RunEvent::Failed);
}

void CGraphNcDataEng::showRunError(int error) {
  if (error == kEngineOk || error == kEngineStopped) return;
  if (error == kEngineDrawingChanged) {
    appLog("Error", L"Job run: the drawing was changed after the job was built; the run was ended");
    log(tr(L"Msg_Job_DrawingChanged"), kLogRed);
    return;
  }
  if (error == kEngineOutOfMemory) {
    appLog("Error", L"Job run: out of memory while building a block");
    showPrompt(tr(L"Msg_PathTooLong"));
    return;
  }
  appLog("Error", L"Job run: a block could not be built (error " + std::to_wstring(error) + L")");
  triggersBlocked = true;
  showPrompt(tr(L"Msg_InterpolationUnknownError"));
  triggersBlocked = false;
}

bool CGraphNcDataEng::runJob(bool dryRun) {
  SysParaBlock& block = params();
  runOf_ = runGeneration.load();
  // The items name the contours of the drawing they were built from: a drawing freed, replaced or
  // edited since ends the run before anything of it is read.
  if (!jobMatchesDrawing()) {
    showRunError(kEngineDrawingChanged);
    requestStopAfterError();
    return false;
  }
  currentItem = advanceResumeIndex(currentItem);
  int i = currentItem;
  setRunning(true);
  JobCursor cursor;
  cursor.start = machinePosition();
  cursor.dryRun = dryRun;
  if (i < 0 || i >= itemCount || itemCount > static_cast<int>(items.size())) {
    setRunning(false);
    requestStopAfterError();
    return false;
  }
  beginProgressRecords(!dryRun && runMode == 0 && i == 0);
  heldAtItem_ = -1;
  // A run from the job's first item (a start or the next round of a repeated job) measures
  // afresh: nothing of an earlier round's measuring steps stays in the job.
  if (runMode == 0 && i == 0) clearVisionResults();
  const bool stepping = runMode >= 2;
  bool first = i == 0;
  cursor.keepZ = block.work.IsDisableZAxisInIdelMove && (stepping || dryRun);
  if (motion) motion->updateConstraintState();

  ModuleBlockSink sink(motion, clock(), [this] { return isRunActive(); }, runGeneration);
  bool releasePending = false;
  const auto release = [&] {
    clock().sleepMs(kReleaseWaitMs);
    if (motion) motion->setStatusValue(0, 1);
    releasePending = false;
    heldAtItem_ = -1;
  };
  const auto stopAlarm = [&](int code) {
    // The run ends with this item (nothing more of it is sent); the job's state machine pauses
    // the job once the card has stopped.
    endRun();
    if (services.alarms) services.alarms->setAlarm(code, true);
    if (motion && motion->isConnected()) motion->stopMotion();
    if (services.runEvent) services.runEvent(RunEvent::MeasureFailed);
  };
  const auto finish = [&] {
    // A card still held after a measuring step is released once the run has handed over its
    // blocks (the job's end, a step, a pause step); after a stop it has nothing left to run.
    if (releasePending && isRunActive()) release();
    setRunning(false);
    return true;
  };

  int error = kEngineOk;
  try {
    for (;;) {
      // Each step reaches the drawing's contours: only while it is still the job's.
      if (!jobMatchesDrawing()) {
        error = kEngineDrawingChanged;
        break;
      }
      // The drawing's head steps, once, when the job starts at its beginning.
      if (first && resumeFraction <= 0.0) {
        first = false;
        error = buildHeadBlock(cursor, sink);
        if (error == kEngineStopped) return finish();
        if (error != kEngineOk) break;
      }
      if (i >= itemCount) {
        error = buildEndBlock(cursor, sink);
        if (error == kEngineOk || error == kEngineStopped) return finish();
        break;
      }
      if (!isRunActive()) return finish();
      if (motion && motion->isJobBufferFull()) {
        clock().sleepMs(kBufferWaitMs);
        continue;
      }

      // By index: a measuring step may add items to the job.
      const bool isPass = items[i].isPass();
      if (items[i].done || !evalSelectStep(i)) {
        // The drawing went while the select step waited: nothing more of it is read.
        if (!jobMatchesDrawing()) {
          error = kEngineDrawingChanged;
          break;
        }
        if (releasePending) release();
        if (i == itemCount - 1) {
          // A skipped last item closes its part of the job with one still period.
          std::vector<MotionItem> still(1);
          if (!sink.takeChunk(still, {cursor.block, i, false, true})) return finish();
          ++cursor.block;
        }
        // A resume applies to its own item: the next one starts at its beginning.
        if (runMode == 1) {
          runMode = 0;
          resumeFraction = -2.0;
        }
        ++i;
        continue;
      }

      if (isPass) {
        if (releasePending) release();
        const int found = visionFind(i);
        // Stopped before the search began (or the drawing went meanwhile): no search to report.
        if (found == 4 && !jobMatchesDrawing()) {
          error = kEngineDrawingChanged;
          break;
        }
        if (found == 4) return finish();
        if (found != 1) {
          const std::wstring result = found == 0   ? tr(L"vhint_FindReslut_OK")
                                      : found == 2 ? tr(L"vhint_FindReslut_Aborted")
                                      : found == 3 ? std::wstring(L"NG")
                                                   : std::wstring();
          log(tr(L"vhint_FindReslut_hint") + result, kLogGrey);
        }
        if (found == 2) return finish();
        if (found == 0) releasePending = true;
        if (found == 3) stopAlarm(kAlarmVisionNotFound);
        // Not found and skipped with its group: passed over like any finished item.
        if (found == 0 && items[i].done) continue;

        const int height = heightMeasure(i);
        const std::wstring heightHint = tr(L"hhint_heightMessure_hint");
        if (height == 4 && !jobMatchesDrawing()) {
          error = kEngineDrawingChanged;
          break;
        } else if (height == 4) {
          return finish();
        } else if (height == 3) {
          stopAlarm(kAlarmHeightOutOfRange);
        } else if (height == 2) {
          log(heightHint + tr(L"vhint_FindReslut_Aborted"), kLogGrey);
          return finish();
        } else if (height == 1) {
          log(heightHint + tr(L"vhint_FindReslut_SystemNotConfigADPort"), kLogGrey);
          if (block.portCounts.adPortCount == 0 && services.alarms)
            services.alarms->setAlarm(kAlarmNoAnalogInput, true);
        } else if (height == 0) {
          log(heightHint + tr(L"vhint_FindReslut_OK"), kLogGrey);
          releasePending = true;
        }

        // A pause-until-input step at the contour's head: the approach and the steps before it
        // went out as the job's last block; the job ends there and is continued from this item
        // when the input releases it.
        if (startAdjustPause(i, cursor.start)) {
          lastMarker = i;
          return finish();
        }
        sink.ownLast = stepping;
        error = buildItemBlock(i, cursor, sink, false);
        sink.ownLast = false;
      } else {
        sink.ownLast = stepping;
        sink.startNow = releasePending;
        error = buildItemBlock(i, cursor, sink, !stepping && i == itemCount - 1);
        sink.ownLast = false;
        sink.startNow = false;
      }
      if (error == kEngineStopped) return finish();
      if (error != kEngineOk) break;

      if (stepping) {
        // The step ends with its block; the next one starts where it left the path.
        if (isPass) {
          currentItem = i;
        } else if (runMode == 2) {
          resumeFraction = -2.0;
          currentItem = i + 1;
        } else {
          resumeFraction = 2.0;
          currentItem = i - 1;
        }
        return finish();
      }
      // A resume inside a contour applies to the first item only: later items start at their
      // beginning, head steps included.
      if (runMode == 1) resumeFraction = -2.0;
      runMode = 0;
      first = false;
      const bool returnMoveSent = !isPass && i == itemCount - 1;
      ++i;
      if (returnMoveSent) return finish();
    }
  } catch (const std::bad_alloc&) {
    error = kEngineOutOfMemory;
  } catch (...) {
    error = kEngineInterpolation;
  }
  setRunning(false);
  showRunError(error);
  requestStopAfterError();
  return false;
}
