#pragma once
// Folders every file path is built from. K7M_EXE_DIR and K7M_LOCAL_APPDATA override the
// executable's folder and the local application data folder (tests point them at temp folders).
#include <filesystem>
#include <string>

namespace platform {

// Folder of the executable, without a trailing separator.
std::wstring getExeDir();
std::string getExeDirA();
std::filesystem::path exeDirPath();

// The user's local application data folder ($XDG_DATA_HOME or ~/.local/share); created when missing.
std::wstring getLocalAppDataDir();
std::string getLocalAppDataDirA();
std::filesystem::path localAppDataPath();

// Today's local date as "YYYY-MM-DD".
std::wstring localDateText();
std::string localDateTextA();

}  // namespace platform
