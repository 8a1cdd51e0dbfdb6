/*
 * Saves the layer settings with a drawing and brings them back in two stages. visitLayer holds the
 * field order once, and Writer and Reader are the visitors that carry it out, so both directions
 * stay in step. readLayerSection fills a separate LayerSectionData, and only commitLayerSection,
 * called afterwards, changes the live block.
 */
#include "app/model/drawing/LayerSection.h"

#include <cmath>
#include <cstdio>

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "app/core/Prompt.h"
#include "app/core/SerialEng.h"
#include "app/model/drawing/RecordIo.h"
#include "shared/ListText.h"

namespace {

// True when the value lies within the limits of the layer row of that key, or equals its
// default.
bool withinRow(const wchar_t* key, double value) {
  // A key without a row has no limits to check, so its value passes.
  const int index = layerParaIndex(key);
  if (index < 0) return true;
  const ParaDef& row = getLayerParaTables()[0][index];
  if (value >= row.minValue && value <= row.maxValue) return true;
  // A row's default may lie outside its own limits, and is still accepted.
  double def = 0.0;
  return parseParaNumber(row, row.defaultText, &def) && def == value;
}

// Writes the fields of a layer record.
class Writer {
 public:
  explicit Writer(CSerialEng& file) : f(file) {}
  // Every Writer method returns true, so the && chains in visitLayer run to their end when
  // writing.
  bool real(const wchar_t*, double& v) {
    f.writeDouble(v);
    return true;
  }
  bool integer(const wchar_t*, int& v) {
    f.writeInt(v);
    return true;
  }
  bool flag(bool& v) {
    f.writeBool(v);
    return true;
  }
  bool curve(std::vector<IntPair>& nodes, std::wstring&) {
    // The count goes first because Reader::curve needs it to know how many pairs follow. The text
    // form is not written; the reader rebuilds it from the nodes.
    f.writeInt(static_cast<int>(nodes.size()));
    for (const IntPair& p : nodes) {
      f.writeInt(p.x);
      f.writeInt(p.y);
    }
    return true;
  }
  bool spacers(int count) {
    for (int i = 0; i < count; ++i) f.writeWText(L" ");
    return true;
  }
  bool text(std::wstring& v) {
    f.writeWText(v);
    return true;
  }

 private:
  CSerialEng& f;
};

// Reads the fields of a layer record into a copy of the current layer; a value outside its
// row's limits keeps the current one and is noted.
class Reader {
 public:
  Reader(CSerialEng& file, int layerNumber, std::vector<std::wstring>& rejected)
      : f(file), layer(layerNumber), notes(rejected) {}
  bool real(const wchar_t* key, double& v) {
    double x = 0.0;
    if (!recordio::readFinite(f, x)) return false;
    // A rejected value still returns true: it has been consumed, so the next field is read from
    // the right place. Only a failed read returns false and ends the record.
    if (withinRow(key, x)) v = x;
    else note(key, x);
    return true;
  }
  bool integer(const wchar_t* key, int& v) {
    int x = 0;
    if (!f.readInt(x)) return false;
    if (withinRow(key, x)) v = x;
    else note(key, x);
    return true;
  }
  bool flag(bool& v) { return f.readBool(v); }
  bool curve(std::vector<IntPair>& nodes, std::wstring& text) {
    int count = 0;
    if (!recordio::readCount(f, count, 2)) return false;
    // Pairs gather in a local list, so a read that fails halfway leaves the layer's nodes and
    // their text as they were.
    std::vector<IntPair> list;
    for (int i = 0; i < count; ++i) {
      IntPair p;
      if (!f.readInt(p.x) || !f.readInt(p.y)) return false;
      list.push_back(p);
    }
    nodes = std::move(list);
    // The text is encoded again from the new nodes to keep the two forms of the curve in
    // agreement.
    encodeCurveNodes(text, nodes);
    return true;
  }
  bool spacers(int count) {
    for (int i = 0; i < count; ++i) {
      if (!f.readLine()) return false;
    }
    return true;
  }
  bool text(std::wstring& v) { return f.readWText(v); }

 private:
  void note(const wchar_t* key, double value) {
    char buf[64];
    // %g keeps six significant digits, so 1234567 is noted as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%g", value);
    std::wstring line = L"Layer " + std::to_wstring(layer) + L": " + key + L" = ";
    for (const char* p = buf; *p; ++p) line += static_cast<wchar_t>(*p);
    line += L" is out of range; the current value is kept";
    notes.push_back(std::move(line));
  }

  CSerialEng& f;
  int layer;
  std::vector<std::wstring>& notes;
};

// One layer record in the order of the file for that format number.
template <class V>
bool visitLayer(V& v, LayerSetting& l, int version) {
  // Records from format 11 on carry extra fields. For older ones those members are not visited and
  // keep what the layer already held.
  const bool full = version >= 11;
  // The order of the calls is the order in the file, and && stops at the first failure. Moving a
  // field here changes the format for reading and writing alike.
  if (!v.real(L"LP.MaunSpeed", l.MaunSpeed) || !v.flag(l.NoManu) || !v.flag(l.NoCloseGasInManu)) return false;
  if (full && !(v.flag(l.IsPulseMode) && v.integer(L"LP.PulseWidth", l.PulseWidth) &&
                v.real(L"LP.PulseIntervalLenght", l.PulseIntervalLenght) && v.flag(l.IsEnableLaser))) {
    return false;
  }
  if (!(v.integer(L"LP.PeakPower", l.PeakPower) && v.integer(L"LP.PWMDuty", l.PWMDuty) &&
        v.integer(L"LP.PWMFreq", l.PWMFreq) && v.integer(L"LP.LaserOnParkingTime", l.LaserOnParkingTime) &&
        v.integer(L"LP.LaserOnLagTime", l.LaserOnLagTime) &&
        v.integer(L"LP.LaserOffInAdvanceTime", l.LaserOffInAdvanceTime))) {
    return false;
  }
  if (full && !(v.flag(l.IsEnableAuxLaser) && v.integer(L"LP.AuxPeakPower", l.AuxPeakPower) &&
                v.integer(L"LP.AuxPWMDuty", l.AuxPWMDuty) && v.integer(L"LP.AuxPWMFreq", l.AuxPWMFreq))) {
    return false;
  }
  if (!(v.flag(l.IsPowerAdjustWithSpeed) && v.curve(l.pwmCurve, l.PWMCurveNodes) &&
        v.flag(l.IsFreqAdjustWithSpeed) && v.curve(l.freqCurve, l.FreqCurveNodes) &&
        v.real(L"LP.ManuProtectGasPressure", l.ManuProtectGasPressure) &&
        v.real(L"LP.HeadProtectGasPressure", l.HeadProtectGasPressure))) {
    return false;
  }
  // The two layouts differ in order as well as content: the older one puts the wire feed speed
  // before the gas delays and has neither the advance stop time nor the swing head speed.
  if (full) {
    if (!(v.integer(L"LP.GasReachDelay", l.GasReachDelay) && v.integer(L"LP.GasKeepDelay", l.GasKeepDelay) &&
          v.real(L"LP.WireFeedSpeed", l.WireFeedSpeed) && v.integer(L"LP.WireFeedDelay", l.WireFeedDelay) &&
          v.integer(L"LP.WireFeedAdvanceStopTime", l.WireFeedAdvanceStopTime) &&
          v.real(L"LP.SwingHeadWorkVel", l.SwingHeadWorkVel))) {
      return false;
    }
  } else if (!(v.real(L"LP.WireFeedSpeed", l.WireFeedSpeed) && v.integer(L"LP.GasReachDelay", l.GasReachDelay) &&
               v.integer(L"LP.GasKeepDelay", l.GasKeepDelay) && v.integer(L"LP.WireFeedDelay", l.WireFeedDelay))) {
    return false;
  }
  LaserRamp& s = l.slowStart;
  LaserRamp& e = l.slowEnd;
  // The four spacers hold the place of four lines between the mark time and the note; without them
  // the note would be read from the wrong line.
  return v.integer(L"LP.SlowStartType", s.type) && v.integer(L"LP.SlowStartTime", s.time) &&
         v.integer(L"LP.SlowStartTimeDelay", s.timeDelay) &&
         v.integer(L"LP.SlowStartMinPowerPrecent", s.minPowerPercent) &&
         v.integer(L"LP.SlowStartMinDAPrecent", s.minDaPercent) && v.real(L"LP.SlowStartLen", s.length) &&
         v.real(L"LP.SlowStartLenDelay", s.lengthDelay) && v.integer(L"LP.SlowEndType", e.type) &&
         v.integer(L"LP.SlowEndTime", e.time) && v.integer(L"LP.SlowEndTimeDelay", e.timeDelay) &&
         v.integer(L"LP.SlowEndMinPowerPrecent", e.minPowerPercent) &&
         v.integer(L"LP.SlowEndMinDAPrecent", e.minDaPercent) && v.real(L"LP.SlowEndLen", e.length) &&
         v.real(L"LP.SlowEndLenDelay", e.lengthDelay) && v.flag(l.IsPreHeatMaun) &&
         v.integer(L"LP.PreHeatWeldPower", l.PreHeatWeldPower) &&
         v.integer(L"LP.LaserMarkPointTime", l.LaserMarkPointTime) && v.spacers(4) && v.text(l.Note);
}

}  // namespace

void writeLayerSection(CSerialEng& file, const SysParaBlock& block) {
  file.writeText("Is_Write_LayerPara");
  const bool on = block.soft.IsSaveLayerParaWtihGraphFile;
  // The flag is written even when it is off, since the reader uses it to tell whether layer
  // records follow.
  file.writeBool(on);
  if (!on) return;
  Writer w(file);
  for (int k = 0; k < kLayerCount; ++k) {
    file.writeTextInt("Layer NO:", k + 1);
    // visitLayer takes a layer it may change, and the block is const here, so a copy is passed.
    LayerSetting copy = block.layers[k];
    // visitLayer only compares the number with 11, so 14 selects the full layout.
    visitLayer(w, copy, 14);
  }
}

bool readLayerSection(CSerialEng& file, int version, const SysParaBlock& current, LayerSectionData& out) {
  // These are reset first so that an early return cannot leave results of a previous read. A
  // failure inside the records leaves present set and complete clear, which commitLayerSection
  // reports as Incomplete.
  out.present = false;
  out.complete = false;
  out.rejected.clear();
  // Formats below 6 have no layer section: nothing is consumed and the read counts as successful.
  if (version < 6) return true;
  bool on = false;
  if (!file.readLine() || !file.readBool(on)) return false;
  if (!on) return true;
  out.present = true;
  for (int k = 0; k < kLayerCount; ++k) {
    LayerSetting& l = out.layers[k];
    // Starting from the current layer is what lets rejected values and fields missing from older
    // formats keep their present setting.
    l = current.layers[k];
    Reader r(file, k + 1, out.rejected);
    // The heading line is skipped without comparing its number; records are matched to layers by
    // position.
    if (!file.readLine() || !visitLayer(r, l, version)) return false;
  }
  out.complete = true;
  return true;
}

LayerCommit commitLayerSection(const LayerSectionData& data, SysParaBlock& block) {
  if (!data.present) return LayerCommit::None;
  if (!data.complete) {
    appLog("Warning", L"Drawing file: the layer parameters are incomplete and were not loaded");
    return LayerCommit::Incomplete;
  }
  // Checked before the prompt, so the user is not asked about a load that a running job rules out.
  if (block.work.JobState != kJobIdle) {
    appLog("Warning", L"Drawing file: the layer parameters were not loaded while a job runs");
    return LayerCommit::JobRunning;
  }
  // The question appears only when saving layers with the drawing is switched off; with it on, the
  // file's layers are applied without asking.
  if (!block.soft.IsSaveLayerParaWtihGraphFile &&
      showPrompt(tr(L"Msg_IsReloadLayerParaFormFile"), PromptButtons::YesNo) != PromptAnswer::Yes) {
    return LayerCommit::Declined;
  }
  // Out-of-range notes are logged only once the load goes ahead, so a declined one leaves none in
  // the log.
  for (const std::wstring& line : data.rejected) appLog("Warning", L"Drawing file: " + line);
  for (int k = 0; k < kLayerCount; ++k) {
    LayerSetting& live = block.layers[k];
    LayerSetting merged = data.layers[k];
    // These three are not part of the record. The read data holds them as they were when reading
    // began, so they are taken from the live layer to keep any change made since.
    merged.style = live.style;
    merged.FocusPos = live.FocusPos;
    merged.RecentFile = live.RecentFile;
    live = merged;
  }
  return LayerCommit::Applied;
}
