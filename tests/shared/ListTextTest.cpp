/*
 * Checks the readers and writers of number lists kept as text: curve nodes, calibration points and
 * positive id lists, plus the single-number parsers. The readers differ in how they treat bad
 * input. Curve nodes are refused as a whole, calibration falls back to a default line of two
 * points, and an id list keeps the values it could read. Lists are filled beforehand in many cases
 * to show that a call replaces the old content.
 */
#include "shared/ListText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Nodes = std::vector<IntPair>;
using Points = std::vector<HeightCalibPoint>;

// Parts are taken in pairs. An odd count cannot be paired, so 0,50,100 gives the flat curve
// (0,100), (100,100). A lone comma is one pair of empty parts, which is skipped and leaves an
// empty list.
TEST(CurveNodes, DecodeTextsOfAllShapes) {
  struct Case {
    const wchar_t* text;
    Nodes nodes;
  };
  const std::vector<Case> cases = {
      {L"", {}},
      {L"0,50,100", {{0, 100}, {100, 100}}},            // odd count: the flat default
      {L"0,50,,80,100,100", {{0, 50}, {100, 100}}},     // a pair with an empty part is skipped
      {L"0,50,100,100", {{0, 50}, {100, 100}}},
      {L"10,20,30,40,50,60", {{10, 20}, {30, 40}, {50, 60}}},
      {L" 5,-7", {{5, -7}}},
      {L",", {}},
  };
  for (const Case& c : cases) {
    Nodes nodes = {{1, 1}};
    EXPECT_TRUE(decodeCurveNodes(nodes, c.text)) << c.text;
    EXPECT_EQ(nodes, c.nodes) << c.text;
  }
}

// A bad part clears the list even when good pairs came before it, as with 0,50,x,100. Fractions,
// exponents and numbers too large for an int all count as bad.
TEST(CurveNodes, PartsThatAreNotIntegersLeaveNoHalfList) {
  for (const wchar_t* text : {L"0,50,x,100", L"0,50,100,1e2", L"0,50,99999999999,1", L"1.5,2"}) {
    Nodes nodes = {{1, 1}};
    EXPECT_FALSE(decodeCurveNodes(nodes, text)) << text;
    EXPECT_TRUE(nodes.empty()) << text;
  }
}

TEST(CurveNodes, EncodeRoundTrips) {
  for (const Nodes& nodes : {Nodes{}, Nodes{{0, 50}, {100, 100}}, Nodes{{0, 0}, {25, 75}, {100, 100}},
                             Nodes{{-3, INT_MAX}}}) {
    std::wstring text = L"old";
    encodeCurveNodes(text, nodes);
    Nodes back;
    ASSERT_TRUE(decodeCurveNodes(back, text)) << text;
    EXPECT_EQ(back, nodes) << text;
  }
  std::wstring text;
  encodeCurveNodes(text, {{0, 50}, {100, 100}});
  EXPECT_EQ(text, L"0,50,100,100");
}

// A point whose measured value nearly repeats the one before it is dropped: 1.005 after 1 goes. If
// fewer than two points remain, the line (0,0), (10,10) replaces them. In nan,1,inf,4 both
// measured values read as 0, so one point is left and the default line follows.
TEST(Calibration, DecodeNormalisesAndFallsBackToTheDefaultLine) {
  struct Case {
    const wchar_t* text;
    Points points;
  };
  const Points line = {{0, 0}, {10, 10}};
  const std::vector<Case> cases = {
      {L"", line},
      {L"1,2,1.005,7", line},  // the near-duplicate goes, one point is too few
      {L"1,2,3,4", {{1, 2}, {3, 4}}},
      {L"1,2,3", {{1, 2}, {3, 0}}},  // odd last number: second value 0
      {L"0.5,0,5,4.5,9.5,9", {{0.5, 0}, {5, 4.5}, {9.5, 9}}},
      {L"1,2,1.009,5,3,4", {{1, 2}, {3, 4}}},
      {L"1,2,5,6,5.001,7", {{1, 2}, {5, 6}}},
      {L"abc,2,4,5", {{0, 2}, {4, 5}}},  // not a number reads as 0
      {L"1.5V,2,4,5", {{1.5, 2}, {4, 5}}},  // the number at the start is read
      {L"1,2,3,4,", {{1, 2}, {3, 4}}},   // a trailing separator ends the list
      {L"nan,1,inf,4", line},           // values that are not finite read as 0
      {L" 1,2, 3,4", {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    AdPortSetting ad;
    ad.ADCaliStr = c.text;
    ad.calibration = {{7, 7}};
    EXPECT_TRUE(ad.decodeCalibration()) << c.text;
    ASSERT_EQ(ad.calibration.size(), c.points.size()) << c.text;
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_DOUBLE_EQ(ad.calibration[i].measured, c.points[i].measured) << c.text;
      EXPECT_DOUBLE_EQ(ad.calibration[i].value, c.points[i].value) << c.text;
    }
  }
}

// Refusal is reported by false, yet the list still holds the two points of the default line, so
// code that uses it finds a usable list.
TEST(Calibration, OverlongNumberIsRefusedAndTheListStaysWellFormed) {
  AdPortSetting ad;
  ad.ADCaliStr = L"1,2,3.14159265358979323846,4";  // 22 characters
  EXPECT_FALSE(ad.decodeCalibration());
  ASSERT_EQ(ad.calibration.size(), 2u);
  EXPECT_EQ(ad.calibration[1].measured, 10.0);

  ad.ADCaliStr = L"1,2,3.141592653589793,4";  // 17 characters: fine
  EXPECT_TRUE(ad.decodeCalibration());
  EXPECT_DOUBLE_EQ(ad.calibration[1].measured, 3.141592653589793);
}

TEST(Calibration, EncodeWritesThreeDecimalsAndReadsBack) {
  AdPortSetting ad;
  ad.calibration = {{0.5, 0}, {5.25, 4.5}, {9.5, -1.0005}};
  ad.encodeCalibration();
  // Three decimals are kept, so -1.0005 is stored as -1.000 and reads back as -1.0.
  EXPECT_EQ(ad.ADCaliStr, L"0.500,0.000,5.250,4.500,9.500,-1.000");
  ad.decodeCalibration();
  ASSERT_EQ(ad.calibration.size(), 3u);
  EXPECT_DOUBLE_EQ(ad.calibration[2].value, -1.0);

  ad.calibration.clear();
  ad.encodeCalibration();
  EXPECT_EQ(ad.ADCaliStr, L"");
}

// convert(false) reads the text into sorted, distinct values above 0 and rewrites the text from
// them. Anything that is not a digit separates numbers, so -5 is read as 5. A number too large for
// an int is left out and makes the result false, while its neighbours stay.
TEST(IntListText, TextBecomesSortedPositiveValues) {
  struct Case {
    const wchar_t* text;
    std::vector<int> values;
    const wchar_t* rewritten;
    bool ok;
  };
  const std::vector<Case> cases = {
      {L"3, 1;2 -5 2", {1, 2, 3, 5}, L"1,2,3,5", true},
      {L"", {}, L"", true},
      {L"0,0,7", {7}, L"7", true},
      {L"12,99999999999,4", {4, 12}, L"4,12", false},  // does not fit an int
      {L"2147483647", {INT_MAX}, L"2147483647", true},
      {L"a1b2c", {1, 2}, L"1,2", true},
  };
  for (const Case& c : cases) {
    IntListText list{c.text, {42}};
    EXPECT_EQ(list.convert(false), c.ok) << c.text;
    EXPECT_EQ(list.values, c.values) << c.text;
    EXPECT_EQ(list.text, c.rewritten) << c.text;
  }
  // In the other direction the values are written as they stand, without sorting.
  IntListText list{L"", {9, 3, 4}};
  EXPECT_TRUE(list.convert(true));
  EXPECT_EQ(list.text, L"9,3,4");
}

// One sign is allowed, and digits must follow it. Blanks may surround the number but not split it.
TEST(IsIntegerText, AcceptsOneSignedNumberBetweenBlanks) {
  struct Case {
    const wchar_t* text;
    bool expected;
  };
  for (const Case& c : {Case{L"", false}, Case{L"12", true}, Case{L"  -3", true}, Case{L"+7  ", true},
                        Case{L"-", false}, Case{L"+-5", false}, Case{L"5-", false}, Case{L"1 2", false},
                        Case{L"1.5", false}, Case{L"   ", false}, Case{L"007", true}, Case{L"x1", false}}) {
    EXPECT_EQ(isIntegerText(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(ListFields, RealsAndIntegersInTheCLocale) {
  double d = 0;
  EXPECT_TRUE(listtext::parseReal(L"2.5", d));
  EXPECT_EQ(d, 2.5);
  EXPECT_TRUE(listtext::parseReal(L" +1e3 ", d));
  EXPECT_EQ(d, 1000.0);
  // The comma is no decimal point here; it separates list items.
  EXPECT_FALSE(listtext::parseReal(L"2,5", d));
  EXPECT_FALSE(listtext::parseReal(L"+-1", d));
  EXPECT_FALSE(listtext::parseReal(L"", d));
  EXPECT_FALSE(listtext::parseReal(L"x", d));
  int i = 0;
  // The largest int is 2147483647, so one more is refused, while the smallest int is still
  // accepted.
  EXPECT_FALSE(listtext::parseInt(L"2147483648", i));
  EXPECT_TRUE(listtext::parseInt(L"-2147483648", i));
  EXPECT_EQ(i, INT_MIN);
  // 17 significant digits are enough to restore a double exactly; 2.5 needs no padding.
  EXPECT_EQ(listtext::formatReal17(0.1), L"0.10000000000000001");
  EXPECT_EQ(listtext::formatReal17(2.5), L"2.5");
  EXPECT_EQ(listtext::formatReal17(-INFINITY), L"-infinity");
}

}  // namespace
