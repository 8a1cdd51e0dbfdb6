#pragma once
// Table-driven parser of one G-code statement: a DFA tokenizer and an LALR(1) parser on the
// compiled tables of the statement grammar. It works on the statement's bytes: a byte at or above
// 0x80 stands for the 16-bit character its sign extension gives (U+FF80 to U+FFFF), which no
// token matches. The engine knows nothing of G-code beyond its tables; it returns a parse tree or
// an error code with the token at which it stopped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gcode {

// Results of StatementParser::parse.
enum ParseCode : int {
  kParseAccepted = 0,
  kParseLexicalError = 1,
  kParseTokenizerError = 2,
  kParseSyntaxError = 3,
  kParseCommentError = 4,
  kParseOutOfMemory = 5,
};

// A node of the parse tree. A terminal holds its text (offset and length in the statement); a
// reduction holds its rule and its children in rule order. Positions are 1-based; a reduction
// takes the position of its first child, an empty rule that of the look-ahead token.
struct ParseNode {
  int16_t symbol = 0;
  int16_t rule = -1;  // -1 for a terminal
  int32_t line = 1;
  int32_t column = 1;
  uint32_t first = 0;  // terminal: text offset; reduction: index of its first child link
  uint32_t count = 0;  // terminal: text length; reduction: number of children
};

// The token at which parsing stopped (for the error message), with the parser state it met.
struct ParseStop {
  int symbol = 0;
  std::string text;
  int line = 1;
  int column = 1;
  int state = 0;
};

// Parses statements one at a time. The tree of the last parse lives in this object (a per-
// statement arena) until the next call; nothing is allocated once the arena has grown to fit.
class StatementParser {
 public:
  StatementParser();

  // Parses one statement. Empty input gives kParseAccepted with no tree.
  int parse(std::string_view text);

  // The root (<line>) of the last accepted parse, or null.
  const ParseNode* root() const { return root_ < 0 ? nullptr : &nodes_[root_]; }
  const ParseNode& child(const ParseNode& node, uint32_t k) const {
    return nodes_[links_[node.first + k]];
  }
  // A terminal's text, a view into the text given to parse.
  std::string_view text(const ParseNode& terminal) const {
    return text_.substr(terminal.first, terminal.count);
  }
  const ParseStop& stop() const { return stop_; }

 private:
  struct Token {
    int symbol;
    uint32_t offset, length;
    int line, column;
  };
  struct Entry {
    int state;
    int node;
  };
  Token nextToken();
  void skipLineComment();
  void advance(uint32_t length);
  int parseTokens();
  int stopAt(int code, const Token& token, int state);
  int addNode(const ParseNode& n) {
    if (nodeCount_ == nodes_.size()) growNodes();
    nodes_[nodeCount_] = n;
    return static_cast<int>(nodeCount_++);
  }
  void growNodes();
  void push(int state, int node) {
    if (top_ == stack_.size()) growStack();
    stack_[top_++] = {state, node};
  }
  void growStack();

  std::string_view text_;
  uint32_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  int root_ = -1;
  std::vector<ParseNode> nodes_;  // the first nodeCount_ are in use
  size_t nodeCount_ = 0;
  std::vector<uint32_t> links_;
  std::vector<Entry> stack_;  // the first top_ are in use
  size_t top_ = 0;
  const void* tables_;
  ParseStop stop_;
};

struct ParseMessage {
  int line = 0;
  int column = 0;
  std::wstring message;
};

// The message of a failed parse: the code's prefix followed by its detail.
ParseMessage formatParseError(int code, const ParseStop& token);

// Bytes to wide characters as the 16-bit reader sees them (bytes from 0x80 sign-extended).
std::wstring widenBytes(std::string_view bytes);

}  // namespace gcode
