/*
 * Computes the layout, labels and texts of the hardware status dialog from the parameter block and
 * reads the card's live values on a worker thread. In the layout each section starts where the one
 * above it ended, so a port count or a font size shifts what lies beneath. For a poll,
 * pollRequestOf copies what is needed out of the block, HardwarePoller passes that copy to its
 * worker, pollHardware reads the card there, and take() hands the finished snapshot back. Request,
 * result and the state flags share one mutex, which is not held while the card is read.
 */
#include "app/operation/HardwareStatus.h"

#include <algorithm>

#include "app/core/AppServices.h"
#include "app/model/Geometry.h"
#include "app/operation/MachiningText.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "platform/ThreadSetup.h"
#include "shared/IMotionCore.h"

namespace hwstatus {

namespace {

constexpr int kIoRowHeight = 28;
// A port row is 16 + 32 + 112 = 160 px wide, which leaves 5 px between the DO and DI columns.
constexpr int kDiColumnOffset = 165;
constexpr int kIoBlockWidth = 330;
constexpr int kSideBlockWidth = 225;  // axis and analogue blocks
constexpr int kLineHeight = 22;
constexpr int kLineStep = 27;
constexpr const wchar_t* kAxisNames[kAxisRows] = {L"X", L"Y", L"Z", L"A"};

// Layout and poll both take their port range from here, so a port without a row is not read
// either: 32 outputs give rows and reads for 1..20.
int shownPorts(int count) { return std::clamp(count, 0, kMaxShownPorts); }

std::vector<PortRow> portRows(int x0, int count) {
  std::vector<PortRow> rows;
  for (int port = 1; port <= shownPorts(count); ++port) {
    const int top = 30 + (port - 1) * kIoRowHeight;
    rows.push_back({port, {x0, top, 16, kIoRowHeight}, {x0 + 16, top, 32, kIoRowHeight}, {x0 + 48, top, 112, kIoRowHeight}});
  }
  return rows;
}

// `t` is the running y of the analogue block and comes back below the last row: three channels
// from y = 200 leave it at 281.
std::vector<ChannelRow> channelRows(int x0, int count, bool spin, int& t) {
  std::vector<ChannelRow> rows;
  for (int n = 0; n < count; ++n) {
    ChannelRow row{{x0, t, 85, kLineHeight}, {x0 + 90, t, 95, kLineHeight}, std::nullopt};
    if (spin) row.spin = Rect{x0 + 185, t, 35, kLineHeight};
    rows.push_back(row);
    t += kLineStep;
  }
  return rows;
}

bool onAdPort(const AdPortSetting& record, int adPortCount) {
  return record.port >= 1 && record.port <= adPortCount;
}

}  // namespace

// Wide enough for the status list beside the IO and axis blocks whatever the card type: 580 px
// left it a 10 px strip on card type 1.
int dialogWidth(int /*cardType*/) { return 840; }

// On a 1920 x 1080 screen an 840 px wide dialog lands at (540, 95).
std::array<int, 2> dialogPosition(int screenWidth, int screenHeight, int width) {
  return {(screenWidth - width) / 2, (screenHeight - kDialogHeight) / 4};
}

HardwareLayout layoutHardwareStatus(const SysParaBlock& block) {
  HardwareLayout l;
  const PortCounts& counts = block.portCounts;
  const int font = block.soft.uiFontSize;
  l.width = dialogWidth(block.soft.cardType);

  // IO block at (0, 0): the DO column, the DI column 165 px to its right.
  const int ioX = 5;
  l.doTitle = {ioX, 5, 100, 20};
  l.doRows = portRows(ioX, counts.doPortCount);
  l.diTitle = {ioX + kDiColumnOffset, 5, 100, 20};
  l.diRows = portRows(ioX + kDiColumnOffset, counts.diPortCount);

  // Axis block beside it.
  const int ax = kIoBlockWidth + 5;
  l.axisTitle = {ax, 5, 100, 20};
  l.axisHeaders[0] = {ax, 30, 39, 20};
  for (int i = 0; i < 4; ++i) l.axisHeaders[i + 1] = {ax + 44 + 45 * i, 30, 40, 20};
  // The row height follows the font: 12 / 0.618 = 19.4 rounds to 19, plus 2 gives 21. The controls
  // are r - 2 high, which keeps 2 px between rows.
  const int r = roundHalfAway(font / 0.618) + 2;
  for (int row = 0; row < kAxisRows; ++row) {
    const int top = 55 + row * r;
    l.axisRows[row].setZero = {ax, top, 39, r - 2};
    // The x is taken from the header, shifted by one because header 0 is the set-zero column, so
    // the LEDs stay under their titles.
    for (int i = 0; i < 4; ++i) l.axisRows[row].leds[i] = {l.axisHeaders[i + 1].x, top, 40, r - 2};
  }
  const int axisHeight = 55 + kAxisRows * r;

  // Analogue block below the axis block.
  int t = axisHeight + 5;
  if (block.autoHeight.Enable) {
    for (int row = 0; row < kFocusRows; ++row, t += kLineStep) l.focusRows.push_back({ax, t, 220, kLineHeight});
  }
  const int titleHeight = block.soft.uiLargeFontSize + 2;
  // The DA, PWM and AD rectangles are computed for the lower card types too; analogueShown alone
  // tells that they are hidden. The focus rows do not depend on it.
  const bool spins = block.soft.cardType > 1;
  l.analogueShown = spins;
  if (counts.daPortCount > 0) {
    l.daTitle = {ax, t, 100, titleHeight};
    t += titleHeight + 5;
    l.daRows = channelRows(ax, counts.daPortCount, spins, t);
  }
  if (counts.pwmPortCount > 0) {
    l.pwmTitle = {ax, t, 100, titleHeight};
    t += titleHeight + 5;
    l.pwmRows = channelRows(ax, counts.pwmPortCount, spins, t);
  }
  if (counts.adPortCount > 0) {
    l.adTitle = {ax, t, 30, titleHeight};
    t += titleHeight + 5;
    // Integer arithmetic: font 12 gives 16, so an AD row with its summary line takes 22 + 16 + 5 =
    // 43 px.
    const int calibrationHeight = 4 * font / 3;
    for (int n = 0; n < counts.adPortCount; ++n) {
      AdRow row{{ax, t, 85, kLineHeight}, {ax + 90, t, 130, kLineHeight}, {}};
      t += kLineHeight;
      row.calibration = {ax, t, 220, calibrationHeight};
      t += calibrationHeight + 5;
      l.adRows.push_back(row);
    }
  }

  // Status grid beside the axis block, to 10 px from the right edge.
  const int gx = kIoBlockWidth + kSideBlockWidth + 5;
  l.statusTitle = {gx, 5, 190, 20};
  // At a width of 840 the list gets 840 - 10 - 560 = 270 px; max keeps a narrower dialog from
  // producing a negative width.
  l.statusList = {gx, 30, std::max(0, l.width - 10 - gx), l.height - 4 * l.margin - 30};
  return l;
}

std::vector<StatusRow> statusRows() {
  // The last number of a row is its index into the status words, not its position in the grid:
  // words 16 and 17 have no row, so the list jumps from 15 to 18.
  std::vector<StatusRow> rows = {
      {tr(L"IOState_Name_DO"), true, 0},          {tr(L"IOState_Name_DI"), true, 1},
      {tr(L"IOState_Name_AxisDI"), true, 2},      {tr(L"IOState_Name_Alarm"), true, 3},
      {tr(L"IOState_Name_Run"), false, 4},        {tr(L"IOState_Name_ServoEnable"), true, 5},
  };
  const std::wstring encoder = tr(L"IOState_Name_AxisEncoder");
  for (int i = 0; i < 4; ++i) rows.push_back({std::to_wstring(i + 1) + encoder, false, 6 + i});
  rows.push_back({tr(L"IOState_Name_FifoFreeSize"), false, 10});
  rows.push_back({tr(L"IOState_Name_WorkContext_CtId"), false, 11});
  rows.push_back({tr(L"IOState_Name_WorkContext_CtPosIdx"), false, 12});
  rows.push_back({tr(L"IOState_Name_StopContext_CtId"), false, 13});
  rows.push_back({tr(L"IOState_Name_StopContext_CtPosIdx"), false, 14});
  rows.push_back({tr(L"IOState_Name_StopContext_Para"), true, 15});
  const std::wstring pulse = tr(L"IOState_Name_WheelPulse");
  for (int i = 0; i < 4; ++i) rows.push_back({pulse + L"(" + std::to_wstring(i + 1) + L")", false, 18 + i});
  rows.push_back({tr(L"IOState_Name_WheelDestAxis"), false, 22});
  rows.push_back({tr(L"IOState_Name_WheelGear"), false, 23});
  rows.push_back({tr(L"IOState_Name_WheelDI"), true, 24});
  rows.push_back({tr(L"IOState_Name_WheelTimeStamp"), false, 25});
  return rows;
}

std::wstring statusValue(const StatusRow& row, const std::vector<int>& words) {
  if (row.word < 0 || row.word >= static_cast<int>(words.size())) return {};
  const int word = words[static_cast<size_t>(row.word)];
  if (!row.hex) return std::to_wstring(word);
  // The cast shows a negative word as its bit pattern, -1 as 0xffffffff; with the terminator that
  // takes 11 of the 16 characters.
  wchar_t text[16];
  std::swprintf(text, std::size(text), L"0x%x", static_cast<unsigned>(word));
  return text;
}

std::map<int, std::wstring> doNameMap(const SysParaBlock& block) {
  std::map<int, std::wstring> names;
  const DoPortGroup& g = block.doGroup;
  for (const DoPortSetting& s : g.doPorts) {
    // emplace leaves an existing entry alone, so the order of the loops is the precedence.
    // Assigning with [] would let the user list overwrite the fixed slots.
    if (s.port > 0) names.emplace(s.port, s.name);
  }
  for (const DoPortSetting& s : g.userDoList) {
    if (s.port > 0) names.emplace(s.port, s.name);
  }
  return names;
}

std::map<int, std::wstring> diNameMap(const SysParaBlock& block) {
  std::map<int, std::wstring> names;
  const DiPortGroup& g = block.diGroup;
  for (const DiPortSetting& s : g.diPorts) {
    if (s.port > 0) names.emplace(s.port, s.name);
  }
  const int count = block.portCounts.diPortCount;
  // Only the three lists below pass this range check; a fixed slot needs just a port above 0. The
  // order of the calls lets an alarm record beat a user record, and that one a process.
  auto add = [&](int port, const std::wstring& name) {
    if (port >= 1 && port <= count) names.emplace(port, name);
  };
  for (const DiPortSetting& s : g.alarmDiList) add(s.port, s.name);
  for (const DiPortSetting& s : g.userDiList) add(s.port, s.name);
  for (const UserDiProcess& s : g.userDiProcessList) add(s.port, s.name);
  return names;
}

std::array<std::wstring, kAxisRows> axisPortLabels(const SysParaBlock& block) {
  std::array<std::wstring, kAxisRows> labels;
  // The port numbers go in first as a fallback and the axes overwrite them. X on port 2 with its
  // second driver on port 3 gives "1", "X", "Xs", "4"; of two axes on one port the later one
  // stays.
  for (int p = 0; p < kAxisRows; ++p) labels[p] = std::to_wstring(p + 1);
  for (int k = 0; k < kAxisRows; ++k) {
    const AxisSetting& axis = block.axes[k];
    if (axis.AxisNO < 1 || axis.AxisNO > kAxisRows) continue;
    labels[axis.AxisNO - 1] = kAxisNames[k];
    if (axis.DoubleDriver >= 1 && axis.DoubleDriver <= kAxisRows) labels[axis.DoubleDriver - 1] = std::wstring(kAxisNames[k]) + L"s";
  }
  return labels;
}

double adHeight(const AdPortSetting& record, double volts) {
  PiecewiseLinearTable table;
  // The table leads from volts to height, so `measured` is its x and `value` its y.
  for (const HeightCalibPoint& p : record.calibration) table.points.emplace_back(p.measured, p.value);
  return table.valueAt(volts);
}

std::vector<std::wstring> adCaptions(const SysParaBlock& block) {
  const int count = std::max<int>(0, block.portCounts.adPortCount);
  std::vector<std::wstring> captions(static_cast<size_t>(count));
  for (const AdPortSetting& record : block.adGroup.adPorts) {
    // Plain assignment: the last record on a port wins here, unlike in the name maps.
    if (onAdPort(record, count)) captions[static_cast<size_t>(record.port - 1)] = record.name;
  }
  for (int n = 0; n < count; ++n) {
    if (captions[static_cast<size_t>(n)].empty()) captions[static_cast<size_t>(n)] = L"AD-" + std::to_wstring(n + 1);
  }
  return captions;
}

std::vector<std::wstring> adCalibrationTexts(const SysParaBlock& block) {
  const int count = std::max<int>(0, block.portCounts.adPortCount);
  std::vector<std::wstring> texts(static_cast<size_t>(count));
  for (const AdPortSetting& record : block.adGroup.adPorts) {
    if (!onAdPort(record, count) || record.calibration.size() < 2) continue;
    const HeightCalibPoint& a = record.calibration[0];
    const HeightCalibPoint& b = record.calibration[1];
    // Only the first two points are summarised, while adHeight uses them all. 0 mm at 2 V and 10
    // mm at 7 V give a slope of 10 / 5 = 2; equal voltages give 0 instead of a division by zero.
    const double dv = b.measured - a.measured;
    const double slope = dv != 0.0 ? (b.value - a.value) / dv : 0.0;
    texts[static_cast<size_t>(record.port - 1)] = L"(" + fixedText(a.value, 1) + L"," + fixedText(b.value, 1) + L")mm/[" +
                                                  fixedText(a.measured, 1) + L"," + fixedText(b.measured, 1) +
                                                  L"]V=" + fixedText(slope, 2);
  }
  return texts;
}

PollRequest pollRequestOf(const SysParaBlock& block) {
  PollRequest request;
  for (int port = 1; port <= shownPorts(block.portCounts.doPortCount); ++port) request.doPorts.push_back(port);
  for (int port = 1; port <= shownPorts(block.portCounts.diPortCount); ++port) request.diPorts.push_back(port);
  request.adPortCount = std::max<int>(0, block.portCounts.adPortCount);
  for (const AdPortSetting& record : block.adGroup.adPorts) {
    // The record is copied, so the worker can use its calibration without reading the block from
    // another thread.
    if (onAdPort(record, request.adPortCount)) request.adRecords.push_back({record.port, record});
  }
  return request;
}

Snapshot pollHardware(IMotionCore& motion, const PollRequest& request) {
  Snapshot s;
  for (int port : request.doPorts) s.outputs[port] = motion.getOutput(port);
  for (int port : request.diPorts) s.inputs[port] = motion.getInput(port);
  for (int row = kAxisRows - 1; row >= 0; --row) s.axisStatus[row] = motion.readAxisStatus(row);
  s.adTexts.assign(static_cast<size_t>(request.adPortCount), std::wstring());
  // The records must name ports 1..adPortCount, as pollRequestOf ensures, because port - 1 indexes
  // adTexts.
  for (const PollRequest::AdRecord& record : request.adRecords) {
    const double volts = motion.getAnalogInput(record.port);
    s.adTexts[static_cast<size_t>(record.port - 1)] =
        fixedText(volts, 2) + L"V | " + fixedText(adHeight(record.setting, volts), 2) + L"mm";
  }
  for (int n = request.adPortCount; n >= 1; --n) {
    std::wstring& text = s.adTexts[static_cast<size_t>(n - 1)];
    // A text still empty marks a channel without a record; it has no calibration, so only its
    // volts are shown.
    if (text.empty()) text = L"AD:" + fixedText(motion.getAnalogInput(n), 2) + L"V";
  }
  s.statusRead = motion.copyHardwareStatus(&s.statusWords, true);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Poller

HardwarePoller::HardwarePoller(IMotionCore* motion) : motion_(motion) {
  worker_ = std::thread([this] { run(); });
}

HardwarePoller::~HardwarePoller() { stop(); }

bool HardwarePoller::request(PollRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // pending_ covers the time before the worker wakes up, when running_ is still false. A snapshot
  // nobody has taken does not block: the next poll replaces it.
  if (running_ || pending_ || stopping_) return false;
  pending_ = std::move(request);
  wake_.notify_one();
  return true;
}

std::optional<Snapshot> HardwarePoller::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Snapshot> out = std::move(result_);
  // Moving out of an optional leaves it engaged, so without the reset the next take() would return
  // an emptied snapshot.
  result_.reset();
  return out;
}

bool HardwarePoller::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_ || pending_.has_value();
}

void HardwarePoller::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  // The join stays outside the lock because the worker needs the mutex to leave. A second call
  // finds nothing to join. Calling this from onResult would make the worker join itself.
  if (worker_.joinable()) worker_.join();
}

void HardwarePoller::run() {
  platform::ensureAltSignalStack();
  for (;;) {
    PollRequest request;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      // Checked before the request is taken, so one that was accepted but not begun is dropped.
      if (stopping_) return;
      request = std::move(*pending_);
      pending_.reset();
      // Set under the same lock that clears pending_, so request() and busy() see no gap between
      // the two.
      running_ = true;
    }
    Snapshot snapshot;
    // Without a motion module an empty snapshot is still delivered, with statusRead false.
    if (motion_) snapshot = pollHardware(*motion_, request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      result_ = std::move(snapshot);
      running_ = false;
    }
    // Called after the lock is released and running_ is cleared, so the callback may itself call
    // take() or request().
    if (onResult) onResult();
  }
}

}  // namespace hwstatus
