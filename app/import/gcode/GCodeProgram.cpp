/*
 * Cuts G-code text into statements and turns each into a command of the function it stands in.
 * feed collects text in buffer_ until an LF or a G or M letter ends the statement; endStatement
 * hands it to buildStatement, which parses it and walks the tree with visit, and command stores,
 * counts or passes on the record. current_ holds the open function and cmd_ the record being
 * filled. The calls must come as begin, feed as often as needed, then finish; build does all
 * three. A failure empties functions_, unless it was the sink that stopped the build.
 */
#include "app/import/gcode/GCodeProgram.h"

#include <array>
#include <charconv>
#include <cstring>
#include <cstdint>

#include "app/import/gcode/GCodeParser.h"

namespace gcode {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Letters that may start a statement that is built; any other statement is skipped.
bool startsStatement(char c) {
  switch (c) {
    case 'G': case 'g': case 'M': case 'm': case 'N': case 'n':
    case 'X': case 'x': case 'Y': case 'y':
      return true;
    default:
      return false;
  }
}

}  // namespace

// begin runs here so that feed works on a fresh object, with no sink and all functions kept.
GCodeProgram::GCodeProgram() : parser_(std::make_unique<StatementParser>()) { begin(); }

// Defined here because the header only declares StatementParser, and unique_ptr needs the full
// type to delete it.
GCodeProgram::~GCodeProgram() = default;

// Leaves no function open, so a command met before the next begin fails. Pointers got from
// function() are dead after this.
void GCodeProgram::clear() {
  functions_.clear();
  current_ = kNone;
}

void GCodeProgram::begin(MainSink sink, bool keepSubFunctions) {
  clear();
  sink_ = std::move(sink);
  keepSubs_ = keepSubFunctions;
  sinkStopped_ = false;
  // The main function exists from the start, so commands before any Q go to it. current_ is set
  // after clear, which has just closed it.
  functions_[0];
  current_ = 0;
  buffer_.clear();
  buffer_.reserve(kMaxStatement + 1);
  inComment_ = false;
  line_ = 1;
  column_ = 1;
  statementLine_ = 1;
  statementColumn_ = 1;
}

GCodeResult GCodeProgram::build(const char* text, size_t length) {
  begin();
  if (text == nullptr || length == 0) {
    clear();
    return GCodeResult::failure(0, 0, L"Input buffer is empty");
  }
  GCodeResult r = feed(std::string_view(text, length));
  if (r.ok) r = finish();
  return r;
}

const std::vector<GCodeCommand>* GCodeProgram::function(int number) const {
  auto it = functions_.find(number);
  return it == functions_.end() ? nullptr : &it->second.commands;
}

// Creates the function when it is new. A call enters its target this way with a count of 0, and
// finish fails if no command was added to it by then.
GCodeProgram::Function& GCodeProgram::functionAt(int number) { return functions_[number]; }

// buffer_, inComment_ and the positions live on between calls, so a chunk may end inside a word or
// a comment. "N10 G01 X5" gives two statements, "N10 " and "g01 X5", the second from column 5.
GCodeResult GCodeProgram::feed(std::string_view chunk) {
  // 1 LF, 2 a comment start, 3 a G or M letter (it starts a statement), 0 any other byte.
  static const std::array<uint8_t, 256> kind = [] {
    std::array<uint8_t, 256> t{};
    t['\n'] = 1;
    t[';'] = t['#'] = t['('] = 2;
    t['G'] = t['g'] = t['M'] = t['m'] = 3;
    return t;
  }();
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  while (p < end) {
    if (inComment_) {
      // A comment runs to the end of its line; its LF ends the statement as any LF does.
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
      if (lf == nullptr) break;
      p = static_cast<const char*>(lf);
      inComment_ = false;
    }
    const char c = *p;
    switch (kind[static_cast<unsigned char>(c)]) {
      case 1: {
        GCodeResult r = endStatement();
        if (!r.ok) return r;
        ++line_;
        column_ = 1;
        ++p;
        break;
      }
      case 2:
        // Text before the comment waits in buffer_ for the LF. Columns inside the comment are not
        // counted, as the LF sets column_ back to 1.
        inComment_ = true;
        ++column_;
        ++p;
        break;
      case 3: {
        // G and M words start statements of their own.
        GCodeResult r = endStatement();
        if (!r.ok) return r;
        buffer_.push_back(c == 'G' || c == 'g' ? 'g' : 'm');
        statementLine_ = line_;
        statementColumn_ = column_;
        ++column_;
        ++p;
        break;
      }
      default: {
        const char* q = p + 1;
        while (q < end && kind[static_cast<unsigned char>(*q)] == 0) ++q;
        const size_t n = static_cast<size_t>(q - p);
        // Leading blanks count as the start too, so that parser columns can be added to this one
        // directly.
        if (buffer_.empty()) {
          statementLine_ = line_;
          statementColumn_ = column_;
        }
        // Tested before the append, so buffer_ stays within 900 bytes. The column reported is that
        // of the first byte too many: 901 for a statement from column 1.
        if (buffer_.size() + n > kMaxStatement) {
          const int line = statementLine_;
          const int column = statementColumn_;
          clear();
          return GCodeResult::failure(line, column + static_cast<int>(kMaxStatement),
                                      L"Statement in line " + std::to_wstring(line) +
                                          L" is longer than 900 characters");
        }
        buffer_.append(p, n);
        column_ += static_cast<int>(n);
        p = q;
        break;
      }
    }
  }
  return {};
}

GCodeResult GCodeProgram::finish() {
  GCodeResult r = endStatement();
  if (!r.ok) return r;
  std::wstring missing;
  for (const auto& [number, f] : functions_) {
    // A count of 0 means the function was called or opened but got no command. No single place is
    // at fault, hence position 0, 0.
    if (f.count == 0) missing += L"sub-functions can not be found\n";
  }
  if (!missing.empty()) {
    clear();
    return GCodeResult::failure(0, 0, std::move(missing));
  }
  return {};
}

GCodeResult GCodeProgram::endStatement() {
  if (buffer_.empty()) return {};
  // The statement is passed as a view of buffer_, so the buffer may be cleared only after the
  // call.
  GCodeResult r = buildStatement(buffer_);
  buffer_.clear();
  if (!r.ok && !sinkStopped_) clear();
  return r;
}

GCodeResult GCodeProgram::buildStatement(std::string_view text) {
  // Blanks before the first word do not count; an empty statement succeeds; a statement that
  // does not start with G, M, N, X or Y is skipped.
  size_t lead = 0;
  while (lead < text.size() && isBlank(text[lead])) ++lead;
  if (lead == text.size() || !startsStatement(text[lead])) return {};

  const int code = parser_->parse(text);
  if (code != kParseAccepted) {
    const ParseMessage m = formatParseError(code, parser_->stop());
    // Both columns are 1-based, hence the -1: a statement from column 5 with an error at its
    // column 3 reports column 7.
    const int column = m.line == 1 ? statementColumn_ + m.column - 1 : m.column;
    return GCodeResult::failure(statementLine_ + m.line - 1, column, m.message);
  }
  const ParseNode* root = parser_->root();
  if (root == nullptr) return {};
  error_.clear();
  cmd_ = nullptr;
  if (!visit(*root)) {
    // A failed command() leaves cmd_ pointing at its local record, which is gone by now.
    cmd_ = nullptr;
    if (sinkStopped_) return GCodeResult::failure(statementLine_, 0, L"");
    const int column = root->line == 1 ? statementColumn_ + root->column - 1 : root->column;
    return GCodeResult::failure(statementLine_ + root->line - 1, column, error_);
  }
  return {};
}

bool GCodeProgram::fail(const wchar_t* message) {
  error_ = message;
  return false;
}

// DecLiteral to a 32-bit integer.
bool GCodeProgram::intValue(const ParseNode& terminal, int& out) {
  const std::string_view t = parser_->text(terminal);
  int32_t v = 0;
  // from_chars stops at the first character that does not fit, so ptr must reach the end for the
  // whole token to be a number.
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) return fail(L"stol argument out of range");
  if (ec != std::errc() || ptr != t.data() + t.size()) return fail(L"invalid stol argument");
  out = v;
  return true;
}

// A DecLiteral or FloatLiteral terminal, or a <sign num>, to a double.
bool GCodeProgram::number(const ParseNode& node, double& out) {
  if (node.rule < 0) {
    if (node.symbol == 10) {  // DecLiteral
      // Whole numbers pass through a 32-bit int even for a double field, so 3000000000 is out of
      // range here.
      int v = 0;
      if (!intValue(node, v)) return false;
      out = v;
      return true;
    }
    const std::string_view t = parser_->text(node);
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc::result_out_of_range) return fail(L"stod argument out of range");
    if (ec != std::errc() || ptr != t.data() + t.size()) return fail(L"invalid stod argument");
    out = v;
    return true;
  }
  // <sign num>: rules 0 and 2 have the sign first.
  const bool signed_ = node.rule == 0 || node.rule == 2;
  // The value is child 1 after a sign and child 0 without one; only '-' changes it.
  if (!number(parser_->child(node, signed_ ? 1 : 0), out)) return false;
  if (signed_ && parser_->text(parser_->child(node, 0)).front() == '-') out = -out;
  return true;
}

// Fills a local record by visiting the children, then files it under current_. That is read again
// after the visit, because an M02 or M17 among the children closes the function.
bool GCodeProgram::command(const ParseNode& node) {
  if (current_ == kNone) return fail(L"Command is not in a function");
  GCodeCommand c;
  c.line = statementLine_;
  cmd_ = &c;
  for (uint32_t k = 0; k < node.count; ++k) {
    if (!visit(parser_->child(node, k))) return false;
  }
  cmd_ = nullptr;
  if (current_ == kNone) return true;  // M02 and M17 end their function and are not stored
  Function& f = functionAt(current_);
  // Counted even when the record goes to the sink or is dropped, since finish judges a function by
  // its count.
  ++f.count;
  if (current_ == 0 && sink_) {
    if (!sink_(c)) {
      // No message is set; the flag tells the callers that this false is not an error in the text.
      sinkStopped_ = true;
      return false;
    }
    return true;
  }
  if (current_ == 0 || keepSubs_) f.commands.push_back(c);
  return true;
}

// Dispatches on the grammar's rule numbers, so the case labels must follow the tables. If a word
// comes twice in a command, the later value wins.
bool GCodeProgram::visit(const ParseNode& node) {
  GCodeCommand& c = cmd_ ? *cmd_ : scratch_;
  const int rule = node.rule;
  int v = 0;
  double d = 0.0;
  switch (rule) {
    case 4:  // N: line numbers are ignored
    case 73:
      return true;
    case 5:
      if (!intValue(parser_->child(node, 1), v)) return false;
      c.gCode = v;
      c.words |= kWordG;
      return true;
    case 6:
      if (!intValue(parser_->child(node, 1), v)) return false;
      c.mCode = v;
      c.words |= kWordM;
      if (v == 2) {
        if (current_ != 0) return fail(L"M02 is not in main function");
        current_ = kNone;
      } else if (v == 17) {
        if (current_ == 0) return fail(L"M17 can not in main function");
        current_ = kNone;
      }
      return true;
    case 7: {
      if (!intValue(parser_->child(node, 1), v)) return false;
      // A definition needs the function before it closed by M02 or M17. A number known only from a
      // call has a count of 0 and may still be defined.
      if (current_ != kNone) return fail(L"Subfunction can not define in function");
      auto it = functions_.find(v);
      if (it != functions_.end() && it->second.count > 0) return fail(L"Subfunction is redefined");
      functionAt(v);
      current_ = v;
      return true;
    }
    case 8: {
      int count = 0;
      if (!intValue(parser_->child(node, 1), v) || !intValue(parser_->child(node, 2), count)) {
        return false;
      }
      functionAt(v);
      c.callTarget = v;
      c.callCount = count;
      c.words |= kWordN | kWordCall;
      return true;
    }
    case 9:
      if (!intValue(parser_->child(node, 1), v)) return false;
      if (current_ != 0) return fail(L"Sub program can not call LP instruct");
      functionAt(v);
      c.lpTarget = v;
      c.words |= kWordLP;
      return true;
    case 10:
      if (!intValue(parser_->child(node, 1), v)) return false;
      c.pValue = v;
      c.words |= kWordP;
      return true;
    case 11:
      if (!intValue(parser_->child(node, 1), v)) return false;
      c.dCode = v;
      c.words |= kWordD;
      return true;
    case 28:
      if (!intValue(parser_->child(node, 1), v)) return false;
      c.tValue = v;
      c.words |= kWordT;
      return true;
    case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21:
    case 22: case 23: case 24: case 25: case 26: case 27: {
      if (!number(parser_->child(node, 1), d)) return false;
      struct Target {
        double GCodeCommand::*field;
        int bit;
      };
      static const Target targets[] = {
          {&GCodeCommand::x, kWordX}, {&GCodeCommand::y, kWordY}, {&GCodeCommand::z, kWordZ},
          {&GCodeCommand::i, kWordI}, {&GCodeCommand::j, kWordJ}, {&GCodeCommand::k, kWordK},
          {&GCodeCommand::r, kWordR}, {&GCodeCommand::a, kWordA}, {&GCodeCommand::b, kWordB},
          {&GCodeCommand::c, kWordC}, {&GCodeCommand::f, kWordF}, {&GCodeCommand::f, kWordF},
          {&GCodeCommand::s, kWordS}, {&GCodeCommand::s, kWordS}, {&GCodeCommand::u, kWordU},
          {&GCodeCommand::u, kWordU}};
      // The entries stand in rule order: rule 14 gives entry 2, which is z. F, S and U have two
      // rules each and so two entries.
      const Target& t = targets[rule - 12];
      c.*t.field = d;
      c.words |= t.bit;
      return true;
    }
    case 57: case 58: case 59: case 60: case 61:
    case 63: case 64: case 65: case 66: case 67: case 68: case 69:
      return command(node);
    case 70:  // <n> <cmd>: only the command
      return visit(parser_->child(node, 1));
    default:  // inner rules and <line>: their children in order
      for (uint32_t k = 0; k < node.count; ++k) {
        const ParseNode& child = parser_->child(node, k);
        if (child.rule >= 0 && !visit(child)) return false;
      }
      return true;
  }
}

}  // namespace gcode
