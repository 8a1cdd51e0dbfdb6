#pragma once
// The motion module "数控加工" (libMotionCore.so) and the records that cross its interface.
// The program finds it with findModuleAs<IMotionCore>(kModuleMotionCore); the pointer stays
// valid until the module host unloads the modules.
//
// Threads: the program may call every operation from its UI thread, its job worker and its
// timer threads at the same time. Status getters read the cache that the module's card-cycle
// thread refreshes (at most one cycle old); they never wait for the card. Operations marked
// "card" exchange one or a few frames with the card (each bounded by the link's time-outs).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/AxisPosition.h"
#include "shared/ModuleProtocol.h"
#include "shared/SysParaBlock.h"

// ---------------------------------------------------------------------------------------------
// Job items

// Kinds of MotionItem. 11 and 12 are written by the module itself when it checks a batch
// against the motion constraints; the program never builds them. Kinds 1, 2 and 15 and above
// are accepted and ignored.
namespace MotionItemKind {
enum : int32_t {
  Step = 0,          // one interpolation period: steps, analogue and PWM words when changed
  Context = 3,       // value: context number reported by getContext
  LaserPower = 4,    // value: laser type << 20 | control type << 16 | DA port << 12 | power in 0.1 %
  Outputs = 5,       // mask: outputs to change (bit n-1 = output n), value: their new levels
  Analog = 6,        // analogA, analogB
  Pwm = 7,           // pwm, pwmFreq (PWM port 1 only)
  Dwell = 8,         // value: interpolation periods to wait
  WaitInput = 9,     // value: input port (1-based) | trigger mode << 8
  Sync = 10,         // starts the card's FIFO at once; value 0: hold until setStatusValue(0, 1)
  InputWatch = 11,   // mask: watched inputs, value: their required states (0, 0: watch off)
  AnalogWatch = 12,  // analogA: lower limit in mV, analogB: upper limit in mV, mask 1 on / 0 off,
                     // value: analogue input channel - 1
  End = 13,          // ends the job
  AxisSpeed = 14,    // mask: axis 0..3 in its low byte, value: constant speed in pulses/s
};
}

// One job item: 48 bytes, twelve 32-bit words.
//   analogA, analogB: value in hundredths of a volt in the low 16 bits, channel (1 or 2; 0 no
//                     change) in bits 16..23 (Step and Analog items)
//   pwm:              PWM port << 16 | duty in hundredths of a percent; pwmFreq in Hz
//   auxPwm, auxPwmFreq: the auxiliary laser's PWM; carried, never sent to the card
struct MotionItem {
  int32_t kind = 0;
  int16_t steps[6] = {};  // pulses of X, Y, Z, A, B, C in one period (B and C are not sent)
  int32_t analogA = 0;
  int32_t analogB = 0;
  int32_t pwm = 0;
  int32_t pwmFreq = 0;
  int32_t auxPwm = 0;
  int32_t auxPwmFreq = 0;
  int32_t mask = 0;
  int32_t value = 0;
};
static_assert(sizeof(MotionItem) == 48);
static_assert(offsetof(MotionItem, steps) == 4 && offsetof(MotionItem, analogA) == 16 &&
              offsetof(MotionItem, pwm) == 24 && offsetof(MotionItem, auxPwm) == 32 &&
              offsetof(MotionItem, mask) == 40 && offsetof(MotionItem, value) == 44);

// The job buffer's state (getRunState).
enum RunState : int {
  kRunArmed = 0,     // ready: armed or idle
  kRunRunning = 1,   // the card's FIFO is started
  kRunFinished = 2,  // the last batch ran to its end
  kRunStopping = 3,  // a stop is under way
  kRunStopped = 4,   // stopped, or the card link was lost
};

// ---------------------------------------------------------------------------------------------
// Status records

// The hardware status block: 30 ints handed out by getHardwareStatus. The module's card-cycle
// thread writes it while the program reads it; read and write its entries through
// std::atomic_ref<int>.
inline constexpr int kHardwareStatusWords = 30;
enum HardwareStatusEntry : int {
  kHsLaserFaults = 0,   // not written by the module
  kHsContinue = 1,      // continue flag for a Sync item with value 0 (setStatusValue(0, 1))
  kHsHostWord = 2,      // written only by the program (setStatusValue(1, v))
  kHsOutputs = 3,
  kHsInputs = 4,
  kHsAxisStatus = 5,
  kHsAlarmWord = 6,
  kHsMotionState = 7,
  kHsAxisGroup = 8,
  kHsStatusWord11 = 9,  // 9..12: second counts of ports 1..4 (card types 4 and above)
  kHsFreeFifo = 13,
  kHsRunContext = 14,   // 14, 15
  kHsStopContext = 16,  // 16, 17
  kHsPauseWord = 18,
  kHsCardInfo3 = 19,
  kHsCardInfo4 = 20,
  kHsWheelPulses = 21,  // 21..28: handwheel mirror
  kHsWheelAxis = 25,    // axis + 1
  kHsWheelMultiplier = 26,
  kHsWheelCounter = 28,
  kHsAuxFlag = 29,
};

// Handwheel state (getWheelInfo). `enabled` is true only for a card handwheel that reports
// itself enabled; the wireless handwheel always reads false (tell them apart by HSP.State).
struct WheelInfo {
  bool enabled = false;
  int pulses = 0;      // accumulated pulse count
  int axis = -1;       // 0 X .. 3 A, -1 none
  int multiplier = 1;  // 1, 10 or 100
  int counter = 0;
};

// The advanced card handwheel's five words (getAdvWheelInfo).
struct AdvWheelInfo {
  int words[5] = {};
};

// ---------------------------------------------------------------------------------------------
// Motion constraints

enum ConstraintBlockType : int { kBlockAxis = 0, kBlockOpenOutput = 1, kBlockCloseOutput = 2 };
enum ConstraintOperand : int { kOperandAxis = 0, kOperandDo = 1, kOperandDi = 2, kOperandDa = 3, kOperandAd = 4 };

// What the last failed constraint check left. While `ok` is false every check fails (jogs,
// output switches and job batches are refused) until clearConstraintAlarm.
struct ConstraintAlarm {
  AtomicWord<bool> ok = true;         // no alarm latched
  AtomicWord<int> blockType = 0;      // ConstraintBlockType of the failed block
  AtomicWord<int> blockIndex = 0;     // its axis (1..8) or output (1..32) number
  AtomicWord<int> operandKind = 0;    // ConstraintOperand of the failed condition
  AtomicWord<int> operandIndex = 1;   // its 1-based axis, port or channel
  AtomicWord<bool> fromJob = false;   // a job batch was refused: the job must stop
};

// ---------------------------------------------------------------------------------------------

class IMotionCore : public IModule {
 public:
  // Keeps the block (read directly; the module writes only JobState, homed, laserShutterOpen
  // and autoHeight.SensorZPos), reads "File/ipAdd.ini" and starts the card-cycle and
  // laser-link threads.
  virtual void init(SysParaBlock* block) = 0;
  // True when the card answered one of two echo requests.
  virtual bool pingCard() = 0;
  // Queues a connect request (after a ping, unless in demo mode) and waits "ConnectWait" ms.
  virtual void connectCard() = 0;
  virtual bool isConnected() = 0;
  virtual bool isLaserLinkUp() = 0;
  virtual bool restartCard() = 0;                         // card
  virtual int getCardVersion() = 0;
  virtual int getCardInfo2() = 0;
  virtual int getMinCardVersion() = 0;
  // Card: the ten resource words into `all` (when given) and word `index` (< 10) into `word`.
  virtual bool getResourceInfo(int* word, unsigned index, std::vector<int>* all) = 0;
  // Queues the transfer of a firmware image (one byte per element); false when not connected.
  virtual bool startFirmwareUpdate(const std::vector<int>* image) = 0;
  virtual void endFirmwareUpdate() = 0;
  virtual int getFirmwareUpdateProgress() = 0;            // percent; 100 without an image
  virtual bool writeInputConfig() = 0;                    // card
  virtual bool writeAxisConfig() = 0;                     // card
  // Height search on the module's worker; false while a homing or search run is under way.
  virtual bool startSearch(int mode) = 0;
  // Homing of one axis (0..3) or, with null, of every configured axis on the module's worker;
  // false when nothing qualifies or a homing or search run is under way.
  virtual bool startHoming(const int* axis, bool jobEndOnly) = 0;
  // Card: the card's code (0 accepted), -1 on a failed exchange, 1 for an axis without a port.
  // A jog refused by the constraints also returns 0 and latches the constraint alarm.
  virtual int jogAxis(int axis, double distance, double speed) = 0;
  virtual int jogPort(int port, int pulses, int speed) = 0;
  // A jog of distance 0: stops the axis. The card's "axis busy" answer to a stop is
  // no error (0, nothing logged); so is a jogPort with 0 pulses.
  virtual int stopJog(int axis) = 0;
  // Queues the stop of the job (stop command, process outputs off) and stops a homing or
  // search run. The run state reads kRunStopping from the call until the card-cycle thread has
  // carried the stop out and the card stands (then kRunStopped); resetRunState is refused until
  // then.
  virtual void stopMotion() = 0;
  virtual bool setAxisSpeed(int axis, double speed) = 0;   // card
  virtual bool setPortSpeed(int portIndex, int speed) = 0; // card
  virtual int getMotionState() = 0;                        // 0 still, 1 or 2 moving
  virtual AxisPosition* getContextPositions(AxisPosition* out) = 0;  // card
  virtual void getContext(int* first, int* second, bool current) = 0;
  virtual AxisPosition* getAxisPosition(AxisPosition* out) = 0;
  virtual AxisPosition* getAxisPositionKeep(AxisPosition* out) = 0;
  virtual bool resetAxisCoords(const AxisPosition* position) = 0;  // card, up to three tries
  virtual double getFeedSpeed() = 0;
  virtual int getHomingState(int axis) = 0;                // card
  virtual int getAxisStatusBits() = 0;
  virtual int getHomingBits() = 0;
  // The card's alarm word, with the module's own job alarms: bit 0 the FIFO could not be
  // started or stopped, bit 1 the card refused FIFO entries (the job was stopped).
  virtual int getAlarmWord() = 0;
  virtual bool readAbortContext(int* kind, int* value) = 0;  // card
  // Card: clears the card's warnings and axis alarms and the module's own job alarms.
  virtual bool clearAlarms() = 0;
  // Checks the batch against the constraints (inserting watch items), then copies it into
  // the job buffer. Returns 0 in every case: a refused batch is not buffered and latches the
  // constraint alarm with fromJob set. A last batch gets an End item when it lacks one.
  virtual int appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int reserved) = 0;
  virtual int getRunState() = 0;
  virtual bool resetRunState() = 0;
  virtual int getRunTimeMs() = 0;
  virtual bool isJobBufferFull() = 0;
  virtual bool setOutput(int port, bool on) = 0;           // constraints, card
  virtual bool setOutputs(int values, int mask) = 0;       // constraints, card
  virtual bool getOutput(int port) = 0;
  virtual int getOutputs() = 0;
  virtual bool getInput(int port) = 0;
  virtual int getInputs() = 0;
  virtual double getAnalogInput(int channel) = 0;          // card; volts
  virtual bool setAnalogOutput(int channel, double value) = 0;  // card; volts
  virtual double getAnalogOutput(int channel) = 0;         // volts
  virtual bool setPwm(int channel, int frequency, int duty) = 0;  // card
  virtual int getPwmValue1(int channel) = 0;
  virtual int getPwmValue2(int channel) = 0;
  virtual bool enableAxis(bool* enabled, int portIndex, bool read) = 0;  // card
  virtual int readAxisStatus(int portIndex) = 0;           // card
  virtual bool setLaserShutter(bool on) = 0;
  virtual bool setLaserPeakPower(int power, bool fromParameters) = 0;
  virtual bool setLaserEmission(bool on) = 0;
  virtual bool setGuideLight(bool on) = 0;
  // The live status block (kHardwareStatusWords ints), valid until the module is unloaded.
  virtual int* getHardwareStatus() = 0;
  virtual WheelInfo* getWheelInfo(WheelInfo* out) = 0;
  virtual AdvWheelInfo* getAdvWheelInfo(AdvWheelInfo* out) = 0;
  // Entry index + 1 of the status block := value; index 0 or 1 only.
  virtual void setStatusValue(int index, int value) = 0;
  // Entries 3..28 of the status block into out[0..25] (out grows to 26 when shorter); with
  // refresh the last context, basic information and free FIFO size are read first (card).
  virtual bool copyHardwareStatus(std::vector<int>* out, bool refresh) = 0;

  // Virtual card controls (demo mode; for tests and benchmarks, the program does not call
  // them). Options take effect at the next connect: port 0 lets the virtual card pick a free
  // port on 127.0.0.1, manualTick makes it move only on tickVirtualCard.
  virtual void setVirtualCardOptions(int port, bool manualTick) = 0;
  virtual bool tickVirtualCard(int cycles) = 0;
  virtual int getVirtualCardPort() = 0;
  // Ends the virtual card at once, as a card that is switched off.
  virtual void stopVirtualCard() = 0;
  // A homing or height-search run is under way on the module's worker (from startHoming or
  // startSearch until the run has made its last move and coordinate reset). The card may report
  // its homing done and stand still between the run's steps: nothing else may move the machine
  // or start a job while this is true.
  virtual bool isWorkerBusy() = 0;
  // Writes the kept positions to "lastAixsCoord.txt" now, as the shut-down does (the shut-down
  // then writes them again only when they changed since). True when the file holds them (also
  // when nothing was kept or nothing changed); false when they could not be written.
  virtual bool saveKeptPositions() = 0;
  virtual void reserved75() = 0;
  virtual void reserved76() = 0;
  virtual void reserved77() = 0;
  virtual void reserved78() = 0;

  virtual void setAuxFlag(int value) = 0;
  // Loads "Constraint.ini"; true when it was read without error (a missing file is no error:
  // no interlocks, logged). `message` gets the parse error text.
  virtual bool loadConstraintFile(std::wstring path, std::wstring* message) = 0;
  virtual ConstraintAlarm* getConstraintAlarm() = 0;
  virtual void clearConstraintAlarm() = 0;
  // Refreshes the machine snapshot that job batches are checked against; call it before the
  // first batch of a job.
  virtual void updateConstraintState() = 0;
};
