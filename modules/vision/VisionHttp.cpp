/*
 * Turns the stored image paths and area range into a JSON request and the service's reply into
 * contour centres. findFeature runs the steps in order: buildRequest, post, parseReply,
 * sortByMatchRate. The first step that fails ends the run and sets an error code and message.
 * connect opens no socket here: it checks and stores the settings, and post refuses to send until
 * it has succeeded. Exceptions raised while building, sending or parsing become return codes
 * inside the step concerned.
 */
#include "modules/vision/VisionHttp.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "modules/vision/HttpResponse.h"
#include "platform/Socket.h"
#include "platform/Text.h"

namespace vision {

namespace pt = boost::property_tree;

namespace {

// The deepest nesting of arrays and objects in a JSON text (strings skipped).
int jsonDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string. Brackets inside strings do not count: {"a":"[["} has depth 1, {"a":[1]} has depth
      // 2.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

// A number in the C locale, the whole text; throws when it is not one.
double numberOf(const pt::ptree& node, const char* key) {
  const std::string text(platform::trimView(node.get<std::string>(key)));
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer must reach the end
  // of the text: "12abc" is refused. It also accepts "inf" and "nan", which isfinite turns away.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
    throw pt::ptree_bad_data("not a number", text);
  return v;
}

// A number cut toward zero to an int.
int intOf(const pt::ptree& node, const char* key) {
  const double v = std::trunc(numberOf(node, key));
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined behaviour. The fraction is already gone: -3.7 arrives here as -3.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw pt::ptree_bad_data("out of range", v);
  return static_cast<int>(v);
}

// Takes exactly "true", "1", "false" or "0" after trimming. Other text, such as "True", throws, as
// does a missing key, and parseReply then returns -1.
bool boolOf(const pt::ptree& node, const char* key) {
  const std::string text(platform::trimView(node.get<std::string>(key)));
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  throw pt::ptree_bad_data("not a boolean", text);
}

}  // namespace

CVisionHttp::CVisionHttp() : address_(platform::loopbackAddress()) {}

void CVisionHttp::setService(uint32_t addressNetOrder, int port) {
  address_ = addressNetOrder;
  port_ = port;
}

bool CVisionHttp::connect(int timeoutMs) {
  // Cleared first, so a refused call also ends an earlier successful connect and post returns 1.
  connected_ = false;
  if (port_ < 1 || port_ > 65535 || timeoutMs <= 0) return false;
  timeoutMs_ = timeoutMs;
  connected_ = true;
  return true;
}

void CVisionHttp::setImagePaths(const std::wstring& source, const std::wstring& debugOutput,
                                const std::wstring& destination) {
  sourcePath_ = platform::toUtf8(source);
  debugPath_ = platform::toUtf8(debugOutput);
  destinationPath_ = platform::toUtf8(destination);
}

void CVisionHttp::setAreaRange(int areaMin, int areaMax) {
  areaMin_ = areaMin;
  areaMax_ = areaMax;
}

int CVisionHttp::buildRequest(std::string& body) const {
  try {
    pt::ptree inner;
    // push_back keeps the order of the calls and takes the key literally. Property tree values are
    // text, so numbers and flags are written in quotes: an areaMin of 0 goes out as "0".
    auto add = [&inner](const char* key, const std::string& value) { inner.push_back({key, pt::ptree(value)}); };
    add("filePathSrc", sourcePath_);
    add("areaMin", std::to_string(areaMin_));
    add("areaMax", std::to_string(areaMax_));
    add("filePathDst", destinationPath_);
    add("debug", "true");
    add("filePath4Debug", debugPath_);
    add("a2RGBStart", "0,0,0");
    add("a2RGBEnd", "46,255,100");
    add("a3Morph", "1");
    std::ostringstream innerText;
    pt::write_json(innerText, inner, true);
    pt::ptree outer;
    // The inner JSON travels as one string value, not as a nested object, so the second write_json
    // escapes its quotes and line breaks.
    outer.push_back({"reqBuVoStr", pt::ptree(innerText.str())});
    std::ostringstream outerText;
    pt::write_json(outerText, outer, true);
    body = outerText.str();
    return 0;
  } catch (...) {
    body.clear();
    return -1;
  }
}

int CVisionHttp::post(std::string& reply, const std::string& body, const std::string& target) {
  try {
    reply.clear();
    if (!connected_) return 1;
    int status = 0;
    const int r = httpPost(address_, static_cast<uint16_t>(port_), target, kContentType, body, timeoutMs_,
                           kMaxReplyBytes, status, reply);
    if (r != kHttpOk) return r;
    // Only 200 counts as success; even 201 gives 3, which findFeature words as "Receive data
    // fail".
    return status == 200 ? 0 : 3;
  } catch (...) {
    return -1;
  }
}

int CVisionHttp::parseReply(std::vector<MatchRecord>& records, const std::string& reply) {
  // The parser descends once per level: a reply nested deeper than any real one is refused.
  if (jsonDepth(reply) > kMaxJsonDepth) return -1;
  try {
    pt::ptree root;
    std::istringstream in(reply);
    pt::read_json(in, root);
    // A reply with "ok" false is readable but holds no match: nothing is added, and findFeature
    // returns false without setting an error.
    if (!boolOf(root, "ok")) return 0;
    std::vector<MatchRecord> found;
    for (const auto& [key, element] : root.get_child("resultObj")) {
      MatchRecord r;
      r.visionMatRate = numberOf(element, "visionMatRate");
      r.visionRotateMatRate = numberOf(element, "visionRotateMatRate");
      r.contoursArea = numberOf(element, "contoursArea");
      r.contourArcLength = numberOf(element, "contourArcLength");
      r.contourCenterX = intOf(element, "contourCenterX");
      r.contourCenterY = intOf(element, "contourCenterY");
      r.index = intOf(element, "index");
      found.push_back(r);
    }
    // Records are gathered aside and appended only after every element has been read, so one bad
    // element leaves the caller's vector unchanged.
    records.insert(records.end(), found.begin(), found.end());
    return 0;
  } catch (...) {
    return -1;
  }
}

void CVisionHttp::sortByMatchRate(std::vector<MatchRecord>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (records[j].visionMatRate > records[best].visionMatRate) best = j;
    }
    // The swap can reorder equal rates further back: with A 0.5, B 0.5, C 0.9 the first pass swaps
    // A and C, giving C, B, A.
    if (best != i) std::swap(records[i], records[best]);
  }
}

bool CVisionHttp::findFeature(VisionResult* result) {
  if (!result) return false;
  std::string body;
  if (buildRequest(body) != 0) {
    result->errorCode = VisionError::HttpDataCoder;
    result->message = L"Create json exception";
    return false;
  }
  std::string reply;
  const int r = post(reply, body, kTarget);
  if (r != 0) {
    result->errorCode = VisionError::HttpCommunication;
    result->message = r == 1 ? L"Create link fail" : r == 2 ? L"Send data fail" : r == 3 ? L"Receive data fail" : L"Exception";
    return false;
  }
  std::vector<MatchRecord> records;
  if (parseReply(records, reply) != 0) {
    result->errorCode = VisionError::HttpDataCoder;
    result->message = L"Decoder data exception";
    return false;
  }
  sortByMatchRate(records);
  if (records.empty()) return false;
  result->found = true;
  // Points follow the sorted records, so the first point is the best match and its scale carries
  // the match rate.
  result->points.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    result->points[i].x = records[i].contourCenterX;
    result->points[i].y = records[i].contourCenterY;
    result->points[i].scale = records[i].visionMatRate;
  }
  return true;
}

}  // namespace vision
