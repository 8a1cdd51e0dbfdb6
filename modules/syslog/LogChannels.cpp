/*
 * Leads a channel name to a path through channelPath_, and the path to one append-mode handle
 * through files_, so channels opened on the same path share a handle. One mutex guards both maps
 * and the writes. The entry is built before the lock is taken, which keeps the locked part to the
 * lookup, write and flush. After closeAll both maps are empty, and a write fails until its channel
 * is opened again.
 */
#include "modules/syslog/LogChannels.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "platform/Text.h"

LogChannels::~LogChannels() { closeAll(); }

bool LogChannels::openChannel(const std::string& channel, const std::string& folder, const std::string& fileName) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / fileName).string();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!files_.count(path)) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    files_[path] = f;
  }
  // Opening a known channel with a different path redirects it; the earlier file stays open until
  // closeAll, as other channels may use it.
  channelPath_[channel] = path;
  return true;
}

bool LogChannels::write(const std::string& channel, const std::wstring& line) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tmv{};
  localtime_r(&t, &tmv);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, ms);
  // One entry is one line: line ends inside the text are written as "\n".
  std::string text;
  // For example, L"a\r\nb" is written as a\nb, with a backslash and an n.
  for (char c : platform::toUtf8(line)) {
    if (c == '\n') text += "\\n";
    else if (c == '\r') continue;
    else text += c;
  }
  const std::string entry = std::string(stamp) + " [" + channel + "] " + text + "\n";

  std::lock_guard<std::mutex> lock(mutex_);
  auto c = channelPath_.find(channel);
  if (c == channelPath_.end()) return false;
  std::FILE* f = files_[c->second];
  if (!f) return false;
  bool ok = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
  // The flush comes first in the condition so that it runs even after a short write.
  return std::fflush(f) == 0 && ok;
}

std::string LogChannels::pathOf(const std::string& channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto c = channelPath_.find(channel);
  return c == channelPath_.end() ? std::string() : c->second;
}

void LogChannels::closeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [path, f] : files_) {
    if (f) std::fclose(f);
  }
  files_.clear();
  channelPath_.clear();
}
