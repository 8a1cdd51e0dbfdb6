#pragma once
// The client of the HTTP vision service (kind 5): posts one JSON request naming the image files
// and the search settings, reads the contours the service matched, sorts them by match rate and
// returns their centres. One connection per request, to 127.0.0.1:9000 unless told otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "shared/ISightCore.h"

namespace vision {

// One element of the reply's "resultObj".
struct MatchRecord {
  int index = 0;
  double visionMatRate = 0.0;
  double visionRotateMatRate = 0.0;
  double contoursArea = 0.0;
  double contourArcLength = 0.0;
  int contourCenterX = 0;
  int contourCenterY = 0;
};

class CVisionHttp {
 public:
  static constexpr const char* kTarget = "/ox7lens/normal";
  static constexpr const char* kContentType = "Content-Type:application/json;charset=UTF-8";
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;
  // Deepest nesting of arrays and objects a reply may have.
  static constexpr int kMaxJsonDepth = 64;

  CVisionHttp();
  // Where the service listens (127.0.0.1:9000 unless changed).
  void setService(uint32_t addressNetOrder, int port);
  // Prepares the requests: connect, send and reply time-out in ms. False for a port outside
  // 1..65535 or a time-out of 0 or less.
  bool connect(int timeoutMs);
  bool isConnected() const { return connected_; }
  void setImagePaths(const std::wstring& source, const std::wstring& debugOutput, const std::wstring& destination);
  void setAreaRange(int areaMin, int areaMax);
  bool findFeature(VisionResult* result);

  // The request body: 0, or -1 (empty body) when it cannot be built.
  int buildRequest(std::string& body) const;
  // 0, 1 no connection, 2 sending failed, 3 status other than 200 or no whole reply, -1 exception.
  int post(std::string& reply, const std::string& body, const std::string& target);
  // 0 with the records of "resultObj" (none when "ok" is false), -1 when the reply is not readable.
  static int parseReply(std::vector<MatchRecord>& records, const std::string& reply);
  // Selection sort by descending match rate: each position in turn takes the highest rate of the
  // rest (the earliest of equal ones).
  static void sortByMatchRate(std::vector<MatchRecord>& records);

 private:
  uint32_t address_ = 0;
  int port_ = 9000;
  int timeoutMs_ = 10000;
  bool connected_ = false;
  std::string sourcePath_, debugPath_, destinationPath_;
  int areaMin_ = 0;
  int areaMax_ = 2147483647;
};

}  // namespace vision
