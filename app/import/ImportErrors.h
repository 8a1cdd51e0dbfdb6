#pragma once
// The ten file error codes of the drawing reader (shared/DxfErrorTexts.h), which the PLT reader
// shares, as text keys of the program's languages.
#include <exception>
#include <cstddef>
#include <string>

// The text key of a code; codes outside 0..9 give the key of code 1, but for DxfErrTooLarge.
const wchar_t* dxfErrorTextKey(int code);
// The translated text of a code.
std::wstring dxfErrorMessage(int code);
// The reason of an import that ended by an exception: out of memory (std::bad_alloc, or a
// container asked for more than it can hold) gives the text of DxfErrNoMemory, any other the
// exception's own text.
std::wstring importFailureText(const std::exception& e);

// The text of a file refused for what it makes: DxfErrTooLarge's text and what the file asks for
// against what this program opens of it, e.g. "The file expands to 24 000 000 outline points;
// this program opens up to 2 100 000 for it." The points are named when they are beyond the
// allowance, the primitives otherwise.
std::wstring expansionRefusal(std::size_t askedEntities, std::size_t askedPoints, std::size_t allowedEntities,
                              std::size_t allowedPoints);
