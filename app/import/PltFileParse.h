#pragma once
// The PLT (HP-GL) import: the reader's entities as editable primitives on layer 0.
#include <string>

#include "app/import/DxfParse.h"
#include "app/import/PltEntities.h"

class CPltFileParse {
 public:
  virtual ~CPltFileParse() = default;

  // Empties out, reads the file and converts every entity; mergeSegments joins chains of short
  // segments into splines (the loaders ask for it, the preview does not). Returns true in every
  // case: a failed read yields no primitives, its text in errorText and its code in errorCode
  // (when given). An entity whose conversion fails is skipped with an "Error" log line.
  bool load(GlyphList& out, const std::wstring& path, std::wstring* errorText, bool mergeSegments,
            int* errorCode = nullptr);

  // The primitives of the reader's entities (layer 0); file names the source in log lines.
  static void convert(GlyphList& out, const PltParse::PltEntityList& entities, const std::wstring& file);
};
