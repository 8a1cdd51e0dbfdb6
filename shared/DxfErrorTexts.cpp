/*
 * Looks up error texts with the code as table index, so the entries must keep the order of the
 * DxfErrorCode values.
 */
#include "shared/DxfErrorTexts.h"

const wchar_t* const dxfErrorTexts[dxfErrorCount] = {
    L"无异常",
    L"未知错误",
    L"文件路径无效或文件被占用",
    L"文件被损坏",
    L"文件为空",
    L"文件格式错误",
    L"出现非法数据",
    L"出现无效块",
    L"内存不足",
    L"文件写入失败",
};

std::wstring getDxfErrorText(int code) {
  if (code == DxfErrTooLarge) return L"文件展开后超出了图形所能容纳的范围。";
  if (code < 0 || code >= dxfErrorCount) code = DxfErrUnknown;
  return dxfErrorTexts[code];
}
