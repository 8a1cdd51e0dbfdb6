// "lastSysStute.txt": the operator's jog and loop settings and the workpieces done.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <locale>
#include <sstream>

#include "app/core/AppPaths.h"
#include "app/core/MainApp.h"
#include "app/core/SerialEng.h"
#include "app/core/SysParaHost.h"

namespace {

std::filesystem::path lastStateFile() { return userDataDir() / "lastSysStute.txt"; }

bool movedBy(double a, double b, double tolerance) { return std::fabs(a - b) > tolerance; }

}  // namespace

LastSysState LastSysState::fromBlock(const SysParaBlock& block) {
  LastSysState s;
  s.stepJog = block.work.stepJog;
  s.stepLengthLinear = block.work.stepLengthLinear;
  s.stepLengthRotary = block.work.stepLengthRotary;
  s.fastJog = block.work.fastJog;
  s.fastJogSpeed = block.work.fastJogSpeed;
  s.slowJogSpeed = block.work.slowJogSpeed;
  s.loopCount = block.work.loopCount;
  s.loopInterval = block.work.loopInterval;
  s.workpiecesDone = block.workpieceCounter.WorkpieceCount_DoneNum;
  return s;
}

bool LastSysState::changedFrom(const LastSysState& last) const {
  return stepJog != last.stepJog || movedBy(stepLengthLinear, last.stepLengthLinear, 0.001) ||
         movedBy(stepLengthRotary, last.stepLengthRotary, 0.1) || fastJog != last.fastJog ||
         movedBy(fastJogSpeed, last.fastJogSpeed, 0.01) || movedBy(slowJogSpeed, last.slowJogSpeed, 0.01) ||
         loopCount != last.loopCount || movedBy(loopInterval, last.loopInterval, 0.0001) ||
         workpiecesDone != last.workpiecesDone;
}

void CMainApp::loadLastSysState() {
  SysParaBlock* block = getSysParaBlock();
  if (!block) return;
  // Ten short lines: a file far larger is not this file and is not read.
  constexpr std::uintmax_t kMaxSize = 64u << 10;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(lastStateFile(), ec);
  if (!ec && size > kMaxSize) {
    log("Warning", L"lastSysStute.txt is too large to be this file; the block's defaults are used");
    return;
  }
  CSerialEng file;
  if (!file.openRead(lastStateFile())) {
    // A missing file is a first start; anything else is a damaged file.
    if (file.getErrorCode() != 1)
      log("Warning", L"lastSysStute.txt is damaged (error " + std::to_wstring(file.getErrorCode()) +
                         L"); the block's defaults are used");
    file.closeRead();
    return;
  }
  WorkSetting& work = block->work;
  const WorkSetting defaultWork;
  const WorkpieceCounter defaultCount;
  int format = 0;
  bool flag = false;
  double real = 0.0;
  int whole = 0;
  // A value goes to its field only within the machining panel's own rule; one that breaks it (a
  // step of -5 mm would jog the other way, a speed of 0 or below reach the card as a huge word)
  // takes the field's default, and the log says so.
  const auto take = [&](const wchar_t* what, auto value, bool valid, auto& field, auto fallback) {
    if (valid) {
      field = value;
      return;
    }
    field = fallback;
    std::wostringstream line;
    line.imbue(std::locale::classic());
    line << L"lastSysStute.txt: " << what << L" " << value << L" is out of its range; the default " << fallback
         << L" is used";
    log("Warning", line.str());
  };
  const auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
  // Each value goes to its field as soon as it is read; the first failing read ends the reading.
  const bool complete =
      file.readInt(format) && (file.readBool(flag) && (work.stepJog = flag, true)) &&
      (file.readDouble(real) &&
       (take(L"step of linear axes", real, positive(real), work.stepLengthLinear, defaultWork.stepLengthLinear), true)) &&
      (file.readDouble(real) &&
       (take(L"step of rotary axes", real, positive(real), work.stepLengthRotary, defaultWork.stepLengthRotary), true)) &&
      (file.readBool(flag) && (work.fastJog = flag, true)) &&
      (file.readDouble(real) &&
       (take(L"fast jog speed", real, positive(real), work.fastJogSpeed, defaultWork.fastJogSpeed), true)) &&
      (file.readDouble(real) &&
       (take(L"slow jog speed", real, positive(real), work.slowJogSpeed, defaultWork.slowJogSpeed), true)) &&
      // -1 repeats without end, 0 and 1 run once.
      (file.readInt(whole) && (take(L"job repetitions", whole, whole >= -1, work.loopCount, defaultWork.loopCount), true)) &&
      (file.readDouble(real) &&
       (take(L"pause between repetitions", real, std::isfinite(real) && real >= 0.0, work.loopInterval,
             defaultWork.loopInterval),
        true)) &&
      (file.readInt(whole) && (take(L"workpieces done", whole, whole >= 0, block->workpieceCounter.WorkpieceCount_DoneNum,
                                    defaultCount.WorkpieceCount_DoneNum),
                               true));
  if (!complete)
    log("Warning", L"lastSysStute.txt is damaged (error " + std::to_wstring(file.getErrorCode()) +
                       L"); the values after the damage keep their defaults");
  file.closeRead();
}

bool CMainApp::saveLastSysState() {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return true;
  const LastSysState now = LastSysState::fromBlock(*block);
  if (!now.changedFrom(lastWritten_)) return true;

  CSerialEng file;
  bool ok = file.openWrite(lastStateFile(), false);
  if (ok) {
    file.writeInt(1);
    file.writeBool(now.stepJog);
    file.writeDouble(now.stepLengthLinear);
    file.writeDouble(now.stepLengthRotary);
    file.writeBool(now.fastJog);
    file.writeDouble(now.fastJogSpeed);
    file.writeDouble(now.slowJogSpeed);
    file.writeInt(now.loopCount);
    file.writeDouble(now.loopInterval);
    file.writeInt(now.workpiecesDone);
    ok = file.closeWrite();
  }
  if (!ok) {
    // The state stays due: the next call tries again. One report per run of failures.
    if (!lastWriteFailed_) log("Error", L"lastSysStute.txt could not be written");
    lastWriteFailed_ = true;
    return false;
  }
  lastWritten_ = now;
  lastWriteFailed_ = false;
  return true;
}
