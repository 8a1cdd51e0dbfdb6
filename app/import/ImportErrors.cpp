/*
 * Turns the reader's error codes, and exceptions that ended an import, into text for the operator.
 * A code becomes a key in dxfErrorTextKey and a translated text in dxfErrorMessage, on which the
 * functions for exceptions and for refused files build.
 */
#include "app/import/ImportErrors.h"

#include <new>
#include <stdexcept>

#include "app/core/AppServices.h"
#include "platform/Text.h"
#include "app/core/TextFormat.h"
#include "shared/DxfErrorTexts.h"

const wchar_t* dxfErrorTextKey(int code) {
  // Indexed by the error code, so the order of the keys must follow the codes.
  static constexpr const wchar_t* keys[dxfErrorCount] = {
      L"DxfError_None",        L"DxfError_Unknown",     L"DxfError_InvalidPath", L"DxfError_Broken",
      L"DxfError_Empty",       L"DxfError_Format",      L"DxfError_IllegalData", L"DxfError_InvalidBlock",
      L"DxfError_NoMemory",    L"DxfError_WriteFailed",
  };
  // Tested before the range check, which would otherwise turn this code into the unknown error.
  if (code == DxfErrTooLarge) return L"FileError_ExpandsBeyondDrawing";
  return code >= 0 && code < dxfErrorCount ? keys[code] : keys[DxfErrUnknown];
}

std::wstring dxfErrorMessage(int code) { return tr(dxfErrorTextKey(code)); }

std::wstring importFailureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return dxfErrorMessage(DxfErrNoMemory);
  return platform::fromUtf8(e.what());
}

namespace {

// 24000000 as "24 000 000".
std::wstring grouped(std::size_t n) {
  std::wstring digits = std::to_wstring(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits still to come are a multiple of three: 1234567 gets one at
    // i = 1 (6 left) and i = 4 (3 left). The test for i > 0 keeps 123456 from starting with a
    // space.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += L' ';
    out += digits[i];
  }
  return out;
}

}  // namespace

std::wstring expansionRefusal(std::size_t askedEntities, std::size_t askedPoints, std::size_t allowedEntities,
                              std::size_t allowedPoints) {
  // Points are named when both limits are passed, and also when neither is. With 5000 of 4000
  // primitives and 10 of 100 points both tests are false, so the primitives are named.
  const bool points = askedPoints > allowedPoints || askedEntities <= allowedEntities;
  const std::wstring detail =
      points ? fillTextFormat(tr(L"FileError_ExpandsToPoints"), {grouped(askedPoints), grouped(allowedPoints)})
             : fillTextFormat(tr(L"FileError_ExpandsToEntities"), {grouped(askedEntities), grouped(allowedEntities)});
  return dxfErrorMessage(DxfErrTooLarge) + L"\n" + detail;
}
