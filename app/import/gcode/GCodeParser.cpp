/*
 * Turns statement text into a parse tree, driven by grammar tables that are unpacked once into
 * flat lookup arrays and shared by the parsers. parse resets the position and runs parseTokens,
 * which pulls tokens from nextToken, drops noise and comments, and shifts or reduces on a stack of
 * states and nodes. Nodes refer to each other by index through links_, and their storage is
 * reused, so a new parse overwrites the previous tree. When parsing stops on a token, stopAt keeps
 * that token and the parser state, from which formatParseError builds the message with the symbols
 * that would have been accepted.
 */
#include "app/import/gcode/GCodeParser.h"

#include <array>
#include <new>

#include "app/import/gcode/GCodeTables.h"

namespace gcode {
namespace {

namespace t = tables;

// Marks a missing transition in the byte-sized table, so real DFA states must be numbered below
// 255.
constexpr uint8_t kNoState = 0xFF;

// Dense forms of the compiled tables, built once: the DFA by byte and the actions by symbol.
struct DenseTables {
  std::vector<uint8_t> dfaNext;  // [state * 256 + byte]
  // A negative entry means the state accepts nothing.
  std::vector<int16_t> dfaAccept;
  std::vector<uint8_t> kinds;  // by symbol
  // [state * symbols + symbol]: type in the top 3 bits, value below; 0 for no action.
  std::vector<uint16_t> actions;
  int symbols = 0;

  DenseTables() {
    symbols = t::kSymbolCount;
    for (int k = 0; k < symbols; ++k) kinds.push_back(t::kSymbols[k].kind);
    dfaNext.resize(static_cast<size_t>(t::kDfaStateCount) * 256);
    dfaAccept.resize(t::kDfaStateCount);
    for (int s = 0; s < t::kDfaStateCount; ++s) {
      const t::DfaState& st = t::kDfaStates[s];
      dfaAccept[s] = st.accept;
      // Fills one row per state, so the tokenizer needs a single lookup per byte. Byte 0xB0 is
      // looked up as 0xFFB0, the same widening as in widenBytes.
      for (int b = 0; b < 256; ++b) {
        // The 16-bit character of the byte: sign extension for 0x80 and above.
        const uint32_t c = b < 0x80 ? static_cast<uint32_t>(b) : 0xFF00u | static_cast<uint32_t>(b);
        uint8_t next = kNoState;
        // The first edge whose set contains the character wins; the scan ends as soon as next is
        // set.
        for (int e = 0; e < st.count && next == kNoState; ++e) {
          const t::DfaEdge& edge = t::kDfaEdges[st.first + e];
          const t::CharSet& set = t::kCharSets[edge.set];
          for (int r = 0; r < set.count; ++r) {
            const t::CharRange& range = t::kCharRanges[set.first + r];
            if (range.lo <= c && c <= range.hi) {
              next = static_cast<uint8_t>(edge.target);
              break;
            }
          }
        }
        dfaNext[static_cast<size_t>(s) * 256 + b] = next;
      }
    }
    // Zero stays wherever the grammar has no action, and parseTokens reports those entries as
    // syntax errors.
    actions.assign(static_cast<size_t>(t::kLalrStateCount) * symbols, 0);
    for (int s = 0; s < t::kLalrStateCount; ++s) {
      const t::LalrState& st = t::kLalrStates[s];
      for (int k = 0; k < st.count; ++k) {
        const t::LalrAction& a = t::kLalrActions[st.first + k];
        // Type 2 with value 37 is stored as 2 * 8192 + 37 = 16421. The packing holds only while
        // types fit in 3 bits and values stay below 8192.
        actions[static_cast<size_t>(s) * symbols + a.symbol] =
            static_cast<uint16_t>((a.type << 13) | (a.value & 0x1FFF));
      }
    }
  }
};

// Built on the first call; the language guarantees a single initialisation even with several
// threads, and afterwards the tables are only read.
const DenseTables& dense() {
  static const DenseTables tables;
  return tables;
}

}  // namespace

StatementParser::StatementParser() : tables_(&dense()) {}

// Moves past length bytes, which must lie within the text. In CR LF only the LF starts a new line,
// so the pair counts once, while a lone CR counts by itself.
void StatementParser::advance(uint32_t length) {
  const uint32_t end = pos_ + length;
  for (; pos_ < end; ++pos_) {
    const char c = text_[pos_];
    if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }
}

// Takes the longest match: the automaton runs on until no transition is left, and the token ends
// at the last accepting state. If it accepts after 2 bytes and gets stuck on the fourth, the token
// is 2 bytes long and the third is read again next time.
[[gnu::always_inline]] inline StatementParser::Token StatementParser::nextToken() {
  Token tok{0, pos_, 0, line_, column_};
  const size_t n = text_.size();
  // The end token has symbol 0 and length 0, and further calls return it again.
  if (pos_ >= n) return tok;  // end of input
  const DenseTables& d = *static_cast<const DenseTables*>(tables_);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text_.data());
  const uint8_t* next = d.dfaNext.data();
  const int16_t* acceptOf = d.dfaAccept.data();
  int state = 0;
  int accept = -1;
  uint32_t acceptEnd = 0;
  bool lineBreak = false;
  for (uint32_t i = pos_; i < n; ++i) {
    const unsigned char b = s[i];
    const uint8_t to = next[state * 256 + b];
    if (to == kNoState) break;
    state = to;
    // May be set by a byte beyond the accepted end; that only selects the slower but equally
    // correct path through advance.
    lineBreak |= b == '\n' || b == '\r';
    if (acceptOf[state] >= 0) {
      accept = acceptOf[state];
      acceptEnd = i + 1;
    }
  }
  if (accept >= 0) {
    tok.symbol = accept;
    tok.length = acceptEnd - pos_;
  } else {
    tok.symbol = 1;  // Error
    tok.length = 1;
    // The loop may have stopped before looking at this byte, and it can be a line break, so
    // advance has to examine it.
    lineBreak = true;
  }
  if (lineBreak) {
    advance(tok.length);
  } else {
    pos_ += tok.length;
    column_ += static_cast<int>(tok.length);
  }
  return tok;
}

// Skips to the next CR or LF and past it (CR LF, a lone CR or a lone LF).
void StatementParser::skipLineComment() {
  while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
  // The line break goes with the comment, so the grammar gets no token for it. CR LF is taken as a
  // pair, or the LF would be left over as a token of its own.
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  ++line_;
  column_ = 1;
}

// Clears the root so that no partial tree is taken for a result, and copies the token's text so
// that the message does not depend on the input staying alive.
int StatementParser::stopAt(int code, const Token& token, int state) {
  root_ = -1;
  stop_.symbol = token.symbol;
  stop_.text.assign(text_.substr(token.offset, token.length));
  stop_.line = token.line;
  stop_.column = token.column;
  stop_.state = state;
  return code;
}

// Empty text is accepted but has no tree, so root_ is -1 and acceptance alone does not promise a
// root.
int StatementParser::parse(std::string_view text) {
  root_ = -1;
  if (text.empty()) return kParseAccepted;
  text_ = text;
  pos_ = 0;
  line_ = 1;
  column_ = 1;
  try {
    return parseTokens();
  } catch (const std::bad_alloc&) {
    root_ = -1;
    return kParseOutOfMemory;
  }
}

// Growing may move the nodes: indexes stay valid, but a reference to a ParseNode must not be kept
// across adding one.
void StatementParser::growNodes() { nodes_.resize(nodes_.empty() ? 64 : 2 * nodes_.size()); }

void StatementParser::growStack() { stack_.resize(stack_.empty() ? 64 : 2 * stack_.size()); }

int StatementParser::parseTokens() {
  const DenseTables& d = *static_cast<const DenseTables*>(tables_);
  const uint8_t* kinds = d.kinds.data();
  const uint16_t* actions = d.actions.data();
  const size_t symbols = static_cast<size_t>(d.symbols);
  nodeCount_ = 0;
  links_.clear();
  top_ = 0;
  // State 0 without a node is the bottom of the stack; reductions need a state beneath the entries
  // they remove.
  push(0, -1);
  Token tok = nextToken();
  int groupDepth = 0;
  while (true) {
    const uint8_t kind = kinds[tok.symbol];
    // Only terminals and the end of input reach the parser below; the rest is handled here.
    if (kind != t::kTerminal && kind != t::kEnd) {
      if (groupDepth > 0) {
        // Inside a block comment: only its start and end tokens count.
        if (kind == t::kGroupStart) {
          ++groupDepth;
        } else if (kind == t::kGroupEnd) {
          --groupDepth;
        }
        tok = nextToken();
        continue;
      }
      switch (kind) {
        case t::kNoise:
          tok = nextToken();
          continue;
        case t::kLineComment:
          skipLineComment();
          tok = nextToken();
          continue;
        case t::kGroupStart:
          ++groupDepth;
          tok = nextToken();
          continue;
        case t::kNonterminal:
          return stopAt(kParseTokenizerError, tok, stack_[top_ - 1].state);
        default:  // error, or a comment end outside a comment
          return stopAt(kParseLexicalError, tok, stack_[top_ - 1].state);
      }
    }
    if (groupDepth > 0) {
      // Without this test an unclosed comment would loop for ever, because the tokenizer keeps
      // returning the end token.
      if (kind == t::kEnd) return stopAt(kParseCommentError, tok, stack_[top_ - 1].state);
      tok = nextToken();
      continue;
    }
    // LALR step: a terminal or the end of input.
    const int state = stack_[top_ - 1].state;
    // The state on top and the pending token choose the action. A reduction does not consume the
    // token, so the same one is looked up again in the new state.
    const uint16_t action = actions[static_cast<size_t>(state) * symbols + tok.symbol];
    const int type = action >> 13;
    const int value = action & 0x1FFF;
    if (type == t::kShift) {
      ParseNode n;
      n.symbol = static_cast<int16_t>(tok.symbol);
      n.line = tok.line;
      n.column = tok.column;
      // In a leaf, first and count are the offset and length in the text; in a reduced node they
      // are a range in links_.
      n.first = tok.offset;
      n.count = tok.length;
      push(value, addNode(n));
      tok = nextToken();
    } else if (type == t::kReduce) {
      const t::Rule& rule = t::kRules[value];
      ParseNode n;
      n.symbol = static_cast<int16_t>(rule.head);
      n.rule = static_cast<int16_t>(value);
      n.first = static_cast<uint32_t>(links_.size());
      n.count = rule.count;
      // The rule's children are the top entries of the stack, copied from left to right. With top_
      // = 5 and a rule of 2, entries 3 and 4 become links, top_ falls to 3, and the new node is
      // pushed as entry 3.
      const size_t base = top_ - rule.count;
      if (links_.size() + rule.count > links_.capacity()) links_.reserve(2 * links_.capacity() + 64);
      for (size_t k = base; k < top_; ++k) links_.push_back(static_cast<uint32_t>(stack_[k].node));
      if (rule.count > 0) {
        const ParseNode& firstChild = nodes_[stack_[base].node];
        n.line = firstChild.line;
        n.column = firstChild.column;
      } else {
        // An empty rule has no child to take a position from, so it gets that of the pending
        // token.
        n.line = tok.line;
        n.column = tok.column;
      }
      top_ = base;
      const int node = addNode(n);
      // The next state depends on the state uncovered by the removal, so top_ must be lowered
      // first. Gotos share the action table under the rule's head, and only their value is needed.
      const uint16_t go = actions[static_cast<size_t>(stack_[top_ - 1].state) * symbols + rule.head];
      push(go & 0x1FFF, node);
    } else if (type == t::kAccept) {
      root_ = stack_[top_ - 1].node;
      return kParseAccepted;
    } else {
      return stopAt(kParseSyntaxError, tok, state);
    }
  }
}

// Widens byte by byte without decoding any encoding, so a multi-byte character becomes several
// wide ones.
std::wstring widenBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    out.push_back(static_cast<wchar_t>(b < 0x80 ? b : 0xFF00u | b));
  }
  return out;
}

// Uses only the saved stop, not the parser. An unrecognised code gives an empty message that still
// carries the position.
ParseMessage formatParseError(int code, const ParseStop& token) {
  ParseMessage m;
  m.line = token.line;
  m.column = token.column;
  const std::wstring text = widenBytes(token.text);
  switch (code) {
    case kParseLexicalError:
      m.message = L"Lexical error:The grammar does not specify what to do";
      if (!text.empty()) m.message += L" with " + text;
      break;
    case kParseTokenizerError:
      m.message = L"Tokenizer error:The tokenizer returned a non-terminal";
      break;
    case kParseSyntaxError: {
      m.message = L"Syntax error:";
      // The text is empty when the input ended too early, so there is nothing to name as
      // encountered.
      m.message += text.empty() ? L"Expected " : L"Encountered " + text + L", but expected ";
      if (token.state >= 0 && token.state < t::kLalrStateCount) {
        const t::LalrState& st = t::kLalrStates[token.state];
        for (int k = 0; k < st.count; ++k) {
          const t::Symbol& sym = t::kSymbols[t::kLalrActions[st.first + k].symbol];
          // The state's row also holds gotos for nonterminals, which are not something a program
          // could contain at that point.
          if (sym.kind != t::kTerminal && sym.kind != t::kEnd) continue;
          if (k > 0) {
            m.message += L", ";
            if (k >= st.count - 2) m.message += L"or ";
          }
          for (const char* p = sym.name; *p; ++p) m.message.push_back(static_cast<wchar_t>(*p));
        }
      }
      break;
    }
    case kParseCommentError:
      m.message = L"Comment error:The comment has no end, it was started but not finished";
      break;
    case kParseOutOfMemory:
      m.message = L"Out of memory:";
      break;
    default:
      break;
  }
  return m;
}

}  // namespace gcode
