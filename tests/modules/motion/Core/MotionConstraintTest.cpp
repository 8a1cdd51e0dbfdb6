// Constraint file reading, its messages, and the checks of one block against a snapshot.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "modules/motion/Core/MotionConstraint.h"
#include "tests/support/TestEnv.h"

namespace {

// A valid text with CRLF line ends and semicolon terminators, holding one axis block and one
// output block. It covers both spellings of the equality sign, "=" and "==". Several tests below
// rely on its exact numbers, so changing a limit or port here also changes their expected masks,
// alarms and boundary cases.
const std::string kExample =
    "CstFile\r\nversion 1;\r\naxis Z;\r\nsection axis x >= 10.5;\r\nvalue di 3 = 1;\r\nend;\r\n"
    "open-do 5;\r\nsection ad 1 < 4.5;\r\nvalue do 2 == 0;\r\nend;\r\n";

struct LoadCase {
  const char* name;
  std::string text;
  // 0 is an accepted text. 2 is a missing header line or a text that stops before it is complete,
  // 3 a statement whose form is wrong, and 4 a statement whose form is fine but whose name or
  // number is not known, such as axis 9 or output 33.
  int result;
  std::optional<std::wstring> message;  // nullopt: not compared
};

// Preloaded into the message so that a load which leaves the caller's string alone can be told
// from one which writes an empty string. Success leaves it alone, and so does a wrong header,
// although that returns 2.
const std::wstring kUntouched = L"untouched";

class LoadCases : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadCases, ResultAndMessage) {
  const LoadCase& c = GetParam();
  CMotionConstraint set;
  std::wstring message = kUntouched;
  EXPECT_EQ(set.loadText(c.text, &message), c.result);
  if (c.message) {
    EXPECT_EQ(message, *c.message);
  }
}

// The shortest text that loads with 0. The version line has to follow the header directly: a block
// before it gives 4, and so does a second version line after it.
const std::string kHead = "CstFile\nversion 1\n";

// The rows come in pairs on either side of a rule. An axis name is one character, so "9" is
// undefined but "10" is a syntax error; an output number has up to two, so 33 is undefined but 100
// is a syntax error. Lower-case "b" is refused while "B" is accepted, although x and y work in
// both cases. An overlong block head loads with 0 when it is the last line, but gives 2 when a
// line follows. Row names become test names, so they must be unique and contain no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cst, LoadCases,
    ::testing::Values(
        LoadCase{"Example", kExample, 0, kUntouched},
        LoadCase{"HeaderLowerCase", "cstfile\nversion 1\n", 2, kUntouched},
        LoadCase{"HeaderTrailingBlank", "CstFile \nversion 1\n", 2, kUntouched},
        LoadCase{"Empty", "", 2, kUntouched},
        LoadCase{"OnlyBlankLines", "CstFile\n\n  \n\n", 2, L"Constraint File incomplete"},
        LoadCase{"CommentOnly", "CstFile\n; nothing here\n", 2, L"Constraint File incomplete"},
        LoadCase{"VersionOnly", kHead, 0, kUntouched},
        LoadCase{"VersionNotInteger", "CstFile\nversion x1\n", 3, L"Syntax error  [version x1]"},
        LoadCase{"NoVersion", "CstFile\naxis x\nend\n", 4, L"Undefined  [axis x]"},
        LoadCase{"SecondVersion", kHead + "ver 2\n", 4, L"Undefined  [ver 2]"},
        LoadCase{"BlockWithoutEnd", kHead + "axis x\nsection axis y > 1\n", 2, L"Constraint File incomplete"},
        LoadCase{"UnknownBlock", kHead + "motor 1\n", 4, L"Undefined  [motor 1]"},
        LoadCase{"AxisLowerB", kHead + "axis b\nend\n", 4, L"Undefined  [axis b]"},
        LoadCase{"AxisCapitalB", kHead + "axis B\nend\n", 0, kUntouched},
        LoadCase{"Axis9", kHead + "axis 9\nend\n", 4, L"Undefined  [axis 9]"},
        LoadCase{"AxisTwoChars", kHead + "axis 10\nend\n", 3, L"Syntax error  [axis 10]"},
        LoadCase{"Output33", kHead + "open-do 33\nend\n", 4, L"Undefined  [open-do 33]"},
        LoadCase{"Output100", kHead + "open-do 100\nend\n", 3, L"Syntax error  [open-do 100]"},
        LoadCase{"OutputLetter", kHead + "close-d0 x\nend\n", 4, L"Undefined  [close-d0 x]"},
        LoadCase{"TwoSigns", kHead + "axis x\nsection axis x > 10 < 20\nend\n", 3,
                 L"Syntax error  [section axis x > 10 < 20]"},
        LoadCase{"NoSign", kHead + "axis x\nsection axis x 10\nend\n", 3, L"Syntax error  [section axis x 10]"},
        LoadCase{"NumberNotReal", kHead + "axis x\nsection axis x > 1.2.3\nend\n", 3,
                 L"Syntax error  [section axis x > 1.2.3]"},
        LoadCase{"RangeOnOutput", kHead + "axis x\nsection do 3 > 1\nend\n", 4, L"Undefined  [section do 3 > 1]"},
        LoadCase{"RangeUnknownOperand", kHead + "axis x\nsection motor 3 > 1\nend\n", 3,
                 L"Syntax error  [section motor 3 > 1]"},
        LoadCase{"RangeAxisOutOfRange", kHead + "axis x\nsection axis 9 > 1\nend\n", 4,
                 L"Undefined  [section axis 9 > 1]"},
        LoadCase{"RangeAd5", kHead + "axis x\nsection ad 5 > 1\nend\n", 4, L"Undefined  [section ad 5 > 1]"},
        LoadCase{"StateInputLetter", kHead + "axis x\nvalue di x = 1\nend\n", 3, L"Syntax error  [value di x = 1]"},
        LoadCase{"StateOnDa", kHead + "axis x\nvalue da 1 = 1\nend\n", 4, L"Undefined  [value da 1 = 1]"},
        LoadCase{"StateNoEqual", kHead + "axis x\nvalue di 1 1\nend\n", 3, L"Syntax error  [value di 1 1]"},
        LoadCase{"StateTripleEqual", kHead + "axis x\nvalue di 1 === 1\nend\n", 3, L"Syntax error  [value di 1 === 1]"},
        LoadCase{"StateValueNotInteger", kHead + "axis x\nvalue di 1 = on\nend\n", 3,
                 L"Syntax error  [value di 1 = on]"},
        LoadCase{"StateInput33", kHead + "axis x\nvalue di 33 = 1\nend\n", 4, L"Undefined  [value di 33 = 1]"},
        LoadCase{"UnknownBodyStatement", kHead + "axis x\nwait 5\nend\n", 3, L"Syntax error  [wait 5]"},
        LoadCase{"EndWordsCloseBlock", kHead + "axis x\nendblock\naxis y\nEND 5\n", 0, kUntouched},
        LoadCase{"TabInsideKeyword", kHead + "axis x\nsec\ttion axis y > 1\nend\n", 0, kUntouched},
        LoadCase{"UpperCaseKeywords", kHead + "AXIS x\nSection AXIS Y > 1\nVALUE DI 2 = 0\nEnd\n", 0, kUntouched},
        LoadCase{"MessageLineWithoutLeadingBlanks", kHead + "axis x\n \t  foo bar\nend\n", 3,
                 L"Syntax error  [foo bar]"},
        // Texts beyond the reader's buffers are refused, never overrun.
        LoadCase{"LongBlockArgument", kHead + "axis " + std::string(30, 'x') + "\nend\n", 3,
                 L"Syntax error  [axis " + std::wstring(30, L'x') + L"]"},
        LoadCase{"LongNumber", kHead + "axis x\nsection axis y > " + std::string(120, '1') + "\nend\n", 3, std::nullopt},
        LoadCase{"LongBodyStatement", kHead + "axis x\nsection axis y > 1" + std::string(250, ' ') + "\nend\n", 2,
                 L"Constraint File incomplete"},
        LoadCase{"LongBlockHeadLast", kHead + "axis " + std::string(400, 'q'), 0, kUntouched},
        LoadCase{"LongBlockHeadFollowed", kHead + "axis " + std::string(400, 'q') + "\nend\n", 2,
                 L"Constraint File incomplete"},
        LoadCase{"LongCommentIsIgnored", kHead + "axis x ;" + std::string(500, 'c') + "\nend\n", 0, kUntouched}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(Cst, LongTextMessagesNameTheLine) {
  CMotionConstraint set;
  std::wstring message;
  EXPECT_EQ(set.loadText(kHead + "axis x\nsection axis y > " + std::string(120, '1') + "\nend\n", &message), 3);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test. It
  // checks that the message still quotes the offending statement when the number has 120 digits,
  // without fixing how much of it is kept.
  EXPECT_EQ(message.rfind(L"Syntax error  [section axis y > 111", 0), 0u) << message.size();
}

TEST(Cst, MissingFileLoadsAsSuccessWithNoConstraints) {
  k7mtest::TempDir dir;
  CMotionConstraint set;
  std::wstring message = L"untouched";
  EXPECT_EQ(set.load((dir.path() / "Constraint.ini").wstring(), &message), 0);
  EXPECT_EQ(message, L"untouched");
  // The return value of 0 does not tell a missing file from a file that was read; isLoaded and
  // lastOpenError do.
  EXPECT_FALSE(set.isLoaded());
  EXPECT_EQ(set.lastOpenError(), 1);
  // 1 to 8 are all the axis indexes the reader accepts; 9 is refused as undefined.
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(set.blockMask(kBlockAxis, i), 0);
}

// A constraint file of many megabytes is not read: the load says so as for a file without its
// header, and no block of it applies.
TEST(Cst, AFileAboveTheSizeBoundIsNotRead) {
  k7mtest::TempDir dir;
  // Apart from its size this text would load, since the padding added below is only comment lines.
  // If it were read, axis 1 would get a mask of 1, so the zero mask at the end shows that the
  // block was not taken over. The loop runs while the size is at or below the bound, so the file
  // ends up strictly above it.
  std::string text = kHead + "axis x\nsection axis y > 1\nend\n";
  while (text.size() <= CCstFileRead::kMaxFileSize) text += "; padding padding padding padding\n";
  k7mtest::writeAll(dir / "Constraint.ini", text);
  CMotionConstraint set;
  std::wstring message;
  EXPECT_NE(set.load((dir.path() / "Constraint.ini").wstring(), &message), 0);
  // 2 marks a file refused for its size, as opposed to 1 for a file that does not exist.
  EXPECT_EQ(set.lastOpenError(), 2);
  EXPECT_FALSE(set.isLoaded());
  EXPECT_EQ(set.blockMask(kBlockAxis, 1), 0);
}

TEST(Cst, FileWithErrorStillCountsAsLoadedAndKeepsEarlierConditions) {
  k7mtest::TempDir dir;
  // The error sits in the second condition of the block, because output 99 is out of range. The
  // load returns 4 but does not roll back, so a caller that ignores the result still works with
  // the conditions read up to that point.
  k7mtest::writeAll(dir / "Constraint.ini", kHead + "axis x\nsection axis y > 1\nvalue do 99 = 1\nend\n");
  CMotionConstraint set;
  std::wstring message;
  EXPECT_EQ(set.load((dir.path() / "Constraint.ini").wstring(), &message), 4);
  EXPECT_TRUE(set.isLoaded());
  EXPECT_EQ(set.blockMask(kBlockAxis, 1), 1);  // the range condition read before the error stays
}

TEST(Cst, ExampleBlocksAndConditions) {
  CMotionConstraint set;
  ASSERT_EQ(set.loadText(kExample, nullptr), 0);
  EXPECT_TRUE(set.isLoaded());
  // Each kind of condition in a block sets one bit of its mask: 1 for an axis range, 2 for an ad
  // range, 4 for a di state and 16 for a do state. Axis Z has "section axis" and "value di", hence
  // 1 | 4.
  EXPECT_EQ(set.blockMask(kBlockAxis, 3), 1 | 4);
  EXPECT_EQ(set.blockMask(kBlockOpenOutput, 5), 2 | 16);
  EXPECT_EQ(set.blockMask(kBlockCloseOutput, 5), 0);
  // Indexes outside the range and an unknown block type read as a block without conditions, so
  // callers need no range check of their own.
  EXPECT_EQ(set.blockMask(kBlockAxis, 0), 0);
  EXPECT_EQ(set.blockMask(kBlockAxis, 9), 0);
  EXPECT_EQ(set.blockMask(3, 1), 0);
  const ConstraintBlock z = set.block(kBlockAxis, 3);
  ASSERT_EQ(z.axes.size(), 1u);
  EXPECT_EQ(z.axes[0].index, 1);
  // Kind 2 stands for ">=", and a kind of 0 means that side has no limit. Here only the lower side
  // is set, with 10.5.
  EXPECT_EQ(z.axes[0].lowKind, 2);
  EXPECT_DOUBLE_EQ(z.axes[0].low, 10.5);
  EXPECT_EQ(z.axes[0].highKind, 0);
  ASSERT_EQ(z.inputs.size(), 1u);
  EXPECT_EQ(z.inputs[0].port, 3);
  EXPECT_TRUE(z.inputs[0].state);
}

// The seeds of the constraints file fuzz target (tests/data/fuzz/constraint): the shipped file
// and one of a block of each kind; they must keep loading.
TEST(Cst, FuzzSeedsLoad) {
  const std::filesystem::path seeds = std::filesystem::path(K7M_TEST_DATA_DIR) / "fuzz" / "constraint";
  CMotionConstraint shipped, blocks;
  EXPECT_EQ(shipped.load((seeds / "Constraint.ini").wstring(), nullptr), 0);
  EXPECT_EQ(blocks.load((seeds / "blocks.ini").wstring(), nullptr), 0);
  EXPECT_EQ(blocks.blockMask(kBlockAxis, 3), 1 | 4);
  EXPECT_EQ(blocks.blockMask(kBlockOpenOutput, 5), 2 | 16);
  // Bit 8 is a further kind of condition that kExample does not use, so this seed covers it.
  EXPECT_EQ(blocks.blockMask(kBlockCloseOutput, 7), 1 | 2 | 8);
}

TEST(Cst, SameBlockNamesAndAccumulatingConditions) {
  CMotionConstraint set;
  // "x", "X" and "1" all name axis 1, and "d0" written with a zero is read like "do". Opening a
  // block again adds to it instead of replacing it.
  ASSERT_EQ(set.loadText(kHead + "axis x\nsection axis y > 1\nend\naxis X\nsection axis y < 5\nend\n"
                                 "axis 1\nvalue do 3 = 5\nvalue d0 3 == 1\nend\n",
                         nullptr),
            0);
  const ConstraintBlock x = set.block(kBlockAxis, 1);
  // "y > 1" and "y < 5" stay two entries; they are not merged into one range. The repeated
  // condition on output 3 is likewise kept twice.
  EXPECT_EQ(x.axes.size(), 2u);
  ASSERT_EQ(x.outputs.size(), 2u);
  EXPECT_TRUE(x.outputs[0].state);  // 5 means on
  EXPECT_EQ(x.outputs[0].port, x.outputs[1].port);
  EXPECT_EQ(x.outputs[0].state, x.outputs[1].state);
}

TEST(Cst, ReloadRemovesTheBlocksOfTheEarlierFile) {
  CMotionConstraint set;
  ASSERT_EQ(set.loadText(kHead + "close-do 7\nvalue di 1 = 1\nend\naxis y\nsection axis x > 0\nend\n", nullptr), 0);
  EXPECT_NE(set.blockMask(kBlockCloseOutput, 7), 0);
  // The second text repeats axis y but leaves out close-do 7, so a loader that only added blocks
  // would keep the old output condition and fail here.
  ASSERT_EQ(set.loadText(kHead + "axis y\nsection axis x > 0\nend\n", nullptr), 0);
  EXPECT_EQ(set.blockMask(kBlockCloseOutput, 7), 0);
  EXPECT_NE(set.blockMask(kBlockAxis, 2), 0);
}

struct CheckCase {
  const char* name;
  int type, index;
  AxisPosition pos;
  // Port n is bit n - 1 of the word, so 0b100 is input 3 on and 0b10 is output 2 on.
  int doWord, diWord;
  double ad1;
  bool ok;
  // Compared only when the check is expected to fail; rows that pass carry zeros here.
  int operandKind, operandIndex;
};

class CheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCases, HoldsOrLatches) {
  const CheckCase& c = GetParam();
  CMotionConstraint set;
  // The added axis 5 block needs axis 1 above 100, which a position of 0 does not meet. With the
  // axis count set to 4 below, the check of axis 5 must still pass, which shows that blocks beyond
  // the count are not evaluated.
  ASSERT_EQ(set.loadText(kExample + "axis 5\nsection axis 1 > 100\nend\n", nullptr), 0);
  set.setCounts(4, 20, 20, 2, 2);
  const double da[4] = {};
  const double ad[4] = {c.ad1, 0, 0, 0};
  EXPECT_EQ(set.check(c.type, c.index, &c.pos.x, &c.doWord, &c.diWord, da, ad), c.ok);
  const ConstraintAlarm* alarm = set.getAlarm();
  EXPECT_EQ(alarm->ok.load(), c.ok);
  if (!c.ok) {
    EXPECT_EQ(alarm->blockType, c.type);
    EXPECT_EQ(alarm->blockIndex, c.index);
    EXPECT_EQ(alarm->operandKind, c.operandKind);
    EXPECT_EQ(alarm->operandIndex, c.operandIndex);
  }
}

// The limits are tested on both sides: 10.5 meets ">= 10.5" and 10.4999 does not, while 4.49 meets
// "< 4.5" and 4.5 does not. In ZInputOff the position of 11 is allowed, so the alarm has to name
// input 3. An empty block and an unknown block type both pass.
INSTANTIATE_TEST_SUITE_P(
    Cst, CheckCases,
    ::testing::Values(CheckCase{"ZAllowed", 0, 3, {10.5, 0, 0}, 0, 0b100, 0, true, 0, 0},
                      CheckCase{"ZPositionLow", 0, 3, {10.4999, 0, 0}, 0, 0b100, 0, false, kOperandAxis, 1},
                      CheckCase{"ZInputOff", 0, 3, {11, 0, 0}, 0, 0, 0, false, kOperandDi, 3},
                      CheckCase{"EmptyBlock", 0, 1, {}, 0, 0, 0, true, 0, 0},
                      CheckCase{"Axis5BeyondAxisCount", 0, 5, {}, 0, 0, 0, true, 0, 0},
                      CheckCase{"Output5Allowed", 1, 5, {}, 0, 0, 4.49, true, 0, 0},
                      CheckCase{"Output5AdHigh", 1, 5, {}, 0, 0, 4.5, false, kOperandAd, 1},
                      CheckCase{"Output5Do2On", 1, 5, {}, 0b10, 0, 1, false, kOperandDo, 2},
                      CheckCase{"Output21BeyondOutputCount", 1, 21, {}, 0, 0, 9, true, 0, 0},
                      CheckCase{"UnknownType", 7, 1, {}, 0, 0, 0, true, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(Cst, LatchedAlarmRefusesEveryCheckUntilCleared) {
  CMotionConstraint set;
  ASSERT_EQ(set.loadText(kExample, nullptr), 0);
  set.setCounts(4, 20, 20, 2, 2);
  const AxisPosition pos{};
  const int doWord = 0, diWord = 0;
  // Position 0 violates "x >= 10.5", which latches the alarm. The analog pointers may be null
  // because the conditions of this block use only an axis and an input.
  EXPECT_FALSE(set.check(kBlockAxis, 3, &pos.x, &doWord, &diWord, nullptr, nullptr));
  // An empty block, and a block whose conditions hold, fail while the alarm is latched.
  EXPECT_FALSE(set.check(kBlockAxis, 1, &pos.x, &doWord, &diWord, nullptr, nullptr));
  // The refused check of axis 1 did not overwrite the alarm, which still names the block that
  // first failed.
  EXPECT_EQ(set.getAlarm()->blockIndex, 3);
  // Set by hand so that the reset by clearAlarm can be seen.
  set.getAlarm()->fromJob = true;
  set.clearAlarm();
  EXPECT_TRUE(set.getAlarm()->ok);
  EXPECT_FALSE(set.getAlarm()->fromJob);
  EXPECT_TRUE(set.check(kBlockAxis, 1, &pos.x, &doWord, &diWord, nullptr, nullptr));
  // Null value pointers skip their conditions.
  EXPECT_TRUE(set.check(kBlockAxis, 3, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(Cst, WaitConditions) {
  CMotionConstraint set;
  ASSERT_EQ(set.loadText(kHead + "open-do 4\nvalue di 2 = 1\nvalue di 32 = 0\nvalue di 5 = 1\n"
                                 "section ad 2 > 1.5\nsection ad 3 <= 7\nend\n",
                         nullptr),
            0);
  // All four outputs start with values that must not survive, which shows that the call replaces
  // them and does not append.
  int mask = -1, states = -1;
  std::vector<int> channels{9};
  std::vector<double> limits{9};
  EXPECT_TRUE(set.getWaitConditions(kBlockOpenOutput, 4, &mask, &states, &channels, &limits));
  // Inputs 2, 5 and 32 give bits 1, 4 and 31: 0x2 + 0x10 + 0x80000000. Bit 31 makes the int
  // negative, hence the cast. Input 32 is expected off, so it appears in the mask but not in the
  // states, which are 0x12.
  EXPECT_EQ(static_cast<uint32_t>(mask), 0x80000012u);
  EXPECT_EQ(states, 0x12);
  EXPECT_EQ(channels, (std::vector<int>{2, 3}));
  // Two values per channel, low then high, in the order of the channels. A side without a limit is
  // filled in: "> 1.5" gets 10.1 as its high value and "<= 7" gets -0.1 as its low value.
  EXPECT_EQ(limits, (std::vector<double>{1.5, 10.1, -0.1, 7.0}));
  // An output number out of range still succeeds, with nothing to wait for; only an unknown block
  // type returns false.
  EXPECT_TRUE(set.getWaitConditions(kBlockOpenOutput, 40, &mask, &states, &channels, &limits));
  EXPECT_EQ(mask, 0);
  EXPECT_TRUE(channels.empty());
  EXPECT_FALSE(set.getWaitConditions(5, 4, &mask, &states, &channels, &limits));
}

struct NumberCase {
  const char* text;
  bool integer, real;
};

TEST(Cst, NumberTexts) {
  // Blanks around a number are allowed but not inside it, not even after the sign. One sign is
  // accepted, at the front only. A real may lack digits on one side of the point but not on both,
  // and exponents are refused.
  const NumberCase cases[] = {
      {"12", true, true},    {"  -7  ", true, true}, {"+3", true, true},   {"1 2", false, false},
      {"--1", false, false}, {"1-", false, false},   {"", false, false},    {"   ", false, false},
      {"1.5", false, true},  {"-.5", false, true},   {"5.", false, true},   {".-5", false, false},
      {"1.2.3", false, false}, {"1e5", false, false}, {"- 1", false, false}, {".", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isIntegerText(c.text), c.integer) << c.text;
    EXPECT_EQ(isRealText(c.text), c.real) << c.text;
  }
  double v = 0;
  ASSERT_TRUE(toReal("-.5", v));
  EXPECT_DOUBLE_EQ(v, -0.5);
  int n = 0;
  ASSERT_TRUE(toInteger(" -42 ", n));
  EXPECT_EQ(n, -42);
  // A value too large for an int is clamped to the largest int and still reported as converted, so
  // the return value does not reveal the overflow.
  ASSERT_TRUE(toInteger("99999999999999999999", n));
  EXPECT_EQ(n, 2147483647);
}

}  // namespace

namespace {

TEST(Cst, ShippedFileLoadsWithoutInterlocks) {
  CMotionConstraint set;
  std::wstring message = L"untouched";
  EXPECT_EQ(set.load((std::filesystem::path(K7M_SOURCE_DIR) / "runtime/File/Constraint.ini").wstring(), &message), 0);
  EXPECT_EQ(message, L"untouched");
  // Together with the zero masks below, this tells a file that was read and has no conditions from
  // a missing file, which also returns 0.
  EXPECT_TRUE(set.isLoaded());
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(set.blockMask(kBlockAxis, i), 0);
  // The masks are combined with OR, so the result is 0 only if neither the open nor the close
  // block of that output has a condition.
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(set.blockMask(kBlockOpenOutput, i) | set.blockMask(kBlockCloseOutput, i), 0);
}

}  // namespace
