/*
 * Reads a line-based text of interlock conditions into tables of blocks and later tests measured
 * positions, digital words and analogue values against one block. The reader cuts the bytes into
 * lines and statements; the parser matches each statement against keyword tables and appends range
 * or state conditions to the open block. Loading replaces the blocks under an exclusive lock,
 * while checks and queries read them under a shared one. The first condition that fails is
 * recorded in a single alarm record, which then refuses further checks until it is cleared.
 */
#include "modules/motion/Core/MotionConstraint.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Text.h"

namespace {

// Argument capacities: a block or version argument, an operand part and an operand index, and
// a number part must be shorter than these.
constexpr std::size_t kArgumentCapacity = 20;
// Measured on the text before the comparison sign, blanks included, so at most 19 characters fit;
// the index is measured after its outer blanks are stripped.
constexpr std::size_t kOperandCapacity = 20;
constexpr std::size_t kIndexCapacity = 10;
constexpr std::size_t kNumberCapacity = 100;

using Group = std::vector<const char*>;
using KeywordTable = std::vector<Group>;

// The position of a group is the number matchKeyword returns. parse compares it with literal
// numbers and parseRange and parseState with the kOperand constants, so reordering or inserting
// groups changes what statements mean. Keywords must be written in lower case, because only the
// statement's letters are lowered. The trailing blank is part of the keyword: "axis Z" matches,
// "axisZ" does not.
const KeywordTable& table(CMotionConstraint::Table t) {
  static const KeywordTable statement = {{"axis "}, {"open-do ", "open-d0 "}, {"close-do ", "close-d0 "}, {"ver ", "version "}};
  static const KeywordTable body = {{"section ", "sct "}, {"value ", "var "}, {"end ", "end"}};
  static const KeywordTable operand = {{"axis "}, {"do ", "d0 "}, {"di "}, {"da "}, {"ad "}};
  switch (t) {
    case CMotionConstraint::Table::Statement: return statement;
    case CMotionConstraint::Table::Body: return body;
    default: return operand;
  }
}

// Changes the 26 ASCII capitals only, so other bytes, such as those of UTF-8 characters, pass
// unchanged and the locale plays no part.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string stripBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Axis letters: X Y Z in either case, A B C in capitals; 0 for anything else.
int axisLetter(const std::string& s) {
  // The parser comes here once toInteger has refused the text. The result 0 lies below the lowest
  // valid index, so the range test that follows reports it as undefined.
  if (s.size() != 1) return 0;
  switch (s[0]) {
    case 'X': case 'x': return 1;
    case 'Y': case 'y': return 2;
    case 'Z': case 'z': return 3;
    case 'A': return 4;
    case 'B': return 5;
    case 'C': return 6;
    default: return 0;
  }
}

// The comparisons are written as negations so that a NaN value fails as soon as the condition has
// a limit. With lowKind 1 and low 10.5, the value 10.5 fails; with lowKind 2 it passes.
bool holds(const RangeCondition& c, double v) {
  if (c.lowKind == 1 && !(v > c.low)) return false;
  if (c.lowKind == 2 && !(v >= c.low)) return false;
  if (c.highKind == 1 && !(v < c.high)) return false;
  if (c.highKind == 2 && !(v <= c.high)) return false;
  return true;
}

// Ports count from 1, so port 1 is bit 0: the word 4 has port 3 on and the others off. The cast to
// unsigned keeps port 32, the sign bit, free of sign extension in the shift. The port must be 1 to
// 32, which callers check first.
bool bitOf(int word, int port) { return ((static_cast<uint32_t>(word) >> (port - 1)) & 1u) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Number texts

namespace {

// One pass over the text with flags for what has been seen. A blank after the digits sets `ended`,
// and then only blanks may follow, so "12 " is accepted and "1 2" is not. "+.5" is a real number
// but no integer, and a text without a digit, such as "-" or ".", is refused at the end.
bool numberText(const std::string& text, bool real) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool sign = false, digits = false, point = false, ended = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (!digits) return false;  // a blank between the sign (or point) and the digits
      ended = true;
    } else if (ended) {
      return false;
    } else if (c == '+' || c == '-') {
      if (sign || digits || point) return false;
      sign = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
    } else if (real && c == '.') {
      if (point) return false;
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

bool isIntegerText(const std::string& text) { return numberText(text, false); }
bool isRealText(const std::string& text) { return numberText(text, true); }

// On a malformed text `value` stays as it was; the parser relies on this when it goes on to try an
// axis letter.
bool toInteger(const std::string& text, int& value) {
  if (!isIntegerText(text)) return false;
  bool negative = false;
  long long v = 0;
  for (char c : text) {
    if (c == '-') negative = true;
    // The running value stops at INT_MAX + 1, so a long row of digits cannot overflow it. The
    // extra one keeps INT_MIN reachable after the sign is applied; the clamp below then brings
    // 99999999999 down to 2147483647.
    if (c >= '0' && c <= '9') v = std::min<long long>(v * 10 + (c - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  if (negative) v = -v;
  value = static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
  return true;
}

bool toReal(const std::string& text, double& value) {
  if (!isRealText(text)) return false;
  // std::from_chars takes neither leading blanks nor a plus sign, so the text is rebuilt without
  // them. " +.5 " becomes "0.5" and "-.5" becomes "-0.5". The conversion ignores the locale, so
  // '.' is the decimal point on every machine.
  std::string clean;
  bool point = false;
  for (char c : text) {
    if (c == '-' && clean.empty()) clean.push_back('-');
    else if (c >= '0' && c <= '9') clean.push_back(c);
    else if (c == '.' && !point) {
      point = true;
      if (clean.empty() || clean == "-") clean.push_back('0');
      clean.push_back('.');
    }
  }
  double v = 0.0;
  const auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (r.ec != std::errc()) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------------------------------------
// CCstFileRead

bool CCstFileRead::open(const std::wstring& path) {
  const std::filesystem::path file(platform::toUtf8(path));
  // Binary mode leaves the line breaks as they stand in the file; readLine handles CR and LF
  // itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error_ = 1;
    return false;
  }
  // With an error code file_size does not throw. When the size cannot be found, the size test is
  // skipped and the file is read anyway.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (!ec && size > kMaxFileSize) {
    error_ = 2;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error_ = 2;
    return false;
  }
  return openText(std::move(bytes));
}

// Takes over the bytes and resets the cursor, so a reader can be used again for another text. The
// header is compared with the whole line and in exact case: leading blanks are already gone, but
// "CstFile ;" or "cstfile" is refused with error 2.
bool CCstFileRead::openText(std::string bytes) {
  data_ = std::move(bytes);
  pos_ = 0;
  error_ = 0;
  if (data_.empty() || !readLine() || lineTooLong_ || line_ != "CstFile") {
    error_ = 2;
    return false;
  }
  return true;
}

bool CCstFileRead::readLine() {
  line_.clear();
  lineTooLong_ = false;
  if (pos_ >= data_.size()) return false;
  bool broke = false;
  while (pos_ < data_.size()) {
    const char c = data_[pos_++];
    if (c == '\r' || c == '\n') {
      // A second break character right after the first is taken with it, so CR LF counts as one
      // break. Two LF in a row also count as one, which only swallows an empty line that
      // nextStatement would skip anyway.
      if (pos_ < data_.size() && (data_[pos_] == '\r' || data_[pos_] == '\n')) ++pos_;
      broke = true;
      break;
    }
    // Tabs vanish everywhere in the line and are not turned into blanks: "axis", a tab and "Z"
    // read as "axisZ", which matches no keyword.
    if (c == '\t' || c == '\0') continue;
    if (c == ' ' && line_.empty()) continue;
    // At most 299 characters are kept. The loop still runs on to the line break, so the next call
    // starts at a new line and not in the middle of this one.
    if (line_.size() + 1 >= kLineCapacity) {
      lineTooLong_ = true;  // the rest of the line is not kept
      continue;
    }
    line_.push_back(c);
  }
  // An empty line that ended in a break is still a line; only a last piece without a break and
  // without kept characters counts as the end.
  return broke || !line_.empty();
}

// Lines that are empty, blank or hold only text after ';' are passed over here, so the parser
// meets none of them. The line found stays current for readStatement and lineText until the next
// read.
bool CCstFileRead::nextStatement(std::size_t& length) {
  while (readLine()) {
    const std::size_t semicolon = line_.find(';');
    const std::string_view statement = std::string_view(line_).substr(0, semicolon);
    if (statement.find_first_not_of(' ') == std::string_view::npos) continue;
    length = statement.size();
    // A long line without ';' in its kept part has a statement longer than any capacity.
    if (lineTooLong_ && semicolon == std::string::npos) length = kLineCapacity;
    return true;
  }
  return false;
}

bool CCstFileRead::readStatement(std::string& out, std::size_t capacity) const {
  const std::size_t semicolon = line_.find(';');
  // When the line was cut but its ';' lies in the kept part, the statement before it is complete
  // and still usable. Without a ';' the end of the statement is lost, so it is refused.
  if (lineTooLong_ && semicolon == std::string::npos) return false;
  const std::string statement = line_.substr(0, semicolon);
  if (statement.size() >= capacity) return false;
  out = statement;
  return true;
}

void CCstFileRead::lineText(std::wstring& out) const { out = platform::fromUtf8(line_); }

// ---------------------------------------------------------------------------------------------
// CMotionConstraint

IMotionConstraint* newMotionConstraint() { return new CMotionConstraint(); }

CMotionConstraint::CMotionConstraint() = default;

// Skips leading blanks, then tries the keywords from the last group to the first and, within a
// group, from the last spelling to the first. "Version 1" gives group 3 with the argument "1". The
// capacity only sets `fits`; the argument is returned in full, so callers must test the flag
// themselves.
int CMotionConstraint::matchKeyword(const std::string& statement, std::string& argument, Table t,
                                    std::size_t capacity, bool* fits) {
  std::size_t start = 0;
  while (start < statement.size() && statement[start] == ' ') ++start;
  const KeywordTable& groups = table(t);
  for (int g = static_cast<int>(groups.size()) - 1; g >= 0; --g) {
    const Group& group = groups[static_cast<std::size_t>(g)];
    for (auto k = group.rbegin(); k != group.rend(); ++k) {
      const std::string_view keyword(*k);
      // A statement shorter than the keyword is passed over, which keeps the comparison below
      // within the text.
      if (statement.size() - start < keyword.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < keyword.size() && same; ++i) same = lowerAscii(statement[start + i]) == keyword[i];
      if (!same) continue;
      std::string_view rest = std::string_view(statement).substr(start + keyword.size());
      rest = rest.substr(0, rest.find(';'));
      argument = stripBlanks(rest);
      if (fits) *fits = argument.size() < capacity;
      return g;
    }
  }
  argument.clear();
  if (fits) *fits = true;
  return -1;
}

// Shares the lookup of the const overload; removing const is allowed because this object is not
// const here.
ConstraintBlock* CMotionConstraint::blockPtr(int blockType, int blockIndex) {
  return const_cast<ConstraintBlock*>(static_cast<const CMotionConstraint*>(this)->blockPtr(blockType, blockIndex));
}

// Turns the block number, counted from 1, into an array position: axis block 3 is axisBlocks_[2].
// An unknown type or number gives null. The pointer leads into the shared arrays, so the caller
// must hold blocksLock_ for as long as it uses it.
const ConstraintBlock* CMotionConstraint::blockPtr(int blockType, int blockIndex) const {
  switch (blockType) {
    case kBlockAxis:
      return blockIndex >= 1 && blockIndex <= kAxisBlocks ? &axisBlocks_[blockIndex - 1] : nullptr;
    case kBlockOpenOutput:
      return blockIndex >= 1 && blockIndex <= kOutputBlocks ? &openBlocks_[blockIndex - 1] : nullptr;
    case kBlockCloseOutput:
      return blockIndex >= 1 && blockIndex <= kOutputBlocks ? &closeBlocks_[blockIndex - 1] : nullptr;
    default:
      return nullptr;
  }
}

// The copy is made under the lock, so the caller can keep it across a later load.
ConstraintBlock CMotionConstraint::block(int blockType, int blockIndex) const {
  std::shared_lock lock(blocksLock_);
  const ConstraintBlock* b = blockPtr(blockType, blockIndex);
  return b ? *b : ConstraintBlock{};
}

// Holds the exclusive lock while it reads and parses, so checks wait and do not see a half-filled
// table. The blocks are emptied first: a missing file therefore leaves no conditions and still
// returns kCstOk, and lastOpenError tells the two cases apart.
int CMotionConstraint::load(const std::wstring& path, std::wstring* message) {
  std::unique_lock lock(blocksLock_);
  for (auto& b : axisBlocks_) b.clear();
  for (auto& b : openBlocks_) b.clear();
  for (auto& b : closeBlocks_) b.clear();
  CCstFileRead reader;
  if (!reader.open(path)) {
    lastOpenError_ = reader.error();
    return reader.error() == 1 ? kCstOk : kCstIncomplete;
  }
  lastOpenError_ = 0;
  const int result = parse(reader, message);
  // Set whatever parse returned, so it tells that a text with a valid header was read. Blocks
  // filled before a parse error keep their conditions.
  loaded_ = true;
  return result;
}

int CMotionConstraint::loadText(std::string bytes, std::wstring* message) {
  std::unique_lock lock(blocksLock_);
  for (auto& b : axisBlocks_) b.clear();
  for (auto& b : openBlocks_) b.clear();
  for (auto& b : closeBlocks_) b.clear();
  CCstFileRead reader;
  if (!reader.openText(std::move(bytes))) {
    lastOpenError_ = reader.error();
    return kCstIncomplete;
  }
  lastOpenError_ = 0;
  const int result = parse(reader, message);
  loaded_ = true;
  return result;
}

// Needs blocksLock_ held exclusively, as it writes into the blocks. It stops at the first error,
// and the reader's current line is then the one the message quotes.
int CMotionConstraint::parse(CCstFileRead& reader, std::wstring* message) {
  auto fail = [&](int result) {
    if (message) {
      if (result == kCstIncomplete) {
        *message = L"Constraint File incomplete";
      } else {
        std::wstring line;
        reader.lineText(line);
        *message = (result == kCstSyntax ? L"Syntax error  [" : L"Undefined  [") + line + L"]";
      }
    }
    return result;
  };

  std::size_t length = 0;
  std::string statement, argument;
  bool fits = true;

  // The version statement.
  if (!reader.nextStatement(length) || !reader.readStatement(statement)) return fail(kCstIncomplete);
  // Group 3 is the version keyword in the statement table. Its number must be an integer, but its
  // value is not used.
  if (matchKeyword(statement, argument, Table::Statement, kArgumentCapacity, &fits) != 3) return fail(kCstUndefined);
  if (!fits || !isIntegerText(argument)) return fail(kCstSyntax);

  // Blocks until the end of the file.
  while (reader.nextStatement(length)) {
    if (!reader.readStatement(statement)) return reader.atEnd() ? kCstOk : fail(kCstIncomplete);
    const int group = matchKeyword(statement, argument, Table::Statement, kArgumentCapacity, &fits);
    if (group < 0 || group == 3) return fail(kCstUndefined);
    if (!fits) return fail(kCstSyntax);
    // Points into the member arrays and allocates nothing. A block opened twice in the text is the
    // same object, so the second opening adds its conditions to the first.
    ConstraintBlock* block = nullptr;
    if (int r = parseBlockHead(group, argument, block); r != kCstOk) return fail(r);
    for (;;) {
      // The text must not end inside a block: without its "end" statement the result is
      // kCstIncomplete.
      if (!reader.nextStatement(length) || !reader.readStatement(statement)) return fail(kCstIncomplete);
      const int body = matchKeyword(statement, argument, Table::Body, CCstFileRead::kStatementCapacity, &fits);
      if (body == 2) break;
      // Stands for a statement that matches no body keyword, where `body` is -1 and neither branch
      // below runs.
      int r = kCstSyntax;
      if (body == 0) r = parseRange(argument, *block);
      else if (body == 1) r = parseState(argument, *block);
      if (r != kCstOk) return fail(r);
    }
  }
  return kCstOk;
}

// For "axis Z" the integer reading fails and the letter gives 3, so the block is axisBlocks_[2].
// An output takes a number only, of at most two characters, which is enough for 32. `block` is set
// only when the result is kCstOk.
int CMotionConstraint::parseBlockHead(int group, const std::string& argument, ConstraintBlock*& block) {
  int number = 0;
  if (group == 0) {
    if (argument.size() != 1) return kCstSyntax;
    if (!toInteger(argument, number)) number = axisLetter(argument);
    if (number < 1 || number > kAxisBlocks) return kCstUndefined;
    block = &axisBlocks_[number - 1];
    return kCstOk;
  }
  if (argument.empty() || argument.size() > 2) return kCstSyntax;
  if (!toInteger(argument, number) || number < 1 || number > kOutputBlocks) return kCstUndefined;
  block = group == 1 ? &openBlocks_[number - 1] : &closeBlocks_[number - 1];
  return kCstOk;
}

// "axis x >= 10.5" splits at '>' into "axis x " and " 10.5"; the '=' next to the sign sets
// orEqual. The result is index 1 with lowKind 2 and low 10.5. A second sign is a syntax error, so
// a range with two ends needs two statements, each stored as its own condition.
int CMotionConstraint::parseRange(const std::string& argument, ConstraintBlock& block) {
  const std::size_t sign = argument.find_first_of("<>");
  if (sign == std::string::npos) return kCstSyntax;
  const bool greater = argument[sign] == '>';
  const bool orEqual = sign + 1 < argument.size() && argument[sign + 1] == '=';
  const std::string operandPart = argument.substr(0, sign);
  const std::string numberPart = argument.substr(sign + (orEqual ? 2 : 1));
  if (numberPart.find_first_of("<>") != std::string::npos) return kCstSyntax;
  if (operandPart.size() >= kOperandCapacity || numberPart.size() >= kNumberCapacity) return kCstSyntax;
  double value = 0.0;
  if (!toReal(numberPart, value)) return kCstSyntax;

  std::string indexText;
  bool fits = true;
  const int operand = matchKeyword(operandPart, indexText, Table::Operand, kIndexCapacity, &fits);
  if (operand < 0 || !fits) return kCstSyntax;
  // Digital operands have no range; they belong in a value statement, which in turn refuses the
  // axis and analogue ones.
  if (operand == kOperandDo || operand == kOperandDi) return kCstUndefined;
  int index = 0;
  if (!toInteger(indexText, index)) index = axisLetter(indexText);
  const int maxIndex = operand == kOperandAxis ? kAxisBlocks : 4;
  if (index < 1 || index > maxIndex) return kCstUndefined;

  RangeCondition c;
  c.index = index;
  if (greater) {
    c.lowKind = orEqual ? 2 : 1;
    c.low = value;
  } else {
    c.highKind = orEqual ? 2 : 1;
    c.high = value;
  }
  (operand == kOperandAxis ? block.axes : operand == kOperandDa ? block.da : block.ad).push_back(c);
  return kCstOk;
}

// "di 3 == 1" is cut at the first '='; the second one is then dropped from the value part, which
// leaves " 1". A third '=' is a syntax error. Any non-zero integer means on, and the port must be
// a number, since letters are not tried here.
int CMotionConstraint::parseState(const std::string& argument, ConstraintBlock& block) {
  const std::size_t equal = argument.find('=');
  if (equal == std::string::npos) return kCstSyntax;
  const std::string operandPart = argument.substr(0, equal);
  std::string valuePart = argument.substr(equal + 1);
  if (!valuePart.empty() && valuePart[0] == '=') valuePart.erase(0, 1);
  if (valuePart.find('=') != std::string::npos) return kCstSyntax;
  int value = 0;
  if (!toInteger(valuePart, value)) return kCstSyntax;
  if (operandPart.size() >= kOperandCapacity) return kCstSyntax;

  std::string indexText;
  bool fits = true;
  const int operand = matchKeyword(operandPart, indexText, Table::Operand, kIndexCapacity, &fits);
  if (operand < 0 || !fits) return kCstSyntax;
  if (operand != kOperandDo && operand != kOperandDi) return kCstUndefined;
  int port = 0;
  if (!toInteger(indexText, port)) return kCstSyntax;
  if (port < 1 || port > 32) return kCstUndefined;
  (operand == kOperandDo ? block.outputs : block.inputs).push_back(StateCondition{port, value != 0});
  return kCstOk;
}

// check calls this with blocksLock_ held shared, so alarmLock_ is the inner lock. Code that holds
// alarmLock_ must not go on to take blocksLock_, or the two could deadlock.
void CMotionConstraint::latch(int blockType, int blockIndex, int operandKind, int operandIndex) {
  std::lock_guard<std::mutex> lock(alarmLock_);
  alarm_.operandIndex = operandIndex;
  alarm_.operandKind = operandKind;
  alarm_.blockIndex = blockIndex;
  alarm_.blockType = blockType;
  alarm_.ok = false;
}

// Conditions are tried in the order axes, outputs, inputs, DA, AD, and the first that fails is
// latched with its block and operand. The others are then not examined, so the alarm names one
// cause even when several hold.
bool CMotionConstraint::check(int blockType, int blockIndex, const double* positions, const int* doWord,
                              const int* diWord, const double* da, const double* ad) {
  // A latched alarm refuses every block, including those without conditions, and comes before the
  // tests for blocks that do not apply.
  if (!alarm_.ok) return false;
  std::shared_lock lock(blocksLock_);
  if (blockType == kBlockAxis) {
    // With setCounts at 4 axes, a check of axis block 5 passes whatever that block holds.
    if (blockIndex < 1 || blockIndex > axisCount_) return true;
  } else if (blockType == kBlockOpenOutput || blockType == kBlockCloseOutput) {
    if (blockIndex < 1 || blockIndex > outputCount_) return true;
  } else {
    return true;
  }
  const ConstraintBlock* block = blockPtr(blockType, blockIndex);
  // Reached when a count is set higher than the number of blocks, for example 10 axes against 8
  // axis blocks.
  if (!block) return true;
  auto refuse = [&](int kind, int index) {
    latch(blockType, blockIndex, kind, index);
    return false;
  };
  if (positions) {
    // The snapshot holds six axes (X Y Z A B C).
    const int axes = std::min<int>(axisCount_, 6);
    for (const auto& c : block->axes) {
      // Conditions on axes beyond the snapshot or the axis count are skipped, not failed. A
      // condition on axis 7 can be loaded but has no effect here.
      if (c.index < 1 || c.index > axes) continue;
      if (!holds(c, positions[c.index - 1])) return refuse(kOperandAxis, c.index);
    }
  }
  if (doWord) {
    for (const auto& c : block->outputs) {
      if (c.port < 1 || c.port > 32) continue;
      if (bitOf(*doWord, c.port) != c.state) return refuse(kOperandDo, c.port);
    }
  }
  if (diWord) {
    for (const auto& c : block->inputs) {
      if (c.port < 1 || c.port > 32) continue;
      if (bitOf(*diWord, c.port) != c.state) return refuse(kOperandDi, c.port);
    }
  }
  if (da) {
    for (const auto& c : block->da) {
      if (c.index < 1 || c.index > 4) continue;
      if (!holds(c, da[c.index - 1])) return refuse(kOperandDa, c.index);
    }
  }
  if (ad) {
    for (const auto& c : block->ad) {
      if (c.index < 1 || c.index > 4) continue;
      if (!holds(c, ad[c.index - 1])) return refuse(kOperandAd, c.index);
    }
  }
  return true;
}

int CMotionConstraint::blockMask(int blockType, int blockIndex) {
  std::shared_lock lock(blocksLock_);
  const ConstraintBlock* b = blockPtr(blockType, blockIndex);
  if (!b) return 0;
  // A block with axis and input conditions gives 1 | 4 = 5.
  return (b->axes.empty() ? 0 : 1) | (b->outputs.empty() ? 0 : 2) | (b->inputs.empty() ? 0 : 4) |
         (b->da.empty() ? 0 : 8) | (b->ad.empty() ? 0 : 16);
}

// Changes only which blocks and axes check applies; the loaded conditions stay, so raising a count
// again brings them back without a new load.
void CMotionConstraint::setCounts(int axes, int outputs, int inputs, int da, int ad) {
  axisCount_ = axes;
  outputCount_ = outputs;
  inputCount_ = inputs;
  daCount_ = da;
  adCount_ = ad;
}

// False only for an unknown block type. A known type with a number out of range returns true with
// a zero mask and empty lists, the same as a block without conditions. Each pair of outputs is
// filled only when both of its pointers are given.
bool CMotionConstraint::getWaitConditions(int blockType, int blockIndex, int* diMask, int* diStates,
                                          std::vector<int>* adChannels, std::vector<double>* adLimits) {
  if (blockType != kBlockAxis && blockType != kBlockOpenOutput && blockType != kBlockCloseOutput) return false;
  std::shared_lock lock(blocksLock_);
  const ConstraintBlock* b = blockPtr(blockType, blockIndex);
  if (diMask && diStates) {
    uint32_t mask = 0, states = 0;
    if (b) {
      for (const auto& c : b->inputs) {
        // Uses the bit order of bitOf: port 3 gives the bit 4, which is set in the states too when
        // the port must be on. The & 31 keeps the shift within the word.
        const uint32_t bit = 1u << ((c.port - 1) & 31);
        mask |= bit;
        if (c.state) states |= bit;
      }
    }
    *diMask = static_cast<int>(mask);
    *diStates = static_cast<int>(states);
  }
  if (adChannels && adLimits) {
    adChannels->clear();
    adLimits->clear();
    if (b) {
      for (const auto& c : b->ad) {
        // Each condition adds one channel and two limits, so channel i has its limits at 2*i and
        // 2*i + 1. "ad 2 > 1" gives channel 2 with 1 and 10.1. Whether a limit itself is allowed
        // is not passed on: "> 1" and ">= 1" look the same to the caller.
        adChannels->push_back(c.index);
        adLimits->push_back(c.lowKind == 0 ? -0.1 : c.low);
        adLimits->push_back(c.highKind == 0 ? 10.1 : c.high);
      }
    }
  }
  return true;
}

// Lets checks run again. The block and operand of the last refusal stay in the record until the
// next one overwrites them, so they mean something only while `ok` is false.
void CMotionConstraint::clearAlarm() {
  std::lock_guard<std::mutex> lock(alarmLock_);
  alarm_.fromJob = false;
  alarm_.ok = true;
}
