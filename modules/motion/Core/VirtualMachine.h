#pragma once
// CVirtualMachine: the module's command layer. It owns the card link, the laser links, the
// settings of "File/ipAdd.ini", the card-cycle thread (queued requests, status poll, FIFO
// feeding) and the laser-link thread, the status cache and the hardware status block, the job
// buffer and the wireless handwheel link. Every card command goes through execRegCmd.
//
// Threads: any caller thread may use the commands (card transfers are serialised by the
// card-link lock); connect, firmware and stop requests run on the card-cycle thread in the order
// they were posted. Flags, counters and cached words are atomics; the job buffer is guarded by
// the job-buffer lock, the request queue by the request lock, the firmware image by the firmware
// lock and the laser transports by the laser-link lock.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/motion/Core/JobBuffer.h"
#include "modules/motion/Core/WirelessWheel.h"
#include "modules/motion/HalAPI/HalAPI.h"
#include "modules/motion/VirtualCard/VCardK7.h"
#include "platform/Event.h"
#include "shared/IMotionCore.h"
#include "shared/ISystemLog.h"

class CTorvHalAPI;

// A request for the card-cycle thread.
struct MotionRequest {
  enum Kind : int { kConnect = 0, kFirmware = 1, kStop = 3 };
  int kind = kConnect;
  std::vector<uint32_t> data;
};

// The settings read from "ipAdd.ini" (after clamping).
struct MachineSettings {
  std::string cardIp = "192.168.0.100";
  int cardPort = 24680;
  std::string laserIp = "10.1.1.170";
  int laserPort = 10001;
  int cyclePeriodMs = 30;
  int configuredCycleMs = 30;
  int laserCyclePeriodMs = 500;
  int cardTimeoutMs = 500;
  int laserTimeoutMs = 500;
  int serialTimeoutMs = 500;
  int connectWaitMs = 500;
  int maxItemsPerFrame = 64;
  int minCardVersion = 0;
  int jobCapacity = 1000000;
  int accessType = 0;
};

class CVirtualMachine {
 public:
  // Most FIFO entries one FillFifo frame can carry (a frame holds 497 data words).
  static constexpr int kMaxEntriesPerFrame = 124;
  static constexpr int kFifoSize = 4096;
  // The module's own job alarm bits, added to the card's alarm word.
  static constexpr int kAlarmFifoControl = 1 << 0;  // the FIFO could not be started or stopped
  static constexpr int kAlarmFifoRefused = 1 << 1;  // the card refused FIFO entries
  static constexpr int kAlarmFifoEnded = 1 << 0;    // the card's FIFO ended before its job did
  // Bit of the card's alarm word: its FIFO ended before an end entry (it ran dry).
  static constexpr int kCardAlarmFifoEnded = 1 << 0;

  CVirtualMachine();
  // Stops and joins the threads, closes the card and laser links.
  ~CVirtualMachine();
  CVirtualMachine(const CVirtualMachine&) = delete;
  CVirtualMachine& operator=(const CVirtualMachine&) = delete;

  // ---- machine core
  void init(SysParaBlock* block, IModuleManager* host);
  bool initialised() const { return block_ != nullptr; }
  bool pingCard();
  void connectCard();
  // The link is open and the connect sequence done (the status cache read after it).
  bool isConnected() const { return connected_ && linkReady_; }
  bool isLaserLinkUp() const { return laserLinkUp_; }
  int getMinCardVersion() const { return settings_.minCardVersion; }
  const MachineSettings& settings() const { return settings_; }
  bool startFirmwareUpdate(const std::vector<int>& image);
  void endFirmwareUpdate();
  int getFirmwareUpdateProgress();
  void requestStop();
  void postRequest(MotionRequest request);
  std::size_t pendingRequests();
  void setAuxFlag(int value);

  // One card command: sends `cmd` and checks the reply (at least expected + 1 words, or 2 when
  // expected < 0; word 0 echoing the command). For writes (and reads with checkReadError) a
  // non-zero error word in reply word 1 is logged and fails the command; `cardCode`, when given,
  // receives that word whenever the reply itself was good. With cardCodeIsError false the
  // caller judges that word itself (nothing logged, no failure).
  bool execRegCmd(const CardWords& cmd, CardWords& reply, int expected, const std::string& name, bool isWrite,
                  bool checkReadError = false, int32_t* cardCode = nullptr, bool cardCodeIsError = true);
  void reportNetError(int code, const std::string& name);
  void reportLaserLinkError(int code, const std::string& name, int linkKind);
  void reportLaserProtocolError(const std::string& name, int errorType, int laserType, int controlType);

  // ---- status reads and cache
  bool readCardBasicInfo();
  bool readGeneralStatus();
  bool readLastContext();
  bool readWheelInfo();
  bool readAdvWheelInfo();
  bool readAxisConfig();
  bool readResourceWords();
  int readAxisStatus(int portIndex);
  bool enableAxis(bool* enabled, int portIndex, bool read);
  bool enableAxisPair(int axis, bool on);
  bool writeDoubleDriveConfig(int mainIndex, int subIndex, int type);
  bool writeDoubleDriveErrorGate(int first, int second, int third);
  bool writeFeedbackEncoder(int portIndex, int value);
  bool writeFeedbackEncoderPair(int axis, int value);

  int getCardVersion() const { return cardVersion_; }
  int getCardInfo2() const { return cardInfo2_; }
  int getPositionCount(int axis) const;
  int getMotionState() const;
  void getContext(int* first, int* second, bool current) const;
  int getAxisStatusBits() const { return axisStatusBits_; }
  int getHomingBits() const { return homingBits_; }
  // The card's alarm word with the module's own job alarm bits.
  int getAlarmWord() const { return alarmWord_ | moduleAlarms_; }
  int getModuleAlarms() const { return moduleAlarms_; }
  int getOutputs() const { return outputs_; }
  int getInputs() const { return inputs_; }
  bool getOutput(int port) const;
  bool getInput(int port) const;
  double getAnalogOutput(int channel) const;
  int getPwmValue1(int channel) const { return channel == 1 ? pwmWord1_.load() : 0; }
  int getPwmValue2(int channel) const { return channel == 1 ? pwmWord2_.load() : 0; }
  int* getHardwareStatus() { return statusBlock_; }
  int statusEntry(int index) const;
  void setStatusEntry(int index, int value);
  // Entry index + 1 := value for index 0 and 1 (the program's words); others are refused.
  bool setStatusValue(int index, int value);
  AxisPosition getContextPositions();
  double getFeedSpeed() const;
  void getWheelInfo(WheelInfo* out);
  void getAdvWheelInfo(AdvWheelInfo* out);
  bool copyHardwareStatus(std::vector<int>& out, bool refresh);
  void resetStatusCache();
  bool readWirelessWheel();

  // ---- card commands
  bool restartCard();
  bool writeInputConfig();
  bool writeAxisConfigOne(int axis, CardWords* sent = nullptr);
  bool writeAxisConfig();
  int jogAxis(int axis, double distance, double speed);
  int jogPort(int port, int pulses, int speed);
  bool setAxisSpeed(int axis, double speed);
  bool setPortSpeed(int portIndex, int speed);
  bool writeAxisCoord(int axis, int count);
  bool startHomingAxis(int axis);
  int readHomingState(int axis);
  bool readAbortContext(int* kind, int* value);
  bool clearAlarms();
  bool writeOneOutput(int port, bool on);
  bool writeOutputs(int values, int mask);
  bool writeAnalogOutput(int channel, double value);
  bool writePwm(int channel, int frequency, int duty);
  int readAnalogInput(int channel);
  // True when the card took the command.
  bool writeAnalogFilter(int channel, int factor);
  bool enableAnalogLimitAlarm(int channel, int a, int b);
  bool resetAxisCoords(const AxisPosition& position);
  void sendFirmwareImage();
  bool readResourceInfo(std::vector<int>& out);
  // The words of the input configuration and of one axis's configuration as they are sent.
  CardWords inputConfigWords() const;
  CardWords axisConfigWords(int axis) const;

  // ---- laser link
  bool setLaserShutter(int laserType, int controlType, bool open);
  bool setLaserPeakPower(int percent, int laserType, int controlType);
  bool setLaserGuideLight(int laserType, int controlType, bool on);
  bool sendLaserBytes(std::vector<uint8_t>& reply, const std::vector<uint8_t>& request, const std::string& name,
                      int controlType, int laserType);
  bool writeCardSerial(const std::vector<uint8_t>& request);

  // ---- job buffer and FIFO
  int appendMotionItems(bool last, std::vector<MotionItem>& items, bool startNow);
  int getRunState() const { return runState_; }
  bool resetRunState();
  int getRunTimeMs() const { return runTimeMs_; }
  bool isJobBufferFull() const;
  bool startFifo();
  bool stopFifo();
  bool clearFifo();
  // The card's free FIFO entries (also status entry 13), -1 when the exchange failed; `status`
  // receives the reply's status word (-1 on failure).
  int getFreeFifoSize(int32_t* status = nullptr);

  // ---- virtual card controls (demo mode)
  void setVirtualCardOptions(const VCardOptions& options);
  bool tickVirtualCard(int cycles);
  int virtualCardPort();
  void stopVirtualCard();

  // Packs bytes four to a word, low byte first; the last word is padded with zeros.
  static void packBytesToWords(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& words);

 private:
  struct AxisCache {
    std::atomic<int32_t> positionCount{0};
    std::atomic<int32_t> secondCount{0};
    std::atomic<int32_t> speedCount{0};
    std::atomic<int32_t> contextPositionCount{0};
  };

  void readSettings();
  void cardCycleThread();
  void laserLinkThread();
  void cycleStep();
  void jobCycle();
  void executeRequest(const MotionRequest& request);
  void executeConnect();
  void stopSequence();
  // The card's stop command, then the laser, auxiliary laser, gases and wire off with their
  // analogue values and both PWM channels.
  void stopCard();
  // The laser gate output and the laser's analogue value off.
  void closeLaserGate();
  void stopJobWithAlarm(int alarmBit, const std::string& why);
  // The card ended its FIFO before the job's end: its FIFO is emptied and the job stopped.
  void stopEndedJob();
  bool fillFifo(int freeEntries);
  bool resumeCheck();
  void servoBrake();
  int sendJog(uint32_t code, int pulses, int speed);
  void clearJob();
  // Sleeps up to ms; false when the threads are being stopped.
  bool threadSleep(int ms);

  // Parameter block helpers.
  int axisPort(int axis) const;       // A{i}.AxisNO when 1..4, else 0
  int subAxisPort(int axis) const;    // A{i}.DoubleDriver when 1..4, else 0
  double pulsesPerUnit(int axis) const;
  double speedPulsesPerUnit(int axis) const;
  double axisSpeedLimit(int axis) const;
  bool newCard() const;
  int cardType() const;
  int32_t mapNibbles(uint32_t word, bool mergeSecond) const;
  void storePortValues(const CardWords& reply, std::size_t first, int ports, std::atomic<int32_t> AxisCache::*field);
  void refreshStatusEntries();
  void logError(const std::string& line);
  void logInfo(const std::string& line);
  void logChannel(const char* channel, const std::string& line, bool enabled);
  bool generalLog() const;

  ISystemLog* log_ = nullptr;
  SysParaBlock* block_ = nullptr;
  IModuleManager* host_ = nullptr;
  std::unique_ptr<CTorvHalAPI> cardLink_;  // guarded by the card-link lock
  std::mutex vcardLock_;                   // the virtual card's life, for its controls
  std::unique_ptr<IHalAPI> laserNetLink_;  // guarded by the laser-link lock
  std::unique_ptr<IHalAPI> laserSerialLink_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> linkReady_{false};  // connected_ and the status read since the connect
  std::atomic<bool> laserLinkUp_{false};
  MachineSettings settings_;
  std::atomic<int> cardTimeoutMs_{500};
  VCardOptions vcardOptions_;

  std::thread cardCycleThread_;
  std::thread laserLinkThread_;
  std::atomic<bool> stopThreads_{false};
  std::mutex sleepLock_;
  std::condition_variable sleepCv_;
  platform::AutoResetEvent laserWake_;

  std::mutex requestLock_;
  std::deque<MotionRequest> requests_;
  std::atomic<int> connectsQueued_{0};  // connect requests posted and not yet opened

  std::mutex firmwareLock_;
  std::atomic<bool> firmwareBusy_{false};
  std::vector<uint32_t> firmwareImage_;
  std::atomic<int> firmwareSentWords_{0};
  std::atomic<int> firmwareWords_{0};

  // Job buffer and FIFO.
  std::recursive_mutex jobLock_;
  CJobBuffer job_;
  std::atomic<int> runState_{kRunArmed};
  int stopsPending_ = 0;  // stop requests not yet carried out (under jobLock_)
  std::chrono::steady_clock::time_point jobStart_{};
  std::chrono::steady_clock::time_point jobEnd_{};
  std::atomic<int> runTimeMs_{0};
  int startFailures_ = 0;
  std::atomic<int> moduleAlarms_{0};
  std::atomic<int32_t> fifoStatus_{0};
  bool vcardSchedulingLogged_ = false;  // card-cycle thread only  // last status word of GetFreeFifoSize, logged on change
  std::atomic<int> lastLaserPower_{0};

  // Status cache.
  std::atomic<int32_t> previousInputs_{0};
  std::atomic<int32_t> cardVersion_{0}, cardInfo2_{0}, cardInfo3_{0}, cardInfo4_{0};
  std::atomic<int32_t> inputs_{0};
  std::atomic<int32_t> axisStatusBits_{0};
  std::atomic<int32_t> homingBits_{0};
  std::atomic<int32_t> outputs_{0};
  std::atomic<int32_t> alarmWord_{0};
  std::atomic<uint32_t> alarmClears_{0};  // counts clears: a poll read before one keeps no stale alarm
  std::atomic<int32_t> motionState_{0};
  std::atomic<int32_t> runContext_[2] = {0, 0};
  std::atomic<int32_t> stopContext_[2] = {0, 0};
  std::atomic<int32_t> pauseWord_{0};
  std::atomic<int32_t> axisGroupWord_{0};
  AxisCache axes_[4];
  std::array<std::array<int32_t, 25>, 4> axisConfigWords_{};  // read back at connect, kept
  std::atomic<int32_t> analogOut1_{0}, analogOut2_{0};
  std::atomic<int32_t> pwmWord2_{0}, pwmWord1_{0};
  std::atomic<int32_t> wheelWords_[6] = {0, 0, 0, 0, 0, 0};
  std::atomic<int32_t> advWheelWords_[5] = {0, 0, 0, 0, 0};
  std::atomic<int32_t> resourceWords_[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  alignas(64) int statusBlock_[kHardwareStatusWords] = {};

  std::mutex wheelLock_;
  CWirelessWheel wheel_;
};
