#include "app/import/gcode/GCodeFileParse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/core/AppServices.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/ExpansionBudget.h"
#include "app/editing/Records.h"
#include "app/import/ImportErrors.h"
#include "app/import/ImportGuard.h"
#include "app/model/Geometry.h"

using gcode::GCodeCommand;
using gcode::GCodeResult;

namespace {

constexpr size_t kChunk = 256 * 1024;
constexpr int kLayer = 1;

// Move records to primitives in the x/y plane, as they come. Moves that reach beyond the
// coordinate range of drawings make no primitive; they are counted in `leftOut`. Every primitive
// is an entity of the file's budget, and an arc's outline points are taken from it as the arc is
// made; the arc is made without them (its ends stand for its outline) until sampleOutlines, so
// that a program beyond the budget is refused before its outlines take any memory.
class PrimitiveBuilder final : public gcode::MoveSink {
 public:
  PrimitiveBuilder(std::vector<std::unique_ptr<IEditableGlyph>>& out, import::LeftOutEntities& leftOut)
      : out_(out), leftOut_(leftOut) {}

  bool full() const override { return budget_.spent(); }

  // Statements of the file: the allowance of one stated entity each. The moves of a first pass
  // are stated (`stated`): each arc is allowed its own points; those run again after a call are
  // allowed kPointsPerStatement for each statement instead.
  void state(std::size_t statements, bool stated) {
    stated_ = stated;
    budget_.allowStated(statements, stated ? 0 : statements * kPointsPerStatement);
  }
  // The primitives the budget allows in all.
  std::size_t entitiesLimit() const { return budget_.entitiesLimit(); }
  // What the program asks for and may make.
  std::wstring refusal() const {
    return expansionRefusal(budget_.entitiesAsked(), budget_.pointsAsked(), budget_.entitiesLimit(),
                            budget_.pointsLimit());
  }
  ExpansionBudget& budget() { return budget_; }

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

  // Samples the outlines of the arcs made, within the points taken for them; false (the budget
  // spent) if they would need more.
  bool sampleOutlines() {
    ExpansionBudget outlines(0, arcPoints_);
    ExpansionBudget::Scope scope(outlines);
    for (auto& p : out_)
      if (p->type == GlyphType::Arc) static_cast<CEditableArc&>(*p).rebuild();
    if (outlines.spent()) budget_.refusePoints(outlines.pointsAsked() - outlines.pointsLimit());
    return !budget_.spent();
  }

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
    if (!seg->setEnds(s, e) || !budget_.takeEntities(1)) return;
    seg->layer = kLayer;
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
    {
      ExpansionBudget noOutline(0, 0);
      ExpansionBudget::Scope scope(noOutline);
      if (!a->setArc(spec)) return;
    }
    // No vertices until sampleOutlines: small buffers freed only then would be held beside the
    // outlines.
    a->vertices = PointList();
    const std::size_t points = CEditableArc::outlinePoints(a->arc());
    if (stated_) budget_.allowStated(0, statedCurvePoints(static_cast<double>(points)));
    if (!budget_.takeEntities(1) || !budget_.takePoints(points)) return;
    arcPoints_ += points;
    a->layer = kLayer;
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
  ExpansionBudget budget_ = ExpansionBudget::forImport();
  std::size_t arcPoints_ = 0;  // outline points taken for the arcs made
  bool stated_ = true;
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
  // Never waits on a FIFO: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failWith(kCannotOpen, L"The file cannot be opened");
  FileSource source(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return failWith(kCannotOpen, L"The file cannot be opened");
  }
  if (st.st_size == 0) return failWith(kEmpty, L"The file is empty");
  return import(out, source);
}

bool CGCodeFileParse::loadBytes(std::vector<std::unique_ptr<IEditableGlyph>>& out,
                                std::string_view bytes) {
  errorCode_ = kOk;
  message_.clear();
  line_ = column_ = 0;
  if (bytes.empty()) return failWith(kEmpty, L"The file is empty");
  MemorySource source(bytes);
  return import(out, source);
}

bool CGCodeFileParse::import(std::vector<std::unique_ptr<IEditableGlyph>>& out, Source& source) {
  // Not cleared: only what a read fills is used.
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  std::vector<std::unique_ptr<IEditableGlyph>> made;
  bool halted = false;  // a sink saw the stop request
  auto stopNow = [&] { return stopRequested && stopRequested(); };
  // The refusal names what the program asks for (a call refused before it runs: its moves).
  PrimitiveBuilder* building = nullptr;
  const gcode::GCodeMachine* running = nullptr;
  auto tooLarge = [&] {
    std::wstring text = tr(L"FileError_ExpandsBeyondDrawing");
    if (building) {
      if (running && !building->budget().spent())
        building->budget().refuseEntities(
            static_cast<std::size_t>(std::max<int64_t>(running->movesAsked() - running->movesMade(), 1)));
      text = building->refusal();
    }
    return failWith(kTooLarge, GCodeResult::failure(0, 0, text));
  };
  auto runFailed = [&](const gcode::GCodeMachine& machine, const GCodeResult& r) {
    return machine.beyondDrawing() ? tooLarge() : failWith(kRunFailed, r);
  };
  // Feeds the whole source to a program; false (error set) on a read, build or run failure.
  auto pass = [&](gcode::GCodeProgram& program, const gcode::GCodeMachine& machine, const GCodeResult& runResult) {
    auto failed = [&](const GCodeResult& r) {
      if (halted) return failWith(kStopped, L"The import was stopped");
      return program.stoppedBySink() ? runFailed(machine, runResult) : failWith(kBuildFailed, r);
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
  auto handOut = [&](PrimitiveBuilder& primitives) {
    primitives.finish();
    if (!primitives.sampleOutlines()) return tooLarge();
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
  // Every statement of the file is stated: the budget of the run grows with them.
  gcode::GCodeProgram program;
  bool callMet = false;
  std::size_t statements = 0;
  {
    leftOut_ = import::LeftOutEntities(L"line");
    PrimitiveBuilder primitives(made, leftOut_);
    building = &primitives;
    gcode::GCodeMachine machine;
    machine.limits = limits;
    GCodeResult runResult;
    program.begin(
        [&](const GCodeCommand& c) {
          if (stopNow()) {
            halted = true;
            return false;
          }
          ++statements;
          primitives.state(1, true);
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
    if (!pass(program, machine, runResult)) return false;
    if (!callMet) {
      if (!runResult.ok) return runFailed(machine, runResult);
      return handOut(primitives);
    }
    building = nullptr;
  }
  made.clear();

  // Second pass: the main function runs from the start as its statements are built again.
  if (!source.rewind()) return failWith(kReadFailed, L"Reading the file failed");
  leftOut_ = import::LeftOutEntities(L"line");
  PrimitiveBuilder primitives(made, leftOut_);
  primitives.state(statements, false);
  building = &primitives;
  gcode::GCodeMachine machine;
  machine.limits = limits;
  // A call that would make more moves than the budget allows fails before it runs.
  machine.limits.maxMoves =
      std::min<int64_t>(limits.maxMoves, static_cast<int64_t>(std::min<std::size_t>(primitives.entitiesLimit(), INT64_MAX / 4)));
  running = &machine;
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
  if (!pass(mainPass, machine, runResult)) return false;
  return handOut(primitives);
}
