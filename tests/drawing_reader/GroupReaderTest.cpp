// The group reader: lines, code lines, value types, numbers, limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "drawing_reader/DxfGroupReader.h"
#include "shared/DxfErrorTexts.h"

using DxfParse::CDxfFileParseException;
using DxfParse::DxfGroupReader;

namespace {

// Feeds small DXF texts to the group reader and checks how it splits them into pairs of a code
// line and a value line. Most tests put the text straight into a reader held in memory and walk it
// group by group; the error tests turn the thrown exception into its number, so that a failure can
// be compared like a value. The two plain conversion functions for integers and reals are checked
// by direct calls. The last tests go through files in a temporary folder, and the final one
// demands that a reader holding just a window of the file gives the same groups and errors as one
// holding all of it.
DxfGroupReader readerOf(std::string text) {
  DxfGroupReader r;
  r.setData(std::move(text));
  return r;
}

// The error code the call raises, or -1 when it raises none.
template <class F>
int codeOf(F&& f) {
  // Just the parser's own exception is turned into a number; any other type passes through and
  // fails the test by itself.
  try {
    f();
  } catch (const CDxfFileParseException& e) {
    return e.code;
  }
  return -1;
}

struct Group {
  int code;
  std::string value;
};

// The value is copied into a string of its own because the reader is local and is gone when the
// list is returned.
std::vector<Group> allGroups(const std::string& text) {
  DxfGroupReader r = readerOf(text);
  std::vector<Group> out;
  while (r.readGroup()) out.push_back({r.code(), std::string(r.valueText())});
  return out;
}

TEST(DxfGroupReader, LineEndsLfCrLfAndLfCrReadTheSame) {
  const std::vector<Group> expected = {{0, "SECTION"}, {2, "ENTITIES"}, {10, "1.5"}, {0, "ENDSEC"}};
  // The lone CR counts as a line end too, beside the three that the test's name gives.
  for (const char* eol : {"\n", "\r\n", "\n\r", "\r"}) {
    const std::string text = std::string("0") + eol + "SECTION" + eol + "2" + eol + "ENTITIES" + eol + "10" + eol +
                             "1.5" + eol + "0" + eol + "ENDSEC" + eol;
    const auto groups = allGroups(text);
    // The byte is printed as a number, since a raw CR or LF would garble the message. ASSERT
    // rather than EXPECT, because a longer list would make the loop below index past the end of
    // expected.
    ASSERT_EQ(groups.size(), expected.size()) << "line end " << int(eol[0]);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(groups[i].code, expected[i].code);
      EXPECT_EQ(groups[i].value, expected[i].value);
    }
  }
}

TEST(DxfGroupReader, TwoEqualLineEndBytesMakeAnEmptyLine) {
  // CR CR: the value line of group 1 is empty; LF LF likewise.
  for (const char* text : {"1\r\r999\rx\r", "1\n\n999\nx\n"}) {
    // Two different bytes in a row form one line end, two equal ones form two. So "1\r\r999\rx\r"
    // splits into "1", "", "999", "x", which is group 1 with an empty value and then group 999
    // with "x".
    const auto groups = allGroups(text);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].code, 1);
    EXPECT_EQ(groups[0].value, "");
    EXPECT_EQ(groups[1].code, 999);
    EXPECT_EQ(groups[1].value, "x");
  }
}

TEST(DxfGroupReader, CodeLinesWithBlanksReadAsTheNumber) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {{"  10", 10}, {"10  ", 10}, {" 10 ", 10}, {"\t62", 62}, {"0", 0}, {"", 0}, {"1071", 1071}};
  for (const auto& c : cases) {
    // The empty case yields "\nvalue\n": its first line holds nothing and reads as code 0, neither
    // as an error nor as the end of the data.
    DxfGroupReader r = readerOf(std::string(c.line) + "\nvalue\n");
    ASSERT_TRUE(r.readGroup()) << c.line;
    EXPECT_EQ(r.code(), c.code) << "'" << c.line << "'";
    EXPECT_EQ(r.valueText(), "value");
  }
}

TEST(DxfGroupReader, CodeLinesThatAreNotNumbersGiveError5) {
  // No sign is accepted, not even a plus, and blanks may surround the digits but not part them.
  // "1O" ends in the letter O, and the last entry is too big for an int.
  for (const char* line : {"10a", "1O", "-1", "+5", "1 0", "x", "99999999999999"}) {
    EXPECT_EQ(codeOf([&] {
                DxfGroupReader r = readerOf(std::string(line) + "\nvalue\n");
                r.readGroup();
              }),
              DxfErrFormat)
        << line;
    // For a bad code line both ways of reading raise the same code; they differ for over-long
    // values and for a missing value line, as later tests show.
    EXPECT_EQ(codeOf([&] {
                DxfGroupReader r = readerOf(std::string(line) + "\nvalue\n");
                r.readGroupOrEnd();
              }),
              DxfErrFormat)
        << line;
  }
}

TEST(DxfGroupReader, LeadingBlanksOfValueLinesAreDroppedTabsKept) {
  DxfGroupReader r = readerOf("1\n   text with  blanks  \n1\n\ttab\n");
  ASSERT_TRUE(r.readGroup());
  // Just the spaces in front go; the double space inside and the two at the end are part of the
  // value. A tab in front is not dropped, as the second group shows.
  EXPECT_EQ(r.valueText(), "text with  blanks  ");
  EXPECT_EQ(r.rawValueText(), "   text with  blanks  ") << "texts keep them";
  ASSERT_TRUE(r.readGroup());
  EXPECT_EQ(r.valueText(), "\ttab");
}

TEST(DxfGroupReader, ValueLineLimitIs2047Characters) {
  const std::string ok(2047, 'a');
  const std::string tooLong(2048, 'a');
  {
    DxfGroupReader r = readerOf("1\n" + ok + "\n");
    ASSERT_TRUE(r.readGroup());
    EXPECT_EQ(r.valueText().size(), 2047u);
  }
  {
    DxfGroupReader r = readerOf("1\n" + ok + "\n");
    ASSERT_TRUE(r.readGroupOrEnd());
    EXPECT_EQ(r.valueText(), ok);
  }
  // The same over-long value gives a different code depending on the call: damage through
  // readGroupOrEnd, a format error through readGroup. Callers that report the code depend on this
  // difference.
  EXPECT_EQ(codeOf([&] {
              DxfGroupReader r = readerOf("1\n" + tooLong + "\n");
              r.readGroupOrEnd();
            }),
            DxfErrDamaged);
  EXPECT_EQ(codeOf([&] {
              DxfGroupReader r = readerOf("1\n" + tooLong + "\n");
              r.readGroup();
            }),
            DxfErrFormat);
  // An over-long code line, and a line of many megabytes without any line end.
  EXPECT_EQ(codeOf([&] {
              // For a code line the length counts before the number does: readGroup reports damage
              // here, though a number that is merely too big for an int gives a format error.
              DxfGroupReader r = readerOf(std::string(5000, '1') + "\nx\n");
              r.readGroup();
            }),
            DxfErrDamaged);
  EXPECT_EQ(codeOf([&] {
              DxfGroupReader r = readerOf("0\n" + std::string(8 << 20, 'x'));
              r.readGroupOrEnd();
            }),
            DxfErrDamaged);
}

TEST(DxfGroupReader, TheEndOfTheData) {
  // A last line with or without a line end counts.
  for (const char* text : {"0\nEOF\n", "0\nEOF", "0\r\nEOF\r\n", "0\n\rEOF\n\r"}) {
    DxfGroupReader r = readerOf(text);
    ASSERT_TRUE(r.readGroup()) << text;
    EXPECT_TRUE(r.is(0, "EOF"));
    EXPECT_FALSE(r.readGroup());
    // The end shows here after readGroup has returned false; a false result is an ordinary end,
    // while broken data raises an exception.
    EXPECT_TRUE(r.atEnd());
  }
  // At the end readGroupOrEnd makes up ENDSEC, again and again.
  DxfGroupReader r = readerOf("0\nLINE\n");
  ASSERT_TRUE(r.readGroupOrEnd());
  for (int i = 0; i < 3; ++i) {
    // The call returns true even at the end, so its result cannot end a loop. A caller has to ask
    // atEnd or look for the ENDSEC, otherwise it would go round for ever.
    ASSERT_TRUE(r.readGroupOrEnd());
    EXPECT_TRUE(r.is(0, "ENDSEC"));
    EXPECT_TRUE(r.atEnd());
  }
  // A code line without its value line: 5 through readGroup, 3 through readGroupOrEnd.
  EXPECT_EQ(codeOf([] {
              DxfGroupReader g = readerOf("0\nLINE\n10\n");
              while (g.readGroup()) {
              }
            }),
            DxfErrFormat);
  EXPECT_EQ(codeOf([] {
              DxfGroupReader g = readerOf("0\nLINE\n10\n");
              while (!g.atEnd()) g.readGroupOrEnd();
            }),
            DxfErrDamaged);
  // Only blanks left: the end of the data.
  DxfGroupReader blanks = readerOf("0\nEOF\n     ");
  ASSERT_TRUE(blanks.readGroup());
  // An empty code line reads as 0, so without this rule the five trailing blanks would count as a
  // code whose value line is missing, and a complete file would fail.
  EXPECT_FALSE(blanks.readGroup());
}

TEST(DxfGroupReader, ValueTypesFollowTheCodeRanges) {
  using namespace DxfParse;
  // The ranges join without a gap from 0 to 5000, so the codes that have no type are checked as
  // well. A range that is shifted by one shows up at its border: 105 is a handle, while 104 and
  // 106 have no type.
  struct Range {
    int from, to, type;
  } ranges[] = {
      {0, 9, DxfValueString},      {10, 59, DxfValueReal},      {60, 79, DxfValueInt},     {80, 89, DxfValueNone},
      {90, 99, DxfValueInt},       {100, 100, DxfValueString},  {101, 101, DxfValueNone},  {102, 102, DxfValueString},
      {103, 104, DxfValueNone},    {105, 105, DxfValueHandle},  {106, 109, DxfValueNone},  {110, 149, DxfValueReal},
      {150, 169, DxfValueNone},    {170, 179, DxfValueInt},     {180, 209, DxfValueNone},  {210, 239, DxfValueReal},
      {240, 269, DxfValueNone},    {270, 289, DxfValueInt},     {290, 299, DxfValueBool},  {300, 309, DxfValueString},
      {310, 369, DxfValueHandle},  {370, 389, DxfValueInt},     {390, 399, DxfValueHandle}, {400, 409, DxfValueInt},
      {410, 419, DxfValueString},  {420, 429, DxfValueInt},     {430, 439, DxfValueString}, {440, 459, DxfValueInt},
      {460, 469, DxfValueReal},    {470, 479, DxfValueString},  {480, 998, DxfValueNone},  {999, 999, DxfValueComment},
      {1000, 1009, DxfValueString}, {1010, 1059, DxfValueReal}, {1060, 1071, DxfValueInt}, {1072, 5000, DxfValueNone},
  };
  for (const auto& r : ranges)
    for (int c = r.from; c <= r.to; ++c) ASSERT_EQ(dxfValueTypeOf(c), r.type) << "code " << c;
}

TEST(DxfGroupReader, NumbersReadInTheCLocaleAndSaturate) {
  using DxfParse::dxfTextToInt;
  using DxfParse::dxfTextToReal;
  EXPECT_EQ(dxfTextToInt("  42"), 42);
  EXPECT_EQ(dxfTextToInt("-7"), -7);
  EXPECT_EQ(dxfTextToInt("+7"), 7);
  // Reading stops at the first character that does not belong to an integer, so 1.9 is cut to 1
  // and not rounded to 2. Text without leading digits gives 0 and no error.
  EXPECT_EQ(dxfTextToInt("1.9"), 1);
  EXPECT_EQ(dxfTextToInt("abc"), 0);
  EXPECT_EQ(dxfTextToInt(""), 0);
  EXPECT_EQ(dxfTextToInt("99999999999999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(dxfTextToInt("-99999999999999999999"), std::numeric_limits<int>::min());

  EXPECT_DOUBLE_EQ(dxfTextToReal("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(dxfTextToReal(" -2.25e2"), -225.0);
  EXPECT_DOUBLE_EQ(dxfTextToReal("+.5"), 0.5);
  EXPECT_DOUBLE_EQ(dxfTextToReal("3,75"), 3.0);  // a comma is no decimal point
  EXPECT_DOUBLE_EQ(dxfTextToReal("12abc"), 12.0);
  EXPECT_DOUBLE_EQ(dxfTextToReal("abc"), 0.0);
  EXPECT_DOUBLE_EQ(dxfTextToReal("1e-400"), 0.0);  // underflow rounds to zero
  EXPECT_DOUBLE_EQ(dxfTextToReal("0." + std::string(400, '0') + "1"), 0.0);
  // A 1 with 400 zeros is beyond the range of a double. Unlike the integer conversion, which
  // clamps to the nearest limit, this one raises an error, so no infinity gets into the
  // coordinates.
  EXPECT_EQ(codeOf([] { dxfTextToReal("1" + std::string(400, '0')); }), DxfErrIllegalData);
  // The words for not-a-number and infinity are refused in these spellings, although other text
  // without a number, such as "abc", quietly gives 0.
  for (const char* bad : {"nan", "NaN", "inf", "-inf", "Infinity", "1e400", "-1e309"}) {
    EXPECT_EQ(codeOf([&] { dxfTextToReal(bad); }), DxfErrIllegalData) << bad;
  }
}

TEST(DxfGroupReader, SearchesStopAtTheNextEntity) {
  DxfGroupReader r = readerOf("0\nLINE\n8\nL\n10\n1\n0\nPOINT\n20\n2\n");
  ASSERT_TRUE(r.readGroup());
  double v = 0;
  EXPECT_TRUE(r.findDouble(10, &v));
  EXPECT_EQ(v, 1.0);
  // The search meets the group 0 "POINT" before it gets to the 20, so the 20 of the next entity is
  // not taken for one of the LINE.
  EXPECT_FALSE(r.findDouble(20, &v));
  EXPECT_TRUE(r.is(0, "POINT"));  // the group 0 that stopped the search stays current
  std::string s;
  // A search begins with the group after the current one; otherwise the current "POINT" would stop
  // it at once. It passes the 20 and runs into the end of the data.
  EXPECT_FALSE(r.findString(2, &s));
  EXPECT_TRUE(r.atEnd());

  DxfGroupReader seek = readerOf("0\nA\n2\nX\n0\nSTOP\n2\nY\n");
  // Unlike the find calls, seekGroup passes other groups 0: "A" does not stop it, just the given
  // "STOP" does. The second call starts behind "STOP" and so finds the "Y".
  EXPECT_FALSE(seek.seekGroup(2, "Y", "STOP"));
  EXPECT_TRUE(seek.is(0, "STOP"));
  EXPECT_TRUE(seek.seekGroup(2, "Y", "STOP"));
}

TEST(DxfGroupReader, LoadReportsMissingEmptyAndUnreadableFiles) {
  // The process number in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("k7m_dxf_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "empty.dxf"); }
  DxfGroupReader r;
  EXPECT_EQ(codeOf([&] { r.load(dir / "missing.dxf"); }), DxfErrOpen);
  EXPECT_EQ(codeOf([&] { r.load(dir / "empty.dxf"); }), DxfErrEmpty);
  EXPECT_EQ(codeOf([&] { r.load(dir); }), DxfErrOpen);  // a folder is no file
  EXPECT_EQ(codeOf([&] { r.setData(""); }), DxfErrEmpty);
  // A file too large to be held in memory (sparse: it takes no disk space).
  {
    std::ofstream big(dir / "big.dxf", std::ios::binary);
    // Writing one byte at offset kMaxFileSize makes the file one byte longer than the limit. The
    // enclosing block closes the stream, so the full size is on disk before load looks at it.
    big.seekp(DxfGroupReader::kMaxFileSize);
    big.put('\n');
  }
  EXPECT_EQ(codeOf([&] { r.load(dir / "big.dxf"); }), DxfErrNoMemory);
  std::filesystem::remove_all(dir);
}

// A window over the file reads every group as the whole file does, the raw value (leading blanks
// kept) included: lines of every length fall across the window's edges, one value has leading
// blanks longer than the window, and the last line has no line end.
TEST(DxfGroupReader, AWindowReadsWhatTheWholeFileReads) {
  const auto dir = std::filesystem::temp_directory_path() / ("k7m_dxf_window_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string text;
  for (int i = 0; text.size() < 3 * DxfGroupReader::kWindow; ++i) {
    text += i % 7 == 0 ? "  1\r\n" : "10\n";
    // The filler has 0 to 1999 characters, followed by the running number, which makes each value
    // distinct. For i = 60 it is 2220 % 2000 = 220 blanks and then "60", behind a code line "10"
    // and closed by CR LF.
    text += std::string(static_cast<std::size_t>(i * 37 % 2000), i % 5 == 0 ? ' ' : 'x') + std::to_string(i);
    text += i % 3 == 0 ? "\r\n" : "\n";
    // This value reads without an error although its line is far longer than 2047 characters, so
    // leading blanks do not count towards the limit.
    if (i == 900) text += "1\n" + std::string(DxfGroupReader::kWindow + 5000, ' ') + "far\n";
  }
  text += "0\nEOF";
  const auto file = dir / "window.dxf";
  std::ofstream(file, std::ios::binary) << text;

  auto groups = [&](DxfGroupReader::Keep keep) {
    DxfGroupReader r;
    r.load(file, keep);
    std::vector<std::string> out;
    while (r.readGroup()) out.push_back(std::to_string(r.code()) + "|" + std::string(r.rawValueText()));
    // The answer of cutLine joins the list, so that the comparison covers it along with the
    // groups.
    out.push_back(r.cutLine() ? "cut" : "whole");
    return out;
  };
  const auto whole = groups(DxfGroupReader::Keep::Whole);
  // More than 1000 entries also prove that i went past 900, so the value with the very long run of
  // blanks is in the text.
  EXPECT_GT(whole.size(), 1000u);
  EXPECT_EQ(groups(DxfGroupReader::Keep::Window), whole);

  // An over-long line fails at the same place in both.
  std::ofstream(file, std::ios::binary) << text.substr(0, DxfGroupReader::kWindow - 100) << "\n1\n"
                                        << std::string(DxfGroupReader::kMaxLine + 10, 'y') << "\n";
  // The count of groups read before the exception pins down where it came, not just which code it
  // had. The long line starts 97 bytes before the first kWindow bytes end, so it lies across that
  // border.
  auto failure = [&](DxfGroupReader::Keep keep) {
    DxfGroupReader r;
    r.load(file, keep);
    int groupsRead = 0;
    const int code = codeOf([&] {
      while (r.readGroup()) ++groupsRead;
    });
    return std::pair(code, groupsRead);
  };
  EXPECT_EQ(failure(DxfGroupReader::Keep::Window), failure(DxfGroupReader::Keep::Whole));
  std::filesystem::remove_all(dir);
}

}  // namespace
