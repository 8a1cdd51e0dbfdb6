#pragma once
// The PLT (HP-GL) command reader: interprets the plot's commands with the plotter state (pen up
// or down, absolute or relative, pen number, polygon mode, scaling window) and records what the
// pen draws, page by page, in millimetres (0.025 mm per plotter unit). Pages are laid out side
// by side; chains of short connected segments can be merged into splines.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/PltEntities.h"
#include "app/import/PltInputFile.h"
#include "shared/ImportLimits.h"

// Where user units land on the plotter: x = ((u - userXmin) * xScale + plotterXmin) * 0.025 mm.
struct PltTransform {
  bool equalScales = true;
  double plotterXmin = 0, plotterYmin = 0, plotterXmax = 100, plotterYmax = 100;
  double userXmin = 0, userYmin = 0, userXmax = 100, userYmax = 100;
  double xScale = 1, yScale = 1;
};

class CPltFileRead {
 public:
  // Bytes of one parameter list.
  static constexpr std::size_t kParameterBufferSize = 50000;
  // Entities one read may hold; more is refused: the plot expands beyond what a drawing can hold
  // (code 11).
  static constexpr std::size_t kMaxEntities = kMaxImportEntities;

  CPltFileRead();
  ~CPltFileRead();
  CPltFileRead(const CPltFileRead&) = delete;
  CPltFileRead& operator=(const CPltFileRead&) = delete;

  // The whole read: commands, pages laid out side by side, chains merged when mergeSegments is
  // set. False after a failure, with errorCode() set, errorText (when given) its text and no
  // entities.
  bool read(PltParse::PltEntityList& entities, const std::wstring& path, std::wstring* errorText);
  // The same on bytes in memory (no bytes: code 4).
  bool readData(PltParse::PltEntityList& entities, std::vector<char> bytes, std::wstring* errorText);
  int errorCode() const { return errorCodeValue; }
  // The last read ended because stopRequested answered true (false, no entities, code 0).
  bool stopped() const { return stoppedValue; }

  bool mergeSegments = false;
  // Asked before every command; true ends the read.
  std::function<bool()> stopRequested;
  // Chain merge tolerance.
  double tolerance = 0.1;

  // The plotter state, reset at the start of every read.
  void reset();
  // The transform from the IP and SC values (after IP, SC, IN and DF).
  void computeTransform();
  const PltTransform& transform() const { return tf; }
  Point2d toMillimetres(const Point2d& user) const;
  Point2d toUser(const Point2d& millimetres) const;
  const Point2d& position() const { return pos; }
  int pen() const { return penNumber; }
  bool isPenDown() const { return penDown; }
  bool isAbsolute() const { return absolute; }
  int polygonMode() const { return polygonModeValue; }
  char labelTerminator() const { return labelTerminatorValue; }

  // The parameter text split at "," into numbers; -1 when a field overflows the double range.
  static int parseNumbers(std::string_view text, std::vector<double>& out);
  // Pages after the first stand to the right of it, 10 mm apart, bottoms level with its bottom.
  static void layoutPages(std::vector<PltParse::PltEntityList>& pages);
  // Chains of connected segments become splines where they run smoothly (in place).
  static void mergeSegmentChains(PltParse::PltEntityList& entities, double tolerance);

 private:
  enum class Numbers { Ok, Bad, End };

  bool interpret(PltParse::PltEntityList& entities, std::wstring* errorText);
  bool fail(int code, PltParse::PltEntityList& entities, std::wstring* errorText);
  void runCommands();
  bool command(char a, char b);
  // PA, PR, PD, PU.
  bool penCommand(char b);
  Numbers readNumbers();
  void add(std::unique_ptr<PltParse::CPltEntity> entity);
  void addSegment(const Point2d& a, const Point2d& b);
  // An arc about a centre in user units from a start angle over a sweep (radians).
  void addArc(const Point2d& centre, double radius, double start, double sweep);
  Point2d offsetToMillimetres(const Point2d& userOffset) const;
  void closePage();
  void resetScaling();
  void clearPolygon();

  int errorCodeValue = 0;
  bool stoppedValue = false;
  bool ipGiven = false, scaleGiven = false;
  Point2d p1{0, 0}, p2{100, 100};
  double scaleXmin = 0, scaleXmax = 100, scaleYmin = 0, scaleYmax = 100;
  int scaleType = 1;
  double left = 0.5, bottom = 0.5;
  PltTransform tf;
  bool absolute = true;
  bool penDown = false;
  int penNumber = 0;
  Point2d pos;
  int polygonModeValue = 2;
  PltParse::PltEntityList polygonBuffer;
  char labelTerminatorValue = 3;

  CPltInputFile input;
  std::unique_ptr<char[]> parameterBuffer;
  std::size_t parameterLength = 0;
  std::vector<double> nums;
  std::vector<Point2d> pathPoints;
  std::vector<PltParse::PltEntityList> pages;
  PltParse::PltEntityList currentPage;
  std::size_t entityCount = 0;
};
