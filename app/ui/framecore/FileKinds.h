#pragma once
// The kinds of file the document commands read and write, told by the extension of the file
// name: the text after its last "." (the whole name when it has none), matched in all lower case
// or all upper case only ("dxf" and "DXF"; "Dxf" is no drawing).
#include <string>

enum class FileKind { None, Dxf, Drawing, Plt, GCode, Teach };

// The extension of the file name of a path.
std::wstring fileExtension(const std::wstring& path);
FileKind fileKindOf(const std::wstring& path);
