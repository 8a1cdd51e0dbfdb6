// The message and alarm panels and the keypad without their windows: operator log lines from
// several threads, the alarm list and its texts, the repair button, the gauge column, the list
// rows, the keypad's keystroke rules and the prompt's number check.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/ui/framecore/AlarmList.h"
#include "app/ui/framecore/Keypad.h"
#include "app/ui/framecore/OperatorLog.h"
#include "app/ui/framecore/PanelTexts.h"
#include "shared/ParaDef.h"

namespace {

// ---- Operator log ----

TEST(OperatorLog, StampedAndPlainLines) {
  // Value-initialised so the fields not set below are zero. The minute 3 and second 7 are single
  // digits on purpose: the stamp must pad each part to two places, giving 14:03:07.
  std::tm t{};
  t.tm_hour = 14, t.tm_min = 3, t.tm_sec = 7;
  EXPECT_EQ(operatorLogText(L"Start", true, t), L"[14:03:07] Start\n");
  EXPECT_EQ(operatorLogText(L"Start", false, t), L"Start\n");
  // Midnight is the case where every part is zero, and each must still print as two digits. The
  // expected text also fixes the space after the bracket, which is what separates the stamp from
  // the line.
  t.tm_hour = 0, t.tm_min = 0, t.tm_sec = 0;
  EXPECT_EQ(logTimeStamp(t), L"[00:00:00] ");
}

TEST(OperatorLog, LinesFromAnyThreadKeepTheirOrderAndWakeThePanelOnce) {
  int wakes = 0;
  OperatorLogQueue queue([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value because it changes while the threads run. The queue
    // is captured by reference, which holds because all threads are joined before it goes out of
    // scope.
    threads.emplace_back([&queue, t] {
      // Each line carries its thread and its running number, such as 2:57, so the order can be
      // checked after the queue has mixed the threads. Only thread 0 writes bold, which ties that
      // flag to the right line as well.
      for (int i = 0; i < 200; ++i) queue.appendLog(std::to_wstring(t) + L":" + std::to_wstring(i), 0x0000C8, t == 0, true);
    });
  }
  // All threads must finish before the take, or the count of 4 x 200 = 800 lines would depend on
  // timing.
  for (auto& th : threads) th.join();
  const std::vector<OperatorLogLine> lines = queue.take();
  ASSERT_EQ(lines.size(), 800u);
  // Holds the number expected next from each thread. Lines of different threads may interleave in
  // any way; only the order within one thread is fixed, so each thread has its own counter.
  std::vector<int> next(4, 0);
  // The stamp comes from the running clock, so only its shape is matched. The first group is the
  // thread and the second its line number. The match must cover the whole text, so a missing
  // newline or two lines run together would fail.
  const std::wregex stamped(LR"(\[\d\d:\d\d:\d\d\] (\d):(\d+)\n)");
  for (const OperatorLogLine& line : lines) {
    std::wsmatch m;
    ASSERT_TRUE(std::regex_match(line.text, m, stamped));
    const int t = std::stoi(m[1].str());
    EXPECT_EQ(std::stoi(m[2].str()), next[static_cast<size_t>(t)]++);  // in the order of each thread's calls
    EXPECT_EQ(line.bold, t == 0);
    EXPECT_EQ(line.rgb, 0x0000C8u);
  }
  EXPECT_GE(wakes, 1);
  // Taking the lines empties the queue, so a second take with nothing appended in between returns
  // none.
  EXPECT_TRUE(queue.take().empty());
}

TEST(OperatorLog, IsCapped) {
  OperatorLogQueue queue;
  for (size_t i = 0; i < OperatorLogQueue::kMaxLines + 10; ++i) queue.appendLog(std::to_wstring(i), 0, false, false);
  const auto lines = queue.take();
  ASSERT_EQ(lines.size(), OperatorLogQueue::kMaxLines);
  EXPECT_EQ(lines.front().text, L"10\n");  // the oldest went
  EXPECT_EQ(queue.dropped(), 10u);

  // Room for three lines. An append returns the length that has to go from the front: 0 while
  // there is room, then 5 when the length 8 arrives as the fourth, because the oldest line was 5
  // long. The number of lines stays at three.
  LogLineLengths lengths(3);
  EXPECT_EQ(lengths.append(5), 0u);
  EXPECT_EQ(lengths.append(6), 0u);
  EXPECT_EQ(lengths.append(7), 0u);
  EXPECT_EQ(lengths.append(8), 5u);  // the first line goes
  EXPECT_EQ(lengths.lines(), 3u);
}

// ---- Alarms ----

TEST(AlarmList, RaisedCodesKeepTheirOrderAndFirstText) {
  AlarmList list;
  // The calls go through the interface, so the two-argument calls below use the default text that
  // the interface declares.
  IAlarmSink& sink = list;
  EXPECT_FALSE(list.takeChanged());
  sink.setAlarm(805, true, L"first");
  sink.setAlarm(805, true, L"second");
  ASSERT_EQ(list.count(), 1u);
  EXPECT_EQ(list.snapshot()[0].text, L"first");
  // Reading the flag also resets it. This read therefore clears the change made by code 805, and
  // the next one reports only what follows.
  EXPECT_TRUE(list.takeChanged());

  sink.setAlarm(14, true);
  sink.setAlarm(32, true);
  // Takes a code out of the middle: 805, 14, 32 becomes 805, 32. The list stays in the order of
  // raising, not in the order of the code numbers.
  sink.setAlarm(14, false);
  EXPECT_EQ(list.snapshot(), (std::vector<IdText>{{805, L"first"}, {32, L""}}));
  sink.setAlarm(99, false);  // absent: no change
  EXPECT_TRUE(list.takeChanged());
  EXPECT_FALSE(list.takeChanged());
  list.clearAlarms();
  EXPECT_TRUE(list.noAlarms());
  EXPECT_TRUE(list.takeChanged());
  list.clearAlarms();  // on an empty list: no refresh
  EXPECT_FALSE(list.takeChanged());
}

TEST(AlarmList, SettersFromManyThreads) {
  AlarmList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      // Each thread raises and clears a code of its own. The last round has i = 499, which is odd,
      // so its final call clears the code; the list must end empty however the threads interleave.
      for (int i = 0; i < 500; ++i) {
        list.setAlarm(700 + t, true);
        list.setAlarm(700 + t, i % 2 == 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(list.count(), 0u);
}

TEST(AlarmList, TextsOfTheCodes) {
  SysParaBlock block;
  // Two entries, with only the second one named. Code 701 reads index 1 and finds the name, while
  // 702 would read index 2, past the end, and must give an empty text.
  block.diGroup.alarmDiList.resize(2);
  block.diGroup.alarmDiList[1].name = L"Door open";
  EXPECT_EQ(alarmText(0, &block), tr(L"Alarm_NotConnectCard"));
  EXPECT_EQ(alarmText(14, &block), L"X-" + tr(L"Alarm_AxisServo"));
  // The expected texts fit a code whose tens digit less one is the axis and whose ones digit is
  // the kind: 14 gives the first axis, 32 the third and 89 the eighth.
  EXPECT_EQ(alarmText(32, &block), L"Z-" + tr(L"Alarm_SoftPositiveLimit"));
  EXPECT_EQ(alarmText(89, &block), L"8th-Axis-" + tr(L"Reserved10"));
  EXPECT_EQ(alarmText(100, &block), tr(L"Alarm_ConstraintError") + L" - DI");
  EXPECT_EQ(alarmText(101, &block), tr(L"Alarm_ConstraintError") + L" - AD");
  EXPECT_EQ(alarmText(121, &block), L"X-" + tr(L"Alarm_FIFO_WasAbort_PositiveLimit_str"));
  // From 121 on the expected texts fit three codes to an axis: 144 - 121 = 23 = 7 x 3 + 2, so the
  // eighth axis and the third kind.
  EXPECT_EQ(alarmText(144, &block), L"8th-Axis-" + tr(L"Alarm_FIFO_WasAbort_Servo_str"));
  EXPECT_EQ(alarmText(151, &block), tr(L"Alarm_Laser_Temperature"));
  EXPECT_EQ(alarmText(160, &block), tr(L"Alarm_Laser_Locked"));
  EXPECT_EQ(alarmText(806, &block), tr(L"Warning_HomeBeforeWork"));
  EXPECT_EQ(alarmText(701, &block), L"Door open");
  EXPECT_EQ(alarmText(702, &block), L"");  // beyond the list
  EXPECT_EQ(alarmText(801, &block), tr(L"Warning_ParamNotSetting"));
  for (int code : {2, 90, 150, 750, 807, 1000, -1}) EXPECT_EQ(alarmText(code, &block), L"") << code;
  EXPECT_EQ(alarmLineText({805, L"DO 3"}, &block), tr(L"Warning_ConstraintError") + L" - DO 3");
  // The code's text and the alarm's own text are joined even when the code has no text, so the
  // separator is left standing in front.
  EXPECT_EQ(alarmLineText({90, L"x"}, &block), L" - x");
}

TEST(AlarmList, RepairButtonByCode) {
  struct Case {
    int code;
    RepairButton button;
    RepairAction action;
  };
  // Many rows sit in pairs on either side of a limit, such as 149 and 150, 750 and 751, 898 and
  // 899. The action is given for hidden buttons too, because the two functions are asked
  // separately and must each answer for any code.
  const Case cases[] = {
      {0, RepairButton::Reconnect, RepairAction::Reconnect},
      {2, RepairButton::Reconnect, RepairAction::Reconnect},
      {10, RepairButton::Hidden, RepairAction::ClearList},
      {14, RepairButton::RemoveAlarm, RepairAction::ClearCardAlarms},
      {15, RepairButton::RemoveAlarm, RepairAction::ClearCardAlarms},
      {12, RepairButton::Hidden, RepairAction::ClearList},
      {90, RepairButton::Hidden, RepairAction::ClearList},
      {92, RepairButton::RemoveAlarm, RepairAction::ClearCardAlarms},
      {149, RepairButton::RemoveAlarm, RepairAction::ClearCardAlarms},
      {150, RepairButton::Hidden, RepairAction::ClearList},
      {700, RepairButton::RemoveAlarm, RepairAction::ClearList},
      {750, RepairButton::RemoveAlarm, RepairAction::ClearList},
      {751, RepairButton::Hidden, RepairAction::ClearList},
      {801, RepairButton::Setting, RepairAction::SystemConfig},
      {802, RepairButton::RemoveAlarm, RepairAction::ClearList},
      {803, RepairButton::RemoveAlarm, RepairAction::VisionFailure},
      {806, RepairButton::FindHome, RepairAction::FindHome},
      {898, RepairButton::RemoveAlarm, RepairAction::ClearList},
      {899, RepairButton::Hidden, RepairAction::ClearList},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(repairButtonFor(c.code), c.button) << c.code;
    EXPECT_EQ(repairActionFor(c.code), c.action) << c.code;
  }
  EXPECT_STREQ(repairButtonKey(RepairButton::Setting), L"Alarm_RepairBtn_Setting");
  EXPECT_STREQ(repairButtonKey(RepairButton::FindHome), L"Alarm_RepairBtn_FindHome");
}

TEST(AlarmList, ReconnectHoldOffLastsSeventeenTicks) {
  ReconnectHoldOff hold;
  EXPECT_TRUE(hold.tryStart());
  EXPECT_FALSE(hold.tryStart());  // a second click at once
  // The refused tries inside the loop must not start the hold-off again, or the seventeenth tick
  // could not end it. Sixteen ticks add up to 4800 and seventeen to 5100.
  for (int tick = 1; tick <= 16; ++tick) {
    hold.tick(300);
    EXPECT_FALSE(hold.tryStart()) << tick;
  }
  hold.tick(300);
  EXPECT_TRUE(hold.tryStart());
  // A hold-off that reaches exactly zero still runs out.
  ReconnectHoldOff exact;
  ASSERT_TRUE(exact.tryStart());
  // Ten ticks of 500 add up to exactly 5000 and the hold-off still stands; it takes the eleventh
  // to end it.
  for (int i = 0; i < 10; ++i) exact.tick(500);
  EXPECT_FALSE(exact.tryStart());
  exact.tick(500);
  EXPECT_TRUE(exact.tryStart());
}

// ---- Message panel ----

TEST(MessagePanel, GaugeColumnOfTheDefaultMask) {
  SysParaBlock block;
  block.axes[3].EnableType = 1;
  // The mask has 13 bits set, and 13 captions are expected below.
  const auto items = buildGaugeItems(0x33383F, 2, 2, &block);
  std::vector<std::wstring> captions;
  std::vector<int> gaps;
  for (size_t i = 0; i < items.size(); ++i) {
    captions.push_back(items[i].caption);
    if (items[i].gap) gaps.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(captions, (std::vector<std::wstring>{L"X", L"Y", L"Z", L"A", L"V", L"PWM1", L"FREQ1", L"PWM2", L"FREQ2",
                                                  L"DA1", L"DA2", L"TIME", L"SUM"}));
  EXPECT_EQ(gaps, (std::vector<int>{5, 9, 11}));  // above PWM1, DA1 and TIME; none above SUM
  EXPECT_EQ(items[0].unit, L"(mm)");
  EXPECT_EQ(items[3].unit, L"(\u00b0)");
  EXPECT_EQ(items[9].unit, L"(%)");
  EXPECT_TRUE(items[11].button);
  EXPECT_EQ(items[11].commandId, 20000);
  EXPECT_EQ(items[12].commandId, 20001);
  // TIME and SUM name their gauges; their buttons show the translated names.
  EXPECT_EQ(items[11].label, tr(L"UI_Gauge_Time"));
  EXPECT_EQ(items[12].label, tr(L"UI_Gauge_Sum"));
  EXPECT_TRUE(items[0].label.empty());
  // SUM without TIME takes the gap.
  const auto sumOnly = buildGaugeItems(1u << 21, 2, 2, &block);
  ASSERT_EQ(sumOnly.size(), 1u);
  // The gap belongs to whichever of the two buttons comes first. In the full column TIME has it
  // and SUM has none.
  EXPECT_TRUE(sumOnly[0].gap);
  // A channel beyond the counts is not shown.
  EXPECT_EQ(buildGaugeItems(1u << 13, 2, 1, &block).size(), 0u);

  const GaugeMetrics m = gaugeMetrics(14);
  EXPECT_EQ(m.fontHeight, 20);
  EXPECT_EQ(m.rowPitch, 26);
  EXPECT_EQ(m.labelWidth, 65);
}

TEST(MessagePanel, ListRows) {
  // One decimal is shown, but a value next to zero becomes a bare 0, with no decimal and no minus
  // sign. 0.06 is large enough to round to 0.1.
  EXPECT_EQ(teachCoordinateText(0.004), L"0");
  EXPECT_EQ(teachCoordinateText(-0.006), L"0");
  EXPECT_EQ(teachCoordinateText(12.34), L"12.3");
  // -7.25 is held exactly in binary, so this is a true tie; it goes to the even digit, -7.2, and
  // not to -7.3.
  EXPECT_EQ(teachCoordinateText(-7.25), L"-7.2");
  EXPECT_EQ(teachCoordinateText(0.06), L"0.1");

  TeachPoint p;
  p.pose = {1.26, 0.004, -0.006, 90.0, 0, 0};
  p.motionKind = 2;
  p.layer = 3;
  // Index 4 shows as 5 and layer 3 as L4, since both count from 1 on the screen. Only the first
  // four of the six coordinates appear, and 90.0 keeps its decimal where the near-zero values do
  // not.
  EXPECT_EQ(teachNodeRowText(4, p), L"5[" + tr(L"UI_Pannel_TeachNodeList_PointWeld") + L"](1.3,0,0,90.0)[L4]");

  CGlyContour contour;
  std::unique_ptr<IEditableGlyph> segment =
      std::make_unique<CEditableSegment>(AxisPosition{0, 0, 0, 0, 0, 0}, AxisPosition{10, 0, 0, 0, 0, 0});
  ASSERT_TRUE(contour.appendElement(segment, true));
  contour.extras().headPlcNodes.resize(1);
  EXPECT_EQ(graphListRowText(0, contour),
            L"1[" + tr(L"graphPara_gt_Segment") + L"][" + tr(L"UI_Pannel_Graph_HeadCraft") + L"] [L1]");
  contour.layer = 4;
  // Two tail nodes still give one tag, as a tag only says that there are some. The tags come in
  // the fixed order vision, head, tail, although vision is filled in last here.
  contour.extras().tailPlcNodes.resize(2);
  contour.extras().vision.nodes.resize(1);
  EXPECT_EQ(graphListRowText(9, contour), L"10[" + tr(L"graphPara_gt_Segment") + L"][" + tr(L"UI_Pannel_Graph_Vision") +
                                              L"][" + tr(L"UI_Pannel_Graph_HeadCraft") + L"][" +
                                              tr(L"UI_Pannel_Graph_TailCraft") + L"] [L5]");
  EXPECT_EQ(graphListTypeName(0), L"");
  EXPECT_EQ(graphListTypeName(9), L"");
}

// ---- Keypad and prompt ----

NumKeypadModel keypadOn(int type, double min, double max, const std::wstring& initial) {
  return NumKeypadModel(type, min, max, initial);
}

TEST(Keypad, KeystrokeRules) {
  struct Case {
    const char* what;
    int type;
    double min, max;
    std::wstring initial;
    std::vector<int> keys;
    std::wstring shown;
    int refusedKey = -1;  // the key refused with the range, by its place in `keys`
  };
  using namespace keypad;
  // Typing checks only the maximum: a further 0 after 100 would make 1000, so it is refused and
  // 100 stays. A value below the minimum is let through, since that is left to the Ok key. Keys
  // that are merely ignored, such as a second minus, return None and not Refused.
  const Case cases[] = {
      {"first key replaces", kParaDouble, 0, 100, L"12.50", {'7'}, L"7"},
      {"backspace first shortens", kParaDouble, 0, 100, L"12.50", {Backspace}, L"12.5"},
      {"three decimals at most", kParaDouble, 0, 100, L"", {'1', Point, '2', '3', '4', '5'}, L"1.234"},
      {"a digit over the maximum refused", kParaInt, 0, 100, L"", {'1', '0', '0', '0'}, L"100", 3},
      {"over the maximum from the first digit", kParaInt, 0, 5, L"3", {'7', '4'}, L"4", 0},
      {"a real digit over the maximum", kParaDouble, 0, 9999, L"", {'7', '0', '0', '0', '0'}, L"7000", 4},
      {"a decimal over the maximum", kParaDouble, 0, 2.5, L"", {'2', Point, '5', '1'}, L"2.5", 3},
      {"lone minus shown", kParaInt, 0, 100, L"", {Minus}, L"-"},
      {"below the minimum shown", kParaInt, 0, 100, L"", {Minus, '5'}, L"-5"},
      {"second minus ignored", kParaInt, -100, 100, L"", {Minus, Minus, '5'}, L"-5"},
      {"point on an integer row ignored", kParaInt, 0, 100, L"", {'1', Point, '2'}, L"12"},
      {"clear", kParaInt, 0, 100, L"55", {'1', Clear}, L""},
      {"text rows take digits up to the maximum", kParaText, 0, 999999999, L"",
       {'9', '9', '9', '9', '9', '9', '9', '9', '9', '9'}, L"999999999", 9},
      {"text rows take no point", kParaText, 0, 999999999, L"", {'1', Point}, L"1"},
      {"initial plus kept until a key", kParaInt, 0, 100, L"+5", {}, L"+5"},
  };
  for (const Case& c : cases) {
    NumKeypadModel k = keypadOn(c.type, c.min, c.max, c.initial);
    // With refusedKey at -1 no index can match, so every key of that row must return None.
    for (size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(k.press(c.keys[i]), static_cast<int>(i) == c.refusedKey ? NumKeypadModel::Result::Refused
                                                                            : NumKeypadModel::Result::None)
          << c.what << " key " << i;
    EXPECT_EQ(k.shownText(), c.shown) << c.what;
  }
}

TEST(Keypad, OkChecksTheShownValueAgainstBothLimits) {
  using namespace keypad;
  NumKeypadModel below = keypadOn(kParaInt, 0, 100, L"");
  below.press(Minus);
  below.press('5');
  EXPECT_EQ(below.press(Ok), NumKeypadModel::Result::Refused);  // -5 with minimum 0
  EXPECT_EQ(below.shownText(), L"-5");  // kept for a correction
  EXPECT_EQ(below.refusalText(), fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {L"0", L"100"}));
  // The range allows negative numbers here, so the refusal can only come from the minus sign
  // having no digits.
  NumKeypadModel lone = keypadOn(kParaInt, -10, 10, L"");
  lone.press(Minus);
  EXPECT_EQ(lone.press(Ok), NumKeypadModel::Result::Refused);  // no number
  // An emptied field counts as 0. That lies within 0 to 100 and is accepted, while the same empty
  // field with a minimum of 1 is refused below.
  NumKeypadModel cleared = keypadOn(kParaInt, 0, 100, L"40");
  cleared.press(Clear);
  EXPECT_EQ(cleared.press(Ok), NumKeypadModel::Result::Ok);
  EXPECT_EQ(cleared.valueText(), L"0");
  NumKeypadModel noZero = keypadOn(kParaInt, 1, 100, L"40");
  noZero.press(Clear);
  EXPECT_EQ(noZero.press(Ok), NumKeypadModel::Result::Refused);
  // Real limits as they stand, whole ones for the other rows.
  EXPECT_EQ(keypadOn(kParaDouble, 0.001, 2.5, L"").refusalText(),
            fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {L"0.001", L"2.5"}));
  // The large maximum has to appear with all its digits, not rounded or in exponent form.
  EXPECT_EQ(keypadOn(kParaText, 0, 999999999, L"").refusalText(),
            fillTextFormat(tr(L"Msg_Keypad_OutOfRange"), {L"0", L"999999999"}));
  // The value as opened is accepted at once (its own number, not an empty one, is checked).
  NumKeypadModel unchanged = keypadOn(kParaDouble, 1, 100, L"50.00");
  EXPECT_EQ(unchanged.press(Ok), NumKeypadModel::Result::Ok);
  // The text comes back as it was opened, with its trailing zeros, and is not formatted anew.
  EXPECT_EQ(unchanged.valueText(), L"50.00");
  NumKeypadModel cancel = keypadOn(kParaInt, 0, 100, L"1");
  EXPECT_EQ(cancel.press(Cancel), NumKeypadModel::Result::Cancel);

  EXPECT_EQ(keypadRangeHint(kParaInt, 0, 100), L" (0 - 100)");
  // Whole-number rows cut the limit instead of rounding it, so 1.7 shows as 1. Real rows show two
  // decimals here, unlike the refusal text, which gives the limits as they stand. Text rows get no
  // hint.
  EXPECT_EQ(keypadRangeHint(kParaPulse, 1.7, 20000), L" (1 - 20000)");
  EXPECT_EQ(keypadRangeHint(kParaDouble, 0.5, 2), L" (0.50 - 2.00)");
  EXPECT_EQ(keypadRangeHint(kParaText, 0, 999999999), L"");
}

TEST(PromptInput, SignedWholeNumbersInModeTwo) {
  // The empty text and a lone minus must pass, because they are steps on the way to typing a
  // number such as -12. Leading zeros pass as well.
  for (const wchar_t* ok : {L"", L"-", L"-12", L"0", L"007"}) EXPECT_TRUE(codeInputAccepts(2, ok)) << ok;
  for (const wchar_t* bad : {L"1-2", L"+5", L"1.5", L" 1", L"--1", L"a"}) EXPECT_FALSE(codeInputAccepts(2, bad)) << bad;
  // Mode 1 puts no limit on the text, so even 1-2, which mode 2 rejects, is accepted.
  for (const wchar_t* any : {L"", L"1-2", L"free text"}) EXPECT_TRUE(codeInputAccepts(1, any)) << any;
}

}  // namespace
