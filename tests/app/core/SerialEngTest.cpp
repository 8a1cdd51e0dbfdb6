/*
 * Writes and reads text record files with CSerialEng and pins the bytes, values and error codes. A
 * file is a header line, one line per value and an "eof" trailer; openRead checks both ends before
 * values are read in the order they were written. closeRead then succeeds only if the value lines
 * were used up. Tests either write through the class and read back, or hand it raw bytes through
 * the fixture's openRaw to reach input the writer would not produce.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <limits>
#include <random>

#include "app/core/SerialEng.h"
#include "tests/support/TestEnv.h"

namespace {

class SerialEngTest : public ::testing::Test {
 protected:
  // Writes raw bytes and opens them for reading.
  bool openRaw(CSerialEng& eng, const std::string& bytes) {
    k7mtest::writeAll(file_, bytes);
    return eng.openRead(file_);
  }
  // Adds the header and trailer. The lines passed in must bring their own line ends, or "eof"
  // would join the last value.
  std::string body(const std::string& lines) { return "KSevFlie\r\n" + lines + "eof\r\n"; }

  // Declared before file_, whose initializer uses it; members are initialized in this order.
  k7mtest::TempDir tmp_;
  std::filesystem::path file_ = tmp_ / "rec.txt";
};

TEST_F(SerialEngTest, DoubleFormsInBothModes) {
  // Three forms by magnitude: 5e-11 and below is written as zero, 5e-7 gets ten decimals and the
  // larger values get six. The two modes differ only in the zero, "0.0" or "0".
  struct Case {
    double v;
    const char* stdioLine;
    const char* win32Line;
  } cases[] = {
      {0.0, "0.0", "0"},
      {3e-11, "0.0", "0"},
      {-5e-11, "0.0", "0"},
      {5e-7, "0.0000005000", "0.0000005000"},
      {-5e-7, "-0.0000005000", "-0.0000005000"},  // the magnitude decides the form
      {-2.5, "-2.500000", "-2.500000"},
      {-3.14159265, "-3.141593", "-3.141593"},
      {123456.5, "123456.500000", "123456.500000"},
  };
  for (bool win32 : {false, true}) {
    CSerialEng w;
    ASSERT_TRUE(w.openWrite(file_, win32));
    for (const auto& c : cases) w.writeDouble(c.v);
    ASSERT_TRUE(w.closeWrite());
    std::string expected = "KSevFlie\r\n";
    for (const auto& c : cases) expected += std::string(win32 ? c.win32Line : c.stdioLine) + "\r\n";
    expected += "eof\r\n";
    EXPECT_EQ(k7mtest::readAll(file_), expected);

    CSerialEng r;
    ASSERT_TRUE(r.openRead(file_));
    for (const auto& c : cases) {
      double v = 99;
      ASSERT_TRUE(r.readDouble(v));
      // Six decimals lose a little: -3.14159265 comes back as -3.141593, about 3.5e-7 away.
      EXPECT_NEAR(v, c.v, 1e-6) << c.stdioLine;
      // The tolerance above would let -5e-7 come back as zero or positive, so the sign is checked
      // apart. -5e-11 is left out because it is written as a plain zero.
      if (c.v < -1e-10) {
        EXPECT_LT(v, 0.0);
      }  // a small negative angle keeps its sign
    }
    EXPECT_TRUE(r.closeRead());
    EXPECT_EQ(r.getErrorCode(), 0);
  }
}

TEST_F(SerialEngTest, EveryValueKindRoundTrips) {
  const double pose[6] = {1.5, -2.25, 3, -0.000001, 1e6, -7};
  {
    CSerialEng w;
    ASSERT_TRUE(w.openWrite(file_, false));
    w.writeText("label");
    w.writeTextInt("Graph", 12);
    w.writeInt(-42);
    w.writeBool(true);
    w.writeBool(false);
    w.writePoint2(1.25, -3.5);
    w.writePoint3(1, 2, -3);
    w.writePose6(pose);
    w.writeWText(L"C:/Program Files/K7M 焊接/a b.jwd");
    w.writeText("line\r\nbreak");
    w.writeWText(L"");
    ASSERT_TRUE(w.closeWrite());
  }
  CSerialEng r;
  ASSERT_TRUE(r.openRead(file_));
  ASSERT_TRUE(r.readLine());
  EXPECT_EQ(r.lastLine(), "label");
  ASSERT_TRUE(r.readLine());
  EXPECT_EQ(r.lastLine(), "Graph12");
  int i = 0;
  // Each flag starts as the opposite of what the file holds, so a read that leaves it untouched is
  // noticed.
  bool b1 = false, b2 = true;
  double x, y, z, p[6];
  ASSERT_TRUE(r.readInt(i));
  ASSERT_TRUE(r.readBool(b1));
  ASSERT_TRUE(r.readBool(b2));
  ASSERT_TRUE(r.readPoint2(x, y));
  EXPECT_EQ(i, -42);
  EXPECT_TRUE(b1);
  EXPECT_FALSE(b2);
  // Exact comparison works here: 1.25 and -3.5 have exact binary values and fit in six decimals.
  EXPECT_EQ(x, 1.25);
  EXPECT_EQ(y, -3.5);
  ASSERT_TRUE(r.readPoint3(x, y, z));
  EXPECT_EQ(z, -3);
  ASSERT_TRUE(r.readPose6(p));
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], pose[k], 1e-6);
  std::wstring t;
  ASSERT_TRUE(r.readWText(t));
  EXPECT_EQ(t, L"C:/Program Files/K7M 焊接/a b.jwd");  // inner blanks are kept
  ASSERT_TRUE(r.readWText(t));
  // CR and LF each turn into one blank, hence two between the words.
  EXPECT_EQ(t, L"line  break");  // a line end inside a text cannot split the record
  ASSERT_TRUE(r.readWText(t));
  EXPECT_EQ(t, L"");
  EXPECT_TRUE(r.closeRead());
}

TEST_F(SerialEngTest, FrameChecks) {
  // Codes seen here: 1 the file cannot be opened, 2 it is empty, 4 the trailer is not found, 5 the
  // header is wrong. The header is judged first, so a lone "eof" gives 5, while a lone header
  // gives 4.
  struct Case {
    std::string bytes;
    bool opens;
    int code;
  } cases[] = {
      {"KSevFlie\r\n1\r\neof", true, 0},              // "eof" without a line end
      {"KSevFlie\r\n1\r\neof ", false, 4},            // a trailing blank is not skipped
      {"KSevFlie\r\n1\r\neof\r\n\x01\xE9\r\n", true, 0},  // control and high bytes are skipped
      {"K Sev\tFlie\r\n1\r\neof\r\n", true, 0},       // blanks in the header are dropped
      {"KSevFile\r\n1\r\neof\r\n", false, 5},
      {"KSevFlie\r\n1\r\n", false, 4},
      {"KSevFlie", false, 4},
      {"eof", false, 5},
      {"", false, 2},
  };
  for (const auto& c : cases) {
    CSerialEng r;
    EXPECT_EQ(openRaw(r, c.bytes), c.opens) << c.bytes;
    EXPECT_EQ(r.getErrorCode(), c.code) << c.bytes;
  }
  CSerialEng missing;
  EXPECT_FALSE(missing.openRead(tmp_ / "missing.txt"));
  EXPECT_EQ(missing.getErrorCode(), 1);
}

TEST_F(SerialEngTest, LineEndsOfEveryKind) {
  CSerialEng r;
  // Two line end characters in a row count as one line end, whichever they are: CR LF, LF CR, CR
  // CR or LF LF. So "3\r\r4" holds two values with no empty line between them.
  ASSERT_TRUE(openRaw(r, "KSevFlie\n1\r\n2\n\r3\r\r4\n\n5\n\n\n6\neof\n"));
  std::vector<int> got;
  for (int k = 0; k < 7; ++k) {
    int v = -1;
    ASSERT_TRUE(r.readInt(v));
    got.push_back(v);
  }
  // "5\n\n\n6": the third line end makes an empty line, which reads as 0.
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 0, 6}));
  EXPECT_TRUE(r.closeRead());
}

TEST_F(SerialEngTest, ValueRules) {
  using namespace std::string_view_literals;
  // A false result does not imply an error code: "1.2.3" as a double and "1.5" as a 2D point fail
  // with code 0, so callers must test the return value. Points are lenient about their parts: in
  // "1.5,x2,,7" the x is dropped, the empty part is 0 and the fourth part is ignored. The long run
  // of nines fails with code 3 instead of reading as infinity.
  struct Case {
    // A view made with the sv suffix keeps its length, so NULs stay in the line. The literal "1\0"
    // "0" is split because "\00" would be one octal escape.
    std::string_view line;
    char kind;  // i int, d double, b bool, 2 point2, 3 point3
    bool ok;
    int code;
    double a = 0, b = 0, c = 0;
  } cases[] = {
      {"1-2", 'i', true, 0, 1},          {"1.5", 'i', false, 3},
      {" 1 2 ", 'i', true, 0, 12},       {"", 'i', true, 0, 0},
      {"1.2.3", 'd', false, 0},          {"1e5", 'd', false, 3},
      {"-.5", 'd', true, 0, -0.5},       {"1,5", 'd', false, 3},
      {"2", 'b', true, 0, 0},            {"1", 'b', true, 0, 1},
      {"true", 'b', false, 3},           {"1.5", '2', false, 0},
      {"1,2,3", '2', false, 3},          {",4", '2', true, 0, 0, 4},
      {"1.5,x2,,7", '3', true, 0, 1.5, 2, 0},
      {"", '3', true, 0, 0, 0, 0},       {"a,b", '3', true, 0, 0, 0, 0},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
       'd', false, 3},
      // A NUL inside a value would join the digits around it: the line is broken.
      {"1\0" "0"sv, 'i', false, 3},     {"1\0" ".5"sv, 'd', false, 3},
      {"\0" "1"sv, 'b', false, 3},      {"1,\0" "2"sv, '2', false, 3},
      {"1,2,3\0"sv, '3', false, 3},
  };
  for (const auto& c : cases) {
    CSerialEng r;
    ASSERT_TRUE(openRaw(r, body(std::string(c.line) + "\r\n")));
    bool ok = false;
    double got[3] = {0, 0, 0};
    if (c.kind == 'i') {
      // Not 0, so an empty line passes only if the reader really stores its 0.
      int v = -7;
      ok = r.readInt(v);
      got[0] = v;
    } else if (c.kind == 'd') {
      ok = r.readDouble(got[0]);
    } else if (c.kind == 'b') {
      bool v = false;
      ok = r.readBool(v);
      got[0] = v;
    } else if (c.kind == '2') {
      ok = r.readPoint2(got[0], got[1]);
    } else {
      ok = r.readPoint3(got[0], got[1], got[2]);
    }
    EXPECT_EQ(ok, c.ok) << c.kind << " " << c.line;
    EXPECT_EQ(r.getErrorCode(), c.code) << c.kind << " " << c.line;
    // Values left behind by a failed read are not checked.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(got[0], c.a) << c.line;
      EXPECT_DOUBLE_EQ(got[1], c.b) << c.line;
      EXPECT_DOUBLE_EQ(got[2], c.c) << c.line;
    }
  }
}

// Decimals of every length, with blanks anywhere in the line (some lines longer than 32 bytes),
// read bit for bit as the standard parser reads the text without its blanks.
TEST_F(SerialEngTest, DecimalsReadAsTheStandardParserReadsThem) {
  // A fixed seed gives the same decimals on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // Picked for rounding and signs: 9007199254740993 is 2^53 + 1, which a double cannot hold, and
  // 4503599627370497.5 lies halfway between two doubles. "-0" must keep its sign bit.
  std::vector<std::string> values = {"0", "-0", "-0.000000", ".5", "5.", "0.1", "0.3", "9007199254740993",
                                     "999999999999999", "9999999999999999", "1.000000000000000000000001",
                                     "0.0000000000000000000001", "0.00000000000000000000001", "123456.123456",
                                     "-98765.432100", "00012.50", "4503599627370497.5"};
  // Up to 11 whole digits and 13 decimals. Both counts may be 0, which leaves texts such as "",
  // "-" or "." with no digit at all.
  for (int k = 0; k < 4000; ++k) {
    std::string v = rng() % 3 == 0 ? "-" : "";
    const int whole = static_cast<int>(rng() % 12), decimals = static_cast<int>(rng() % 14);
    for (int i = 0; i < whole; ++i) v += static_cast<char>('0' + rng() % 10);
    if (decimals > 0 || rng() % 2) v += '.';
    for (int i = 0; i < decimals; ++i) v += static_cast<char>('0' + rng() % 10);
    values.push_back(v);
  }
  std::string lines;
  std::vector<std::string> compact;
  for (const std::string& v : values) {
    std::string line;
    for (char c : v) {
      // Before about one character in five goes a run of up to 19 blanks or tabs, even between a
      // sign and its digits.
      if (rng() % 5 == 0) line += std::string(rng() % 20, rng() % 2 ? ' ' : '\t');
      line += c;
    }
    lines += line + "\r\n";
    compact.push_back(v);
  }
  CSerialEng r;
  ASSERT_TRUE(openRaw(r, body(lines)));
  for (const std::string& v : compact) {
    double want = 0;
    const auto res = std::from_chars(v.data(), v.data() + v.size(), want, std::chars_format::fixed);
    // The standard parser refuses a text without digits; the reader must give a positive 0 for it
    // and still succeed.
    if (res.ec != std::errc()) want = 0;
    double got = 1;
    ASSERT_TRUE(r.readDouble(got)) << v;
    // Comparing bits tells -0 from 0, which == would not, and shows an error in the last place.
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << v;
  }
  EXPECT_TRUE(r.closeRead());
}

TEST_F(SerialEngTest, ReadingPastTheEndAndClosing) {
  {
    CSerialEng r;
    ASSERT_TRUE(openRaw(r, body("1\r\n2\r\n")));
    int v;
    ASSERT_TRUE(r.readInt(v));
    // The 2 was not read. A caller that stops early learns of it here, so the result of closeRead
    // matters even when each read succeeded.
    EXPECT_FALSE(r.closeRead());  // one value line left unread
    EXPECT_EQ(r.getErrorCode(), 3);
  }
  {
    CSerialEng r;
    ASSERT_TRUE(openRaw(r, body("1\r\n")));
    int v;
    ASSERT_TRUE(r.readInt(v));
    // readLine hands out the trailer like any other line; the value read after it has nothing left
    // and fails with code 4.
    ASSERT_TRUE(r.readLine());  // the trailer itself
    double d;
    EXPECT_FALSE(r.readDouble(d));
    EXPECT_EQ(r.getErrorCode(), 4);
    EXPECT_FALSE(r.closeRead());
  }
}

TEST_F(SerialEngTest, CountsFromTheFileAreCheckedFirst) {
  CSerialEng r;
  ASSERT_TRUE(openRaw(r, body("1.5\r\n2.5\r\n")));
  std::vector<double> values;
  // About two billion doubles would need some 16 GiB. The count is refused before the vector
  // grows, which is why it is still empty below.
  EXPECT_FALSE(r.readDoubles(values, std::numeric_limits<int>::max()));
  EXPECT_EQ(r.getErrorCode(), 4);
  EXPECT_TRUE(values.empty());

  CSerialEng neg;
  ASSERT_TRUE(openRaw(neg, body("1.5\r\n")));
  std::vector<std::array<double, 3>> pts;
  // A negative count is a bad value, code 3, unlike a count the file is too short for, code 4.
  EXPECT_FALSE(neg.readPoint3List(pts, -5));
  EXPECT_EQ(neg.getErrorCode(), 3);

  CSerialEng ok;
  ASSERT_TRUE(openRaw(ok, body("1.5\r\n2.5\r\n")));
  ASSERT_TRUE(ok.readDoubles(values, 2));
  EXPECT_EQ(values, (std::vector<double>{1.5, 2.5}));
  EXPECT_TRUE(ok.closeRead());
}

TEST_F(SerialEngTest, LongLinesAreReadWithinBounds) {
  const std::string longText(5000, 'x');
  CSerialEng w;
  ASSERT_TRUE(w.openWrite(file_, true));
  w.writeText(longText);
  w.writeDouble(1.0);
  ASSERT_TRUE(w.closeWrite());
  CSerialEng r;
  ASSERT_TRUE(r.openRead(file_));
  std::wstring t;
  ASSERT_TRUE(r.readWText(t));
  EXPECT_EQ(t.size(), 5000u);
  double d = 0;
  // Reading 1.0 shows that the long line was consumed whole and the reader stands at the start of
  // the next one.
  ASSERT_TRUE(r.readDouble(d));
  EXPECT_EQ(d, 1.0);
}

TEST_F(SerialEngTest, LargeFilesReadTheSameAcrossTheirLength) {
  // Files are read a piece at a time: a CR LF pair split at the 1 MiB mark, a line longer than
  // a piece and a trailer followed by many skipped bytes read as anywhere else.
  std::string bytes = "KSevFlie\r\n";
  std::vector<int> before, after;
  // Each number is its own index modulo 1000, so a line lost, doubled or cut at a piece boundary
  // shows up as a mismatch.
  auto value = [&](std::vector<int>& list, const char* end) {
    list.push_back(static_cast<int>(list.size() % 1000));
    bytes += std::to_string(list.back()) + end;
  };
  // The loop stops 12 to 16 bytes before the mark, as a value takes at most 3 digits and 2 line
  // end bytes. That leaves room for the next value, and the unsigned padding length below cannot
  // wrap around.
  const size_t mark = size_t(1) << 20;
  while (bytes.size() + 16 < mark) value(before, before.size() % 3 ? "\r\n" : "\n");
  // The width of the next value, needed to pad so that its last digit is at mark - 2, its CR at
  // mark - 1 and its LF at the mark.
  const size_t digits = std::to_string(before.size() % 1000).size();
  bytes.append(mark - 1 - bytes.size() - digits, ' ');  // blanks are dropped from values
  value(before, "\r\n");
  ASSERT_EQ(bytes.substr(mark - 1, 2), "\r\n");
  // 1.5 MiB and 7 bytes, more than one piece and not a multiple of it.
  const std::string longLine((size_t(3) << 19) + 7, 'x');
  bytes += longLine + "\n";
  while (after.size() < 5000) value(after, "\r\n");
  // The trailer line and the skipped bytes are 5 + 70000 = 70005 bytes, the count still accepted
  // after the last value is read.
  bytes += "eof\r\n" + std::string(70000, '\x01');

  CSerialEng r;
  ASSERT_TRUE(openRaw(r, bytes));
  int v = -1;
  for (size_t k = 0; k < before.size(); ++k) {
    ASSERT_TRUE(r.readInt(v)) << k;
    ASSERT_EQ(v, before[k]) << k;
  }
  std::wstring text;
  ASSERT_TRUE(r.readWText(text));
  EXPECT_EQ(text.size(), longLine.size());
  EXPECT_TRUE(r.checkCount(static_cast<long long>(after.size())));
  for (size_t k = 0; k < after.size(); ++k) {
    ASSERT_TRUE(r.readInt(v)) << k;
    ASSERT_EQ(v, after[k]) << k;
  }
  // Counts are checked against the rest of the file, not of what is held of it.
  EXPECT_TRUE(r.checkCount(70005));
  // The bytes after the trailer do not count as unread values.
  EXPECT_TRUE(r.closeRead());
}

TEST_F(SerialEngTest, WriteFailuresAreReportedAndKeepTheOldFile) {
  CSerialEng win32;
  // The directory does not exist. In this mode the failed open sets code 1, while the other mode
  // leaves 0, so only the return value tells for both.
  EXPECT_FALSE(win32.openWrite(tmp_ / "no/dir/x.txt", true));
  EXPECT_EQ(win32.getErrorCode(), 1);
  CSerialEng stdio;
  EXPECT_FALSE(stdio.openWrite(tmp_ / "no/dir/x.txt", false));
  EXPECT_EQ(stdio.getErrorCode(), 0);

  k7mtest::writeAll(file_, "old contents");
  {
    // The inner scope destroys the writer before the file is looked at. Without closeWrite the new
    // contents must not replace the old ones.
    CSerialEng w;
    ASSERT_TRUE(w.openWrite(file_, false));
    w.writeInt(1);
    // abandoned without closeWrite
  }
  EXPECT_EQ(k7mtest::readAll(file_), "old contents");
}

}  // namespace
