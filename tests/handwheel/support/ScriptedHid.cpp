/*
 * Stands in for the HID layer with nodes kept in memory, so driver tests need no hardware. The
 * test plugs nodes, queues input reports and arranges failures on a ScriptedHid, while the driver
 * lists and opens those nodes through the transport it hands out. Both sides work on the same
 * state under one mutex, and a condition variable wakes blocked reads when a report or a plug
 * change comes in. Feature reports sent by the driver are recorded for the test to compare. run()
 * drives the same operations from lines of text.
 */
#include "tests/handwheel/support/ScriptedHid.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <sstream>

namespace knurlpad::test {

// A handle belongs to one plugging of its path: it remembers the generation it was opened in and
// holds the shared state alive until it is released.
class ScriptedDevice final : public IHidDevice {
 public:
  ScriptedDevice(std::shared_ptr<ScriptedHid> hid, std::string path, int generation,
                 HidReportLengths lengths)
      : hid_(std::move(hid)), path_(std::move(path)), generation_(generation), lengths_(lengths) {}
  ~ScriptedDevice() override {
    std::lock_guard lock(hid_->mutex_);
    --hid_->live_;
  }

  HidReportLengths reportLengths() const override { return lengths_; }

  // Returns -1 when the device is gone, 0 when the time runs out, and otherwise the number of
  // bytes copied. waiting_ is raised and lowered under the same lock that takes the report, so a
  // test can tell from it that the reader has come back for more.
  int read(uint8_t* buffer, size_t size, int timeoutMs) override {
    std::unique_lock lock(hid_->mutex_);
    ++hid_->waiting_;
    int result = 0;
    const bool ready = hid_->changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      return !aliveLocked() || !hid_->nodes_[path_].reports.empty();
    });
    // Checked before ready, because a vanished device also ends the wait. After a replug the queue
    // belongs to the new generation, and an old handle must not take reports from it.
    if (!aliveLocked()) {
      result = -1;
    } else if (ready) {
      auto& reports = hid_->nodes_[path_].reports;
      // Moved out first, since pop_front() destroys the element. Bytes beyond the caller's buffer
      // are dropped with it.
      const std::vector<uint8_t> r = std::move(reports.front());
      reports.pop_front();
      result = static_cast<int>(std::min(size, r.size()));
      std::copy_n(r.begin(), result, buffer);
    }
    --hid_->waiting_;
    return result;
  }

  bool sendFeatureReport(const uint8_t* report, size_t size) override {
    std::lock_guard lock(hid_->mutex_);
    if (!aliveLocked()) return false;
    // With a countdown of 2, the first send lowers it to 1 and passes, and the second reaches 0
    // and is refused. At 0 the countdown is off, so later sends pass again. Refused reports are
    // not recorded.
    if (hid_->failSendCountdown_ > 0 && --hid_->failSendCountdown_ == 0) return false;
    hid_->sent_.push_back({path_, std::vector<uint8_t>(report, report + size)});
    return true;
  }

  int getFeatureReport(uint8_t* buffer, size_t size) override {
    std::lock_guard lock(hid_->mutex_);
    if (!aliveLocked()) return -1;
    const auto& data = hid_->nodes_[path_].featureData;
    const size_t n = std::min(size, data.size());
    std::copy_n(data.begin(), n, buffer);
    return static_cast<int>(n);
  }

 private:
  bool aliveLocked() const {
    const auto it = hid_->nodes_.find(path_);
    // Presence alone is not enough: after an unplug and a new plug the path is there again, but
    // handles from before must stay dead.
    return it != hid_->nodes_.end() && it->second.present && it->second.generation == generation_;
  }

  std::shared_ptr<ScriptedHid> hid_;
  std::string path_;
  int generation_;
  HidReportLengths lengths_;
};

class ScriptedTransport final : public IHidTransport {
 public:
  explicit ScriptedTransport(std::shared_ptr<ScriptedHid> hid) : hid_(std::move(hid)) {}

  std::optional<std::vector<HidDeviceEntry>> listDevices(uint16_t vendorId) override {
    std::lock_guard lock(hid_->mutex_);
    // An empty optional means that listing failed, which differs from an empty list, where nothing
    // matches the vendor.
    if (hid_->listFails_) return std::nullopt;
    std::vector<HidDeviceEntry> list;
    // Nodes are listed in the order they were first plugged. A replugged node keeps its place.
    for (const std::string& path : hid_->order_) {
      const auto& state = hid_->nodes_[path];
      if (state.present && state.node.vendorId == vendorId)
        list.push_back({path, state.node.vendorId, state.node.productId});
    }
    return list;
  }

  std::shared_ptr<IHidDevice> open(const std::string& path) override {
    std::lock_guard lock(hid_->mutex_);
    const auto it = hid_->nodes_.find(path);
    // Refused before the counters change, so opens_ and live_ count only handles that were handed
    // out. The handle's destructor lowers live_ again.
    if (it == hid_->nodes_.end() || !it->second.present || !it->second.node.openable) return nullptr;
    ++hid_->opens_;
    ++hid_->live_;
    return std::make_shared<ScriptedDevice>(hid_, path, it->second.generation, it->second.node.lengths);
  }

 private:
  std::shared_ptr<ScriptedHid> hid_;
};

std::unique_ptr<IHidTransport> ScriptedHid::transport() {
  // shared_from_this() requires the ScriptedHid to be owned by a shared_ptr already.
  return std::make_unique<ScriptedTransport>(shared_from_this());
}

void ScriptedHid::plug(const ScriptedNode& node) {
  std::lock_guard lock(mutex_);
  auto [it, added] = nodes_.try_emplace(node.path);
  if (added) order_.push_back(node.path);
  it->second.node = node;
  it->second.present = true;
  // Raised on every plug, even when the node is still present, so earlier handles go dead and
  // their blocked reads return -1 after the wake-up below.
  ++it->second.generation;
  changed_.notify_all();
}

void ScriptedHid::unplug(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return;
  // The entry is kept, not erased, so that the generation goes on counting at the next plug.
  // Unread reports are lost with the device.
  it->second.present = false;
  it->second.reports.clear();
  changed_.notify_all();
}

void ScriptedHid::setListFails(bool fails) {
  std::lock_guard lock(mutex_);
  listFails_ = fails;
}

void ScriptedHid::pushReport(const std::string& path, const std::vector<uint8_t>& report) {
  std::lock_guard lock(mutex_);
  nodes_[path].reports.push_back(report);
  changed_.notify_all();
}

// The n-th send from now fails, once: 1 means the next one, and 0 cancels a failure still pending.
void ScriptedHid::failSend(int n) {
  std::lock_guard lock(mutex_);
  failSendCountdown_ = n;
}

void ScriptedHid::setFeatureData(const std::string& path, const std::vector<uint8_t>& data) {
  std::lock_guard lock(mutex_);
  nodes_[path].featureData = data;
}

std::vector<ScriptedHid::Sent> ScriptedHid::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void ScriptedHid::clearSent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

int ScriptedHid::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int ScriptedHid::liveDevices() const {
  std::lock_guard lock(mutex_);
  return live_;
}

int ScriptedHid::waitingReaders() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

size_t ScriptedHid::queuedReports() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& [path, state] : nodes_) n += state.reports.size();
  return n;
}

namespace {

bool hexNumber(const std::string& word, unsigned& value) {
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value, 16);
  // The whole word has to be hex digits: "EB89" passes, while "12g", "0x12" and an empty word are
  // refused, as is a number too large for unsigned.
  return ec == std::errc() && ptr == end;
}

}  // namespace

// Accepts lines such as "plug /dev/hidraw0 EB89 input=8 feature=8", "report /dev/hidraw0 1 0 0 0 F
// 12 3 0" and "unplug /dev/hidraw0". A malformed line returns false and changes nothing, because a
// plug or report is applied only after its last word has been read.
bool ScriptedHid::run(const std::string& line) {
  std::istringstream in(line);
  std::string verb, path;
  if (!(in >> verb >> path)) return false;
  std::string word;
  unsigned value = 0;
  if (verb == "plug") {
    ScriptedNode node;
    node.path = path;
    if (!(in >> word) || !hexNumber(word, value) || value > 0xFFFF) return false;
    node.productId = static_cast<uint16_t>(value);
    while (in >> word) {
      const auto eq = word.find('=');
      // The lengths are hex like the other numbers, so input=10 means 16 bytes.
      if (eq == std::string::npos || !hexNumber(word.substr(eq + 1), value)) return false;
      const std::string key = word.substr(0, eq);
      if (key == "input")
        node.lengths.input = value;
      else if (key == "feature")
        node.lengths.feature = value;
      else
        return false;
    }
    plug(node);
    return true;
  }
  if (verb == "unplug") {
    unplug(path);
    return true;
  }
  if (verb == "report") {
    std::vector<uint8_t> report;
    while (in >> word) {
      if (!hexNumber(word, value) || value > 0xFF) return false;
      report.push_back(static_cast<uint8_t>(value));
    }
    pushReport(path, report);
    return true;
  }
  return false;
}

}  // namespace knurlpad::test
