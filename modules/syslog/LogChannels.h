#pragma once
// Named log channels writing to text files; several channels may share one file. Every line is
// "YYYY-MM-DD HH:MM:SS.mmm [channel] text", flushed at once. Thread-safe.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

class LogChannels {
 public:
  ~LogChannels();
  bool openChannel(const std::string& channel, const std::string& folder, const std::string& fileName);
  // False when the channel is not open or the line could not be written.
  bool write(const std::string& channel, const std::wstring& line);
  std::string pathOf(const std::string& channel) const;
  void closeAll();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> channelPath_;
  std::map<std::string, std::FILE*> files_;
};
