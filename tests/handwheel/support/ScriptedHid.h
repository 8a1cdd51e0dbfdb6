#pragma once
// A scripted HID layer for the handwheel driver: device nodes that the test plugs and unplugs,
// input reports it queues, and a record of every feature report sent. Reads block like a real
// node (until a report, an unplug or the time-out).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handwheel/HidTransport.h"

namespace knurlpad::test {

struct ScriptedNode {
  std::string path = "/dev/hidraw0";
  uint16_t vendorId = 0x10CE;
  uint16_t productId = 0xEB89;
  HidReportLengths lengths{8, 8};
  bool openable = true;
};

class ScriptedHid : public std::enable_shared_from_this<ScriptedHid> {
 public:
  // A transport over this script (it keeps the script alive).
  std::unique_ptr<IHidTransport> transport();

  void plug(const ScriptedNode& node);
  // Open devices of the node fail from now on, also after it is plugged again.
  void unplug(const std::string& path);
  void setListFails(bool fails);
  void pushReport(const std::string& path, const std::vector<uint8_t>& report);
  // The n-th feature report sent from now on (1 = the next) fails.
  void failSend(int n);
  void setFeatureData(const std::string& path, const std::vector<uint8_t>& data);

  struct Sent {
    std::string path;
    std::vector<uint8_t> bytes;
  };
  std::vector<Sent> sent() const;
  void clearSent();
  int opens() const;            // successful opens
  int liveDevices() const;      // device objects not yet closed
  int waitingReaders() const;   // reads blocked right now
  size_t queuedReports() const;

  // One line: "plug PATH PID [input=N] [feature=N]", "unplug PATH", "report PATH B0 .. B7"
  // (numbers in hex). False for a line it does not understand.
  bool run(const std::string& line);

 private:
  friend class ScriptedDevice;
  friend class ScriptedTransport;
  struct NodeState {
    ScriptedNode node;
    bool present = false;
    int generation = 0;
    std::deque<std::vector<uint8_t>> reports;
    std::vector<uint8_t> featureData;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, NodeState> nodes_;
  std::vector<std::string> order_;
  bool listFails_ = false;
  int failSendCountdown_ = 0;
  std::vector<Sent> sent_;
  int opens_ = 0;
  int live_ = 0;
  int waiting_ = 0;
};

}  // namespace knurlpad::test
