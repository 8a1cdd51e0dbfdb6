// The HTTP vision service client: the request body, the response reader, and whole requests
// against a scripted service on 127.0.0.1.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "modules/vision/HttpResponse.h"
#include "modules/vision/VisionHttp.h"
#include "platform/Text.h"
#include "tests/modules/vision/support/FakePeers.h"

using namespace vision;
using vtest::FakeTcpPeer;
using vtest::PeerAction;

namespace {

// Assertion output and expected values are plain UTF-8 strings, so wide messages are converted
// before they are compared.
std::string narrow(const std::wstring& text) { return platform::toUtf8(text); }

// Builds one resultObj entry with all seven keys; only the rate, the centre and the index vary.
// Numbers go through a default stream, so 1e12 comes out as 1e+12, which is still a valid JSON
// number.
std::string match(double rate, double cx, double cy, int index) {
  std::ostringstream s;
  s << R"({"index":)" << index << R"(,"visionMatRate":)" << rate
    << R"(,"visionRotateMatRate":0.5,"contoursArea":100.5,"contourArcLength":40,"contourCenterX":)" << cx
    << R"(,"contourCenterY":)" << cy << "}";
  return s.str();
}

// Wraps ready-made entries in a successful reply. An empty vector gives "resultObj":[], the reply
// of a service that ran but matched nothing.
std::string okReply(const std::vector<std::string>& matches) {
  std::string list;
  for (const auto& m : matches) list += (list.empty() ? "" : ",") + m;
  return R"({"ok":true,"resultObj":[)" + list + "]}";
}

// Encodes a body in chunks of at most 7 bytes, so even a short reply spans several. A 29-byte body
// becomes four chunks of 7 and one of 1. Each size line carries an extension and the closing zero
// chunk a trailer, both of which a reader has to skip without adding them to the body.
std::string chunked(const std::string& body) {
  std::ostringstream s;
  s << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 7) {
    const std::string piece = body.substr(at, 7);
    // Chunk sizes are hexadecimal in HTTP. The extension sits between the size and its line end,
    // so a reader must stop the number at the semicolon.
    s << std::hex << piece.size() << ";ext=1\r\n" << piece << "\r\n";
  }
  s << "0\r\nX-Trailer: 1\r\n\r\n";
  return s.str();
}

// Runs a real CVisionHttp against a scripted peer. The client is declared after the peer, so it is
// destroyed first and the peer's thread is joined last.
class HttpService : public ::testing::Test {
 protected:
  // Starts a peer on a free port and points the client at it. The order matters: the port is known
  // only once the peer listens, and connect needs the address set before it. Calling it again
  // swaps in a new peer, and destroying the old one joins its thread. A failed ASSERT here leaves
  // only this helper, not the calling test.
  void serve(std::function<PeerAction(const std::string&)> script, int timeoutMs = 2000) {
    // With isWholeHttpRequest the script runs once per request, even if the headers and the body
    // arrive in separate reads.
    service_ = std::make_unique<FakeTcpPeer>(std::move(script), platform::loopbackAddress(), 0, vtest::isWholeHttpRequest);
    ASSERT_TRUE(service_->listening());
    http_.setService(platform::loopbackAddress(), service_->port());
    ASSERT_TRUE(http_.connect(timeoutMs));
  }
  // Answers every request with the same bytes and then closes the connection.
  void answer(const std::string& response, int timeoutMs = 2000) {
    serve([response](const std::string&) { return PeerAction{{response}, 0, 0, true, false}; }, timeoutMs);
  }

  std::unique_ptr<FakeTcpPeer> service_;
  CVisionHttp http_;
};

}  // namespace

TEST(HttpRequestBody, TwoLevelsOfJsonWithTheKeysInOrder) {
  CVisionHttp http;
  http.setImagePaths(L"/data/K7M/VisionFile/capture.bmp", L"/data/K7M/VisionFile/DebugFile/last",
                     L"/data/K7M/VisionFile/find_reslut.bmp");
  http.setAreaRange(10, 5000);
  std::string body;
  ASSERT_EQ(http.buildRequest(body), 0);
  boost::property_tree::ptree outer;
  std::istringstream in(body);
  boost::property_tree::read_json(in, outer);
  // The outer object has a single key whose value is a string that itself holds JSON. Parsing the
  // outer level removes the escaping, and the inner text then needs a second parse.
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer.begin()->first, "reqBuVoStr");
  const std::string innerText = outer.get<std::string>("reqBuVoStr");
  boost::property_tree::ptree inner;
  std::istringstream innerIn(innerText);
  boost::property_tree::read_json(innerIn, inner);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"filePathSrc", "/data/K7M/VisionFile/capture.bmp"},
      {"areaMin", "10"},
      {"areaMax", "5000"},
      {"filePathDst", "/data/K7M/VisionFile/find_reslut.bmp"},
      {"debug", "true"},
      {"filePath4Debug", "/data/K7M/VisionFile/DebugFile/last"},
      {"a2RGBStart", "0,0,0"},
      {"a2RGBEnd", "46,255,100"},
      {"a3Morph", "1"},
  };
  // A property tree keeps its children in document order, so comparing vectors of pairs checks the
  // order of the keys as well as their values.
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [k, v] : inner) got.emplace_back(k, v.data());
  EXPECT_EQ(got, expected);
  // Every value is written as a JSON string.
  EXPECT_NE(innerText.find("\"a3Morph\": \"1\""), std::string::npos);
  // The tree comparison cannot show this, because read_json keeps 1 and "1" as the same text. The
  // search expects a space after the colon, so it depends on the writer's spacing too.
  EXPECT_NE(innerText.find("\"debug\": \"true\""), std::string::npos);
}

TEST(HttpReplies, ParseAndSort) {
  std::vector<MatchRecord> records;
  // The entries are given out of order (0.5, 0.9, 0.7), so the order checked below can only come
  // from the sort.
  ASSERT_EQ(CVisionHttp::parseReply(records, okReply({match(0.5, 1, 1, 0), match(0.9, 12.9, -3.7, 1), match(0.7, 3, 3, 2)})), 0);
  CVisionHttp::sortByMatchRate(records);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_DOUBLE_EQ(records[0].visionMatRate, 0.9);
  // Centres are cut toward zero, not rounded: 12.9 gives 12, and -3.7 gives -3 where rounding down
  // would give -4.
  EXPECT_EQ(records[0].contourCenterX, 12);
  EXPECT_EQ(records[0].contourCenterY, -3);
  EXPECT_EQ(records[0].index, 1);
  EXPECT_DOUBLE_EQ(records[1].visionMatRate, 0.7);
  EXPECT_DOUBLE_EQ(records[2].visionMatRate, 0.5);

  // Entries with equal rates keep the order of the reply, so index 7 stays ahead of index 8.
  std::vector<MatchRecord> equal;
  ASSERT_EQ(CVisionHttp::parseReply(equal, okReply({match(0.8, 1, 0, 7), match(0.8, 2, 0, 8)})), 0);
  CVisionHttp::sortByMatchRate(equal);
  EXPECT_EQ(equal[0].index, 7);
  EXPECT_EQ(equal[1].index, 8);

  struct Case {
    std::string reply;
    int result;
    std::size_t count;
  };
  // A result of 0 means the reply was understood, even when it reports no success; resultObj is
  // then not looked at and may be a plain string. The ok flag may be a boolean, a number or
  // numeric text, and numbers inside strings are read as well. A missing key, a value that is no
  // number, a centre of 1e12 or an ok without its list gives -1 and no records.
  const Case cases[] = {
      {R"({"ok":false})", 0, 0},
      {R"({"ok":0,"resultObj":"ignored"})", 0, 0},
      {R"({"ok":"1","resultObj":[]})", 0, 0},
      {R"({"ok":true,"resultObj":[{"index":"3","visionMatRate":"0.5","visionRotateMatRate":"1","contoursArea":"2","contourArcLength":"3","contourCenterX":"-4.9","contourCenterY":"5"}]})", 0, 1},
      {"not json", -1, 0},
      {R"({"ok":"maybe"})", -1, 0},
      {R"({"ok":true})", -1, 0},
      {R"({"ok":true,"resultObj":[{"index":1}]})", -1, 0},
      {okReply({match(0.5, 1e12, 0, 0)}), -1, 0},
      {R"({"ok":true,"resultObj":[{"index":1,"visionMatRate":"x","visionRotateMatRate":1,"contoursArea":1,"contourArcLength":1,"contourCenterX":1,"contourCenterY":1}]})", -1, 0},
      {std::string(100, '[') + std::string(100, ']'), -1, 0},
  };
  for (const Case& c : cases) {
    // A fresh vector for each row, so the count comes from this reply alone.
    std::vector<MatchRecord> r;
    EXPECT_EQ(CVisionHttp::parseReply(r, c.reply), c.result) << c.reply;
    EXPECT_EQ(r.size(), c.count) << c.reply;
  }
}

TEST(HttpReplies, ResponseReaderFraming) {
  // The pieces are fed one by one, as separate receives would deliver them; closeAfter adds the
  // end of the connection through finish().
  struct Case {
    std::vector<std::string> pieces;
    bool closeAfter;
    HttpResponseReader::State state;
    int status;
    std::string body;
  };
  // The same five bytes of a ten-byte body are an error once the connection closes but only
  // incomplete while it is open. Without a length or chunking, the close itself ends the body. An
  // interim 100 response is skipped, and bare line feeds are accepted. Two Content-Length headers
  // that disagree are refused.
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, HttpResponseReader::kComplete, 200, "hello"},
      {{"HTTP/1.1 2", "00 OK\r\nContent-Len", "gth: 5\r\n", "\r\nhe", "llo"}, false, HttpResponseReader::kComplete, 200, "hello"},
      {{chunked("a chunked body of some length")}, false, HttpResponseReader::kComplete, 200, "a chunked body of some length"},
      {{"HTTP/1.0 200 OK\r\n\r\nto the close"}, true, HttpResponseReader::kComplete, 200, "to the close"},
      {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, false, HttpResponseReader::kComplete, 200, "ok"},
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, false, HttpResponseReader::kComplete, 404, ""},
      {{"HTTP/1.1 200 OK\nContent-Length: 2\n\nok"}, false, HttpResponseReader::kComplete, 200, "ok"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, true, HttpResponseReader::kError, 200, "short"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, false, HttpResponseReader::kNeedMore, 200, "short"},
      {{"SSH-2.0-OpenSSH\r\n\r\n"}, false, HttpResponseReader::kError, 0, ""},
      {{"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"}, false, HttpResponseReader::kError, 0, ""},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n"}, false, HttpResponseReader::kError, 0, ""},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, false, HttpResponseReader::kError, 200, ""},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX"}, false, HttpResponseReader::kError, 200, "abc"},
      {{"HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n"}, false, HttpResponseReader::kError, 200, ""},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7D1\r\n"}, false, HttpResponseReader::kError, 200, ""},
      {{"HTTP/1.1 200 OK\r\n\r\n", std::string(1500, 'x')}, false, HttpResponseReader::kError, 200, ""},
      {{"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'h')}, false, HttpResponseReader::kError, 0, ""},
  };
  for (const Case& c : cases) {
    // The limit of 1000 body bytes is what the oversized rows exceed: a declared length of 2000, a
    // chunk size of 7D1 (hexadecimal for 2001) and 1500 bytes with no length. The first two fail
    // before any body byte arrives.
    HttpResponseReader reader(1000);
    HttpResponseReader::State state = HttpResponseReader::kNeedMore;
    // Only the state after the last piece is kept, so a row states the final outcome and not the
    // steps to it.
    for (const auto& p : c.pieces) state = reader.feed(p);
    if (c.closeAfter) state = reader.finish();
    EXPECT_EQ(state, c.state) << c.pieces[0].substr(0, 60);
    // Status and body are compared only where reading has not failed. The kNeedMore row therefore
    // also shows that a partial body can be read.
    if (c.state != HttpResponseReader::kError) {
      EXPECT_EQ(reader.status(), c.status);
      EXPECT_EQ(reader.body(), c.body);
    }
  }
}

TEST_F(HttpService, FindsSortedContourCentres) {
  answer(vtest::httpResponse(200, okReply({match(0.5, 1, 2, 0), match(0.9, 12.9, -3.7, 1), match(0.7, 5, 6, 2)})));
  VisionResult r;
  // Preset values show that a successful request fills in found and the points but leaves the code
  // and message alone.
  r.errorCode = 5;
  r.message = L"kept";
  ASSERT_TRUE(http_.findFeature(&r));
  EXPECT_TRUE(r.found);
  ASSERT_EQ(r.points.size(), 3u);
  // Points come in descending match rate, with the cut centre as position and the rate as scale.
  EXPECT_DOUBLE_EQ(r.points[0].x, 12);
  EXPECT_DOUBLE_EQ(r.points[0].y, -3);
  EXPECT_DOUBLE_EQ(r.points[0].scale, 0.9);
  EXPECT_DOUBLE_EQ(r.points[1].scale, 0.7);
  EXPECT_DOUBLE_EQ(r.points[2].scale, 0.5);
  EXPECT_EQ(r.errorCode, 5);
  EXPECT_EQ(r.message, L"kept");

  const auto requests = service_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(requests[0].rfind("POST /ox7lens/normal HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("\r\nContent-Type:application/json;charset=UTF-8\r\n"), std::string::npos);
  std::string body;
  // The settings have not changed since the request, so building the body again must give exactly
  // the bytes the service received.
  http_.buildRequest(body);
  EXPECT_EQ(vtest::httpRequestBody(requests[0]), body);
}

TEST_F(HttpService, SplitAndChunkedRepliesAreReadWhole) {
  const std::string reply = okReply({match(0.6, 7, 8, 0)});
  const std::string response = vtest::httpResponse(200, reply);
  serve([&](const std::string&) {
    // Cuts at bytes 10 and 40 fall in the status line and in the Content-Type header, so the
    // client has to join headers, not just body bytes, across the 30 ms gaps.
    return PeerAction::split({response.substr(0, 10), response.substr(10, 30), response.substr(40)}, 30);
  });
  VisionResult r;
  EXPECT_TRUE(http_.findFeature(&r));
  EXPECT_EQ(r.points.size(), 1u);

  answer(chunked(reply));
  VisionResult c;
  EXPECT_TRUE(http_.findFeature(&c));
  ASSERT_EQ(c.points.size(), 1u);
  EXPECT_DOUBLE_EQ(c.points[0].x, 7);
}

TEST_F(HttpService, FailedRequests) {
  // Code 11 covers every failure to get a usable response: a 404, a garbled head, a body cut
  // short, silence or too many bytes. Code 12 means that a whole response arrived but its body
  // could not be parsed.
  struct Case {
    PeerAction action;
    int code;
    std::string message;
  };
  // One byte past the limit. It is sent once without a length, where the client must count what
  // arrives, and once with the length declared.
  const std::string huge = std::string(CVisionHttp::kMaxReplyBytes + 1, ' ');
  const Case cases[] = {
      {PeerAction::reply(vtest::httpResponse(404, "{}", "Not Found")), 11, "Receive data fail"},
      {PeerAction::reply(vtest::httpResponse(200, "<html>not json</html>")), 12, "Decoder data exception"},
      {PeerAction::reply("garbled\r\n\r\n"), 11, "Receive data fail"},
      {PeerAction{{"HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n{\"ok\""}, 0, 0, true, false}, 11, "Receive data fail"},
      {PeerAction::closing(), 11, "Receive data fail"},
      {PeerAction::slow(vtest::httpResponse(200, okReply({match(1, 1, 1, 0)})), 600), 11, "Receive data fail"},
      {PeerAction{{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", huge}, 0, 0, true, false}, 11, "Receive data fail"},
      {PeerAction::reply(vtest::httpResponse(200, huge)), 11, "Receive data fail"},
  };
  for (const Case& c : cases) {
    // The 300 ms time-out is half the slow row's 600 ms delay, so that row must time out.
    // Replacing the peer joins its thread, so the next row starts only after that sleep has ended.
    serve([&](const std::string&) { return c.action; }, 300);
    VisionResult r;
    EXPECT_FALSE(http_.findFeature(&r)) << c.message;
    EXPECT_EQ(r.errorCode, c.code) << c.message;
    EXPECT_EQ(narrow(r.message), c.message);
  }
}

// Both an unsuccessful reply and an empty list return false without setting an error. A caller can
// tell this from a failure only by the untouched code and message.
TEST_F(HttpService, NothingFoundLeavesTheResult) {
  for (const std::string& body : {std::string(R"({"ok":false})"), okReply({})}) {
    answer(vtest::httpResponse(200, body));
    VisionResult r;
    r.errorCode = 9;
    r.message = L"before";
    EXPECT_FALSE(http_.findFeature(&r));
    EXPECT_EQ(r.errorCode, 9);
    EXPECT_EQ(r.message, L"before");
    EXPECT_FALSE(r.found);
  }
}

TEST(HttpNoService, LinkFailures) {
  uint16_t closedPort = 0;
  {
    // A peer takes a free port and is destroyed at the end of the block, which leaves a port
    // number where nothing listens.
    FakeTcpPeer gone([](const std::string&) { return PeerAction::none(); });
    closedPort = gone.port();
  }
  CVisionHttp http;
  VisionResult r;
  EXPECT_FALSE(http.findFeature(&r));  // never connected
  EXPECT_EQ(r.errorCode, 11);
  EXPECT_EQ(narrow(r.message), "Create link fail");

  http.setService(platform::loopbackAddress(), closedPort);
  // connect succeeds although nothing listens there; the refusal shows only when findFeature makes
  // its request.
  ASSERT_TRUE(http.connect(500));
  VisionResult refused;
  EXPECT_FALSE(http.findFeature(&refused));
  EXPECT_EQ(narrow(refused.message), "Create link fail");

  // 70000 is above 65535, the highest TCP port, so connect itself refuses it.
  http.setService(platform::loopbackAddress(), 70000);
  EXPECT_FALSE(http.connect(500));
}
