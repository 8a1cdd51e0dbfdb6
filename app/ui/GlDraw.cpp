#include "app/ui/GlDraw.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/model/GlyphPainter.h"
#include "app/model/OnThreads.h"
#include "app/ui/GlText.h"
#include "app/ui/viewcore/StripLod.h"

namespace {

struct CircleTable {
  std::array<double, 16> c{}, s{};
  CircleTable() {
    for (int k = 0; k < 16; ++k) {
      c[k] = std::cos(k * geo::kPi / 8);
      s[k] = std::sin(k * geo::kPi / 8);
    }
  }
};

const CircleTable& circleTable() {
  static const CircleTable table;
  return table;
}

void vertex(double x, double y) { glVertex3d(x, y, 0.0); }

}  // namespace

void glFillCircle(const Point2d& p, double r) {
  const CircleTable& t = circleTable();
  glBegin(GL_POLYGON);
  for (int k = 0; k < 16; ++k) vertex(p.x + r * t.c[k], p.y + r * t.s[k]);
  glEnd();
}

void glDrawCircle12(const Point2d& p, double r) {
  static const double c[12] = {1, 0.866, 0.5, 0, -0.5, -0.866, -1, -0.866, -0.5, 0, 0.5, 0.866};
  glBegin(GL_LINE_LOOP);
  for (int k = 0; k < 12; ++k) vertex(p.x + r * c[k], p.y + r * c[(k + 9) % 12]);
  glEnd();
}

void glFillSquare(const Point2d& p, double side) {
  const double h = side / 2;
  glBegin(GL_QUADS);
  vertex(p.x + h, p.y + h);
  vertex(p.x + h, p.y - h);
  vertex(p.x - h, p.y - h);
  vertex(p.x - h, p.y + h);
  glEnd();
}

void glDrawSquare(const Point2d& p, double side) {
  const double h = side / 2;
  glBegin(GL_LINE_LOOP);
  vertex(p.x + h, p.y + h);
  vertex(p.x + h, p.y - h);
  vertex(p.x - h, p.y - h);
  vertex(p.x - h, p.y + h);
  glEnd();
}

void glFillDiamond(const Point2d& p, double a) {
  glBegin(GL_QUADS);
  vertex(p.x - a, p.y);
  vertex(p.x, p.y - a);
  vertex(p.x + a, p.y);
  vertex(p.x, p.y + a);
  glEnd();
}

void glDrawCross(const Point2d& p, double size) {
  const double h = size / 2;
  glBegin(GL_LINES);
  vertex(p.x - h, p.y);
  vertex(p.x + h, p.y);
  vertex(p.x, p.y - h);
  vertex(p.x, p.y + h);
  glEnd();
}

void glDrawXMark(const Point2d& p, double size) {
  glBegin(GL_LINES);
  vertex(p.x + 0.33 * size, p.y + 0.5 * size);
  vertex(p.x - 0.33 * size, p.y - 0.5 * size);
  vertex(p.x - 0.33 * size, p.y + 0.5 * size);
  vertex(p.x + 0.33 * size, p.y - 0.5 * size);
  glEnd();
}

void glDrawLine(const Point2d& a, const Point2d& b) {
  glBegin(GL_LINES);
  vertex(a.x, a.y);
  vertex(b.x, b.y);
  glEnd();
}

void glDrawRectOutline(const Point2d& a, const Point2d& b) {
  glBegin(GL_LINE_LOOP);
  vertex(a.x, a.y);
  vertex(b.x, a.y);
  vertex(b.x, b.y);
  vertex(a.x, b.y);
  glEnd();
}

void glDrawArrowHead(const Point2d& tip, const Point2d& d, double length) {
  const double angle = 0.3490658503988659;
  const double c = std::cos(angle), s = std::sin(angle);
  const Point2d back{-d.x, -d.y};
  const Point2d left{back.x * c - back.y * s, back.x * s + back.y * c};
  const Point2d right{back.x * c + back.y * s, -back.x * s + back.y * c};
  glBegin(GL_LINES);
  vertex(tip.x, tip.y);
  vertex(tip.x + length * right.x, tip.y + length * right.y);
  vertex(tip.x, tip.y);
  vertex(tip.x + length * left.x, tip.y + length * left.y);
  glEnd();
}

void glDrawPointList(std::span<const Point2d> points, int mode) {
  glBegin(static_cast<GLenum>(mode));
  for (auto it = points.rbegin(); it != points.rend(); ++it) vertex(it->x, it->y);
  glEnd();
}

void glDrawPointList24(const std::vector<Point3d>& points, int mode) {
  glBegin(static_cast<GLenum>(mode));
  for (auto it = points.rbegin(); it != points.rend(); ++it) vertex(it->x, it->y);
  glEnd();
}

namespace {

// A few threads that stand by for the window's thread: run(n, part) runs part(0) on the calling
// thread and hands the other parts to the threads that take them meanwhile; it returns once
// part(0) and every part taken are done, and tells which were. A part no thread took in time
// (a busy machine leaves the threads waiting for a core) is left undone: the window's thread
// never waits for a thread that has not started.
class StandbyThreads {
 public:
  explicit StandbyThreads(size_t threads) {
    for (size_t k = 0; k < threads; ++k) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (...) {
        break;  // fewer threads
      }
    }
  }
  ~StandbyThreads() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  std::vector<char> run(size_t n, const std::function<void(size_t)>& part) {
    std::vector<char> done(n, 0);
    if (n == 0) return done;
    auto job = std::make_shared<Job>();
    job->count = n;
    job->part = &part;
    job->done = &done;
    if (n > 1 && !threads_.empty()) {
      {
        std::lock_guard lock(mutex_);
        job_ = job;
        ++generation_;
      }
      wake_.notify_all();
    }
    std::exception_ptr failed;
    try {
      part(0);
      done[0] = 1;
    } catch (...) {
      failed = std::current_exception();
    }
    // No part is taken from now on; those taken are waited for.
    const size_t taken = std::min(job->next.exchange(n), n);
    {
      std::unique_lock lock(job->mutex);
      job->finished.wait(lock, [&] { return job->finishedCount + 1 >= taken; });
    }
    {
      std::lock_guard lock(mutex_);
      if (job_ == job) job_.reset();
    }
    if (failed) std::rethrow_exception(failed);
    return done;
  }

 private:
  struct Job {
    std::atomic<size_t> next{1};
    size_t count = 0;
    const std::function<void(size_t)>* part = nullptr;
    std::vector<char>* done = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    size_t finishedCount = 0;
  };
  void serve() {
    uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || (generation_ != seen && job_); });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      for (;;) {
        const size_t i = job->next.fetch_add(1);
        if (i >= job->count) break;
        bool ok = true;
        try {
          (*job->part)(i);
        } catch (...) {
          ok = false;  // left undone (out of memory): the window's thread does it when it needs it
        }
        std::lock_guard lock(job->mutex);
        if (ok) (*job->done)[i] = 1;
        ++job->finishedCount;
        job->finished.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<Job> job_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

StandbyThreads& standbyThreads() {
  static StandbyThreads threads(threadsAtMost(4) - 1);
  return threads;
}

class CGlGlyphPainter final : public IGlyphPainter {
 public:
  void drawPointList(std::span<const Point2d> points, int mode) override { glDrawPointList(points, mode); }
  void drawLine(const Point2d& a, const Point2d& b) override { glDrawLine(a, b); }
  void fillSquare(const Point2d& p, double side) override { glFillSquare(p, side); }
  void fillCircle(const Point2d& p, double radius) override { glFillCircle(p, radius); }
  void drawArrowHead(const Point2d& tip, const Point2d& d, double length) override {
    glDrawArrowHead(tip, d, length);
  }
  void setColor(double r, double g, double b) override { glColor3d(r, g, b); }
  void enableStipple(int factor, uint16_t pattern) override {
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(factor, pattern);
  }
  void disableStipple() override { glDisable(GL_LINE_STIPPLE); }
  void saveAttributes() override { glPushAttrib(GL_ALL_ATTRIB_BITS); }
  void restoreAttributes() override { glPopAttrib(); }
  void saveColor() override { glPushAttrib(GL_CURRENT_BIT); }
  void restoreColor() override { glPopAttrib(); }
  void setLineWidth(double width) override { glLineWidth(static_cast<GLfloat>(width)); }
  void drawSquare(const Point2d& p, double side) override { glDrawSquare(p, side); }
  void drawCircle12(const Point2d& p, double radius) override { glDrawCircle12(p, radius); }
  void drawCross(const Point2d& p, double size) override { glDrawCross(p, size); }
  void drawXMark(const Point2d& p, double size) override { glDrawXMark(p, size); }
  void fillDiamond(const Point2d& p, double a) override { glFillDiamond(p, a); }
  void drawText(const std::wstring& text, int height, double x, double y, double z) override {
    getWglFontBitmap().drawText(text, height, x, y, z);
  }
  void drawLabelText(const std::wstring& text, int height, double x, double y, double z) override {
    if (collectingLabels_) labels_.push_back({text, height, x, y, z});
    else getWglFontBitmap().drawText(text, height, x, y, z, kLabelBacking);
  }
  // A frame's labels in one pass: the text state is set once, not per label.
  void beginLabels() override {
    labels_.clear();
    collectingLabels_ = true;
  }
  void endLabels() override {
    collectingLabels_ = false;
    if (!labels_.empty()) getWglFontBitmap().drawTexts(labels_, kLabelBacking);
    labels_.clear();
  }
  void drawNumberText(const std::wstring& text, double x, double y, double z) override {
    glDrawNumberText(text, x, y, z);
  }
  void pushMatrix() override { glPushMatrix(); }
  void popMatrix() override { glPopMatrix(); }
  void translate(double x, double y, double z) override { glTranslated(x, y, z); }

  // A batch is cut into tiles once per id; each tile at each level of detail drawn directly or
  // into a strip of a path picture becomes a display list on first use and is replayed afterwards.
  // Tiles outside the view (or outside the strips a path picture has to draw) are skipped.
  void drawStripBatch(const StripBatch& batch, const Rect2d& view, double pixelSize) override {
    // What is kept of batches no frame draws again goes (the views share their lists).
    for (const uint64_t id : takeGoneStripBatches()) forgetBatch(id);
    pending_ = resumed_ = false;
    const auto frameStart = std::exchange(frameStart_, std::nullopt);
    if (batch.id == 0) {
      IGlyphPainter::drawStripBatch(batch, view, pixelSize);
      return;
    }
    sliceStart_ = frameStart.value_or(std::chrono::steady_clock::now());
    lastId_ = batch.id;
    CachedBatch& cached = cachedFor(batch);
    if (cached.restylesSeen < batch.restyles.size()) restyle(batch, cached);
    const int level = cached.lod->levelFor(pixelSize);
    const auto drawRegion = [&](const Rect2d& region) { drawTiles(batch, cached, level, region); };
    if (picture_ && picture_->enabled) {
      if ((unlistedVertices(cached, level, view, picture_->maxListVertices) >= picture_->maxListVertices ||
           visibleVertices(cached, level, view, picture_->minVertices) >= picture_->minVertices) &&
          picture_->paint(batch.id, level, drawRegion, cached.restyled)) {
        picture_->setPartial(pending_);
        return;
      }
      picture_->invalidate();  // not kept up to date while the paths are drawn directly
    }
    drawRegion(view);
  }

  void setPicture(GlPathPicture* picture) { picture_ = picture; }
  bool stripBatchInSlices() const override { return pending_ || resumed_; }
  bool stripBatchPending() const override { return pending_; }
  std::pair<size_t, size_t> lastKept() const {
    for (const CachedBatch& c : batches_)
      if (c.id == lastId_) return {c.lists.size(), c.lod->keptPieces()};
    return {0, 0};
  }
  uint64_t tilesRestyled() const { return tilesRestyled_; }
  void setSlice(std::chrono::milliseconds slice) { slice_ = slice; }
  void setFrameStart(std::chrono::steady_clock::time_point start) { frameStart_ = start; }

  // The lists belong to contexts that are gone.
  void forgetLists() {
    batches_.clear();
    ahead_ = {};
    spare_ = {};
  }
  // What is kept of a batch that is gone: its tiles, thinned pieces and lists (a context of the
  // lists' share group current).
  void forgetBatch(uint64_t id) {
    for (auto it = batches_.begin(); it != batches_.end(); ++it) {
      if (it->id != id) continue;
      for (const auto& [key, list] : it->lists) glDeleteLists(list, 1);
      batches_.erase(it);
      break;
    }
    if (lastId_ == id) lastId_ = 0;
    if (ahead_.id == id) ahead_ = {};
  }
  // A picture that is gone.
  void forgetPicture(const GlPathPicture* picture) { resumes_.erase(picture); }

 private:
  std::vector<CWglFontBitmap::TextAt> labels_;
  bool collectingLabels_ = false;

  struct CachedBatch {
    uint64_t id = 0;
    std::unique_ptr<StripBatchLod> lod;  // refers to the batch while its id stays
    std::map<std::pair<size_t, int>, GLuint> lists;
    std::vector<int> wholeLevels;  // where whole pictures keep pieces, the latest last
    size_t restylesSeen = 0;       // of the batch's restyles, those its tiles took
    std::vector<Rect2d> restyled;  // the box of the strip of each restyle taken
  };

  // The batch's restyles new to what is kept of it: the tiles that hold their strips are thinned
  // and listed anew when next drawn, and the pictures redraw their boxes.
  void restyle(const StripBatch& batch, CachedBatch& cached) {
    const std::vector<StripBatch::Restyle> fresh(batch.restyles.begin() + static_cast<std::ptrdiff_t>(cached.restylesSeen),
                                                 batch.restyles.end());
    cached.restylesSeen = batch.restyles.size();
    for (const size_t t : cached.lod->restyle(fresh)) {
      ++tilesRestyled_;
      for (auto it = cached.lists.lower_bound({t, std::numeric_limits<int>::min()});
           it != cached.lists.end() && it->first.first == t;) {
        glDeleteLists(it->second, 1);
        it = cached.lists.erase(it);
      }
      if (ahead_.id == batch.id)
        for (size_t k = ahead_.tiles.size(); k-- > 0;)
          if (ahead_.tiles[k] == t) {
            ahead_.tiles.erase(ahead_.tiles.begin() + static_cast<std::ptrdiff_t>(k));
            ahead_.pieces.erase(ahead_.pieces.begin() + static_cast<std::ptrdiff_t>(k));
          }
    }
    for (const StripBatch::Restyle& r : fresh) {
      if (r.strip >= batch.firsts.size()) continue;
      const size_t first = static_cast<size_t>(batch.firsts[r.strip]);
      const size_t count = static_cast<size_t>(batch.counts[r.strip]);
      Rect2d box;
      for (size_t k = first; k < first + count; ++k) {
        const StripBatch::Vertex v = batch.vertex(r.strip, k);
        if (k == first) box = Rect2d(v.x, v.y, v.x, v.y);
        else box.include(Point2d{v.x, v.y});
      }
      if (count > 0) cached.restyled.push_back(box);
    }
  }

  CachedBatch& cachedFor(const StripBatch& batch) {
    for (CachedBatch& c : batches_)
      if (c.id == batch.id) return c;
    // The tiles the loader made for this batch, else made here.
    std::unique_ptr<StripBatchLod> lod = takeStripBatchLod(batch.id);
    if (lod) lod->rebind(batch);
    else lod = std::make_unique<StripBatchLod>(batch);
    batches_.push_back({batch.id, std::move(lod), {}, {}, 0, {}});
    if (batches_.size() > kKeptBatches) {
      for (const auto& [key, list] : batches_.front().lists) glDeleteLists(list, 1);
      batches_.pop_front();
    }
    return batches_.back();
  }

  static bool meets(const Rect2d& a, const Rect2d& b) {
    return !(a.maxX < b.minX || a.minX > b.maxX || a.maxY < b.minY || a.minY > b.maxY);
  }

  // Vertices of the tiles in the view that have no display list at the level, counted until
  // `enough`.
  static size_t unlistedVertices(const CachedBatch& cached, int level, const Rect2d& view, size_t enough) {
    size_t n = 0;
    const auto& tiles = cached.lod->tiles();
    for (size_t t = 0; t < tiles.size() && n < enough; ++t)
      if (meets(tiles[t].box, view) && !cached.lists.contains({t, level})) n += tiles[t].vertices;
    return n;
  }

  // Vertices of the tiles a direct draw of the view would replay, counted until `enough` (each
  // tile is thinned to be counted: the rest are thinned when drawn, in the picture's slices).
  // A thinned strip keeps both its ends: where the strips of the tiles in view reach `enough` at
  // two vertices each, nothing need be thinned to know it.
  static size_t visibleVertices(CachedBatch& cached, int level, const Rect2d& view, size_t enough) {
    size_t n = 0;
    const auto& tiles = cached.lod->tiles();
    for (size_t t = 0; t < tiles.size() && n < enough; ++t)
      if (meets(tiles[t].box, view)) n += 2 * tiles[t].strips.size();
    if (n >= enough) return n;
    n = 0;
    std::vector<size_t> next;  // thinned together (a large drawing's first frame thins many)
    for (size_t t = 0; t < tiles.size() && n < enough;) {
      next.clear();
      for (; t < tiles.size() && next.size() < 16; ++t)
        if (meets(tiles[t].box, view)) next.push_back(t);
      cached.lod->thin(next, level);
      for (size_t k = 0; k < next.size() && n < enough; ++k) n += cached.lod->piece(next[k], level).vertexCount();
    }
    return n;
  }

  void drawTiles(const StripBatch& batch, CachedBatch& cached, int level, const Rect2d& region) {
    const auto& tiles = cached.lod->tiles();
    // A whole picture of the paths is drawn in slices of time, one frame each (a tile at least):
    // the tiles in the order a single draw takes them, each later frame going on where the last
    // one stopped, into the picture as it was left.
    const GlPathPicture::Fill fill = picture_ ? picture_->filling() : GlPathPicture::Fill::None;
    const bool sliced = fill == GlPathPicture::Fill::Whole || fill == GlPathPicture::Fill::Resume;
    const bool restyled = fill == GlPathPicture::Fill::Restyled;
    // The frame that begins a picture also places the labels and makes what the batch needs
    // once: it draws a smaller slice.
    const auto whole = picture_ ? std::min(slice_, picture_->maxSlice) : slice_;
    const auto slice = fill == GlPathPicture::Fill::Whole ? whole / 3 : whole;
    // Each picture goes on where its own last slice stopped (two views may fill theirs by turns).
    Resume& resume = resumes_[picture_];
    size_t from = 0;
    if (fill == GlPathPicture::Fill::Resume && resume.batchId == batch.id && resume.level == level)
      from = std::min(resume.next, tiles.size());
    resumed_ = fill == GlPathPicture::Fill::Resume;
    int drawn = 0;
    for (size_t t = from; t < tiles.size(); ++t) {
      if (!meets(tiles[t].box, region)) continue;
      // A slice ends before the tile that would take it beyond its time, as far as the tiles
      // drawn before tell (a tile at least).
      const auto tileStart = std::chrono::steady_clock::now();
      const double expected = nsPerVertex_ * static_cast<double>(tiles[t].vertices);
      if (sliced && drawn > 0 &&
          tileStart - sliceStart_ + std::chrono::nanoseconds(static_cast<int64_t>(expected)) >= slice) {
        pending_ = true;
        resume = {batch.id, level, t};
        return;
      }
      ++drawn;
      // A whole picture is drawn again only when the view changes scale or the paths change: its
      // tiles are thinned and drawn straight from the outlines, and no lists of them are kept;
      // a thinned tile is kept only where it holds at most a quarter of the tile's vertices (a
      // zoomed-out view of curves), at no more than two levels, so that the next picture at that
      // level (a wheel notch seldom leaves it) need not read the outlines again (a large
      // drawing's tiles at every level would cost more memory than its outlines).
      // A tile drawn directly or into a strip a move left bare is drawn again soon: it is kept,
      // thinned and as a list. One drawn into the box of a restyled path is thinned and drawn
      // from the outlines, and nothing of it is kept.
      const StripBatchLod::Piece* kept = cached.lod->kept(t, level);
      StripBatchLod::Piece made;
      if (!kept && sliced) {
        made = thinnedAhead(cached, batch.id, level, region, t);
      } else if (!kept && restyled) {
        if (!spare_.empty()) {
          made = std::move(spare_.back());
          spare_.pop_back();
        }
        cached.lod->thinInto(t, level, made);
      }
      const StripBatchLod::Piece& piece = kept ? *kept : sliced || restyled ? made : cached.lod->piece(t, level);
      GLuint list = 0;
      if (const auto it = cached.lists.find({t, level}); it != cached.lists.end()) list = it->second;
      else if (!sliced && !restyled) list = cached.lists[{t, level}] = compile(batch, piece);
      if (list != 0) glCallList(list);
      else drawRuns(batch, piece, false);  // also where no list could be made
      drawRuns(batch, piece, true);
      if (!kept && sliced && 4 * made.vertexCount() <= tiles[t].vertices) {
        keepWholeLevel(cached, level);
        cached.lod->keepThinned(t, level, std::move(made));
        made = {};
      }
      if (spare_.size() < 8 && made.indices.capacity() > 0) spare_.push_back(std::move(made));
      if (sliced && tiles[t].vertices > 0) {
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - tileStart).count();
        const double sample = ns / static_cast<double>(tiles[t].vertices);
        nsPerVertex_ = nsPerVertex_ > 0 ? 0.6 * nsPerVertex_ + 0.4 * sample : sample;
      }
    }
    if (sliced) resume = {};
  }

  // A whole picture keeps small pieces at no more than two levels: a third one lets go of the
  // pieces of the level used longest ago.
  static void keepWholeLevel(CachedBatch& cached, int level) {
    std::vector<int>& levels = cached.wholeLevels;
    const auto at = std::find(levels.begin(), levels.end(), level);
    if (at != levels.end()) {
      levels.erase(at);
    } else if (levels.size() >= 2) {
      cached.lod->forgetLevel(levels.front());
      levels.erase(levels.begin());
    }
    levels.push_back(level);
  }

  // Tile t of a whole picture thinned, with the next tiles the picture draws that are not kept
  // (a few, thinned meanwhile by the threads that stand by, where they start in time); what a
  // slice's end leaves thinned is drawn by the next slice.
  StripBatchLod::Piece thinnedAhead(CachedBatch& cached, uint64_t id, int level, const Rect2d& region, size_t t) {
    if (ahead_.id != id || ahead_.level != level) ahead_ = {id, level, {}, {}};
    for (size_t k = 0; k < ahead_.tiles.size(); ++k)
      if (ahead_.tiles[k] == t) {
        StripBatchLod::Piece piece = std::move(ahead_.pieces[k]);
        ahead_.tiles.erase(ahead_.tiles.begin() + static_cast<std::ptrdiff_t>(k));
        ahead_.pieces.erase(ahead_.pieces.begin() + static_cast<std::ptrdiff_t>(k));
        return piece;
      }
    // A picture takes its tiles in order: those before t are not drawn by this one (a picture
    // begun anew over another region, say).
    for (size_t k = ahead_.tiles.size(); k-- > 0;)
      if (ahead_.tiles[k] < t) {
        if (spare_.size() < 8 && ahead_.pieces[k].indices.capacity() > 0) spare_.push_back(std::move(ahead_.pieces[k]));
        ahead_.tiles.erase(ahead_.tiles.begin() + static_cast<std::ptrdiff_t>(k));
        ahead_.pieces.erase(ahead_.pieces.begin() + static_cast<std::ptrdiff_t>(k));
      }
    const size_t threads = threadsAtMost(4);
    const auto& tiles = cached.lod->tiles();
    std::vector<size_t> next{t};
    for (size_t u = t + 1; u < tiles.size() && next.size() < threads; ++u)
      if (meets(tiles[u].box, region) && !cached.lod->kept(u, level) &&
          std::find(ahead_.tiles.begin(), ahead_.tiles.end(), u) == ahead_.tiles.end())
        next.push_back(u);
    // Into the room of pieces drawn before (a large drawing's whole picture thins hundreds).
    std::vector<StripBatchLod::Piece> made(next.size());
    for (size_t i = 0; i < made.size() && !spare_.empty(); ++i) {
      made[i] = std::move(spare_.back());
      spare_.pop_back();
    }
    const std::vector<char> done = standbyThreads().run(
        next.size(), [&](size_t i) { cached.lod->thinInto(next[i], level, made[i]); });
    for (size_t i = 1; i < next.size(); ++i) {
      if (done[i]) {
        ahead_.tiles.push_back(next[i]);
        ahead_.pieces.push_back(std::move(made[i]));
      } else if (spare_.size() < 8 && made[i].indices.capacity() > 0) {
        spare_.push_back(std::move(made[i]));
      }
    }
    return std::move(made.front());
  }

  // The strips of the piece's runs whose groups are stippled (or not), each a line strip of its
  // own.
  static void drawRuns(const StripBatch& batch, const StripBatchLod::Piece& piece, bool stippled) {
    bool any = false;
    for (const StripBatchLod::Piece::Run& run : piece.runs) any = any || batch.groups[run.group].stipple == stippled;
    if (!any) return;
    // The piece's vertices side by side, as its strips take them (in room kept from call to call:
    // a piece of a large drawing takes megabytes).
    static std::vector<float> xy;
    static std::vector<GLint> firsts, longFirsts;
    static std::vector<GLsizei> longCounts;
    static std::vector<GLuint> pairs;
    xy.clear();
    xy.reserve(2 * piece.indices.size());
    firsts.resize(piece.counts.size());
    size_t offset = 0;
    for (size_t i = 0; i < piece.counts.size(); ++i) {
      firsts[i] = static_cast<GLint>(offset);
      const size_t end = offset + static_cast<size_t>(piece.counts[i]);
      for (size_t j = offset; j < end; ++j) {
        const StripBatch::Vertex v = batch.vertex(piece.strips[i], piece.indices[j]);
        xy.push_back(v.x);
        xy.push_back(v.y);
      }
      offset = end;
    }
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy.data());
    for (const StripBatchLod::Piece::Run& run : piece.runs) {
      const StripBatch::Group& g = batch.groups[run.group];
      if (g.stipple != stippled) continue;
      glColor3d(g.red, g.green, g.blue);
      if (g.stipple) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(g.stippleFactor, g.stipplePattern);
      } else {
        glDisable(GL_LINE_STIPPLE);
      }
      // The strips of two vertices (a line, or a path thinned to its ends) go as separate lines in
      // one draw: a strip of one segment is that segment (its stipple starting on it) either way,
      // and the strips of a run share colour, stipple and depth, so their order does not show.
      // Solid strips of more segments go so too, segment by segment: a strip is its segments,
      // each rasterized on its own (only a stipple runs on over them), and the renderer takes a
      // call of many strips strip by strip. Stippled ones go as strips, in one call.
      pairs.clear();
      longFirsts.clear();
      longCounts.clear();
      for (size_t i = run.firstStrip; i < run.firstStrip + run.stripCount; ++i) {
        if (piece.counts[i] == 2 || (!g.stipple && piece.counts[i] > 2)) {
          const auto first = static_cast<GLuint>(firsts[i]);
          for (GLuint k = 1; k < static_cast<GLuint>(piece.counts[i]); ++k) {
            pairs.push_back(first + k - 1);
            pairs.push_back(first + k);
          }
        } else {
          longFirsts.push_back(firsts[i]);
          longCounts.push_back(piece.counts[i]);
        }
      }
      if (!pairs.empty()) glDrawElements(GL_LINES, static_cast<GLsizei>(pairs.size()), GL_UNSIGNED_INT, pairs.data());
      if (!longFirsts.empty())
        glMultiDrawArrays(GL_LINE_STRIP, longFirsts.data(), longCounts.data(), static_cast<GLsizei>(longFirsts.size()));
    }
    glPopClientAttrib();
    glPopAttrib();
  }

  // The solid strips of a piece as a display list. The stippled ones (the selection) are drawn
  // directly: a list may store its strips as separate segments, and the stipple pattern starts
  // anew on each segment, so that a curve of short segments would show no gaps.
  static GLuint compile(const StripBatch& batch, const StripBatchLod::Piece& piece) {
    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    glNewList(list, GL_COMPILE);
    drawRuns(batch, piece, false);
    glEndList();
    return list;
  }

  static constexpr size_t kKeptBatches = 4;
  std::chrono::milliseconds slice_{30};
  std::deque<CachedBatch> batches_;
  GlPathPicture* picture_ = nullptr;
  bool pending_ = false;  // the last batch drawn left tiles out of its picture
  bool resumed_ = false;  // ... or went on with a picture an earlier batch drawn left so
  uint64_t lastId_ = 0;
  uint64_t tilesRestyled_ = 0;
  std::chrono::steady_clock::time_point sliceStart_;
  double nsPerVertex_ = 0;  // what a tile of a whole picture took, a vertex (recent tiles)
  std::optional<std::chrono::steady_clock::time_point> frameStart_;  // told for the next batch drawn
  // Tiles of a whole picture thinned ahead of their draw, of one batch at one level.
  struct Ahead {
    uint64_t id = 0;
    int level = 0;
    std::vector<size_t> tiles;
    std::vector<StripBatchLod::Piece> pieces;
  } ahead_;
  std::vector<StripBatchLod::Piece> spare_;  // drawn pieces whose room the next ones take
  // Where a picture's next slice begins.
  struct Resume {
    uint64_t batchId = 0;
    int level = 0;
    size_t next = 0;
  };
  std::map<const GlPathPicture*, Resume> resumes_;
};

CGlGlyphPainter& glPainter() {
  static CGlGlyphPainter painter;
  return painter;
}

}  // namespace

void installGlGlyphPainter() { setGlyphPainter(&glPainter()); }

void setGlPathPicture(GlPathPicture* picture) { glPainter().setPicture(picture); }

size_t glStripBatchLists() { return glPainter().lastKept().first; }

size_t glStripBatchPieces() { return glPainter().lastKept().second; }

uint64_t glStripBatchTilesRestyled() { return glPainter().tilesRestyled(); }

void setGlStripBatchSlice(std::chrono::milliseconds slice) { glPainter().setSlice(slice); }

void forgetGlStripBatch(uint64_t batchId) { glPainter().forgetBatch(batchId); }

void setGlFrameStart(std::chrono::steady_clock::time_point start) { glPainter().setFrameStart(start); }

// ---- GlPathPicture ----

namespace {

bool glVersionAtLeast(int major, int minor) {
  const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int ma = 0, mi = 0;
  if (!v || std::sscanf(v, "%d.%d", &ma, &mi) != 2) return false;
  return ma > major || (ma == major && mi >= minor);
}

bool glHasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = std::strlen(name);
  for (const char* p = std::strstr(all, name); p; p = std::strstr(p + n, name))
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

}  // namespace

bool GlPathPicture::contextUsable() {
  if (usable_ < 0) {
    // Off-screen buffers, the upper-left clip origin (the window's row order, so the rasterizer
    // meets the same coordinates) and a window buffer of 8 bits a channel without samples.
    GLint red = 0, green = 0, blue = 0, samples = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    usable_ = (glVersionAtLeast(3, 0) || glHasExtension("GL_ARB_framebuffer_object")) &&
              (glVersionAtLeast(4, 5) || glHasExtension("GL_ARB_clip_control")) && red == 8 && green == 8 &&
              blue == 8 && samples == 0;
  }
  return usable_ == 1;
}

bool GlPathPicture::makeBuffers(int width, int height, int count) {
  if (width != width_ || height != height_ || fbo_[0] == 0) {
    release();
    glGenFramebuffers(2, fbo_);
    glGenTextures(2, colour_);
    glGenRenderbuffers(2, depth_);
    width_ = width;
    height_ = height;
  }
  if (made_ >= count) return true;
  GLint texture = 0, renderbuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  bool complete = true;
  for (; made_ < count && complete; ++made_) {
    const int i = made_;
    glBindTexture(GL_TEXTURE_2D, colour_[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_[i]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[i]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_[i], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_[i]);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
  if (!complete) {
    release();
    usable_ = 0;
    return false;
  }
  return true;
}

void GlPathPicture::release() {
  glPainter().forgetPicture(this);
  if (fbo_[0] != 0) {
    glDeleteFramebuffers(2, fbo_);
    glDeleteTextures(2, colour_);
    glDeleteRenderbuffers(2, depth_);
  }
  fbo_[0] = fbo_[1] = colour_[0] = colour_[1] = depth_[0] = depth_[1] = 0;
  made_ = 0;
  width_ = height_ = 0;
  valid_ = false;
}

bool GlPathPicture::warmUp(int width, int height) {
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  if (framebuffer != 0 || !enabled || !contextUsable() || !makeBuffers(width, height)) return false;
  valid_ = false;  // what the buffers held is gone
  GLint readFramebuffer = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPopAttrib();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Over the whole window, as the current matrices map it; every pixel of it is clear (alpha 0).
  double p[16];
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  if (p[0] == 0 || p[5] == 0) return true;
  Mapping m;
  m.ax = width / 2.0 * p[0];
  m.bx = width / 2.0 * (p[12] + 1);
  m.ay = height / 2.0 * p[5];
  m.by = height / 2.0 * (p[13] + 1);
  composite(m);
  return true;
}

bool GlPathPicture::paint(uint64_t batchId, int level, const std::function<void(const Rect2d&)>& drawRegion,
                          std::span<const Rect2d> restyled) {
  // Only over the window's buffer; state under which a path's pixel depends on what lies below
  // it, or which would change the picture laid over the frame: drawn directly.
  GLint framebuffer = 0, activeTexture = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  if (framebuffer != 0 || !contextUsable()) return false;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  if (activeTexture != GL_TEXTURE0 || !colourMask[0] || !colourMask[1] || !colourMask[2] ||
      glIsEnabled(GL_BLEND) || glIsEnabled(GL_COLOR_LOGIC_OP) || glIsEnabled(GL_STENCIL_TEST) ||
      glIsEnabled(GL_SCISSOR_TEST) || glIsEnabled(GL_LINE_SMOOTH) || glIsEnabled(GL_FOG) ||
      glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_3D) ||
      glIsEnabled(GL_TEXTURE_CUBE_MAP))
    return false;
  for (GLenum plane = GL_CLIP_PLANE0; plane <= GL_CLIP_PLANE5; ++plane)
    if (glIsEnabled(plane)) return false;
  Key key;
  key.batchId = batchId;
  key.level = level;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  key.width = viewport[2];
  key.height = viewport[3];
  if (viewport[0] != 0 || viewport[1] != 0 || key.width <= 0 || key.height <= 0) return false;
  key.depthTest = glIsEnabled(GL_DEPTH_TEST);
  glGetIntegerv(GL_DEPTH_FUNC, &key.depthFunc);
  GLboolean depthMask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  key.depthMask = depthMask;
  key.alphaTest = glIsEnabled(GL_ALPHA_TEST);
  GLfloat lineWidth = 1;
  glGetFloatv(GL_LINE_WIDTH, &lineWidth);
  key.lineWidth = lineWidth;
  // With the depth test, the first path drawn at a pixel must win on a cleared buffer as it
  // does over the frame.
  if (key.depthTest && key.depthFunc != GL_LESS && key.depthFunc != GL_LEQUAL) return false;

  // An orthographic projection of the z = 0 plane without rotation: window x depends on world x
  // only, y on y, depth on neither.
  double p[16], mv[16], m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, p);
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += p[k * 4 + r] * mv[c * 4 + k];
      m[c * 4 + r] = sum;
    }
  if (m[1] != 0 || m[2] != 0 || m[3] != 0 || m[4] != 0 || m[6] != 0 || m[7] != 0 || m[15] != 1 || m[0] == 0 ||
      m[5] == 0)
    return false;
  key.zScale = m[10];
  key.zShift = m[14];
  Mapping now;
  now.ax = key.width / 2.0 * m[0];
  now.bx = key.width / 2.0 * (m[12] + 1);
  now.ay = key.height / 2.0 * m[5];
  now.by = key.height / 2.0 * (m[13] + 1);

  if (!makeBuffers(key.width, key.height)) return false;

  // The move of the picture in whole pixels, when the scale is the same within a thousandth of a
  // pixel over the view.
  const int w = key.width, h = key.height;
  int kx = 0, ky = 0;
  bool moves = valid_ && key == key_;
  bool resumes = false;
  if (moves) {
    constexpr double kSlack = 1e-3;
    const double sx = now.bx - content_.bx, sy = now.by - content_.by;
    kx = static_cast<int>(std::lround(sx));
    ky = static_cast<int>(std::lround(sy));
    moves = std::fabs(now.ax - content_.ax) * w / std::fabs(now.ax) < kSlack &&
            std::fabs(now.ay - content_.ay) * h / std::fabs(now.ay) < kSlack && std::fabs(sx - kx) < kSlack &&
            std::fabs(sy - ky) < kSlack && std::abs(kx) < w && std::abs(ky) < h;
    // A picture that lacks paths goes on where it was left when it stands still, else it is
    // drawn anew.
    if (partial_) {
      resumes = moves && kx == 0 && ky == 0;
      moves = false;
    }
  }

  // The window rectangles of the strips restyled since the picture was drawn (kept where it is
  // moved or goes on): few and small, they are cleared and drawn anew; else the whole picture is.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  if ((moves || resumes) && restyledSeen_ < restyled.size()) {
    GLfloat lineWidth = 1;
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    const double margin = lineWidth / 2 + 2;
    const Mapping& m = content_;
    Box all{w, h, 0, 0};
    long long area = 0;
    for (size_t i = restyledSeen_; i < restyled.size(); ++i) {
      const Rect2d& r = restyled[i];
      const double ax = m.ax * r.minX + m.bx, bx = m.ax * r.maxX + m.bx;
      const double ay = m.ay * r.minY + m.by, by = m.ay * r.maxY + m.by;
      Box b{static_cast<int>(std::max(0.0, std::floor(std::min(ax, bx) - margin))),
            static_cast<int>(std::max(0.0, std::floor(std::min(ay, by) - margin))),
            static_cast<int>(std::min<double>(w, std::ceil(std::max(ax, bx) + margin))),
            static_cast<int>(std::min<double>(h, std::ceil(std::max(ay, by) + margin)))};
      if (!(b.x0 < b.x1 && b.y0 < b.y1)) continue;  // outside the window
      area += static_cast<long long>(b.x1 - b.x0) * (b.y1 - b.y0);
      all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
      boxes.push_back(b);
    }
    constexpr size_t kMostBoxes = 16;
    if (boxes.size() > kMostBoxes) {
      area = static_cast<long long>(all.x1 - all.x0) * (all.y1 - all.y0);
      boxes = {all};
    }
    if (4 * area > static_cast<long long>(w) * h) {
      boxes.clear();
      moves = resumes = false;
    }
  }
  restyledSeen_ = restyled.size();

  GLint readFramebuffer = 0, clipOrigin = GL_LOWER_LEFT, clipDepth = GL_NEGATIVE_ONE_TO_ONE;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_CLIP_ORIGIN, &clipOrigin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &clipDepth);
  if (resumes && !boxes.empty()) {
    // Before the rest is added (that frame tells whether it went on with the picture).
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
    filling_ = Fill::Restyled;
    for (const Box& b : boxes) drawStrip(b.x0, b.y0, b.x1, b.y1, content_, drawRegion);
    ++regionDraws_;
  }
  if (resumes) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
    filling_ = Fill::Resume;
    drawStrip(0, 0, w, h, content_, drawRegion, false);
  } else if (!moves) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
    filling_ = Fill::Whole;
    drawStrip(0, 0, w, h, now, drawRegion);
    content_ = now;
    ++wholeDraws_;
  } else if (kx != 0 || ky != 0) {
    filling_ = Fill::Strip;
    // The buffers hold the window's rows top first: a move up is a move down in the buffer.
    const int next = 1 - current_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_[current_]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_[next]);
    const int sx0 = std::max(0, -kx), sx1 = std::min(w, w - kx);
    const int sy0 = std::max(0, ky), sy1 = std::min(h, h + ky);
    glBlitFramebuffer(sx0, sy0, sx1, sy1, sx0 + kx, sy0 - ky, sx1 + kx, sy1 - ky,
                      GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    current_ = next;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
    // The strips the moved picture leaves bare, in window pixels (y up).
    const int cx0 = std::max(0, kx), cx1 = std::min(w, w + kx);
    if (cx0 > 0) drawStrip(0, 0, cx0, h, now, drawRegion);
    if (cx1 < w) drawStrip(cx1, 0, w, h, now, drawRegion);
    const int cy0 = std::max(0, ky), cy1 = std::min(h, h + ky);
    if (cy0 > 0) drawStrip(cx0, 0, cx1, cy0, now, drawRegion);
    if (cy1 < h) drawStrip(cx0, cy1, cx1, h, now, drawRegion);
    content_.bx += kx;
    content_.by += ky;
    ++stripDraws_;
  }
  if (moves && !boxes.empty()) {
    // Where the picture was moved, the boxes it brought along (in the moved picture's pixels).
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_[current_]);
    filling_ = Fill::Restyled;
    for (const Box& b : boxes) {
      const int x0 = std::clamp(b.x0 + kx, 0, w), x1 = std::clamp(b.x1 + kx, 0, w);
      const int y0 = std::clamp(b.y0 + ky, 0, h), y1 = std::clamp(b.y1 + ky, 0, h);
      if (x0 < x1 && y0 < y1) drawStrip(x0, y0, x1, y1, content_, drawRegion);
    }
    ++regionDraws_;
  }
  filling_ = Fill::None;
  partial_ = false;
  glClipControl(static_cast<GLenum>(clipOrigin), static_cast<GLenum>(clipDepth));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  key_ = key;
  valid_ = true;
  composite(now);
  return true;
}

// Clears and draws the window rectangle [x0, x1) x [y0, y1) of the bound buffer.
void GlPathPicture::drawStrip(int x0, int y0, int x1, int y1, const Mapping& m,
                              const std::function<void(const Rect2d&)>& drawRegion, bool clear) {
  if (clear) {
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, height_ - y1, x1 - x0, y1 - y0);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
  }
  glPushAttrib(GL_SCISSOR_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, height_ - y1, x1 - x0, y1 - y0);
  glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  GLfloat lineWidth = 1;
  glGetFloatv(GL_LINE_WIDTH, &lineWidth);
  const double margin = lineWidth / 2 + 2;  // pixels a path may reach beyond its points
  const double wx0 = (x0 - margin - m.bx) / m.ax, wx1 = (x1 + margin - m.bx) / m.ax;
  const double wy0 = (y0 - margin - m.by) / m.ay, wy1 = (y1 + margin - m.by) / m.ay;
  drawRegion(Rect2d(std::min(wx0, wx1), std::min(wy0, wy1), std::max(wx0, wx1), std::max(wy0, wy1)));
  glPopAttrib();
}

// The picture over the frame as a quad on the paths' plane: each pixel the paths cover keeps
// their colour and depth, the others stay as they are.
void GlPathPicture::composite(const Mapping& m) {
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT |
               GL_TRANSFORM_BIT);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_STIPPLE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, colour_[current_]);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  const double x0 = -m.bx / m.ax, x1 = (width_ - m.bx) / m.ax;
  const double y0 = -m.by / m.ay, y1 = (height_ - m.by) / m.ay;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3d(x0, y0, 0);
  glTexCoord2f(1, 1);
  glVertex3d(x1, y0, 0);
  glTexCoord2f(1, 0);
  glVertex3d(x1, y1, 0);
  glTexCoord2f(0, 0);
  glVertex3d(x0, y1, 0);
  glEnd();
  glPopMatrix();
  glPopAttrib();
}

// ---- GlFramePicture ----

bool GlFramePicture::contextUsable() {
  if (usable_ < 0) {
    // A depth copy needs the very format of the window's depth buffer.
    GLint samples = 0, depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    depthAttachment_ = GL_DEPTH_ATTACHMENT;
    if (stencilBits == 8 && depthBits == 24) {
      depthFormat_ = GL_DEPTH24_STENCIL8;
      depthAttachment_ = GL_DEPTH_STENCIL_ATTACHMENT;
    } else if (stencilBits == 0 && depthBits == 24) {
      depthFormat_ = GL_DEPTH_COMPONENT24;
    } else if (stencilBits == 0 && depthBits == 16) {
      depthFormat_ = GL_DEPTH_COMPONENT16;
    } else if (stencilBits == 0 && depthBits == 32) {
      depthFormat_ = GL_DEPTH_COMPONENT32;
    } else {
      depthFormat_ = 0;
    }
    usable_ = (glVersionAtLeast(3, 0) || glHasExtension("GL_ARB_framebuffer_object")) && samples == 0 &&
              depthFormat_ != 0;
  }
  return usable_ == 1;
}

bool GlFramePicture::makeBuffers(int width, int height) {
  if (width == width_ && height == height_ && fbo_ != 0) return true;
  release();
  GLint renderbuffer = 0, drawFramebuffer = 0, readFramebuffer = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &colour_);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, depthFormat_, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment_, GL_RENDERBUFFER, depth_);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
  if (!complete) {
    release();
    usable_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

void GlFramePicture::release() {
  if (fbo_ != 0) {
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &colour_);
    glDeleteRenderbuffers(1, &depth_);
  }
  fbo_ = colour_ = depth_ = 0;
  width_ = height_ = 0;
  valid_ = false;
}

// Colour and depth of the whole picture from one framebuffer to the other (0: the window's back
// buffer); false when the context refused the copy.
bool GlFramePicture::copy(unsigned readFramebuffer, unsigned drawFramebuffer) {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint read = 0, draw = 0, readBuffer = GL_BACK, drawBuffer = GL_BACK;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
  glPushAttrib(GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
  glReadBuffer(readFramebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
  glDrawBuffer(drawFramebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  glReadBuffer(static_cast<GLenum>(readBuffer));
  glDrawBuffer(static_cast<GLenum>(drawBuffer));
  glPopAttrib();
  return glGetError() == GL_NO_ERROR;
}

bool GlFramePicture::keep(int width, int height) {
  valid_ = false;
  GLint draw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  if (draw != 0) return false;  // only the window's buffer
  if (width <= 0 || height <= 0 || !contextUsable() || !makeBuffers(width, height)) return false;
  if (!copy(0, fbo_)) {
    usable_ = 0;
    release();
    return false;
  }
  valid_ = true;
  ++keeps_;
  return true;
}

bool GlFramePicture::restore(int width, int height) {
  if (!valid_ || width != width_ || height != height_) return false;
  GLint draw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  if (draw != 0) return false;
  if (!copy(fbo_, 0)) {
    usable_ = 0;
    release();
    return false;
  }
  ++restores_;
  return true;
}

void resetGlCaches() {
  glPainter().forgetLists();
  resetGlTextLists();
}
