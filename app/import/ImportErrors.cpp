#include "app/import/ImportErrors.h"

#include <new>
#include <stdexcept>

#include "app/core/AppServices.h"
#include "platform/Text.h"
#include "shared/DxfErrorTexts.h"

const wchar_t* dxfErrorTextKey(int code) {
  static constexpr const wchar_t* keys[dxfErrorCount] = {
      L"DxfError_None",        L"DxfError_Unknown",     L"DxfError_InvalidPath", L"DxfError_Broken",
      L"DxfError_Empty",       L"DxfError_Format",      L"DxfError_IllegalData", L"DxfError_InvalidBlock",
      L"DxfError_NoMemory",    L"DxfError_WriteFailed",
  };
  if (code == DxfErrTooLarge) return L"FileError_ExpandsBeyondDrawing";
  return code >= 0 && code < dxfErrorCount ? keys[code] : keys[DxfErrUnknown];
}

std::wstring dxfErrorMessage(int code) { return tr(dxfErrorTextKey(code)); }

std::wstring importFailureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return dxfErrorMessage(DxfErrNoMemory);
  return platform::fromUtf8(e.what());
}
