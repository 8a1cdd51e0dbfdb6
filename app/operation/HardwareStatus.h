#pragma once
// The hardware status dialog without its window: the pixel layout of its four blocks (IO, axes,
// analogue, status grid), the 24 status rows, the port-name maps, the axis port labels, the AD
// texts and calibration summaries, and one poll of the motion module as a snapshot. The poll runs
// on a worker of its own (HardwarePoller), so that the window only shows the last snapshot and
// never waits for the card.
#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/SysParaBlock.h"

class IMotionCore;

namespace hwstatus {

inline constexpr int kDialogHeight = 700;
inline constexpr int kMaxShownPorts = 20;  // DO and DI rows shown at most
inline constexpr int kAxisRows = 4;
inline constexpr int kFocusRows = 2;
inline constexpr int kPollPeriodMs = 300;

// Control ids (channel and row indices from 0).
enum Ids : int {
  kIdStatusList = 1000,
  kIdSetZero = 10011,    // + row
  kIdDaTest = 10031,     // + channel
  kIdPwmTest = 10041,    // + channel
  kIdAdCalibrate = 10051,// + channel
  kIdFocusRow = 10061,   // + row
  kIdDoLed = 11000,      // + port
  kIdDiLed = 13000,      // + port
  kIdAxisEnable = 14100, // + row
  kIdPwmEdit = 16011,    // + channel
  kIdDaEdit = 20005,     // + channel
  kIdSpin = 30002,       // + channel (DA and PWM alike)
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

// The dialog's size: 840 x 700 for every card type (the status list keeps 270 px).
int dialogWidth(int cardType);
// Where the opener puts it: centred across, a quarter of the free height down.
std::array<int, 2> dialogPosition(int screenWidth, int screenHeight, int width);

struct PortRow {
  int port = 0;
  Rect led, number, name;
};
struct AxisRow {
  Rect setZero;
  std::array<Rect, 4> leds;  // negative limit, home, positive limit, enable
};
struct ChannelRow {  // DA or PWM
  Rect button, edit;
  std::optional<Rect> spin;  // above card type 1
};
struct AdRow {
  Rect button, value, calibration;
};

// Every control's rectangle, from the port counts, the card type and the font heights at the
// moment the dialog is built.
struct HardwareLayout {
  int width = 0, height = kDialogHeight;
  int margin = 12;
  // IO block at (0, 0)
  Rect doTitle, diTitle;
  std::vector<PortRow> doRows, diRows;
  // axis block beside it
  Rect axisTitle;
  std::array<Rect, 5> axisHeaders;  // set zero, negative limit, home, positive limit, enable
  std::array<AxisRow, kAxisRows> axisRows;
  // analogue block below the axis block
  std::vector<Rect> focusRows;  // two when AHP.Enable
  Rect daTitle, pwmTitle, adTitle;
  std::vector<ChannelRow> daRows, pwmRows;
  std::vector<AdRow> adRows;
  bool analogueShown = false;  // the DA, PWM and AD sections are hidden up to card type 1
  // status grid beside the axis block
  Rect statusTitle, statusList;
};
HardwareLayout layoutHardwareStatus(const SysParaBlock& block);

// One row of the read-only status grid: its label, hexadecimal or decimal, and the word of the
// 26-word snapshot of IMotionCore::copyHardwareStatus it shows.
struct StatusRow {
  std::wstring label;
  bool hex = false;
  int word = 0;
};
// The 24 rows, labels translated.
std::vector<StatusRow> statusRows();
// "0x%x" of the word for a hexadecimal row, else the integer; "" when the snapshot is short.
std::wstring statusValue(const StatusRow& row, const std::vector<int>& words);

// Port number -> name: the fixed slots first, then the user lists, the first record of a port
// winning. DI user lists (alarm, user, user process) count only for ports 1..diPortCount.
std::map<int, std::wstring> doNameMap(const SysParaBlock& block);
std::map<int, std::wstring> diNameMap(const SysParaBlock& block);

// The captions of the four set-zero buttons (ports 1..4): the port number, or the name of the
// axis on it ("X".."A"), or that name with "s" on the port of its second driver.
std::array<std::wstring, kAxisRows> axisPortLabels(const SysParaBlock& block);

// The height of a reading through a record's calibration (linear, the end intervals extended;
// the reading itself with fewer than two points).
double adHeight(const AdPortSetting& record, double volts);
// The AD buttons' captions (adPortCount of them): a record's name on its port, else "AD-n".
std::vector<std::wstring> adCaptions(const SysParaBlock& block);
// The calibration summaries (adPortCount of them): "(h0,h1)mm/[v0,v1]V=slope" for a record with
// at least two points on its port, else "".
std::vector<std::wstring> adCalibrationTexts(const SysParaBlock& block);

// What a poll reads, taken from the block on the UI thread.
struct PollRequest {
  std::vector<int> doPorts, diPorts;
  int adPortCount = 0;
  struct AdRecord {
    int port = 0;
    AdPortSetting setting;  // its calibration
  };
  std::vector<AdRecord> adRecords;
};
PollRequest pollRequestOf(const SysParaBlock& block);

struct Snapshot {
  std::map<int, bool> outputs, inputs;         // by port
  std::array<int, kAxisRows> axisStatus{};     // readAxisStatus of rows 0..3
  std::vector<std::wstring> adTexts;           // by channel - 1
  bool statusRead = false;                     // false: the grid keeps its values
  std::vector<int> statusWords;                // the 26 words
};
// One poll: a call per DO and DI port, four axis-status reads, one analogue read per AD record
// on a port and per channel without one, one refreshed status copy.
Snapshot pollHardware(IMotionCore& motion, const PollRequest& request);

// The LED bits of an axis status word.
inline bool positiveLimit(int status) { return status & 0x01; }
inline bool negativeLimit(int status) { return status & 0x02; }
inline bool homeSwitch(int status) { return status & 0x04; }
inline bool axisEnabled(int status) { return status & 0x80; }

// Runs polls on a worker thread, one at a time: request() starts one unless one runs, take()
// hands over the newest finished snapshot. `onResult` (set before the first request) is called on
// the worker after each poll.
class HardwarePoller {
 public:
  explicit HardwarePoller(IMotionCore* motion);
  ~HardwarePoller();
  HardwarePoller(const HardwarePoller&) = delete;
  HardwarePoller& operator=(const HardwarePoller&) = delete;

  // False (nothing started) while a poll runs.
  bool request(PollRequest request);
  std::optional<Snapshot> take();
  bool busy() const;
  // Ends the worker after the poll that runs; also done by the destructor.
  void stop();

  std::function<void()> onResult;

 private:
  void run();

  IMotionCore* motion_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<PollRequest> pending_;
  std::optional<Snapshot> result_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace hwstatus
