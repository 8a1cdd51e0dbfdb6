/*
 * Locates and checks a firmware image, and follows an upgrade that is already being sent. Each
 * tick moves the upgrade on by at most one phase: from sending, through the restart wait, to the
 * request that the operator restarts the program. The time is counted in ticks and not read from a
 * clock, so tick has to be called at the kTickMs interval. cancel can end the upgrade from either
 * phase that is not finished.
 */
#include "app/operation/FirmwareUpgrade.h"

#include <cstdint>
#include <fstream>
#include <system_error>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "platform/Paths.h"
#include "shared/IMotionCore.h"

namespace firmware {

std::wstring family(int cardType) { return cardType >= 4 ? L"K7T" : L"K7M"; }

std::wstring cardModel(int cardType) {
  switch (cardType) {
    case 1: return L"K7R";
    case 4: return L"K7T";
    case 2: return L"TQ350N";
    default: return L"K7M";
  }
}

std::filesystem::path imagePath(int cardType, int version) {
  return platform::exeDirPath() / "Update" / (family(cardType) + L"_V" + std::to_wstring(version) + L".ufo");
}

bool loadImage(const std::filesystem::path& file, std::vector<int>& image) {
  image.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // Both size rules apply together, so the smallest size accepted is 16 bytes: 14 passes the
  // minimum but is no multiple of 4.
  if (ec || size < kMinImageBytes || size % 4 != 0 || size > kMaxImageBytes) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes(static_cast<size_t>(size));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.gcount() != static_cast<std::streamsize>(size)) {
    return false;
  }
  image.reserve(bytes.size());
  for (char c : bytes) image.push_back(static_cast<int8_t>(c));
  return true;
}

}  // namespace firmware

CFirmwareUpgrade::CFirmwareUpgrade(IMotionCore* motion) : motion_(motion) {}

void CFirmwareUpgrade::tick() {
  switch (phase_) {
    case Phase::Sending: {
      if (!motion_ || !motion_->isConnected()) return;  // the bar waits for the link
      const int p = motion_->getFirmwareUpdateProgress();
      if (p < 100) {
        bar_ = p < 0 ? 0 : p;
        return;
      }
      // Sent once per upgrade, because the phase leaves Sending right after it.
      motion_->restartCard();
      phase_ = Phase::Restarting;
      restartMs_ = 0;
      return;
    }
    case Phase::Restarting:
      restartMs_ += kTickMs;
      // The wait ends on the 15th tick (15 * 100 ms). Until then the bar starts over and runs from
      // 1 to 14.
      if (restartMs_ >= kRestartWaitMs) {
        phase_ = Phase::RestartRequested;
      } else {
        bar_ = restartMs_ / 100;
      }
      return;
    default:
      return;
  }
}

bool CFirmwareUpgrade::cancel() {
  // After the end there is nothing to stop, so a second call neither asks nor reaches the module.
  if (finished()) return true;
  if (phase_ == Phase::Sending && showPrompt(tr(L"Msg_SureCancelUpgrade"), PromptButtons::YesNo) != PromptAnswer::Yes) {
    return false;
  }
  if (motion_) motion_->endFirmwareUpdate();
  phase_ = Phase::Cancelled;
  return true;
}

const wchar_t* CFirmwareUpgrade::messageKey() const {
  return phase_ == Phase::Sending || phase_ == Phase::Cancelled ? L"Msg_HardwareIsUpgrading_Waitting"
                                                                 : L"Msg_HardwareIsRestarting_Waitting";
}

const wchar_t* CFirmwareUpgrade::closingMessageKey() const {
  return phase_ == Phase::RestartRequested ? L"Msg_HardwareRestartDone_RestartSoft" : L"";
}
