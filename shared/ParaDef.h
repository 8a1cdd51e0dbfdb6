#pragma once
// One row of a parameter table: a setting of the parameter block with its key, caption key,
// value type, default, unit, limits and choices. The program owns the tables
// (app/core/ParaTables.h); the parameter engine reads rows and moves values through their
// targets. Rows are plain values: a copy points to the same option texts and the same field.
#include <string>
#include <string_view>

// How a row's value is held and edited. The target field has the width given.
enum ParaType : int {
  kParaInt = 1,      // int
  kParaDouble = 2,   // double
  kParaText = 3,     // std::wstring (limits 0..0, never applied)
  kParaBool = 4,     // bool (one byte, 0 or 1)
  kParaPulse = 6,    // double, a pulse equivalent shown with two decimals
  kParaEnum = 7,     // int, index of the chosen option
  kParaDo = 8,       // int, `port` of a DO slot
  kParaDi = 9,       // int, `port` of a DI slot
  kParaDa = 10,      // int, `port` of a DA slot
  kParaAd = 11,      // int, `port` of an AD slot
  kParaPwm = 12,     // int, PWM port number
  kParaAxis = 13,    // int, axis port number
  kParaCom = 14,     // int, serial port number
};

// The unit suffix of a row's caption.
enum ParaUnitKind : int {
  kUnitOwn = 0,            // " (" + unitText + ")" when unitText is not empty
  kUnitMm = 1,             // " (mm)"
  kUnitDegree = 2,         // " (°)"
  kUnitHz = 3,             // " (Hz)"
  kUnitPercent = 4,        // " (%)"
  kUnitPulsePerCycle = 5,  // the text of "Unit_PulsePreCycle", no brackets
  kUnitMs = 6,             // " (ms)"
  kUnitS = 7,              // " (s)"
  kUnitMin = 8,            // the text of "Unit_Min", no brackets
  kUnitMmPerS = 9,         // " (mm/s)"
  kUnitSpeed = 10,         // the chosen speed unit (SpeedUnits[speedUnit])
  kUnitMmPerS2 = 11,       // " (mm/s²)"
  kUnitAcc = 12,           // the chosen acceleration unit (AccUnits[accUnit])
  kUnitBar = 13,           // " (Bar)"
  kUnitVolt = 14,          // " (V)"
};

struct ParaDef {
  std::wstring section;      // group under which the engine files the row
  std::wstring key;          // unique within its table
  std::wstring labelKey;     // text key of the caption
  void* target = nullptr;    // field of the parameter block; null in the graph property table
  ParaType type = kParaInt;
  std::wstring defaultText;  // as listed ("100", "30.0", "false", "" ...)
  std::wstring unitText;     // shown only with unit kind 0
  double minValue = 0.0;     // limits in stored units
  double maxValue = 0.0;
  const wchar_t* const* options = nullptr;  // text keys of the choices 0, 1, 2, ...
  int optionCount = 0;
  std::wstring description;  // help text, not translated
  ParaUnitKind unitKind = kUnitOwn;
};

// Axis names by axis index, the display speed units (by WorkSetting::speedUnit) and the display
// acceleration units (by WorkSetting::accUnit). Values are always stored in mm/s and mm/s².
inline constexpr const wchar_t* AxisNames[8] = {L"X", L"Y", L"Z", L"A", L"B", L"C", L"7th-Axis",
                                                L"8th-Axis"};
inline constexpr const wchar_t* SpeedUnits[2] = {L"mm/s", L"m/min"};
inline constexpr const wchar_t* AccUnits[2] = {L"mm/s\u00b2", L"G"};

// ---------------------------------------------------------------------------------------------
// Values of rows as text, in the C locale: whole numbers in decimal, reals as the shortest text
// that reads back to the same double, bools as "0" and "1", texts as they are.

// True for the types whose target is an int.
bool isIntParaType(ParaType type);

// The current value of the row's target as text; empty for a row without target.
std::wstring readParaText(const ParaDef& row);

enum class ParaWriteResult {
  ok,          // written
  noTarget,    // the row has no target or an unknown type; nothing written
  malformed,   // the text is not a value of the row's type (nothing written)
  outOfRange,  // the value lies outside the row's limits (nothing written)
};

// Parses `text` by the row's type and writes it through the target. Numbers must lie within the
// row's limits unless they equal the row's default (a default is valid even outside the limits);
// texts are never checked. Bools read "0", "1", "true" and "false". Reals must be finite.
ParaWriteResult writeParaText(const ParaDef& row, std::wstring_view text);

// Writes the row's default text, whatever the limits; false when the row has no target or its
// default cannot be read by its type.
bool applyParaDefault(const ParaDef& row);

// Parses a text as the row's type would be held: the number (bools 0 or 1) in `number`.
// False for texts rows and for malformed or non-finite numbers.
bool parseParaNumber(const ParaDef& row, std::wstring_view text, double* number);

// Display conversion of kind-10 speeds (0.06 while the speed unit is 1, m/min) and kind-12
// accelerations (0.0001 while the acceleration unit is 1, G); 1 for every other row.
double paraDisplayFactor(const ParaDef& row, int speedUnit, int accUnit);
// Stored value to the value shown, and a value entered back to the stored value.
double toParaDisplay(const ParaDef& row, double stored, int speedUnit, int accUnit);
double fromParaDisplay(const ParaDef& row, double shown, int speedUnit, int accUnit);
