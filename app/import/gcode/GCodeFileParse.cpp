#include "app/import/gcode/GCodeFileParse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/Records.h"
#include "app/import/ImportGuard.h"
#include "app/model/Geometry.h"

using gcode::GCodeCommand;
using gcode::GCodeResult;

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr int kLayer = 1;

// Move records to primitives in the x/y plane, as they come. Moves that reach beyond the
// coordinate range of drawings make no primitive; they are counted in `leftOut`.
class PrimitiveBuilder final : public gcode::MoveSink {
 public:
  PrimitiveBuilder(std::vector<std::unique_ptr<IEditableGlyph>>& out, import::LeftOutEntities& leftOut,
                   int64_t maxPoints)
      : out_(out), leftOut_(leftOut), maxPoints_(maxPoints) {}

  bool full() const override { return points_ > maxPoints_; }

  void move(const GCodeCommand& r) override {
    if (r.gCode != 7 && g7Count_ > 0) flushG7();
    const Point2d end{r.x, r.y};
    line_ = r.line;
    switch (r.gCode) {
      case 1:
        segment(cur_, end);
        break;
      case 2:
      case 3:
        arc(r, end);
        break;
      case 7:
        if (g7Count_ < 3) g7_[g7Count_] = end;
        ++g7Count_;
        break;
      default:
        break;
    }
    cur_ = end;
  }

  // Ends a G7 sequence left open at the end of the moves.
  void finish() { flushG7(); }

 private:
  void leaveOut(const char* kind) {
    leftOut_.add(import::LeftOutReason::BeyondTable, static_cast<size_t>(line_ > 0 ? line_ : 0), kind,
                 "beyond 100 m from the origin");
  }

  void segment(const Point2d& a, const Point2d& b) {
    if (!editing::inRange(a) || !editing::inRange(b)) return leaveOut("segment");
    AxisPosition s, e;
    s.x = a.x;
    s.y = a.y;
    e.x = b.x;
    e.y = b.y;
    auto seg = std::make_unique<CEditableSegment>();
    if (!seg->setEnds(s, e)) return;
    seg->layer = kLayer;
    points_ += static_cast<int64_t>(seg->vertices.size());
    out_.push_back(std::move(seg));
  }

  void arc(const GCodeCommand& r, const Point2d& end) {
    const bool clockwise = r.gCode == 2;
    ArcSpec spec;
    try {
      if (std::fabs(r.r) < 0.00001) {
        if (!arcFromCentre(spec.arc, {r.i, r.j}, cur_, end, clockwise, 0.01)) return;
        if (isNear2d(cur_, end, 1e-8) &&
            std::fabs(spec.arc.endAngle - spec.arc.startAngle) <= 0.00001) {
          spec.arc.endAngle = spec.arc.startAngle + (clockwise ? -geo::kTwoPi : geo::kTwoPi);
        }
      } else {
        if (isNear2d(cur_, end, 1e-8) || std::fabs(r.r) < 1e-8) return;
        if (!arcFromChordRadius(spec.arc, cur_, end, r.r, clockwise)) return;
      }
    } catch (const char*) {
      return;  // a zero vector met on the way: no primitive
    }
    spec.resetEnds();
    Rect2d box;
    if (spec.arc.isFinite()) spec.arc.bounds(box);
    if (!spec.arc.isFinite() || !editing::inRange(box)) return leaveOut("arc");
    auto a = std::make_unique<CEditableArc>();
    if (!a->setArc(spec)) return;
    a->layer = kLayer;
    points_ += static_cast<int64_t>(a->vertices.size());
    out_.push_back(std::move(a));
  }

  // A sequence of two or three G7 points becomes segments between them; other lengths nothing.
  void flushG7() {
    if (g7Count_ == 2 || g7Count_ == 3) {
      for (int k = 0; k + 1 < g7Count_; ++k) segment(g7_[k], g7_[k + 1]);
    }
    g7Count_ = 0;
  }

  std::vector<std::unique_ptr<IEditableGlyph>>& out_;
  import::LeftOutEntities& leftOut_;
  int64_t maxPoints_;
  int64_t points_ = 0;  // outline points of the primitives made
  int line_ = 0;
  Point2d cur_;
  Point2d g7_[3];
  int64_t g7Count_ = 0;
};

class FileSource final : public CGCodeFileParse::Source {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  long read(char* buf, size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -1;
    }
  }
  bool rewind() override { return ::lseek(fd_, 0, SEEK_SET) == 0; }

 private:
  int fd_;
};

class MemorySource final : public CGCodeFileParse::Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  long read(char* buf, size_t size) override {
    const size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

gcode::GCodeLimits CGCodeFileParse::limitsFor(uint64_t bytes) const {
  gcode::GCodeLimits bounds = limits;
  const int64_t size = static_cast<int64_t>(std::min<uint64_t>(bytes, uint64_t{1} << 40));
  bounds.maxMoves = std::max(limits.maxMoves, size * kMovesPerByte);
  bounds.maxPoints = std::max(limits.maxPoints, size * kPointsPerByte);
  return bounds;
}

bool CGCodeFileParse::failWith(int code, const GCodeResult& result) {
  errorCode_ = code;
  leftOut_ = import::LeftOutEntities(L"line");
  message_ = result.message;
  line_ = result.line;
  column_ = result.column;
  return false;
}

bool CGCodeFileParse::failWith(int code, const wchar_t* message) {
  return failWith(code, GCodeResult::failure(0, 0, message));
}

bool CGCodeFileParse::load(std::vector<std::unique_ptr<IEditableGlyph>>& out,
                           const std::filesystem::path& path) {
  errorCode_ = kOk;
  message_.clear();
  line_ = column_ = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failWith(kCannotOpen, L"The file cannot be opened");
  FileSource source(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return failWith(kCannotOpen, L"The file cannot be opened");
  }
  if (st.st_size == 0) return failWith(kEmpty, L"The file is empty");
  return import(out, source, static_cast<uint64_t>(st.st_size));
}

bool CGCodeFileParse::loadBytes(std::vector<std::unique_ptr<IEditableGlyph>>& out,
                                std::string_view bytes) {
  errorCode_ = kOk;
  message_.clear();
  line_ = column_ = 0;
  if (bytes.empty()) return failWith(kEmpty, L"The file is empty");
  MemorySource source(bytes);
  return import(out, source, bytes.size());
}

bool CGCodeFileParse::import(std::vector<std::unique_ptr<IEditableGlyph>>& out, Source& source, uint64_t bytes) {
  const gcode::GCodeLimits bounds = limitsFor(bytes);
  // Not cleared: only what a read fills is used.
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  std::vector<std::unique_ptr<IEditableGlyph>> made;
  bool halted = false;  // a sink saw the stop request
  auto stopNow = [&] { return stopRequested && stopRequested(); };
  // Feeds the whole source to a program; false (error set) on a read, build or run failure.
  auto pass = [&](gcode::GCodeProgram& program, const GCodeResult& runResult) {
    auto failed = [&](const GCodeResult& r) {
      if (halted) return failWith(kStopped, L"The import was stopped");
      return program.stoppedBySink() ? failWith(kRunFailed, runResult) : failWith(kBuildFailed, r);
    };
    while (true) {
      if (stopNow()) return failWith(kStopped, L"The import was stopped");
      const long n = source.read(chunk.get(), kChunk);
      if (n < 0) return failWith(kReadFailed, L"Reading the file failed");
      if (n == 0) break;
      const GCodeResult r = program.feed(std::string_view(chunk.get(), static_cast<size_t>(n)));
      if (!r.ok) return failed(r);
    }
    const GCodeResult r = program.finish();
    return r.ok || failed(r);
  };
  auto handOut = [&]() {
    if (out.empty()) {
      out.swap(made);
    } else {
      out.reserve(out.size() + made.size());
      for (auto& p : made) out.push_back(std::move(p));
    }
    return true;
  };

  // First pass: the whole program is built and checked, and the sub-functions are kept. The
  // main function runs as it is built until its first sub-function call (the function may be
  // defined further on); a program without calls is done in this pass. A run failure counts
  // only once the whole program has built.
  gcode::GCodeProgram program;
  bool callMet = false;
  {
    leftOut_ = import::LeftOutEntities(L"line");
    PrimitiveBuilder primitives(made, leftOut_, bounds.maxPoints);
    gcode::GCodeMachine machine;
    machine.limits = bounds;
    GCodeResult runResult;
    program.begin(
        [&](const GCodeCommand& c) {
          if (stopNow()) {
            halted = true;
            return false;
          }
          if (callMet || !runResult.ok) return true;
          if ((c.words & gcode::kClassMask) == gcode::kWordCall && (c.words & gcode::kWordN) &&
              c.callCount > 0) {
            callMet = true;
            return true;
          }
          runResult = machine.step(program, c, primitives);
          return true;
        },
        true);
    if (!pass(program, runResult)) return false;
    if (!callMet) {
      if (!runResult.ok) return failWith(kRunFailed, runResult);
      primitives.finish();
      return handOut();
    }
  }
  made.clear();

  // Second pass: the main function runs from the start as its statements are built again.
  if (!source.rewind()) return failWith(kReadFailed, L"Reading the file failed");
  leftOut_ = import::LeftOutEntities(L"line");
  PrimitiveBuilder primitives(made, leftOut_, bounds.maxPoints);
  gcode::GCodeMachine machine;
  machine.limits = bounds;
  GCodeResult runResult;
  gcode::GCodeProgram mainPass;
  mainPass.begin(
      [&](const GCodeCommand& c) {
        if (stopNow()) {
          halted = true;
          return false;
        }
        runResult = machine.step(program, c, primitives);
        return runResult.ok;
      },
      false);
  if (!pass(mainPass, runResult)) return false;
  primitives.finish();
  return handOut();
}
