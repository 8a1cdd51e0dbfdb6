#pragma once
// Controller firmware: the image file and its check, shared by the version check after a
// connection and the frame's manual upgrade, and the state of a running upgrade that the
// upgrade dialog shows (it only lays the state out and forwards Cancel).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class IMotionCore;

namespace firmware {

// An image file holds at least 14 bytes, a whole number of 32-bit words and at most 16 MiB.
inline constexpr std::uintmax_t kMinImageBytes = 14;
inline constexpr std::uintmax_t kMaxImageBytes = 16u << 20;

// "K7T" for card type 4 and above, else "K7M".
std::wstring family(int cardType);
// The window title of the upgrade: "K7R", "K7T", "TQ350N" or "K7M".
std::wstring cardModel(int cardType);
// <exe>/Update/<family>_V<version>.ufo
std::filesystem::path imagePath(int cardType, int version);
// Reads and checks the file; the image has one int per byte, the byte sign-extended (0xFF is
// -1). False (image empty) for a file that cannot be read or fails the check.
bool loadImage(const std::filesystem::path& file, std::vector<int>& image);

}  // namespace firmware

// One upgrade from the moment the image was handed to the motion module: the dialog calls tick()
// every 100 ms and closes when finished() is true.
class CFirmwareUpgrade {
 public:
  enum class Phase {
    Sending,           // the module sends the image; the bar shows its progress
    Restarting,        // everything was sent and the card told to restart; waiting 1.5 s
    RestartRequested,  // the wait is over: the operator restarts the program
    Cancelled,
  };
  static constexpr int kTickMs = 100;
  static constexpr int kRestartWaitMs = 1500;

  explicit CFirmwareUpgrade(IMotionCore* motion);

  // One timer tick of the dialog.
  void tick();
  // Cancel, Escape or the close box: while sending the operator is asked first
  // ("Msg_SureCancelUpgrade"); true when the upgrade was cancelled (the module's transfer ends).
  bool cancel();

  Phase phase() const { return phase_; }
  bool finished() const { return phase_ == Phase::RestartRequested || phase_ == Phase::Cancelled; }
  int barPosition() const { return bar_; }
  // The text key of the message line.
  const wchar_t* messageKey() const;
  // The text key shown when the dialog closes ("Msg_HardwareRestartDone_RestartSoft" after the
  // restart wait, none after a cancel).
  const wchar_t* closingMessageKey() const;

 private:
  IMotionCore* motion_;
  Phase phase_ = Phase::Sending;
  int bar_ = 0;
  int restartMs_ = 0;
};
