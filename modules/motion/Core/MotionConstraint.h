#pragma once
// Motion constraints: interlocks read from "Constraint.ini" that must hold before an axis moves
// (axis blocks 1..8) and before a digital output is switched on or off (open-output and
// close-output blocks 1..32). A failed check latches the ConstraintAlarm; from then on every
// check fails until clearAlarm.
//
// File format, one statement per line (text after ';' is ignored; tabs and NULs are dropped,
// keywords match in any case):
//   CstFile                      header, exactly
//   version 1                    "ver"/"version" and an integer
//   axis Z | open-do 5 | close-do 5      opens a block ("d0" spells "do" too)
//     section axis x >= 10.5     range condition: axis 1..8 (or X Y Z x y z A B C), da 1..4, ad 1..4
//     value di 3 = 1             state condition: do/d0/di 1..32, "=" or "==", non-zero = on
//   end                          closes the block (any statement starting with "end")
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "shared/IMotionCore.h"

struct StateCondition {
  int port = 0;        // 1..32
  bool state = false;  // required level
};

struct RangeCondition {
  int index = 0;       // axis 1..8 or analogue channel 1..4
  int lowKind = 0;     // 0 no lower limit, 1 value > low, 2 value >= low
  int highKind = 0;    // 0 no upper limit, 1 value < high, 2 value <= high
  double low = 0.0;
  double high = 0.0;
};

struct ConstraintBlock {
  std::vector<StateCondition> outputs;
  std::vector<StateCondition> inputs;
  std::vector<RangeCondition> da;
  std::vector<RangeCondition> ad;
  std::vector<RangeCondition> axes;

  bool empty() const { return outputs.empty() && inputs.empty() && da.empty() && ad.empty() && axes.empty(); }
  void clear() { *this = ConstraintBlock{}; }
};

// Load results.
enum ConstraintLoadResult : int { kCstOk = 0, kCstIncomplete = 2, kCstSyntax = 3, kCstUndefined = 4 };

class IMotionConstraint {
 public:
  virtual ~IMotionConstraint() = default;
  // 0 success (also for a missing file), 2 incomplete, 3 syntax error, 4 undefined; the
  // message (when given) gets the text of results 2, 3 and 4 found while parsing.
  virtual int load(const std::wstring& path, std::wstring* message) = 0;
  // True when the block's conditions hold, or the block does not apply. Null value pointers
  // skip their conditions; da and ad point to 4 doubles each.
  virtual bool check(int blockType, int blockIndex, const double* positions, const int* doWord, const int* diWord,
                     const double* da, const double* ad) = 0;
  // Bit 1 axis conditions, 2 output, 4 input, 8 DA, 16 AD; 0 for an empty or unknown block.
  virtual int blockMask(int blockType, int blockIndex) = 0;
  virtual void setCounts(int axes, int outputs, int inputs, int da, int ad) = 0;
  // The block's input conditions as a mask and states, and its AD conditions as channels with
  // a lower and an upper limit each (-0.1 and 10.1 where the block gives none).
  virtual bool getWaitConditions(int blockType, int blockIndex, int* diMask, int* diStates,
                                 std::vector<int>* adChannels, std::vector<double>* adLimits) = 0;
  virtual ConstraintAlarm* getAlarm() = 0;
  virtual void clearAlarm() = 0;
  virtual bool isLoaded() = 0;
};

IMotionConstraint* newMotionConstraint();

// The whole file in memory and a cursor; lines and statements as the format above reads them.
class CCstFileRead {
 public:
  static constexpr std::size_t kLineCapacity = 300;       // a line must be shorter
  static constexpr std::size_t kStatementCapacity = 200;  // a statement must be shorter
  static constexpr std::uintmax_t kMaxFileSize = 4u << 20;  // a larger file is not read

  virtual ~CCstFileRead() = default;
  // Reads the file and its header line. False with error() 1 (cannot open) or 2 (empty,
  // unreadable, larger than kMaxFileSize, or the first line is not "CstFile").
  bool open(const std::wstring& path);
  // Opens text already in memory (as open does after reading the file).
  bool openText(std::string bytes);
  // The next line: false at the end of the data (a last line without a break counts when it
  // holds characters). lineTooLong() tells that the line reached the line capacity.
  bool readLine();
  // Skips to the next line whose statement is not blank; false at the end of the file.
  bool nextStatement(std::size_t& length);
  // The statement found by nextStatement; false when it does not fit the capacity.
  bool readStatement(std::string& out, std::size_t capacity = kStatementCapacity) const;
  // The current line as read (leading blanks and tabs removed).
  void lineText(std::wstring& out) const;
  const std::string& line() const { return line_; }
  bool lineTooLong() const { return lineTooLong_; }
  int error() const { return error_; }
  bool atEnd() const { return pos_ >= data_.size(); }

 private:
  int error_ = 0;
  std::string data_;
  std::size_t pos_ = 0;
  std::string line_;
  bool lineTooLong_ = false;
};

class CMotionConstraint : public IMotionConstraint {
 public:
  static constexpr int kAxisBlocks = 8;
  static constexpr int kOutputBlocks = 32;

  CMotionConstraint();
  int load(const std::wstring& path, std::wstring* message) override;
  // Parses text already in memory (what load does after reading the file).
  int loadText(std::string bytes, std::wstring* message);
  bool check(int blockType, int blockIndex, const double* positions, const int* doWord, const int* diWord,
             const double* da, const double* ad) override;
  int blockMask(int blockType, int blockIndex) override;
  void setCounts(int axes, int outputs, int inputs, int da, int ad) override;
  bool getWaitConditions(int blockType, int blockIndex, int* diMask, int* diStates, std::vector<int>* adChannels,
                         std::vector<double>* adLimits) override;
  ConstraintAlarm* getAlarm() override { return &alarm_; }
  void clearAlarm() override;
  bool isLoaded() override { return loaded_; }
  // Why the last load read nothing: 1 the file could not be opened, 2 empty or no header; 0 read.
  int lastOpenError() const { return lastOpenError_; }

  // A copy of one block (tests and diagnostics); empty for an unknown block.
  ConstraintBlock block(int blockType, int blockIndex) const;

  // Keyword matching: the group of the keyword that begins the statement (capital letters
  // compared as lower case, the keyword's trailing blank required), -1 without a match.
  // `argument` gets the rest up to ';' with blanks around it removed; false in `fits` when the
  // rest does not fit the capacity.
  enum class Table { Statement, Body, Operand };
  static int matchKeyword(const std::string& statement, std::string& argument, Table table,
                          std::size_t capacity, bool* fits = nullptr);

 private:
  int parse(CCstFileRead& reader, std::wstring* message);
  int parseBlockHead(int group, const std::string& argument, ConstraintBlock*& block);
  int parseRange(const std::string& argument, ConstraintBlock& block);
  int parseState(const std::string& argument, ConstraintBlock& block);
  ConstraintBlock* blockPtr(int blockType, int blockIndex);
  const ConstraintBlock* blockPtr(int blockType, int blockIndex) const;
  void latch(int blockType, int blockIndex, int operandKind, int operandIndex);

  ConstraintBlock axisBlocks_[kAxisBlocks];
  ConstraintBlock openBlocks_[kOutputBlocks];
  ConstraintBlock closeBlocks_[kOutputBlocks];
  ConstraintAlarm alarm_;
  AtomicWord<bool> loaded_ = false;
  AtomicWord<int> lastOpenError_ = 0;
  AtomicWord<int> axisCount_ = 8;
  AtomicWord<int> outputCount_ = 32;
  AtomicWord<int> inputCount_ = 32;
  AtomicWord<int> daCount_ = 4;
  AtomicWord<int> adCount_ = 4;
  mutable std::shared_mutex blocksLock_;  // load writes the blocks, checks read them
  std::mutex alarmLock_;                  // one failed check latches the record at a time
};

// Number texts of the constraint file: optional leading blanks, one sign before the first
// digit, digits (a real number: with at most one '.'), then only blanks.
bool isIntegerText(const std::string& text);
bool isRealText(const std::string& text);
// Their values; false when the value does not fit.
bool toInteger(const std::string& text, int& value);
bool toReal(const std::string& text, double& value);
