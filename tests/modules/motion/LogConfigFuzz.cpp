// libFuzzer target: any bytes as a log configuration file, read for the logger of the motion
// module, for another name and for the first section the file names: the settings of each, the
// log file path they make; the file read from the disk gives the same settings as the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/motion/QorUtil/QorLog.h"
#include "tests/support/FuzzSupport.h"

namespace {

class NoOutputLog final : public QorUtil::BaseLog {
 public:
  NoOutputLog(int kind, std::string name) : BaseLog(kind, std::move(name)) {}
  void printW(const char*, const char*, int, std::wstring_view) override {}
  void printA(const char*, const char*, int, std::string_view) override {}
  void print(const char*, const char*, int, std::wstring_view) override {}
  void writeBin(const uint8_t*, std::size_t) override {}
  void writeFormattedBin(const char*, const char*, int, std::string_view, const uint8_t*, std::size_t) override {}
};

// The name in the first line that starts with '[' (up to ']' or the line end).
std::string firstSection(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.front() == '[') return std::string(line.substr(1, line.find(']') - 1));
    pos = end + 1;
  }
  return "";
}

std::filesystem::path gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("log.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string sections[] = {"Info", "Core", firstSection(text)};
  for (const std::string& section : sections) {
    NoOutputLog log(static_cast<int>(size % 3), section);
    QorUtil::parseLogConfig(text, section, log.config);
    const std::string path = QorUtil::computeLogFilePath(log);
    if (path.empty()) std::abort();
    QorUtil::parseOutFlag(log.config.DestUrl);
  }
  if (!k7mfuzz::putFile(gFile, data, size)) return 0;
  QorUtil::LogConfig fromText, fromFile;
  QorUtil::parseLogConfig(text, "Info", fromText);
  const bool read = QorUtil::readLogConfigFile(gFile.string(), "Info", fromFile);
  if (read != (size <= 32 * 1024) || (read && !(fromFile == fromText))) std::abort();
  return 0;
}
