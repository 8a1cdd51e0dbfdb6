#pragma once
// Compiled tables of the G-code statement grammar (gcode.grammar): symbols, rules, the tokenizer
// DFA and the LALR(1) actions. GCodeTables.cpp is written by k7m-lalrgen; a test regenerates it
// and fails on any difference.
#include <cstdint>

namespace gcode::tables {

// Symbol kinds.
enum SymbolKind : uint8_t {
  kNonterminal = 0,
  kTerminal = 1,
  kNoise = 2,
  kEnd = 3,
  kGroupStart = 4,
  kGroupEnd = 5,
  kLineComment = 6,
  kError = 7,
};

// LALR action types.
enum ActionType : uint8_t { kShift = 1, kReduce = 2, kGoto = 3, kAccept = 4 };

struct Symbol {
  const char* name;
  uint8_t kind;
};

// The rule's right side is kRuleSymbols[first .. first + count).
struct Rule {
  uint16_t head;
  uint16_t count;
  uint16_t first;
};

// Inclusive range of code points.
struct CharRange {
  uint32_t lo, hi;
};

// kCharRanges[first .. first + count), sorted and disjoint.
struct CharSet {
  uint16_t first, count;
};

struct DfaEdge {
  uint16_t set, target;
};

// accept: the symbol the state accepts, or -1; edges kDfaEdges[first .. first + count).
struct DfaState {
  int16_t accept;
  uint16_t first, count;
};

// type kShift: value is the target state; kReduce: the rule; kGoto: the state; kAccept: 0.
struct LalrAction {
  uint16_t symbol;
  uint8_t type;
  uint16_t value;
};

// Actions kLalrActions[first .. first + count), in table order (by symbol index).
struct LalrState {
  uint16_t first, count;
};

extern const Symbol kSymbols[];
extern const int kSymbolCount;
extern const Rule kRules[];
extern const uint16_t kRuleSymbols[];
extern const int kRuleCount;
extern const CharRange kCharRanges[];
extern const CharSet kCharSets[];
extern const DfaEdge kDfaEdges[];
extern const DfaState kDfaStates[];
extern const int kDfaStateCount;
extern const LalrAction kLalrActions[];
extern const LalrState kLalrStates[];
extern const int kLalrStateCount;
extern const int kStartSymbol;
// Both automata start in state 0.

}  // namespace gcode::tables
