// The serial port class on pseudo-terminals mapped to COM numbers through File/ComPorts.ini.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/ComPorts.h"
#include "shared/SerialPort.h"
#include "tests/support/Pty.h"
#include "tests/support/TestEnv.h"

namespace {

using k7mtest::Pty;

// Gives each test its own application directories, a pseudo-terminal and a closed port. COM12
// leads to the slave side of the terminal, which the port opens, while the test plays the
// connected device through pty_. COM13 leads to a path that does not exist.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // terminal.
    ASSERT_FALSE(pty_.slave().empty());
    k7mtest::writeAll(dirs_.exeDir() / "File" / "ComPorts.ini",
                      "[ComPorts]\nCOM12=" + pty_.slave() + "\nCOM13=/nonexistent/tty\n");
  }
  // Asks the system through the port's handle instead of the class, so it shows what the device
  // really took. The port must be open.
  termios settings() const {
    termios t{};
    tcgetattr(port_.handle(), &t);
    return t;
  }
  // Turns the outcome of a call into a number that can be compared: the code of the serial
  // exception, or 0 when nothing was thrown. Exceptions of other types pass through and fail the
  // test.
  static int errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const CSerialException& e) {
      return static_cast<int>(e.code());
    }
    return 0;
  }

  // Members are destroyed in reverse order: the port closes first, then the terminal goes, and the
  // directories last.
  k7mtest::ScopedAppDirs dirs_;
  Pty pty_;
  CSerialPort port_;
};

TEST_F(SerialPortTest, OpensTheDeviceOfItsComNumber) {
  EXPECT_EQ(platform::comPortDevice(12), pty_.slave());
  port_.open(12, 9600, CSerialPort::kNoParity, 8, CSerialPort::kOneStopBit, CSerialPort::kNoFlowControl, true);
  ASSERT_TRUE(port_.isOpen());
  EXPECT_TRUE(port_.overlapped());
  const termios t = settings();
  // No parity needs both bits clear: PARENB turns parity on, and CMSPAR turns it into mark or
  // space parity.
  EXPECT_EQ(t.c_cflag & (PARENB | CMSPAR), 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  port_.close();
  EXPECT_FALSE(port_.isOpen());
  // Closing also resets the overlapped flag that the last argument of open set.
  EXPECT_FALSE(port_.overlapped());
  port_.close();  // closing twice is harmless
}

TEST_F(SerialPortTest, LineSettings) {
  struct Case {
    const char* name;
    uint32_t baud;
    int parity, dataBits, stopBits, flow;
    // The errno value the settings must be refused with, or 0 when they are valid.
    int error;
    // Control bits that must be set, control bits that must be clear, and input bits that must be
    // set. Mark and space parity both use PARENB and CMSPAR and differ only in PARODD, which is
    // why the space row lists PARODD as a bit to be clear.
    tcflag_t cset, cclear, iset;
  };
  // The rows that expect EINVAL share the values 9600, 2, 8, 0, 0 and change only the one in their
  // name, so the refusal can be traced to that value.
  const Case table[] = {
      {"even 7 two", 19200, CSerialPort::kEven, 7, CSerialPort::kTwoStopBits, 0, 0, PARENB | CS7 | CSTOPB, PARODD, 0},
      {"odd", 115200, CSerialPort::kOdd, 8, 0, 0, 0, PARENB | PARODD, CMSPAR, 0},
      {"mark", 9600, CSerialPort::kMark, 8, 0, 0, 0, PARENB | PARODD | CMSPAR, 0, 0},
      {"space", 9600, CSerialPort::kSpace, 8, 0, 0, 0, PARENB | CMSPAR, PARODD, 0},
      {"rts/cts", 57600, CSerialPort::kNoParity, 8, 0, CSerialPort::kCtsRts, 0, CRTSCTS, PARENB, 0},
      {"xon/xoff", 38400, CSerialPort::kNoParity, 5, 0, CSerialPort::kXonXoff, 0, CS5, CRTSCTS, IXON | IXOFF},
      {"cts/dtr", 9600, 2, 8, 0, CSerialPort::kCtsDtr, EINVAL, 0, 0, 0},
      {"dsr/rts", 9600, 2, 8, 0, CSerialPort::kDsrRts, EINVAL, 0, 0, 0},
      {"dsr/dtr", 9600, 2, 8, 0, CSerialPort::kDsrDtr, EINVAL, 0, 0, 0},
      {"1.5 stop bits", 9600, 2, 8, CSerialPort::kOnePointFiveStopBits, 0, EINVAL, 0, 0, 0},
      {"9 data bits", 9600, 2, 9, 0, 0, EINVAL, 0, 0, 0},
      {"odd baud rate", 12345, 2, 8, 0, 0, EINVAL, 0, 0, 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // The settings as written (a pseudo-terminal keeps neither parity nor character size, so they
    // are checked here).
    termios written{};
    EXPECT_EQ(errorOf([&] { CSerialPort::applyLineSettings(written, c.baud, c.parity, c.dataBits, c.stopBits, c.flow); }),
              c.error);
    if (c.error == 0) {
      EXPECT_EQ(written.c_cflag & c.cset, c.cset);
      EXPECT_EQ(written.c_cflag & c.cclear, 0u);
      EXPECT_EQ(written.c_iflag & c.iset, c.iset);
    }
    // The settings the device took.
    const int error = errorOf([&] { port_.open(12, c.baud, c.parity, c.dataBits, c.stopBits, c.flow); });
    EXPECT_EQ(error, c.error);
    if (error == 0) {
      const termios t = settings();
      // Only stop bits, speed and flow control are compared on the device, since the terminal does
      // not keep the rest.
      EXPECT_EQ(t.c_cflag & CSTOPB, c.cset & CSTOPB);
      EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&written));
      EXPECT_EQ(t.c_iflag & c.iset, c.iset);
      if (c.iset) {
        // 0x11 and 0x13 are the standard XON and XOFF characters. Without them in c_cc, the IXON
        // and IXOFF flags would react to other bytes.
        EXPECT_EQ(t.c_cc[VSTART], 0x11);
        EXPECT_EQ(t.c_cc[VSTOP], 0x13);
      }
    } else {
      EXPECT_TRUE(port_.isOpen()) << "a failure after the device opened leaves it open";
    }
    // Runs after success and refusal alike, because a refused setting leaves the device open for
    // the next row to trip over.
    port_.close();
  }
  // An unknown parity value keeps the current parity.
  termios odd{};
  odd.c_cflag = PARENB | PARODD;
  // Parity 9 matches no known setting, so the odd parity set beforehand must survive the call.
  CSerialPort::applyLineSettings(odd, 9600, 9, 8, 0, 0);
  EXPECT_EQ(odd.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB | PARODD));
}

TEST_F(SerialPortTest, OpenFailures) {
  // COM13 is mapped, but its device path does not exist. Ports 0 and 33 have no entry in the file,
  // and they report the same error.
  EXPECT_EQ(errorOf([&] { port_.open(13, 9600); }), ENOENT);
  EXPECT_EQ(errorOf([&] { port_.open(0, 9600); }), ENOENT);
  EXPECT_EQ(errorOf([&] { port_.open(33, 9600); }), ENOENT);
  EXPECT_FALSE(port_.isOpen());
  char buf[4];
  SerialTimeouts t;
  // No open has succeeded, so each call has to notice the closed port and report EBADF.
  EXPECT_EQ(errorOf([&] { port_.read(buf, 4); }), EBADF);
  EXPECT_EQ(errorOf([&] { port_.write(buf, 4); }), EBADF);
  EXPECT_EQ(errorOf([&] { port_.purge(CSerialPort::kPurgeRxClear); }), EBADF);
  EXPECT_EQ(errorOf([&] { port_.getTimeouts(t); }), EBADF);
  EXPECT_EQ(errorOf([&] { port_.clearWriteTimeouts(); }), EBADF);
}

TEST_F(SerialPortTest, ReadsWithinTheTimeOuts) {
  port_.open(12, 115200);
  char buf[16];
  // A new port returns at once with what is there.
  EXPECT_EQ(port_.read(buf, sizeof buf), 0u);

  // Total time-out without data: 0 bytes and no exception.
  port_.setTimeouts({0, 0, 50, 0, 0});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_.read(buf, sizeof buf), 0u);
  // The limit is 10 ms below the 50 ms time-out to leave room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

  // An interval time-out ends the read after the last byte; the bytes count.
  port_.setTimeouts({5, 10, 1000, 0, 0});
  ASSERT_TRUE(pty_.send("TS\r"));
  // 16 bytes are asked for and 3 arrive. The 5 ms interval after the last byte ends the read, and
  // the short count is a normal result, not an error.
  EXPECT_EQ(port_.read(buf, sizeof buf), 3u);
  EXPECT_EQ(std::string(buf, 3), "TS\r");

  // Return on the first bytes.
  port_.setTimeouts({CSerialPort::kTimeoutMax, CSerialPort::kTimeoutMax, 1000, 0, 0});
  ASSERT_TRUE(pty_.send("xy"));
  // The read may return after "x" alone if "y" has not arrived yet, so only the lower bound is
  // certain.
  EXPECT_GE(port_.read(buf, sizeof buf), 1u);

  // Exactly the asked count ends the read at once.
  port_.purge(CSerialPort::kPurgeRxClear);
  port_.setTimeouts({0, 0, 1000, 0, 0});
  ASSERT_TRUE(pty_.send("abcdef"));
  // Four of the six bytes sent are taken, so "ef" stays in the queue.
  EXPECT_EQ(port_.read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "abcd");

  SerialTimeouts t;
  port_.getTimeouts(t);
  EXPECT_EQ(t.readTotalConstant, 1000u);
}

TEST_F(SerialPortTest, WritesAndPurges) {
  port_.open(12, 9600);
  port_.setTimeouts({0, 0, 0, 10, 500});
  // Sets the write time-outs 10 and 500 back to 0.
  port_.clearWriteTimeouts();
  SerialTimeouts t;
  port_.getTimeouts(t);
  EXPECT_EQ(t.writeTotalMultiplier, 0u);
  EXPECT_EQ(t.writeTotalConstant, 0u);
  EXPECT_EQ(port_.write("EMON\r", 5), 5u);
  EXPECT_EQ(pty_.receive(5), "EMON\r");

  ASSERT_TRUE(pty_.send("stale reply"));
  // The reply is there to be read before the purge.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int waiting = 0;
  // Bytes sent to the terminal take a moment to reach the port. Purging earlier would remove
  // nothing, and the reply would turn up in the read below. "stale reply" has 11 bytes, and the
  // deadline only keeps a failed transfer from hanging the test.
  while ((::ioctl(port_.handle(), FIONREAD, &waiting) != 0 || waiting < 11) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(waiting, 11);
  port_.purge(CSerialPort::kPurgeTxClear | CSerialPort::kPurgeRxClear);
  // The short wait gives bytes that escaped the purge a chance to show up.
  port_.setTimeouts({0, 0, 30, 0, 0});
  char buf[16];
  EXPECT_EQ(port_.read(buf, sizeof buf), 0u);
}

TEST(SerialException, MessagesOfTheSystem) {
  CSerialException known(ENOENT);
  char text[64];
  // 77 is a marker: the check for 0 below proves that the call wrote the help value.
  unsigned help = 77;
  EXPECT_TRUE(known.getErrorMessage(text, sizeof text, &help));
  EXPECT_EQ(help, 0u);
  EXPECT_STREQ(text, "No such file or directory");
  EXPECT_TRUE(known.getErrorMessage(text, 5));
  // Of the 5 places, one goes to the terminating zero, which leaves 4 characters.
  EXPECT_STREQ(text, "No s") << "at most the maximum length - 1 characters";
  EXPECT_FALSE(known.getErrorMessage(text, 0));

  CSerialException unknown(99999);
  // Old text in the buffer shows that a code without a message empties it instead of leaving the
  // caller with a stale message.
  std::strcpy(text, "old");
  EXPECT_FALSE(unknown.getErrorMessage(text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(unknown.errorMessage(), "");

  // Must be set right before the throw, since any system call in between could change errno.
  errno = EACCES;
  try {
    throwSerialException(0);
  } catch (const CSerialException& e) {
    EXPECT_EQ(e.code(), static_cast<uint32_t>(EACCES)) << "0 takes the last system error";
  }
}

}  // namespace
