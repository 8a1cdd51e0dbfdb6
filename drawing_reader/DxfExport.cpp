// The library's only export.
#include <new>

#include "drawing_reader/DxfFileParse.h"

extern "C" IDxfFileParse* newDxfFileParse() { return new (std::nothrow) DxfParse::CDxfFileParse(); }
