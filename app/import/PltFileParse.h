#pragma once
// The PLT (HP-GL) import: the reader's entities as editable primitives on layer 0.
#include <functional>
#include <string>

#include "app/import/DxfParse.h"
#include "app/import/PltEntities.h"

class CPltFileParse {
 public:
  virtual ~CPltFileParse() = default;

  // Empties out, reads the file and converts every entity; mergeSegments joins chains of short
  // segments into splines (the loaders ask for it, the preview does not). Returns true in every
  // case: a failed read or conversion (a plot that expands beyond what a drawing can hold, out of
  // memory) yields no primitives, its text in errorText and its code in errorCode (when given).
  // An entity whose conversion fails (too large, too far, unusable) is left out and counted in
  // leftOut(). A stopped load yields no primitives and code 0.
  bool load(GlyphList& out, const std::wstring& path, std::wstring* errorText, bool mergeSegments,
            int* errorCode = nullptr);
  // The entities the last load left out.
  const import::LeftOutEntities& leftOut() const { return leftOutList; }

  // The primitives of the reader's entities (layer 0), appended to out; the entities left out are
  // counted in leftOut. 0 when done; DxfErrCancelled (out emptied) when stop answered true (asked
  // before every entity); DxfErrTooLarge (nothing appended) when the primitives expand beyond
  // the budget of one file (ExpansionBudget: what the entities make at least is weighed first,
  // what they make is counted as it is made); DxfErrNoMemory (nothing appended) out of memory.
  // For DxfErrTooLarge `refusal` (when given) receives what the plot asks for and may make.
  static int convert(GlyphList& out, const PltParse::PltEntityList& entities, import::LeftOutEntities& leftOut,
                     const std::function<bool()>& stop = {}, std::wstring* refusal = nullptr);

  // Asked before every command of the read and every entity of the conversion; true ends the load.
  std::function<bool()> stopRequested;

 private:
  import::LeftOutEntities leftOutList;
};
