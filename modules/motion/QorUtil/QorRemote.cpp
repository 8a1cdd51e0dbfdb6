/*
 * Carries log records from a bounded queue to an HTTP server as form posts. Queued entries are
 * regrouped into batches per logger, and each batch is sent over a connection that is reused while
 * it works. Sending copies the logger's settings under the library lock and does all network work
 * after releasing it. A record that fails to go out is skipped, not queued again. The queue
 * functions take no lock, so their callers must keep two threads from using one queue at once.
 */
#include "modules/motion/QorUtil/QorRemote.h"

#include <charconv>
#include <mutex>

#include "modules/motion/QorUtil/QorLog.h"
#include "platform/NetAdapters.h"
#include "platform/Socket.h"

namespace QorUtil {

namespace {

std::mutex machineIdMutex;
std::string cachedMachineId;

}  // namespace

void queueRemote(RemoteQueue& queue, const std::string& logger, std::vector<uint8_t> payload) {
  while (queue.size() >= kRemoteQueueLimit) queue.pop_front();
  // The loop above leaves at most 999 entries, so the queue never ends above the limit of 1000.
  queue.emplace_back(logger, std::move(payload));
}

void drainRemote(RemoteQueue& queue, std::vector<RemoteBatch>& out) {
  while (!queue.empty()) {
    RemoteEntry& e = queue.front();
    // Only neighbours are merged, which keeps the order across loggers: entries A, A, B, A become
    // batches A(2), B(1), A(1).
    if (out.empty() || out.back().logger != e.first) out.push_back(RemoteBatch{e.first, {}});
    // e refers to the queue's front element, so the payload must be moved out before pop_front
    // destroys it.
    out.back().payloads.push_back(std::move(e.second));
    queue.pop_front();
  }
}

// For "host:8080/log" this gives host "host", port 8080 and path "/log". On false the outputs may
// be partly filled and must not be used.
bool parseUrl(std::string_view url, std::string& host, std::string& path, int& port) {
  port = 80;
  host.clear();
  path.clear();
  if (url.size() < 4) return false;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
    if (url.empty()) return false;
  }
  const auto slash = url.find('/');
  if (slash == 0) return false;
  std::string_view hostPart = url;
  if (slash != std::string_view::npos) {
    hostPart = url.substr(0, slash);
    if (slash + 1 < url.size()) path = std::string(url.substr(slash));
  }
  if (const auto colon = hostPart.rfind(':'); colon != std::string_view::npos) {
    const std::string_view portText = hostPart.substr(colon + 1);
    if (portText.empty()) return false;
    int value = 0;
    // value stays 0 when there are no digits or the number overflows an int, so the range check
    // rejects those cases too.
    std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (value <= 0 || value > 65535) return false;
    port = value;
    hostPart = hostPart.substr(0, colon);
  }
  host = std::string(hostPart);
  if (host.empty()) return false;
  if (path.empty()) path = "/";
  return true;
}

std::string machineId() {
  std::lock_guard<std::mutex> lock(machineIdMutex);
  // An empty result is not kept as final: the adapters are listed again on the next call until one
  // yields an address.
  if (cachedMachineId.empty()) cachedMachineId = platform::firstHardwareAddressText(platform::listNetAdapters());
  return cachedMachineId;
}

std::string base64(const uint8_t* bytes, std::size_t count) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: 4D 61 6E gives "TWFu".
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  // Missing low bytes count as zero and '=' fills the group to four characters: 4D alone gives
  // "TQ==", 4D 61 gives "TWE=".
  if (count - i == 1) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += "==";
  } else if (count - i == 2) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string urlEncode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, so bytes from 0x80 up give a table index of 8 to 15 instead of a negative one.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string remoteBody(const std::string& logger, bool isText, const std::string& machine,
                       const std::vector<uint8_t>& payload) {
  // Base64 can contain '+', '/' and '='; unescaped, a '+' would be read as a space in a form body.
  return "logID=" + urlEncode(logger) + "&isText=" + (isText ? "1" : "0") + "&machineID=" + urlEncode(machine) +
         "&logData=" + urlEncode(base64(payload.data(), payload.size()));
}

void sendBatch(const std::string& logger, const std::vector<std::vector<uint8_t>>& payloads) {
  std::string url;
  bool isText = true;
  {
    // The log pointer must not be used after this block, since a shutdown may delete the logger
    // once the lock is released.
    std::lock_guard<std::recursive_mutex> guard(logLock());
    BaseLog* log = findLogger(logger);
    if (!log) return;
    url = log->config.DestUrl;
    isText = log->kind != kBinLog;
  }
  std::string host, path;
  int port = 80;
  if (!parseUrl(url, host, path, port)) return;
  uint32_t address = 0;
  if (!platform::resolveIPv4(host, address)) return;
  const std::string machine = machineId();

  platform::SocketHandle connection;
  for (const auto& payload : payloads) {
    if (!isLogRunning()) break;  // shutting down: the rest stays unsent
    const std::string body = remoteBody(logger, isText, machine, payload);
    std::string head = "POST " + path + " HTTP/1.1\r\n";
    head += "Host: " + host + "\r\n";
    head += "Accept-Encoding: identity\r\n";
    head += "Connection: keep-alive\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Content-type: application/x-www-form-urlencoded\r\n";
    head += "Accept: text/plain\r\n";
    head += "\r\n";
    if (!connection.valid() &&
        platform::tcpConnect(connection, address, static_cast<uint16_t>(port), kRemoteTimeoutMs) != 0) {
      continue;  // this record stays unsent; the next one tries again
    }
    platform::discardPending(connection.fd());
    if (platform::sendAll(connection.fd(), head.data(), head.size(), kRemoteTimeoutMs) != 0 ||
        platform::sendAll(connection.fd(), body.data(), body.size(), kRemoteTimeoutMs) != 0) {
      // Part of the request may already be out, so on this connection the next request would be
      // taken for the rest of this one.
      connection.close();
      continue;
    }
    char reply[2048];
    std::size_t received = 0;
    const int r = platform::receiveSome(connection.fd(), reply, sizeof reply, kRemoteTimeoutMs, received);
    if (r != 0 || received == 0) connection.close();  // no answer or closed: reconnect for the next record
  }
}

}  // namespace QorUtil
