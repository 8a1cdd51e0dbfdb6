/*
 * Tells what kind of file a path names: fileExtension cuts out the text that fileKindOf then
 * compares, letter case included, with the accepted spellings.
 */
#include "app/ui/framecore/FileKinds.h"

#include <initializer_list>

std::wstring fileExtension(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  // Folders are cut off first, so a dot in one cannot pass for the extension: "C:/v1.2/part"
  // yields "part", hence FileKind::None.
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(dot + 1);
}

FileKind fileKindOf(const std::wstring& path) {
  const std::wstring ext = fileExtension(path);
  const auto is = [&](std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* n : names)
      if (ext == n) return true;
    return false;
  };
  if (is({L"dxf", L"DXF"})) return FileKind::Dxf;
  if (is({L"jwd", L"JWD"})) return FileKind::Drawing;
  if (is({L"plt", L"PLT"})) return FileKind::Plt;
  if (is({L"txt", L"TXT", L"nc", L"NC", L"g", L"G"})) return FileKind::GCode;
  if (is({L"jtd", L"JTD"})) return FileKind::Teach;
  return FileKind::None;
}
