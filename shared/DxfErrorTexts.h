#pragma once
// The ten file error codes and their texts, shared by the DXF reader and the PLT reader.
#include <string>

enum DxfErrorCode : int {
  DxfErrNone = 0,           // "无异常"
  DxfErrUnknown = 1,        // any failure that is not one of the reader's own
  DxfErrOpen = 2,           // the file cannot be opened
  DxfErrDamaged = 3,        // data broken off, over-long line, required group missing
  DxfErrEmpty = 4,          // zero-length file
  DxfErrFormat = 5,         // a group-code line that is not a number, a code without value
  DxfErrIllegalData = 6,    // a number that is not finite
  DxfErrInvalidBlock = 7,   // an INSERT names a block that is missing or cannot be resolved
  DxfErrNoMemory = 8,       // the data needs more memory than the reader allows itself
  DxfErrWriteFailed = 9,    // the output file cannot be written
  DxfErrCancelled = 10,     // the caller's stop check ended the read (no file error; no text)
  DxfErrTooLarge = 11,      // the file expands beyond what a drawing can hold (shared/ImportLimits.h)
};

// Number of codes (0 .. 9).
inline constexpr int dxfErrorCount = 10;

// The texts by code; read-only.
extern const wchar_t* const dxfErrorTexts[dxfErrorCount];

// The text for `code` (DxfErrTooLarge has its own); other codes outside 0..9 give the text of
// code 1.
std::wstring getDxfErrorText(int code);
