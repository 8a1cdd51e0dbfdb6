// Values of parameter rows as text: parsing by type, limits, defaults and display units.
#include "shared/ParaDef.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One field for each way a row can store its value. The numeric fields start at 7 and 7.5, away
// from the default text L"0" used in the parsing table, so a refused write that still stored
// something shows when the field is read back.
struct Fields {
  int i = 7;
  double d = 7.5;
  bool b = false;
  std::wstring s = L"old";
};

// The row keeps only the address of the target, so the field must outlive it, and a write through
// the row lands directly in the caller's variable. A null target is allowed and gives a row that
// cannot be written.
ParaDef row(ParaType type, void* target, double min, double max, std::wstring def) {
  ParaDef r;
  r.key = L"T.Row";
  r.type = type;
  r.target = target;
  r.minValue = min;
  r.maxValue = max;
  r.defaultText = std::move(def);
  return r;
}

TEST(ParaDef, WritesParseByTypeAndKeepTheFieldOnFailure) {
  struct Case {
    ParaType type;
    const wchar_t* text;
    ParaWriteResult expected;
    const wchar_t* storedText;  // readParaText afterwards
  };
  // The limits are 0 to 100 for all cases. Text that is no value of the type is malformed, and so
  // is a number the type cannot hold: 99999999999 does not fit an int, and 1e400 overflows a
  // double. 101 and -1 do parse, so they come back as outOfRange. The upper limit is inclusive and
  // has no tolerance: 100 passes and 100.0000001 does not.
  const Case cases[] = {
      {kParaInt, L"42", ParaWriteResult::ok, L"42"},
      {kParaInt, L" 42\t", ParaWriteResult::ok, L"42"},
      {kParaInt, L"+5", ParaWriteResult::ok, L"5"},
      {kParaInt, L"4.2", ParaWriteResult::malformed, L"7"},
      {kParaInt, L"", ParaWriteResult::malformed, L"7"},
      {kParaInt, L"12abc", ParaWriteResult::malformed, L"7"},
      {kParaInt, L"99999999999", ParaWriteResult::malformed, L"7"},
      {kParaInt, L"101", ParaWriteResult::outOfRange, L"7"},
      {kParaInt, L"-1", ParaWriteResult::outOfRange, L"7"},
      {kParaInt, L"\u0664\u0662", ParaWriteResult::malformed, L"7"},  // non-ASCII digits
      {kParaEnum, L"3", ParaWriteResult::ok, L"3"},
      {kParaDo, L"20", ParaWriteResult::ok, L"20"},
      {kParaDouble, L"0.1", ParaWriteResult::ok, L"0.1"},
      {kParaDouble, L"1e-3", ParaWriteResult::ok, L"0.001"},
      {kParaDouble, L"100", ParaWriteResult::ok, L"100"},
      {kParaDouble, L"100.0000001", ParaWriteResult::outOfRange, L"7.5"},
      {kParaDouble, L"nan", ParaWriteResult::malformed, L"7.5"},
      {kParaDouble, L"inf", ParaWriteResult::malformed, L"7.5"},
      {kParaDouble, L"1e400", ParaWriteResult::malformed, L"7.5"},
      {kParaDouble, L"1,5", ParaWriteResult::malformed, L"7.5"},
      {kParaPulse, L"2.25", ParaWriteResult::ok, L"2.25"},
      {kParaBool, L"1", ParaWriteResult::ok, L"1"},
      {kParaBool, L"TRUE", ParaWriteResult::ok, L"1"},
      {kParaBool, L"false", ParaWriteResult::ok, L"0"},
      {kParaBool, L"2", ParaWriteResult::malformed, L"0"},
      {kParaBool, L"yes", ParaWriteResult::malformed, L"0"},
      {kParaText, L"a, b\n\u00b0 c", ParaWriteResult::ok, L"a, b\n\u00b0 c"},
      {kParaText, L"", ParaWriteResult::ok, L""},
  };
  for (const Case& c : cases) {
    // Fresh fields for each case, so a value stored by one cannot pass for the kept value of the
    // next.
    Fields f;
    // The row holds a void pointer, so the field chosen here must be of the very type the row type
    // reads and writes through. Types that are neither bool, text nor int-like fall through to the
    // double.
    void* target = c.type == kParaBool     ? static_cast<void*>(&f.b)
                   : c.type == kParaText   ? static_cast<void*>(&f.s)
                   : isIntParaType(c.type) ? static_cast<void*>(&f.i)
                                           : static_cast<void*>(&f.d);
    // The default 0 lies inside the limits. A value equal to the default is accepted even outside
    // them, and that exception must not hide an outOfRange here.
    const ParaDef r = row(c.type, target, 0, 100, L"0");
    EXPECT_EQ(writeParaText(r, c.text), c.expected) << c.type << " '" << c.text << "'";
    EXPECT_EQ(readParaText(r), c.storedText) << c.type << " '" << c.text << "'";
  }
}

TEST(ParaDef, ADefaultOutsideTheLimitsIsStillValid) {
  Fields f;
  // The default lies below the lower limit 0, so applying it must skip the limit check.
  const ParaDef r = row(kParaDouble, &f.d, 0, 9999, L"-9999.0");
  EXPECT_TRUE(applyParaDefault(r));
  EXPECT_EQ(f.d, -9999.0);
  // The same value read back from a file is the default, so it is accepted...
  f.d = 1.0;
  // The text differs from the default text L"-9999.0", so the match is made on the parsed value
  // and not on the characters.
  EXPECT_EQ(writeParaText(r, L"-9999"), ParaWriteResult::ok);
  EXPECT_EQ(f.d, -9999.0);
  // ...but another value outside the limits is not.
  EXPECT_EQ(writeParaText(r, L"-1"), ParaWriteResult::outOfRange);
  // The refused -1 leaves the field at the value of the write before.
  EXPECT_EQ(f.d, -9999.0);
}

TEST(ParaDef, DefaultsOfEveryTypeApply) {
  Fields f;
  EXPECT_TRUE(applyParaDefault(row(kParaBool, &f.b, 0, 1, L"true")));
  EXPECT_TRUE(f.b);
  EXPECT_TRUE(applyParaDefault(row(kParaBool, &f.b, 0, 1, L"false")));
  EXPECT_FALSE(f.b);
  EXPECT_TRUE(applyParaDefault(row(kParaText, &f.s, 0, 0, L"0")));
  EXPECT_EQ(f.s, L"0");
  EXPECT_TRUE(applyParaDefault(row(kParaInt, &f.i, 1, 4, L"3")));
  EXPECT_EQ(f.i, 3);
  // A default that its type cannot read changes nothing.
  EXPECT_FALSE(applyParaDefault(row(kParaInt, &f.i, 0, 1, L"false")));
  EXPECT_EQ(f.i, 3);
  // Rows without a target never write.
  EXPECT_FALSE(applyParaDefault(row(kParaInt, nullptr, 0, 1, L"0")));
  EXPECT_EQ(writeParaText(row(kParaInt, nullptr, 0, 1, L"0"), L"1"), ParaWriteResult::noTarget);
  EXPECT_EQ(readParaText(row(kParaInt, nullptr, 0, 1, L"0")), L"");
  ParaDef unknown = row(kParaInt, &f.i, 0, 10, L"0");
  // A type number the parser does not handle is also answered with noTarget, although the pointer
  // is set. That result therefore does not prove a null target.
  unknown.type = static_cast<ParaType>(5);
  EXPECT_EQ(writeParaText(unknown, L"1"), ParaWriteResult::noTarget);
  EXPECT_EQ(f.i, 3);
}

TEST(ParaDef, RealsReadBackExactlyInTheCLocaleWhateverTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The string from setlocale may be overwritten by the next call, so it is copied before the
  // locale changes.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma-decimal locale when installed
  Fields f;
  const ParaDef r = row(kParaDouble, &f.d, -1e300, 1e300, L"0");
  // Values that expose lossy text: 1.0 / 3.0 needs 17 significant digits, -0.0 must keep its sign,
  // and denorm_min is the smallest positive double. All lie within the limits of ±1e300.
  for (double v : {0.1, -2.5e-7, 1.0 / 3.0, 123456789.125, 1e299, -0.0,
                   std::numeric_limits<double>::denorm_min()}) {
    f.d = v;
    const std::wstring text = readParaText(r);
    EXPECT_EQ(text.find(L','), std::wstring::npos) << text;
    // Overwrites the field so that the original value can only come back through the text.
    f.d = 42.0;
    ASSERT_EQ(writeParaText(r, text), ParaWriteResult::ok) << text;
    // Compares the bytes, because == would take -0.0 and 0.0 for equal.
    EXPECT_EQ(std::memcmp(&f.d, &v, sizeof v), 0) << text;
  }
  // The locale belongs to the whole process, so later tests would otherwise run with the changed
  // one.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParaDef, DisplayUnitsConvertOnlyTheirKinds) {
  // Conversion uses only the unit kind and the value, so these rows need no target.
  ParaDef speed = row(kParaDouble, nullptr, 0, 1000, L"0");
  speed.unitKind = kUnitSpeed;
  ParaDef acc = row(kParaDouble, nullptr, 0, 100000, L"0");
  acc.unitKind = kUnitAcc;
  ParaDef plain = row(kParaDouble, nullptr, 0, 1000, L"0");
  plain.unitKind = kUnitMmPerS;

  // 100 mm/s shown as 6 m/min, and 6 entered stores 100 mm/s.
  EXPECT_DOUBLE_EQ(toParaDisplay(speed, 100.0, 1, 0), 6.0);
  // The last two arguments are the chosen speed unit and the chosen acceleration unit. 100 mm/s *
  // 60 / 1000 = 6 m/min, and the way back divides by the same factor.
  EXPECT_DOUBLE_EQ(fromParaDisplay(speed, 6.0, 1, 0), 100.0);
  // The acceleration choice 1 must not touch a speed row.
  EXPECT_DOUBLE_EQ(toParaDisplay(speed, 100.0, 0, 1), 100.0);
  // 10000 mm/s² shown as 1 G.
  EXPECT_DOUBLE_EQ(toParaDisplay(acc, 10000.0, 0, 1), 1.0);
  EXPECT_DOUBLE_EQ(fromParaDisplay(acc, 1.0, 0, 1), 10000.0);
  EXPECT_DOUBLE_EQ(toParaDisplay(acc, 10000.0, 1, 0), 10000.0);
  // A fixed unit never converts; an unknown choice counts as the first unit.
  EXPECT_DOUBLE_EQ(toParaDisplay(plain, 100.0, 1, 1), 100.0);
  EXPECT_DOUBLE_EQ(toParaDisplay(speed, 100.0, 7, 0), 100.0);
  // The tables of unit names are indexed by the same choice numbers: speed choice 1 converts to
  // m/min and is labelled so.
  EXPECT_EQ(std::wstring(SpeedUnits[1]), L"m/min");
  EXPECT_EQ(std::wstring(AccUnits[0]), L"mm/s\u00b2");
}

}  // namespace
