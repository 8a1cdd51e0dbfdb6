#pragma once
// Imports a G-code file ("txt", "nc", "g") as segments and arcs on layer 1. The file is read in
// chunks: the first pass builds and checks the whole program and keeps the sub-functions, and
// runs the main function as it goes; when it meets a sub-function call, a second pass runs the
// main function again from the start, statement by statement. Moves become primitives as the
// interpreter makes them, within the budget of what one file may expand to (ExpansionBudget):
// every primitive is an entity of it and the outline points of every arc are weighed as it is
// made; the outlines are sampled once the whole program is known to fit.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/import/ImportGuard.h"
#include "app/import/gcode/GCodeMachine.h"

class IEditableGlyph;

class CGCodeFileParse {
 public:
  // errorCode values.
  enum Error : int {
    kOk = 0,
    kEmpty = 1,
    kCannotOpen = 2,
    kReadFailed = 3,
    kBuildFailed = 4,
    kRunFailed = 5,
    kStopped = 6,
    kTooLarge = 7,  // the program expands beyond what a drawing can hold
  };

  CGCodeFileParse() = default;
  virtual ~CGCodeFileParse() = default;
  CGCodeFileParse(const CGCodeFileParse&) = delete;
  CGCodeFileParse& operator=(const CGCodeFileParse&) = delete;

  // The whole import of a file; on success appends the primitives to out, on failure sets the
  // error and appends nothing. The file is opened read-only.
  bool load(std::vector<std::unique_ptr<IEditableGlyph>>& out, const std::filesystem::path& path);
  // The same from bytes in memory.
  bool loadBytes(std::vector<std::unique_ptr<IEditableGlyph>>& out, std::string_view bytes);

  int errorCode() const { return errorCode_; }
  // The failing message and its file line and column (0 where not known). A program that
  // expands beyond what a drawing can hold (kTooLarge) gets the translated text that says so,
  // the same as every other import's, without a line.
  const std::wstring& errorMessage() const { return message_; }
  int errorLine() const { return line_; }
  int errorColumn() const { return column_; }
  // The moves of the last successful load that reached beyond the drawing's range (by file line).
  const import::LeftOutEntities& leftOut() const { return leftOut_; }

  // The bounds of the run (the same for every program, whatever its size).
  gcode::GCodeLimits limits;
  // Asked before every chunk of the file and every statement of the main function; true ends
  // the import with kStopped (nothing appended).
  std::function<bool()> stopRequested;

  // Chunked byte source of one import, read once or twice.
  class Source {
   public:
    virtual ~Source() = default;
    // Bytes read into buf, 0 at the end, -1 on a read error.
    virtual long read(char* buf, size_t size) = 0;
    // Back to the first byte; false on failure.
    virtual bool rewind() = 0;
  };

 private:
  bool import(std::vector<std::unique_ptr<IEditableGlyph>>& out, Source& source);
  bool failWith(int code, const gcode::GCodeResult& result);
  bool failWith(int code, const wchar_t* message);

  int errorCode_ = kOk;
  std::wstring message_;
  int line_ = 0;
  int column_ = 0;
  import::LeftOutEntities leftOut_{L"line"};
};
