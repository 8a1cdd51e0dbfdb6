#pragma once
// The reader object behind IDxfFileParse.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drawing_reader/DxfSections.h"
#include "shared/DxfFileParse.h"
#include "shared/ImportLimits.h"

namespace DxfParse {

// Limits of block expansion: how deep blocks may insert blocks, and what all INSERTs together
// may copy out: the floor of an import's expansion (kExpansionEntities entities, a weight of
// entities plus the points they hold, entityWeight, of kExpansionEntities + kExpansionPoints;
// shared/ImportLimits.h) and as much again as the file states. A drawing beyond the depth is
// treated like a block cycle (those INSERTs stay unresolved, code 7); beyond either size the read
// fails with code 11 (the file expands beyond what a drawing can hold) before anything is copied.
inline constexpr int kMaxBlockDepth = 64;
inline constexpr std::size_t kMaxExpandedEntities = kExpansionEntities;
inline constexpr std::size_t kMaxExpandedWeight = kExpansionEntities + kExpansionPoints;

// What an expansion copies out, and what it may.
struct ExpansionSize {
  std::size_t entities = 0;
  std::size_t weight = 0;
  std::size_t maxEntities = kMaxExpandedEntities;
  std::size_t maxWeight = kMaxExpandedWeight;
  // Set when the planned expansion is refused: the entities it would have copied.
  std::size_t asked = 0;
};

class CDxfFileParse final : public IDxfFileParse {
 public:
  CDxfFileParse() = default;
  CDxfFileParse(const CDxfFileParse&) = delete;
  CDxfFileParse& operator=(const CDxfFileParse&) = delete;
  ~CDxfFileParse() override;

  bool parse(const wchar_t* path) override;
  bool save(const wchar_t* path, const std::vector<CDxfEntity*>& entities, const std::vector<DxfLayer>& layers,
            const std::vector<DxfTextStyle>& textStyles) override;
  std::vector<CDxfEntity*> getEntities() const override { return entities_; }
  std::vector<DxfLayer> getLayers() const override { return layers_; }
  std::vector<DxfTextStyle> getTextStyles() const override { return textStyles_; }
  int getErrorCode() const override { return errorCode_; }
  DxfImportWeight getImportWeight() const override { return weight_; }
  std::wstring getErrorText() const override;
  void setStopCheck(bool (*stop)(void* context), void* context) override {
    stop_ = stop;
    stopContext_ = context;
  }
  std::uint64_t getBytesRead() const override { return bytesRead_.load(std::memory_order_relaxed); }

  // parse of DXF text already in memory.
  void parseText(std::string_view text);
  // The template the writer uses: "dxfTemplate.dxf" in the program's File/ folder.
  static std::filesystem::path templatePath();

 private:
  void parseFrom(DxfGroupReader& reader);
  void resolve(std::vector<std::unique_ptr<CDxfSection>>& sections);

  std::vector<CDxfEntity*> entities_;
  std::vector<DxfLayer> layers_;
  std::vector<DxfTextStyle> textStyles_;
  int errorCode_ = 0;
  DxfImportWeight weight_;
  bool (*stop_)(void*) = nullptr;
  void* stopContext_ = nullptr;
  std::atomic<std::uint64_t> bytesRead_{0};
};

// The whole output file: the template's sections with the given tables and entities.
void writeDxf(DxfOutput& out, DxfGroupReader& tpl, const std::vector<CDxfEntity*>& entities,
              const std::vector<DxfLayer>& layers, const std::vector<DxfTextStyle>& textStyles);

// Resolves the INSERTs inside block definitions, in rounds, until every block holds plain
// entities. Returns false when some could not be resolved (a cycle or nesting beyond the depth
// limit); those INSERTs stay in their blocks and produce nothing. `uses[i]` is how often the
// drawing inserts block i: only the blocks it reaches (directly or through other blocks) are
// expanded (all of them when `uses` is null). `budget` counts what the expansion copies out; the
// sizes are worked out first, the drawing's own `uses` copies included, so an expansion beyond
// the limits fails (error 11) before anything is copied. `expandedSizes` receives each block's
// size.
bool expandNestedBlocks(std::vector<std::unique_ptr<CBlockEntity>>& blocks, ExpansionSize& budget,
                        const std::vector<std::size_t>* uses = nullptr,
                        std::vector<ExpansionSize>* expandedSizes = nullptr);

}  // namespace DxfParse
