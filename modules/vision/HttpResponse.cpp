/*
 * Parses an HTTP response piece by piece and uses that parser for a blocking POST. feed appends
 * bytes to pending_, and step moves through the phases, erasing what each one has used, until it
 * needs more bytes or ends. parseHeaders picks the phase that matches the body's framing.
 * kComplete and kError are final: later calls to feed or finish return them unchanged, so one
 * reader serves one response. httpPost drives the reader from a socket and turns a close by the
 * peer into finish.
 */
#include "modules/vision/HttpResponse.h"

#include <charconv>
#include <chrono>

#include "platform/Socket.h"
#include "platform/Text.h"

namespace vision {

namespace {

constexpr std::size_t kMaxChunkLine = 1024;

// Position just past the blank line that ends the header block, and where the block ends.
bool findHeaderEnd(const std::string& data, std::size_t& headEnd, std::size_t& next) {
  // Both CRLF and bare LF blank lines are accepted, and the earlier one wins; otherwise a blank
  // line inside the body could be taken for the header's end.
  const std::size_t crlf = data.find("\r\n\r\n");
  const std::size_t lf = data.find("\n\n");
  if (crlf == std::string::npos && lf == std::string::npos) return false;
  if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
    headEnd = crlf;
    next = crlf + 4;
  } else {
    headEnd = lf;
    next = lf + 2;
  }
  return true;
}

std::string_view stripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

HttpResponseReader::State HttpResponseReader::fail(const char* why) {
  state_ = kError;
  error_ = why;
  pending_.clear();
  return state_;
}

HttpResponseReader::State HttpResponseReader::feed(std::string_view bytes) {
  if (state_ != kNeedMore) return state_;
  pending_.append(bytes);
  return step();
}

HttpResponseReader::State HttpResponseReader::finish() {
  if (state_ != kNeedMore) return state_;
  // Only a body without length or chunk framing may end with the connection. With Content-Length
  // 10 and 4 bytes received, the close is an error.
  if (phase_ == Phase::kToClose) {
    phase_ = Phase::kDone;
    state_ = kComplete;
    return state_;
  }
  return fail("the connection closed before the response was complete");
}

bool HttpResponseReader::appendBody(std::string_view data) {
  if (body_.size() + data.size() > maxBody_) {
    fail("the response body is too large");
    return false;
  }
  body_.append(data);
  return true;
}

bool HttpResponseReader::parseHeaders(std::string_view head) {
  std::size_t start = 0;
  bool first = true;
  bool chunked = false;
  bool hasLength = false;
  uint64_t length = 0;
  while (start <= head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = stripCr(head.substr(start, end - start));
    start = end + 1;
    if (first) {
      first = false;
      // "HTTP/1.x NNN reason"
      if (line.size() < 12 || line.substr(0, 5) != "HTTP/" ) return false;
      const std::size_t sp = line.find(' ');
      if (sp == std::string_view::npos || sp + 4 > line.size()) return false;
      const std::string_view code = line.substr(sp + 1, 3);
      int value = 0;
      const auto r = std::from_chars(code.data(), code.data() + 3, value);
      // from_chars stops at the first character that is not a digit, so the end pointer must be
      // checked too: "20x" would otherwise pass as 20 digits-first input.
      if (r.ec != std::errc() || r.ptr != code.data() + 3 || value < 100 || value > 999) return false;
      // Rejects a longer number such as "2000", whose first three digits alone would look valid.
      if (sp + 4 < line.size() && line[sp + 4] != ' ') return false;
      status_ = value;
      continue;
    }
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string name = platform::asciiLower(platform::trimView(line.substr(0, colon)));
    const std::string_view value = platform::trimView(line.substr(colon + 1));
    if (name == "content-length") {
      uint64_t v = 0;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
      if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
      // A repeated equal length is harmless, but two different ones leave the end of the body
      // undefined.
      if (hasLength && v != length) return false;
      hasLength = true;
      length = v;
    } else if (name == "transfer-encoding") {
      const std::string lower = platform::asciiLower(value);
      // Chunked must be the last coding, as in "gzip, chunked". Only the chunk framing is removed
      // later; the body stays in the other coding.
      chunked = lower.size() >= 7 && lower.compare(lower.size() - 7, 7, "chunked") == 0;
      if (!chunked && lower != "identity") return false;
    }
  }
  if (first) return false;
  // The order of these cases matters: 204 and 304 have no body even when a length is given, and
  // chunked framing takes precedence over Content-Length.
  if (status_ < 200) {
    phase_ = Phase::kHeaders;  // interim response: the real one follows
  } else if (status_ == 204 || status_ == 304) {
    phase_ = Phase::kDone;
  } else if (chunked) {
    phase_ = Phase::kChunkSize;
  } else if (hasLength) {
    if (length > maxBody_) {
      fail("the response body is too large");
      // True although it failed: step sees kError at the top of its loop and keeps this error
      // text, where false would replace it with "not HTTP".
      return true;
    }
    left_ = length;
    phase_ = length == 0 ? Phase::kDone : Phase::kLength;
  } else {
    phase_ = Phase::kToClose;
  }
  return true;
}

HttpResponseReader::State HttpResponseReader::step() {
  // One feed may hold the header, several chunks and the end, so the loop goes on through the
  // phases while pending_ has enough bytes.
  for (;;) {
    if (state_ == kError) return state_;
    switch (phase_) {
      case Phase::kHeaders: {
        std::size_t headEnd = 0, next = 0;
        if (!findHeaderEnd(pending_, headEnd, next)) {
          if (pending_.size() > kMaxHeaderBytes) return fail("the response header is too large");
          return kNeedMore;
        }
        // Needed besides the check above, since a single large feed can bring an oversized header
        // together with its end.
        if (headEnd > kMaxHeaderBytes) return fail("the response header is too large");
        const std::string head = pending_.substr(0, headEnd);
        pending_.erase(0, next);
        status_ = 0;
        if (!parseHeaders(head)) return fail("the response header is not HTTP");
        break;
      }
      case Phase::kLength: {
        // With 10 bytes left and 4 pending, 4 are moved to the body and 6 remain for later feeds.
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left_, pending_.size()));
        if (!appendBody(std::string_view(pending_).substr(0, n))) return state_;
        pending_.erase(0, n);
        left_ -= n;
        if (left_ > 0) return kNeedMore;
        phase_ = Phase::kDone;
        break;
      }
      case Phase::kChunkSize: {
        const std::size_t nl = pending_.find('\n');
        if (nl == std::string::npos) {
          if (pending_.size() > kMaxChunkLine) return fail("a chunk size line is too long");
          return kNeedMore;
        }
        if (nl > kMaxChunkLine) return fail("a chunk size line is too long");
        std::string_view line = stripCr(std::string_view(pending_).substr(0, nl));
        const std::size_t ext = line.find(';');
        // Without a ';' ext is npos and the whole line is kept. "1a;x=1" is cut to "1a", read as
        // hexadecimal 26.
        line = platform::trimView(line.substr(0, ext), " \t");
        uint64_t size = 0;
        const auto r = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (line.empty() || r.ec != std::errc() || r.ptr != line.data() + line.size())
          return fail("a chunk size is not a number");
        // line is a view into pending_, so this erase must come after the last use of line.
        pending_.erase(0, nl + 1);
        // Written as a subtraction because adding a huge chunk size could overflow. It cannot
        // wrap: appendBody keeps body_ within maxBody_.
        if (size > maxBody_ - body_.size()) return fail("the response body is too large");
        left_ = size;
        phase_ = size == 0 ? Phase::kTrailers : Phase::kChunkData;
        break;
      }
      case Phase::kChunkData: {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left_, pending_.size()));
        if (!appendBody(std::string_view(pending_).substr(0, n))) return state_;
        pending_.erase(0, n);
        left_ -= n;
        if (left_ > 0) return kNeedMore;
        phase_ = Phase::kChunkDataEnd;
        break;
      }
      case Phase::kChunkDataEnd: {
        // A lone "\r" may be the first half of a CRLF split between two feeds, so it is not yet an
        // error.
        if (pending_.empty() || pending_ == "\r") return kNeedMore;
        if (pending_.compare(0, 2, "\r\n") == 0) pending_.erase(0, 2);
        else if (pending_[0] == '\n') pending_.erase(0, 1);
        else return fail("a chunk does not end with a line end");
        phase_ = Phase::kChunkSize;
        break;
      }
      case Phase::kTrailers: {
        const std::size_t nl = pending_.find('\n');
        if (nl == std::string::npos) {
          if (pending_.size() > kMaxHeaderBytes) return fail("the trailer is too large");
          return kNeedMore;
        }
        // Trailer fields are read and dropped; the first blank line ends the response. For
        // "0\r\n\r\n" that is the line right after the size.
        const bool blank = stripCr(std::string_view(pending_).substr(0, nl)).empty();
        pending_.erase(0, nl + 1);
        if (blank) phase_ = Phase::kDone;
        break;
      }
      case Phase::kToClose:
        if (!appendBody(pending_)) return state_;
        pending_.clear();
        // Never complete from here, as only finish can tell that the body has ended.
        return kNeedMore;
      case Phase::kDone:
        pending_.clear();
        state_ = kComplete;
        return state_;
    }
  }
}

// ---------------------------------------------------------------------------------------------

int httpPost(uint32_t addressNetOrder, uint16_t port, const std::string& target, const std::string& contentType,
             const std::string& body, int timeoutMs, std::size_t maxBody, int& status, std::string& reply) {
  status = 0;
  reply.clear();
  platform::SocketHandle socket;
  if (platform::tcpConnect(socket, addressNetOrder, port, timeoutMs) != 0) return kHttpConnectFailed;

  // contentType goes in as a whole header line, so the caller must include the field name.
  // "Connection: close" asks the server to close afterwards, which ends a body sent without
  // framing.
  std::string request = "POST " + target + " HTTP/1.1\r\nHost: " + platform::ipv4Text(addressNetOrder) + ":" +
                        std::to_string(port) + "\r\n" + contentType + "\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  request += body;
  if (platform::sendAll(socket.fd(), request.data(), request.size(), timeoutMs) != 0) return kHttpSendFailed;

  // Starts after the send, so the response has the full time-out to itself and the whole call can
  // take longer than timeoutMs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  HttpResponseReader reader(maxBody);
  char chunk[16 * 1024];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return kHttpReceiveFailed;
    std::size_t got = 0;
    if (platform::receiveSome(socket.fd(), chunk, sizeof chunk, static_cast<int>(left), got) != 0)
      return kHttpReceiveFailed;
    // A receive of 0 bytes without an error is the peer's close.
    const auto state = got == 0 ? reader.finish() : reader.feed(std::string_view(chunk, got));
    if (state == HttpResponseReader::kError) return kHttpReceiveFailed;
    // A status other than 200 ends the exchange as soon as it is known.
    if (reader.headersDone() && reader.status() != 200) {
      // reply stays empty here though the result is kHttpOk, so callers must look at status as
      // well. An interim 1xx does not end up here, because headersDone stays false for it.
      status = reader.status();
      return kHttpOk;
    }
    if (state == HttpResponseReader::kComplete) {
      status = reader.status();
      reply = reader.body();
      return kHttpOk;
    }
  }
}

}  // namespace vision
