#pragma once
// A small HTTP/1.1 client for the vision service: one POST per connection, the response read
// whole (Content-Length, chunked, or up to the close) within a body cap and a deadline.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vision {

// Reads one HTTP/1.x response from the bytes as they arrive. Interim 1xx responses are skipped.
class HttpResponseReader {
 public:
  enum State { kNeedMore, kComplete, kError };
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  explicit HttpResponseReader(std::size_t maxBody) : maxBody_(maxBody) {}

  // Takes the next bytes; kComplete once the response is whole, kError when it cannot be one
  // (bad status line or framing, header or body over its cap). Bytes after a complete response
  // are ignored.
  State feed(std::string_view bytes);
  // The peer closed the connection: complete when the body runs to the close, else an error.
  State finish();

  State state() const { return state_; }
  bool headersDone() const { return phase_ != Phase::kHeaders; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  const std::string& error() const { return error_; }

 private:
  enum class Phase { kHeaders, kLength, kChunkSize, kChunkData, kChunkDataEnd, kTrailers, kToClose, kDone };
  State fail(const char* why);
  bool parseHeaders(std::string_view head);
  bool appendBody(std::string_view data);
  State step();

  std::size_t maxBody_;
  State state_ = kNeedMore;
  Phase phase_ = Phase::kHeaders;
  std::string pending_;  // bytes not yet consumed
  std::string body_;
  std::string error_;
  int status_ = 0;
  uint64_t left_ = 0;    // body or chunk bytes still to come
};

// Outcomes of httpPost.
enum HttpPostResult : int { kHttpOk = 0, kHttpConnectFailed = 1, kHttpSendFailed = 2, kHttpReceiveFailed = 3 };

// Posts `body` to http://address:port`target` and reads the response within timeoutMs (connect,
// send and the whole response each). kHttpOk with `status` and `reply` (the body) set;
// kHttpReceiveFailed also for a response over maxBody, a broken one or a time-out.
int httpPost(uint32_t addressNetOrder, uint16_t port, const std::string& target, const std::string& contentType,
             const std::string& body, int timeoutMs, std::size_t maxBody, int& status, std::string& reply);

}  // namespace vision
