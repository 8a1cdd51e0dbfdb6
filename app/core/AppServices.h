#pragma once
// Small services every part of the program uses: translation of text keys and the system log.
#include <string>

class ISystemLog;

// The text of a key in the current language (the language pack is looked up at every use);
// the key itself when the pack is missing or does not know it.
std::wstring tr(const std::wstring& key);

// The system log module found at start-up (null before).
void setAppSystemLog(ISystemLog* log);
ISystemLog* appSystemLog();
// Writes one line on a channel when the log exists and `enabled` is not 0.
void appLog(const char* channel, const std::wstring& line, int enabled = 1);
