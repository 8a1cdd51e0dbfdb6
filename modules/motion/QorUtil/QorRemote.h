#pragma once
// Remote log output: records of loggers with the remote bit are queued by the logging calls and
// posted by the watcher thread to the logger's DestUrl as HTML form posts
// ("logID=<name>&isText=<0|1>&machineID=<id>&logData=<URL-encoded Base64 of the record>"),
// one keep-alive connection per batch, every network step with a time-out.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QorUtil {

using RemoteEntry = std::pair<std::string, std::vector<uint8_t>>;  // logger name, payload
using RemoteQueue = std::deque<RemoteEntry>;

struct RemoteBatch {
  std::string logger;
  std::vector<std::vector<uint8_t>> payloads;
};

inline constexpr std::size_t kRemoteQueueLimit = 1000;
inline constexpr int kRemoteTimeoutMs = 2000;

// Adds a pair, dropping the oldest first when the queue holds kRemoteQueueLimit or more.
void queueRemote(RemoteQueue& queue, const std::string& logger, std::vector<uint8_t> payload);
// Takes every entry, oldest first; consecutive entries of one logger form one batch.
void drainRemote(RemoteQueue& queue, std::vector<RemoteBatch>& out);
// Posts one batch to the logger's DestUrl (read under the library lock).
void sendBatch(const std::string& logger, const std::vector<std::vector<uint8_t>>& payloads);

// Splits a URL ("[scheme://]host[:port][/path]"); the path is "/" when empty.
bool parseUrl(std::string_view url, std::string& host, std::string& path, int& port);
// The hardware address of the first network adapter as "%02X:..."; empty when there is none.
std::string machineId();
std::string base64(const uint8_t* bytes, std::size_t count);
std::string urlEncode(std::string_view text);
// The form body of one record.
std::string remoteBody(const std::string& logger, bool isText, const std::string& machine,
                       const std::vector<uint8_t>& payload);

}  // namespace QorUtil
