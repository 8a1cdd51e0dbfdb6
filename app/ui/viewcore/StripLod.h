#pragma once
// Spatial tiles and levels of detail of a strip batch, so that a drawing of a million segments
// redraws quickly at any zoom: tiles outside the view are skipped, and a zoomed-out view draws a
// thinned copy of each strip whose dropped vertices lie within half a pixel of the kept path (an
// arc of many short steps keeps only the vertices its chords need at that size).
// The tiles are made once per batch; a level is thinned once, on its first use, and kept. Within a
// tile the strips go in the draw order of their groups (StripBatch::drawnBefore), the tiles in the
// order of their places: a batch whose strips changed groups draws as one made anew.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app/model/Geometry.h"
#include "app/model/GlyphPainter.h"

class StripBatchLod {
 public:
  // The strips of one tile at one level, as vertex indices into the batch, grouped by the
  // batch's groups in their order: strip i's indices follow those of the strips before it
  // (counts[0] + ... + counts[i - 1] of them).
  struct Piece {
    struct Run {
      size_t group = 0;
      size_t firstStrip = 0;  // into counts / strips
      size_t stripCount = 0;
    };
    std::vector<uint32_t> indices;
    std::vector<int> counts;
    std::vector<uint32_t> strips; // the batch strip of each
    std::vector<Run> runs;
    size_t vertexCount() const { return indices.size(); }
  };
  struct Tile {
    Rect2d box;                   // of its strips
    std::vector<uint32_t> strips; // batch strip indices, in group order
    size_t vertices = 0;          // of its strips, all
  };

  // Tiles of about `perTile` vertices each over the batch's extent.
  explicit StripBatchLod(const StripBatch& batch, size_t perTile = 65536);
  // The same batch, moved to another place (its arrays unchanged).
  void rebind(const StripBatch& batch) { batch_ = &batch; }

  const std::vector<Tile>& tiles() const { return tiles_; }
  // The coarsest level whose tolerance is at most half the pixel size (0: every vertex).
  int levelFor(double pixelSize) const;
  // Vertices dropped at a level may lie this far from the kept path.
  double tolerance(int level) const;
  // The tile's strips at that level (thinned on first use).
  const Piece& piece(size_t tile, int level);
  // Thins those of the tiles not yet thinned at that level, on several threads.
  void thin(const std::vector<size_t>& tiles, int level);
  // The tile's strips at that level as kept, or null where not thinned yet.
  const Piece* kept(size_t tile, int level) const;
  // The tile's strips at that level thinned anew, not kept; thinInto fills `out` (its room kept).
  Piece thinned(size_t tile, int level) const;
  void thinInto(size_t tile, int level, Piece& out) const;
  // Keeps a piece thinned anew (thinned) as that of the tile at that level.
  const Piece& keepThinned(size_t tile, int level, Piece&& piece) { return keep(tile, level, std::move(piece)); }
  // The pieces kept at that level let go.
  void forgetLevel(int level);
  // The pieces kept, of every tile and level.
  size_t keptPieces() const { return pieces_.size(); }
  // The strips given another group (the batch's restyles new to this): the tiles that hold
  // them, whose pieces are let go (their strips go in the new order of their groups).
  std::vector<size_t> restyle(const std::vector<StripBatch::Restyle>& restyles);

 private:
  static constexpr uint32_t kNoTile = UINT32_MAX;
  const Piece& keep(size_t tile, int level, Piece&& piece);
  // The draw order of the batch's groups (StripBatch::drawnBefore).
  void rankGroups();
  // A tile's strips in the draw order of their groups.
  void orderStrips(size_t tile);

  const StripBatch* batch_;
  std::vector<Tile> tiles_;
  std::vector<uint32_t> groupOfStrip_;
  std::vector<uint32_t> rank_;         // of each group, in the draw order
  std::vector<uint32_t> tileOfStrip_;  // made at the first restyle
  double unit_ = 1e-6;
  std::map<std::pair<size_t, int>, Piece> pieces_;
};

// The tiles of a batch made on a loader's thread, handed to the window's painter: the loader offers
// them for the batch's id (replacing any offered before), the painter takes them when it first
// draws a batch of that id, and rebinds them to its batch.
void offerStripBatchLod(uint64_t batchId, std::unique_ptr<StripBatchLod> lod);
std::unique_ptr<StripBatchLod> takeStripBatchLod(uint64_t batchId);
