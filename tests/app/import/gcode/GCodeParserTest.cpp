/*
 * These tests feed short G-code strings to a StatementParser and check the parse tree, the
 * positions in it and the error texts. A successful parse leaves its tree behind root(), which the
 * helpers walk down to the terminals, so whole statements can be compared as flat lists. A failed
 * parse leaves its stopping point in stop(), which formatParseError turns into a message with line
 * and column. Each test reuses one parser for several inputs, so each call to parse must start
 * afresh, and a tree or stop has to be read before the next call.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/import/gcode/GCodeParser.h"
#include "app/import/gcode/GCodeTables.h"

using namespace gcode;

namespace {

// The terminals of the tree in order, as "Name:text".
void terminals(const StatementParser& p, const ParseNode& n, std::vector<std::string>& out) {
  // A negative rule marks a terminal, and only then is symbol used as the index into kSymbols
  // here. An inner node adds nothing of its own, so an empty rule with no children leaves no trace
  // in the list.
  if (n.rule < 0) {
    out.push_back(std::string(tables::kSymbols[n.symbol].name) + ":" + std::string(p.text(n)));
    return;
  }
  for (uint32_t k = 0; k < n.count; ++k) terminals(p, p.child(n, k), out);
}

// Uses EXPECT rather than ASSERT because a fatal assertion can't return from a function with a
// result. The root is tested separately, since empty input is accepted without a tree.
std::vector<std::string> parseTerminals(StatementParser& p, std::string_view text) {
  std::vector<std::string> out;
  EXPECT_EQ(p.parse(text), kParseAccepted) << text;
  if (p.root()) terminals(p, *p.root(), out);
  return out;
}

using Terms = std::vector<std::string>;

}  // namespace

TEST(GCodeParser, AcceptsStatementsWordByWord) {
  StatementParser p;
  const struct {
    const char* text;
    Terms expected;
  } cases[] = {
      {"G1X10.5Y-3", {"G:G", "DecLiteral:1", "X:X", "FloatLiteral:10.5", "Y:Y", "sign:-",
                      "DecLiteral:3"}},
      {"g01 x.5 y5.", {"G:g", "DecLiteral:01", "X:x", "FloatLiteral:.5", "Y:y",
                       "FloatLiteral:5."}},
      {"LP3", {"LP:LP", "DecLiteral:3"}},
      {"lp3", {"LP:lp", "DecLiteral:3"}},
      {"L3 2", {"L:L", "DecLiteral:3", "DecLiteral:2"}},
      {"X\\5 Y|2.5 Z+1", {"X:X", "sign:\\", "DecLiteral:5", "Y:Y", "sign:|", "FloatLiteral:2.5",
                          "Z:Z", "sign:+", "DecLiteral:1"}},
      {"X1;remark G0 E", {"X:X", "DecLiteral:1"}},
      {"N10 G2 X1 Y2 I3 J4 A5 F6 S7", {"N:N", "DecLiteral:10", "G:G", "DecLiteral:2", "X:X",
                                       "DecLiteral:1", "Y:Y", "DecLiteral:2", "I:I",
                                       "DecLiteral:3", "J:J", "DecLiteral:4", "A:A",
                                       "DecLiteral:5", "F:F", "DecLiteral:6", "S:S",
                                       "DecLiteral:7"}},
      {"\t X1\v\f\r\n", {"X:X", "DecLiteral:1"}},
  };
  // Letter case and number spelling must survive in the terminal text: "g01" yields "G:g" and
  // "DecLiteral:01", neither folded nor converted. Blanks and the remark after ";" yield no
  // terminals.
  for (const auto& c : cases) EXPECT_EQ(parseTerminals(p, c.text), c.expected) << c.text;
}

TEST(GCodeParser, RulesAndPositionsOfTheTree) {
  StatementParser p;
  ASSERT_EQ(p.parse("G1 X5"), kParseAccepted);
  const ParseNode* root = p.root();
  ASSERT_NE(root, nullptr);
  // Rule numbers are tied to the grammar's numbering, so a renumbered grammar needs new values
  // here and in the other rule checks.
  EXPECT_EQ(root->rule, 71);  // <line> ::= <cmd>
  const ParseNode& cmd = p.child(*root, 0);
  EXPECT_EQ(cmd.rule, 65);  // <cmd> ::= <g> <Coordinate>
  const ParseNode& coord = p.child(cmd, 1);
  EXPECT_EQ(coord.line, 1);
  EXPECT_EQ(coord.column, 4);  // position of its first terminal

  // Lines count from 1 after LF, CR LF and a lone CR; a line comment ends its line.
  const struct {
    const char* text;
    int line, column;
  } positions[] = {{"G1\nX5", 2, 1}, {"G1\r\n  X5", 2, 3}, {"G1\rX5", 2, 1}, {"G1 ;c\r\nX5", 2, 1}};
  for (const auto& c : positions) {
    ASSERT_EQ(p.parse(c.text), kParseAccepted) << c.text;
    // Walks from the line to its command, then to the coordinate beside the G word, then to the
    // first node in it. That node starts at the X, so its position shows how the line break before
    // it was counted.
    const ParseNode& x = p.child(p.child(p.child(*p.root(), 0), 1), 0);
    EXPECT_EQ(x.line, c.line) << c.text;
    EXPECT_EQ(x.column, c.column) << c.text;
  }

  // Empty input: accepted without a tree; blanks only: the empty rule at the end of input.
  EXPECT_EQ(p.parse(""), kParseAccepted);
  EXPECT_EQ(p.root(), nullptr);
  ASSERT_EQ(p.parse("   "), kParseAccepted);
  ASSERT_NE(p.root(), nullptr);
  EXPECT_EQ(p.root()->rule, 73);
  // Columns count from 1, so the end of input after three blanks is column 4.
  EXPECT_EQ(p.root()->column, 4);
}

TEST(GCodeParser, SyntaxErrorListsTheExpectedTerminals) {
  StatementParser p;
  ASSERT_EQ(p.parse("G1 Y5 X3"), kParseSyntaxError);
  EXPECT_EQ(p.stop().text, "X");
  const ParseMessage m = formatParseError(kParseSyntaxError, p.stop());
  EXPECT_EQ(m.line, 1);
  // "G1 Y5 " takes six columns, which puts the rejected X in the seventh.
  EXPECT_EQ(m.column, 7);
  const std::wstring prefix = L"Syntax error:Encountered X, but expected ";
  ASSERT_EQ(m.message.compare(0, prefix.size(), prefix), 0);
  std::set<std::wstring> names;
  std::wstring rest = m.message.substr(prefix.size());
  size_t start = 0;
  // Splits the list at ", " and strips the "or " before the last name. The last piece ends at the
  // end of the text, so start then lands two past it and the loop stops.
  while (start <= rest.size()) {
    size_t end = rest.find(L", ", start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring name = rest.substr(start, end - start);
    if (name.rfind(L"or ", 0) == 0) name = name.substr(3);
    names.insert(name);
    start = end + 2;
  }
  // X is met in the state of the number after Y, shared by every coordinate word (LALR): its
  // look-aheads are the words that may follow any of them.
  const std::set<std::wstring> expected{L"EOF", L"A", L"B", L"C", L"F", L"I", L"J",
                                        L"K",   L"R", L"S", L"U", L"Y", L"Z"};
  // Comparing sets leaves the order of the names open; only which names appear matters.
  EXPECT_EQ(names, expected);
  EXPECT_NE(m.message.find(L", or "), std::wstring::npos);

  // At the end of input the message has no token text.
  ASSERT_EQ(p.parse("G"), kParseSyntaxError);
  EXPECT_EQ(formatParseError(kParseSyntaxError, p.stop()).message,
            L"Syntax error:Expected DecLiteral");
}

TEST(GCodeParser, LexicalErrors) {
  StatementParser p;
  ASSERT_EQ(p.parse("G1 E5"), kParseLexicalError);
  ParseMessage m = formatParseError(kParseLexicalError, p.stop());
  EXPECT_EQ(m.message, L"Lexical error:The grammar does not specify what to do with E");
  EXPECT_EQ(m.column, 4);
  // A byte from 0x80 is the sign-extended 16-bit character, matched by no token.
  ASSERT_EQ(p.parse("X1 \xE4\xB8\x80"), kParseLexicalError);
  m = formatParseError(kParseLexicalError, p.stop());
  EXPECT_EQ(m.message, std::wstring(L"Lexical error:The grammar does not specify what to do with ") +
                           wchar_t(0xFFE4));
  // The three bytes are not joined into one character: the error stops at the first, 0xE4, in
  // column 4 after "X1 ".
  EXPECT_EQ(m.column, 4);
  EXPECT_EQ(p.root(), nullptr);
  for (const char* text : {"G1 X(5)", "#1", "G1 H2"}) {
    EXPECT_EQ(p.parse(text), kParseLexicalError) << text;
  }
  // The explicit length keeps the zero byte in the input. Built from the bare literal, the view
  // would end before it and the parser would see only "G1".
  EXPECT_EQ(p.parse(std::string_view("G1\0", 3)), kParseLexicalError);
  // These two codes are formatted with the stop left by the failure above; their texts are fixed
  // and take nothing from it.
  EXPECT_EQ(formatParseError(kParseCommentError, p.stop()).message,
            L"Comment error:The comment has no end, it was started but not finished");
  EXPECT_EQ(formatParseError(kParseOutOfMemory, p.stop()).message, L"Out of memory:");
}
