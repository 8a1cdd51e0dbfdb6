/*
 * Turns a mask of graph kinds into one translated message and shows it, with an empty text as the
 * signal to show no prompt.
 */
#include "app/model/drawing/SkippedKinds.h"

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/Glyph.h"
#include "app/model/drawing/GraphManager.h"

int skippedKindBit(int graphType) {
  switch (graphType) {
    case GlyphType::Contour: return SkippedContour;
    case GlyphType::Group: return SkippedGroup;
    default: return 0;
  }
}

std::wstring skippedKindsText(int bits) {
  if (bits < 1 || bits > 15) return {};
  static const struct {
    int bit;
    const wchar_t* key;
  } kKinds[] = {{SkippedScan, L"Scan"}, {SkippedText, L"Text"}, {SkippedGroup, L"Group"}, {SkippedContour, L"Conout"}};
  std::wstring text = L"(";
  for (const auto& k : kKinds) {
    if (bits & k.bit) text += tr(k.key) + L" - ";
  }
  // Cuts the last separator. The range check guarantees at least one kind, so there is one to cut:
  // mask 9 builds "(Scan - Conout - " before translation and keeps "(Scan - Conout".
  text.resize(text.size() - 3);
  return text + L")" + tr(L"do not deal");
}

std::optional<PromptAnswer> CGraphManager::reportSkippedKinds(int bits) {
  const std::wstring text = skippedKindsText(bits);
  if (text.empty()) return std::nullopt;
  return showPrompt(text, PromptButtons::Ok);
}
