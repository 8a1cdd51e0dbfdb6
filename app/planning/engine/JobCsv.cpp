/*
 * Turns each motion item of a chunk into one text line whose columns follow header(), which
 * takeChunk does not write itself.
 */
#include "app/planning/engine/JobCsv.h"

#include <charconv>
#include <string>

const char* CsvBlockSink::header() {
  return "block,last,context,kind,sx,sy,sz,sa,sb,sc,analogA,analogB,pwm,pwmFreq,auxPwm,auxPwmFreq,mask,value";
}

bool CsvBlockSink::takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) {
  std::string line;
  const auto add = [&line](long long v) {
    // Room for the longest 64-bit number, 20 characters with its sign.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    line.push_back(',');
    line.append(buf, ec == std::errc() ? end : buf);
  };
  for (const MotionItem& m : items) {
    line.clear();
    line += std::to_string(info.block);
    add(info.lastBlock ? 1 : 0);
    add(info.context);
    add(m.kind);
    for (int16_t s : m.steps) add(s);
    for (int32_t v : {m.analogA, m.analogB, m.pwm, m.pwmFreq, m.auxPwm, m.auxPwmFreq, m.mask, m.value}) add(v);
    line.push_back('\n');
    out_ << line;
  }
  // False once the stream has failed, for this chunk or an earlier one.
  return static_cast<bool>(out_);
}
