// Laser protocol adapters: exact request bytes, reply checks, and a serial laser emulated on a
// pseudo-terminal that answers shutter, power and guide-light commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "modules/motion/HalAPI/LaserProtocolAdapters.h"
#include "shared/SerialPort.h"
#include "tests/support/TestEnv.h"

namespace {

LaserBytes bytesOf(const std::string& text) { return LaserBytes(text.begin(), text.end()); }
std::string textOf(const LaserBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Takes the command as a member pointer, so shutter and guide light share one helper. The buffer
// starts with a stray 0xEE byte: callers compare the whole request, so an adapter that appended to
// the buffer and did not replace its contents would fail the comparison.
LaserBytes request(bool (ILaserProtocolAdapter::*op)(LaserBytes&, bool), ILaserProtocolAdapter* a, bool flag) {
  LaserBytes out{0xEE};
  EXPECT_TRUE((a->*op)(out, flag));
  return out;
}
// Passes the percentage on unchecked, so that callers can hand in values such as 150 or -3 and see
// how the adapter limits them.
LaserBytes power(ILaserProtocolAdapter* a, int percent) {
  LaserBytes out;
  EXPECT_TRUE(a->powerCommand(out, percent));
  return out;
}

// A second-generation line from its frame bytes.
LaserBytes line2(const LaserBytes& frame) {
  LaserBytes out;
  // Each byte becomes two characters, high half first, by adding 0x30 to each half. This is not
  // hex text: 0xFE gives 0x3F 0x3E, which reads "?>", while 0x68 gives "68". A frame of 13 bytes
  // makes 26 characters plus the CR.
  for (uint8_t b : frame) {
    out.push_back(static_cast<uint8_t>((b >> 4) + 0x30));
    out.push_back(static_cast<uint8_t>((b & 15) + 0x30));
  }
  out.push_back('\r');
  return out;
}

TEST(LaserAdapters, RequestBytes) {
  auto* raycus = CRaycusProtocolAdapter::instance();
  auto* ipg = CIPGProtocolAdapter::instance();
  auto* raycus2 = CRaycusProtocol2Adapter::instance();
  // Adapters are compared by address: the lookup must hand out the same shared instances. Types
  // run from 1 to 3, and the values on either side give null.
  EXPECT_EQ(laserProtocolAdapter(1), raycus);
  EXPECT_EQ(laserProtocolAdapter(2), ipg);
  EXPECT_EQ(laserProtocolAdapter(3), raycus2);
  EXPECT_EQ(laserProtocolAdapter(0), nullptr);
  EXPECT_EQ(laserProtocolAdapter(4), nullptr);

  EXPECT_EQ(request(&ILaserProtocolAdapter::shutterCommand, raycus, true), (LaserBytes{0x1B, 0x4F, 0x0D}));
  EXPECT_EQ(request(&ILaserProtocolAdapter::shutterCommand, raycus, false), (LaserBytes{0x1B, 0x53, 0x0D}));
  // The power travels as one raw byte, not as digits, and is limited to 0..100 first: 150 becomes
  // 0x64 and -3 becomes 0x00.
  EXPECT_EQ(power(raycus, 150), (LaserBytes{0x1B, 0x43, 0x50, 0x64, 0x0D}));
  EXPECT_EQ(power(raycus, -3), (LaserBytes{0x1B, 0x43, 0x50, 0x00, 0x0D}));
  EXPECT_EQ(power(raycus, 42), (LaserBytes{0x1B, 0x43, 0x50, 42, 0x0D}));

  EXPECT_EQ(textOf(request(&ILaserProtocolAdapter::shutterCommand, ipg, true)), "EMON\r");
  EXPECT_EQ(textOf(request(&ILaserProtocolAdapter::shutterCommand, ipg, false)), "EMOFF\r");
  EXPECT_EQ(textOf(request(&ILaserProtocolAdapter::guideLightCommand, ipg, true)), "ABN\r");
  EXPECT_EQ(textOf(request(&ILaserProtocolAdapter::guideLightCommand, ipg, false)), "ABF\r");
  // Here the power is decimal text without padding, limited to the same 0..100 range, so 150 and
  // 100 give the same request.
  for (auto [percent, text] : {std::pair{7, "SDC7\r"}, {100, "SDC100\r"}, {150, "SDC100\r"}, {-5, "SDC0\r"}, {0, "SDC0\r"}})
    EXPECT_EQ(textOf(power(ipg, percent)), text) << percent;

  // Decoded this is FE FE FE 68, then 00 00 61 00 00 00, then the check 00 61 and the tail 55. The
  // check is the plain sum of the six middle bytes, high byte first; the head and the tail are not
  // part of it.
  EXPECT_EQ(textOf(request(&ILaserProtocolAdapter::shutterCommand, raycus2, true)), "?>?>?>68000061000000006155\r");
  EXPECT_EQ(request(&ILaserProtocolAdapter::shutterCommand, raycus2, false),
            line2({0xFE, 0xFE, 0xFE, 0x68, 0, 0, 0x62, 0, 0, 0, 0x00, 0x62, 0x55}));
  // Power 50: body 00 00 31 00 00 08 00 20 00 86 00 00 00 32 with its CRC-16/MODBUS, high byte first.
  const LaserBytes body = {0, 0, 0x31, 0, 0, 8, 0x00, 0x20, 0x00, 0x86, 0, 0, 0, 50};
  // The CRC covers the bytes after the 0x68 up to the last data byte. It comes from the adapter's
  // own function, so this case proves the layout of the frame only; the function itself is held to
  // a known value in Crc16ModbusAndByteSum.
  const uint16_t crc = CRaycusProtocol2Adapter::crc16Modbus(body.data(), body.size());
  LaserBytes frame = {0xFE, 0xFE, 0xFE, 0x68};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.insert(frame.end(), {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x55});
  EXPECT_EQ(power(raycus2, 50), line2(frame));

  // No guide light on either Raycus protocol.
  LaserBytes none;
  EXPECT_FALSE(raycus->guideLightCommand(none, true));
  EXPECT_FALSE(raycus2->guideLightCommand(none, true));
  // With no guide light there is no reply to wait for, so even an empty one counts as success. The
  // shutter and power checks treat an empty reply as an error.
  EXPECT_EQ(raycus->checkGuideLightReply({}), 0);
}

TEST(LaserAdapters, Crc16ModbusAndByteSum) {
  // The usual check string for CRC algorithms, for which CRC-16/MODBUS gives 0x4B37. The byte sum
  // is 0x31 + ... + 0x39 = 477 = 0x01DD; being above 255, it also shows that the sum is not cut to
  // eight bits.
  const std::string check = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(CRaycusProtocol2Adapter::crc16Modbus(p, check.size()), 0x4B37);
  EXPECT_EQ(CRaycusProtocol2Adapter::byteSum(p, check.size()), 0x01DD);
}

TEST(LaserAdapters, ReplyChecks) {
  auto* raycus = CRaycusProtocolAdapter::instance();
  auto* ipg = CIPGProtocolAdapter::instance();
  auto* raycus2 = CRaycusProtocol2Adapter::instance();
  using Adapter2 = CRaycusProtocol2Adapter;
  // A reply carries the request's command plus 0x80: 0x61 (open) is answered by 0xE1 and 0x31
  // (power) by 0xB1. Shutter replies are protected by the byte sum and power replies by the CRC.
  const LaserBytes openReply = Adapter2::encodeLine(0xE1, {}, Adapter2::Check::ByteSum);
  const LaserBytes powerReply = Adapter2::encodeLine(0xB1, {1, 2}, Adapter2::Check::Crc);
  LaserBytes badCheck = openReply;
  // The line has 27 characters: the check sits at 20-23, the tail at 24-25 and the CR at 26.
  // Flipping the lowest bit turns the sum 0x00E1 into 0x00E0. Each damaged copy changes one field
  // only, so the result code tells which test caught it.
  badCheck[23] ^= 1;  // a check character
  LaserBytes noTail = openReply;
  noTail[25] = '4';
  LaserBytes badHead = openReply;
  badHead[1] = '=';
  // Announces one data byte but carries none. The sum is adjusted to match (0xE1 + 1 = 0xE2), so
  // that the length is the only thing wrong.
  LaserBytes badLength = line2({0xFE, 0xFE, 0xFE, 0x68, 0, 0, 0xE1, 0, 0, 1, 0x00, 0xE2, 0x55});

  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // The checks run while the table is built; the loop below only compares. Some rows fix the order
  // of the tests: "TS" fails on its length, but "TSX" has the right length and fails on the
  // missing CR. The reply of 301 bytes 0xFF has neither a good head nor a good tail, and the tail
  // error is the one expected.
  const Case table[] = {
      {"Raycus TS CR", raycus->checkShutterReply(bytesOf("TS\r"), true), kLaserOk},
      {"Raycus TX CR", raycus->checkShutterReply(bytesOf("TX\r"), true), kLaserExeError},
      {"Raycus TS alone", raycus->checkPowerReply(bytesOf("TS")), kLaserDataLenError},
      {"Raycus empty", raycus->checkPowerReply({}), kLaserDataLenError},
      {"Raycus unterminated", raycus->checkPowerReply(bytesOf("TSX")), kLaserIllegalFrame},
      {"IPG answer", ipg->checkShutterReply(bytesOf("EMON\r"), true), kLaserOk},
      {"IPG any terminated answer", ipg->checkPowerReply(bytesOf("SDC: 50\r\n")), kLaserOk},
      {"IPG empty", ipg->checkPowerReply({}), kLaserIllegalFrame},
      {"IPG unterminated", ipg->checkGuideLightReply(bytesOf("ABN")), kLaserIllegalFrame},
      {"2: open", raycus2->checkShutterReply(openReply, true), kLaserOk},
      {"2: close answer to an open", raycus2->checkShutterReply(Adapter2::encodeLine(0xE2, {}, Adapter2::Check::ByteSum), true),
       kLaserExeError},
      {"2: power", raycus2->checkPowerReply(powerReply), kLaserOk},
      {"2: power with a byte sum", raycus2->checkPowerReply(Adapter2::encodeLine(0xB1, {1, 2}, Adapter2::Check::ByteSum)),
       kLaserCheckCodeFail},
      {"2: check", raycus2->checkShutterReply(badCheck, true), kLaserCheckCodeFail},
      {"2: tail", raycus2->checkShutterReply(noTail, true), kLaserFrameTailError},
      {"2: head", raycus2->checkShutterReply(badHead, true), kLaserFrameHeadError},
      {"2: length", raycus2->checkShutterReply(badLength, true), kLaserDataLenError},
      {"2: short", raycus2->checkShutterReply(bytesOf("?>?>?>68\r"), true), kLaserIllegalFrame},
      {"2: empty", raycus2->checkShutterReply({}, true), kLaserIllegalFrame},
      {"2: odd garbage", raycus2->checkShutterReply(LaserBytes(301, 0xFF), true), kLaserFrameTailError},
  };
  for (const auto& c : table) EXPECT_EQ(c.result, c.expected) << c.name;
  // The texts are compared letter by letter, spelling included. A code without an error gives an
  // empty text, not a null pointer.
  EXPECT_STREQ(laserReplyText(kLaserFrameTailError), "FrameTarilError");
  EXPECT_STREQ(laserReplyText(kLaserDataLenError), "DataLenError");
  EXPECT_STREQ(laserReplyText(0), "");
}

TEST(LaserAdapters, FurtherRequestsAndReaders) {
  using Adapter2 = CRaycusProtocol2Adapter;
  auto* a = Adapter2::instance();
  LaserBytes out;
  LaserValue value;
  // The first requests take no payload. Requests 7 and 9 share command 0x31 and differ only in
  // their last data byte, so the comparison must cover the data and not just the command.
  ASSERT_TRUE(a->buildRequest7(out, {}));
  EXPECT_EQ(out, Adapter2::encodeLine(0x31, {0x04, 0x20, 0x00, 0x81}, Adapter2::Check::Crc));
  ASSERT_TRUE(a->buildRequest9(out, {}));
  EXPECT_EQ(out, Adapter2::encodeLine(0x31, {0x04, 0x20, 0x00, 0x85}, Adapter2::Check::Crc));
  ASSERT_TRUE(a->buildRequest11(out, {}));
  EXPECT_EQ(out, Adapter2::encodeLine(0x73, {}, Adapter2::Check::ByteSum));
  ASSERT_TRUE(a->buildRequest13(out, {}));
  EXPECT_EQ(out, Adapter2::encodeLine(0x38, {}, Adapter2::Check::ByteSum));
  EXPECT_FALSE(a->buildRequest15(out, {1, 2, 3})) << "needs eight bytes";
  // Nine bytes are offered and the frame carries the first eight: a surplus is cut off, whereas a
  // shortage, as above, is refused.
  ASSERT_TRUE(a->buildRequest15(out, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(out, Adapter2::encodeLine(0x3C, {1, 2, 3, 4, 5, 6, 7, 8}, Adapter2::Check::Crc));

  // The number comes from the last four of the eight data bytes, high byte first: 12 34 56 78
  // gives 0x12345678. The leading zeros would show up in the value if the wrong half were read.
  EXPECT_EQ(a->readReply8(value, Adapter2::encodeLine(0xB1, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}, Adapter2::Check::Crc)), 0);
  EXPECT_EQ(value.number, 0x12345678u);
  EXPECT_EQ(a->readReply10(value, Adapter2::encodeLine(0xB1, {1, 2, 3}, Adapter2::Check::Crc)), kLaserExeError);
  EXPECT_EQ(a->readReply12(value, Adapter2::encodeLine(0xF3, {}, Adapter2::Check::ByteSum)), 0);
  EXPECT_EQ(a->readReply14(value, Adapter2::encodeLine(0xB8, {9, 8, 7}, Adapter2::Check::ByteSum)), 0);
  EXPECT_EQ(value.bytes, (LaserBytes{9, 8, 7}));
  EXPECT_EQ(a->readReply16(value, Adapter2::encodeLine(0xBC, {}, Adapter2::Check::Crc)), 0);

  auto* r = CRaycusProtocolAdapter::instance();
  // 25 payload bytes go in and 20 come out: 8 bytes in front, 20 payload bytes and 4 behind them
  // make 32.
  ASSERT_TRUE(r->buildRequest15(out, LaserBytes(25, 0x01)));
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(LaserBytes(out.begin(), out.begin() + 8), (LaserBytes{0xAA, 0x55, 0x00, 0x1A, 0x00, 0xFF, 0x14, 0x03}));
  EXPECT_EQ(LaserBytes(out.begin() + 8, out.begin() + 28), LaserBytes(20, 0x01)) << "at most 20 payload bytes";
  // Bytes 0-3 (0x119) plus the 20 payload bytes.
  EXPECT_EQ(out[28], 0x00);
  // 0x119 is AA + 55 + 00 + 1A = 281; with the payload it is 301, and 301 % 255 = 46 (0x2E). The
  // modulus is 255, not 256: cutting the sum to a byte would give 45.
  EXPECT_EQ(out[29], (0x119 + 20) % 255);
  EXPECT_EQ(out[30], 0x55);
  EXPECT_EQ(out[31], 0xAA);
  // Only the first two bytes decide here. One byte alone is too short to judge, and a wrong second
  // byte is an execution error.
  EXPECT_EQ(r->readReply16(value, {0xAA, 0x55, 1}), 0);
  EXPECT_EQ(r->readReply16(value, {0xAA}), kLaserIllegalFrame);
  EXPECT_EQ(r->readReply16(value, {0xAA, 0x56}), kLaserExeError);
}

// A laser source on the master side of a pseudo-terminal.
class SerialLaser {
 public:
  // grantpt and unlockpt must come before the slave side is opened, and the thread starts last
  // because run() reads from master_.
  explicit SerialLaser(int type) : type_(type) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    slave_ = ptsname(master_);
    // The slave side must stay open so that the master never reads an end of file.
    keep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(keep_, &t);
    // Without raw mode the terminal would turn the CR of an answer into a newline, hold input back
    // until a line is complete and echo answers to the master, where run() would take them for
    // requests.
    cfmakeraw(&t);
    tcsetattr(keep_, TCSANOW, &t);
    thread_ = std::thread([this] { run(); });
  }
  ~SerialLaser() {
    // The flag must be set before the join, or the thread would never end; run() sees it within
    // about 20 ms. The descriptors are closed after the join, so the thread never polls a closed
    // one.
    stop_ = true;
    thread_.join();
    ::close(keep_);
    ::close(master_);
  }
  const std::string& device() const { return slave_; }
  bool shutterOpen() const { return shutter_; }
  int powerPercent() const { return power_; }
  bool guideLight() const { return guide_; }
  // Set from the test's thread while run() is working. A silent source still carries out requests;
  // only the answer is held back.
  std::atomic<bool> silent{false};

 private:
  void answer(const LaserBytes& reply) {
    if (!silent) [[maybe_unused]] auto n = ::write(master_, reply.data(), reply.size());
  }
  // The state is changed before the answer is sent. A test that has received the answer can
  // therefore look at shutterOpen() or powerPercent() at once, without polling.
  void handle(const LaserBytes& line) {
    if (type_ == 1) {  // Raycus
      if (line.size() == 3 && line[0] == 0x1B) shutter_ = line[1] == 'O';
      if (line.size() == 5 && line[0] == 0x1B && line[1] == 'C' && line[2] == 'P') power_ = line[3];
      answer(bytesOf("TS\r"));
    } else if (type_ == 2) {  // IPG
      const std::string text = textOf(line);
      if (text == "EMON\r") shutter_ = true;
      if (text == "EMOFF\r") shutter_ = false;
      if (text == "ABN\r") guide_ = true;
      if (text == "ABF\r") guide_ = false;
      // For "SDC65\r" the text after the prefix is "65\r"; stoi stops at the CR and gives 65.
      if (text.rfind("SDC", 0) == 0) power_ = std::stoi(text.substr(3));
      answer(line);
    } else {  // Raycus second generation: decode the characters, answer command + 0x80
      LaserBytes frame;
      // The reverse of line2: '?' and '>' give 0xF0 | 0x0E = 0xFE. Going on only while a second
      // character is left drops the CR at the end of the line.
      for (std::size_t i = 0; i + 1 < line.size(); i += 2)
        frame.push_back(static_cast<uint8_t>((line[i] - 0x30) << 4 | (line[i + 1] & 15)));
      const uint8_t command = frame.at(6);
      // Ten bytes stand before the data and three after it: two check bytes and the tail. A
      // request without data has 13 bytes and leaves this range empty.
      LaserBytes data(frame.begin() + 10, frame.end() - 3);
      if (command == 0x61) shutter_ = true;
      if (command == 0x62) shutter_ = false;
      // Command 0x31 also serves requests with four data bytes, so the size is what marks a power
      // setting; the percentage is the last of the eight.
      if (command == 0x31 && data.size() == 8) power_ = data[7];
      const auto check = command == 0x31 ? CRaycusProtocol2Adapter::Check::Crc : CRaycusProtocol2Adapter::Check::ByteSum;
      // Sending the request's data back makes the answer exactly as long as the request, which is
      // the length the test reads for this protocol.
      answer(CRaycusProtocol2Adapter::encodeLine(static_cast<uint8_t>(command + 0x80), data, check));
    }
  }
  void run() {
    LaserBytes pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The short time-out lets the loop look at stop_ regularly even when no request arrives.
      if (::poll(&p, 1, 20) != 1) continue;
      uint8_t buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      // A read may return part of a request or several at once, so bytes are collected here until
      // a CR completes a line.
      pending.insert(pending.end(), buf, buf + n);
      // Every request ends with CR (a Raycus power byte of 13 is not used here).
      for (auto cr = std::find(pending.begin(), pending.end(), '\r'); cr != pending.end();
           cr = std::find(pending.begin(), pending.end(), '\r')) {
        // The CR stays in the line, since handle() compares texts and lengths that include it. The
        // erase that follows invalidates the iterator, which is why the loop searches again from
        // the start.
        LaserBytes line(pending.begin(), cr + 1);
        pending.erase(pending.begin(), cr + 1);
        handle(line);
      }
    }
  }

  int type_;
  int master_ = -1;
  int keep_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> shutter_{false};
  // -1 means that no power request has arrived yet, which is distinct from a power of 0.
  std::atomic<int> power_{-1};
  std::atomic<bool> guide_{false};
  std::thread thread_;
};

// One exchange as the serial laser link makes it: purge, write, read up to `count` bytes.
LaserBytes exchange(CSerialPort& port, const LaserBytes& request, std::size_t count) {
  // Drops whatever an earlier exchange left behind, so that a late answer is not taken for the
  // answer to this request.
  port.purge(CSerialPort::kPurgeTxClear | CSerialPort::kPurgeRxClear);
  EXPECT_EQ(port.write(request.data(), request.size()), request.size());
  LaserBytes reply(count);
  // Shrinks the reply to what really came. After a time-out it is short or empty, and the
  // adapter's check has to reject it.
  reply.resize(port.read(reply.data(), count));
  return reply;
}

TEST(SerialLaser, AnswersShutterPowerAndGuideLight) {
  k7mtest::ScopedAppDirs dirs;
  for (int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    SerialLaser laser(type);
    // Maps COM3 to the pseudo-terminal. The laser must exist first, because its device name is
    // known only then, and the file must be written before the port is opened.
    k7mtest::writeAll(dirs.exeDir() / "File" / "ComPorts.ini", "[ComPorts]\nCOM3=" + laser.device() + "\n");
    CSerialPort port;
    port.open(3, 9600, CSerialPort::kNoParity, 8, CSerialPort::kOneStopBit, CSerialPort::kNoFlowControl, false);
    port.clearWriteTimeouts();
    port.setTimeouts({5, 10, 1000, 0, 0});
    ILaserProtocolAdapter* adapter = laserProtocolAdapter(type);
    // The link reads 3 bytes from a Raycus source and the request's length from the second protocol.
    auto countFor = [&](const LaserBytes& request) -> std::size_t { return type == 1 ? 3 : request.size(); };

    LaserBytes req;
    ASSERT_TRUE(adapter->shutterCommand(req, true));
    EXPECT_EQ(adapter->checkShutterReply(exchange(port, req, countFor(req)), true), kLaserOk);
    EXPECT_TRUE(laser.shutterOpen());
    // Any value but 13 will do: in the first protocol the power is a raw byte, and 13 would look
    // like the CR that ends the request.
    ASSERT_TRUE(adapter->powerCommand(req, 65));
    EXPECT_EQ(adapter->checkPowerReply(exchange(port, req, countFor(req))), kLaserOk);
    EXPECT_EQ(laser.powerPercent(), 65);
    ASSERT_TRUE(adapter->shutterCommand(req, false));
    EXPECT_EQ(adapter->checkShutterReply(exchange(port, req, countFor(req)), false), kLaserOk);
    EXPECT_FALSE(laser.shutterOpen());
    // The return value tells whether the protocol has a guide light. If it has none, nothing is
    // sent, and the else branch makes sure that this is not the IPG adapter.
    if (adapter->guideLightCommand(req, true)) {
      EXPECT_EQ(adapter->checkGuideLightReply(exchange(port, req, countFor(req))), kLaserOk);
      EXPECT_TRUE(laser.guideLight());
    } else {
      EXPECT_NE(type, 2);
    }

    // A source that stays silent is no success.
    laser.silent = true;
    port.setTimeouts({5, 10, 100, 0, 0});
    ASSERT_TRUE(adapter->powerCommand(req, 10));
    // Compared with success only, because the protocols name an empty reply differently: a length
    // error for the first and an illegal frame for the other two.
    EXPECT_NE(adapter->checkPowerReply(exchange(port, req, countFor(req))), kLaserOk);
  }
}

}  // namespace
