#pragma once
// The virtual motion card: a software card that answers the card protocol on 127.0.0.1 (TCP,
// port 10004 by default). It keeps simulated axes, outputs, analogue channels and a 4096-entry
// motion FIFO; a 10 ms timer moves the axes by their jog profiles, constant speeds and FIFO
// entries (one entry per millisecond). With VCardOptions::manualTick no timer runs and the owner
// drives the card with tick(), which makes tests deterministic and faster than real time.
//
// Error words of the axis commands: 1 the request lacks data words, 2 no such axis, 4 axis busy,
// 5 constant speed of 500001 pulses/s or more, 6 constant speed on an associated axis, 8 jog
// towards a limit the axis already exceeds, 9 jog not possible (speed 0 or below, no acceleration
// configured, or a profile longer than kMaxJogProfileMs). FIFO fill status: 1 data not in whole
// entries, 2 an associated axis jogs while the FIFO runs, 3 no room.
//
// The stop record (last context, stop positions) tells where the job last stopped: at a stop, at
// its end, or where the FIFO ran dry. A stop that ends nothing (a card standing still, or a stop
// ramp) keeps it. A FIFO that runs dry (underrun: its host no longer feeds it) also switches off
// what its entries switched on (outputs, PWM duties, analogue values).
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "modules/motion/VirtualCard/VCNet.h"
#include "platform/PeriodicTimer.h"

struct VCardOptions {
  uint16_t port = 10004;    // 0: any free port (see CVCardK7::port)
  bool manualTick = false;  // no timer thread; the owner calls tick()
  // A client that sent nothing for this long is dropped when another client waits, so one
  // silent connection cannot lock the others out. The program's card cycle asks for the status
  // every "MainCardCoreCycle" ms (10 by default), so a working program is never dropped.
  int idleClientMs = 5000;
};

class CVCardK7 {
 public:
  static constexpr uint16_t kDefaultPort = 10004;
  static constexpr int kFifoSize = 4096;
  static constexpr int kMaxAxes = 6;
  static constexpr int kMaxDa = 2;
  static constexpr int kMaxAd = 4;
  static constexpr int kMaxPwm = 2;
  static constexpr int kMaxJogProfileMs = 600000;

  enum AxisError : int32_t {
    kErrNone = 0,
    kErrMissingData = 1,
    kErrNoAxis = 2,
    kErrBusy = 4,
    kErrSpeedTooHigh = 5,
    kErrAssociated = 6,
    kErrBeyondLimit = 8,
    kErrJogNotPossible = 9,
  };

  CVCardK7();
  explicit CVCardK7(const VCardOptions& options);
  virtual ~CVCardK7();
  CVCardK7(const CVCardK7&) = delete;
  CVCardK7& operator=(const CVCardK7&) = delete;

  // Sets the counts of the card type, resets the card, starts the timer (unless manual) and the
  // server. False when the server socket could not be opened (the card then never answers).
  bool start(int cardType);
  // Ends the server and the timer and waits for their threads; also done by the destructor.
  void stop();
  // The state of a freshly started card (configuration words and limits are kept).
  void reset();
  // Runs one decoded request; reply word 0 echoes the command code.
  void execute(const CardWords& request, CardWords& reply);
  // Runs `cycles` timer cycles at once (the manual-tick hook; allowed in either mode).
  void tick(int cycles = 1);

  // Test controls of the machine around the card: the input word it reads (bit n-1 = input n),
  // the status bits of an axis port 1..6 (bit 0 positive limit, bit 1 negative limit, bit 2 home
  // switch, bit 3 drive alarm; a port's axis status word carries them with the enable bit 7) and
  // the card's limit word (two bits per axis nibble, bits 2 and 3:
  // beyond the upper or lower travel).
  void setInputWord(int32_t word);
  int32_t inputWord() const;
  void setAxisStatus(int port, int32_t bits);
  void setLimitBits(int32_t bits);
  // What the card drives now: its output word (bit n-1 = output n), the duty of a PWM channel
  // 1..2 and the value of an analogue output 1..2 (0 for channels the card lacks).
  int32_t outputWord() const;
  int32_t pwmDuty(int channel) const;
  int32_t analogOutput(int channel) const;
  // Whether an entry that ends the job (op -3) waits in the FIFO.
  bool fifoEndQueued() const;
  // Whether the next timer cycle would run the FIFO dry: it runs and holds less than a cycle's
  // entries and no job end. A driver whose card time waits for its host ticks only while false.
  bool fifoWouldRunDry() const;
  // One timer cycle unless it would run the FIFO dry, tested and run under one lock (a host's
  // start of the FIFO cannot come between); whether it ran.
  bool tickFed();

  uint16_t port() const { return net_.port(); }
  bool listening() const { return net_.listening(); }
  int cardType() const { return cardType_; }
  int axisCount() const { return axisCount_; }
  // What the server thread got when it asked for real-time scheduling (empty before start).
  const std::string& schedulingText() const { return schedulingText_; }

 private:
  struct Axis {
    bool enabled = true;
    int32_t position = 0;
    int32_t encoder = 0;
    int32_t stopPosition = 0;
    int32_t status = 0;
    int32_t speed = 0;
    int32_t state = 0;  // 0 idle, 2 jogging, 6 constant speed
    std::array<int32_t, 4> config{};  // configuration words 16, 17, 20, 21; [0] is the acceleration
    bool associated = true;
  };
  struct Limit {
    int32_t lowerLimit = 0;
    int32_t upperLimit = 0;
    bool upperEnabled = false;
    bool lowerEnabled = false;
  };
  struct Pwm {
    int32_t duty = 0;
    int32_t frequency = 0;
  };
  struct Jog {
    int32_t constSpeed = 0;
    std::vector<int32_t> profile;  // per-millisecond increments
    std::size_t read = 0;
    bool active() const { return read < profile.size(); }
    void clear() {
      profile.clear();
      read = 0;
    }
  };
  struct Entry {
    int32_t op = 0;
    uint32_t w1 = 0, w2 = 0, w3 = 0;
  };

  void serverLoop();
  void timerCycle();
  void timerCycleLocked();
  void resetLocked();
  void executeLocked(const CardWords& request, CardWords& reply);
  void executeBasic(uint32_t op, const CardWords& req, CardWords& reply);
  void executeAxis(uint32_t port, uint32_t op, const CardWords& req, CardWords& reply);
  void executeGroup(uint32_t group, uint32_t channel, uint32_t op, const CardWords& req, CardWords& reply);
  void fillFifo(const CardWords& req, CardWords& reply);
  void stopAll();
  void runEntry(const Entry& e);
  // The job stopped by itself (its end, or the FIFO ran dry): where, as a stop records it.
  void keepStopRecord();
  // The FIFO ran dry: what its entries switched on goes off.
  void endUnderrun();
  void forgetFifoOutputs();
  bool endQueued() const;  // (cardLock_ held)
  void appendGeneralStatus1(CardWords& reply) const;
  void appendGeneralStatus2(CardWords& reply) const;
  uint32_t statusNibbles() const;
  int32_t axisError(uint32_t port, bool constSpeedCommand) const;
  int32_t jog(uint32_t port, int32_t distance, int32_t speed);

  VCardOptions options_;
  CVCNet net_;
  int period_ = 10;
  int cardType_ = 0;
  int axisCount_ = 4;
  int ioCount_ = 8;
  int pwmCount_ = 0;
  int daCount_ = 0;
  int adCount_ = 0;
  std::array<Limit, kMaxAxes> limits_{};
  std::array<Axis, kMaxAxes> axes_{};
  int32_t doWord_ = 0;
  int32_t diWord_ = 0;
  std::array<Pwm, kMaxPwm> pwm_{};
  std::array<int32_t, kMaxDa> da_{};
  std::array<int32_t, kMaxAd> ad_{};
  int32_t limitBits_ = 0;
  std::array<int32_t, kMaxAxes> homeState_{};  // homing state per port: 0 none, 3 done
  int32_t alarmWord_ = 0;
  std::vector<Entry> ring_;
  int ringRead_ = 0;
  int ringWrite_ = 0;
  int ringCount_ = 0;
  mutable std::mutex cardLock_;
  int32_t contextA_ = 0;
  int32_t contextB_ = 0;
  int32_t lastContextA_ = 0;
  int32_t lastContextB_ = 0;
  int32_t contextC_ = -1;
  std::array<Jog, kMaxAxes> jogs_{};
  int32_t motionState_ = 0;  // 0 idle, 1 FIFO running, 2 an axis jogging while the FIFO is started
  bool fifoStarted_ = false;
  bool stopRamp_ = false;  // the FIFO holds the ramp of a stop, not the job
  // What FIFO entries switched on since the FIFO was last emptied: outputs, PWM channels with a
  // duty, analogue channels with a value.
  uint32_t fifoOutputs_ = 0;
  std::array<bool, kMaxPwm> fifoPwm_{};
  std::array<bool, kMaxDa> fifoDa_{};
  std::atomic<bool> serverRunning_{false};
  std::atomic<bool> timerRunning_{false};
  std::thread serverThread_;
  std::string schedulingText_;
  platform::PeriodicTimer timer_;
};

// Frame helpers of the card side: a request is decoded with the request's own sequence number
// (no check); a firmware data request carries one byte per data word whatever its length.
int decodeCardRequest(const uint8_t* bytes, std::size_t count, CardWords& words, uint32_t& sequence);
// A reply frame: four bytes a data word whatever the command (the replies of the card carry at
// most 34 words); empty for an empty list.
std::vector<uint8_t> encodeCardReply(const CardWords& words, uint32_t sequence);
