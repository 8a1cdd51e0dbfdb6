// The HTTP response reader on arbitrary bytes fed in pieces, and the JSON reply of a complete
// response.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/vision/HttpResponse.h"
#include "modules/vision/VisionHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size, so the framing is read across every split.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  vision::HttpResponseReader reader(64 * 1024);
  auto state = vision::HttpResponseReader::kNeedMore;
  for (std::size_t at = 0; at < bytes.size() && state == vision::HttpResponseReader::kNeedMore; at += piece)
    state = reader.feed(bytes.substr(at, piece));
  if (state == vision::HttpResponseReader::kNeedMore) state = reader.finish();
  std::vector<vision::MatchRecord> records;
  if (state == vision::HttpResponseReader::kComplete) vision::CVisionHttp::parseReply(records, reader.body());
  vision::CVisionHttp::parseReply(records, std::string(bytes));
  vision::CVisionHttp::sortByMatchRate(records);
  return 0;
}
