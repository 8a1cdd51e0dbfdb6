// k7m-lalrgen: compiles a grammar file (symbols, token definitions and rules, each numbered in
// table order) into the tables of a table-driven tokenizer (a minimal DFA over code points) and
// an LALR(1) parser, written as one C++ source for the header the grammar names.
//
//   k7m-lalrgen GRAMMAR OUT.cpp            writes OUT.cpp
//   k7m-lalrgen --check GRAMMAR OUT.cpp    exit 1 when OUT.cpp differs from what GRAMMAR gives
//
// Conflicts (two tokens matching one text, shift/reduce or reduce/reduce) are refused. The state
// and action counts are printed on standard output.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(int line, const std::string& what) {
  throw Failure(line > 0 ? "line " + std::to_string(line) + ": " + what : what);
}

enum Kind { Nonterminal, Terminal, Noise, End, GroupStart, GroupEnd, LineComment, Error };
const char* const kKindNames[] = {"nonterminal", "terminal",  "noise",       "end",
                                  "groupstart",  "groupend", "linecomment", "error"};

struct Symbol {
  std::string name;
  int kind = 0;
};

struct Rule {
  int head = 0;
  std::vector<int> rhs;
};

using Range = std::pair<uint32_t, uint32_t>;  // inclusive

// ---- grammar file ----------------------------------------------------------------------------

struct Grammar {
  std::string header, nameSpace, startName;
  std::vector<Symbol> symbols;
  std::vector<Rule> rules;
  std::vector<std::pair<int, std::string>> tokens;  // symbol, regular expression
  std::vector<int> tokenLines;
  int start = -1;

  int find(const std::string& name, bool nonterminal, int line) const {
    for (size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i].name == name && (symbols[i].kind == Nonterminal) == nonterminal) {
        return static_cast<int>(i);
      }
    }
    fail(line, "unknown symbol " + (nonterminal ? "<" + name + ">" : name));
  }
};

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A quoted name at s[pos] ("..."), pos moves past it.
std::string quoted(const std::string& s, size_t& pos, int line) {
  if (pos >= s.size() || s[pos] != '"') fail(line, "expected a quoted name");
  const size_t end = s.find('"', pos + 1);
  if (end == std::string::npos) fail(line, "unterminated name");
  std::string name = s.substr(pos + 1, end - pos - 1);
  pos = end + 1;
  return name;
}

int parseIndex(const std::string& word, int line) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    fail(line, "expected an index, got '" + word + "'");
  }
  return std::stoi(word);
}

Grammar readGrammar(const std::string& text) {
  Grammar g;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  struct PendingRule {
    int line;
    std::string head;
    std::string body;
  };
  std::vector<PendingRule> pendingRules;
  while (std::getline(in, raw)) {
    ++line;
    const std::string s = trim(raw);
    if (s.empty() || s[0] == '#') continue;
    std::istringstream words(s);
    std::string key;
    words >> key;
    if (key == "header") {
      size_t pos = s.find('"');
      g.header = quoted(s, pos, line);
    } else if (key == "namespace") {
      words >> g.nameSpace;
    } else if (key == "start") {
      words >> g.startName;
    } else if (key == "symbol") {
      std::string index, kind;
      words >> index >> kind;
      if (parseIndex(index, line) != static_cast<int>(g.symbols.size())) {
        fail(line, "symbol " + index + " out of order");
      }
      Symbol sym;
      sym.kind = -1;
      for (int k = 0; k < 8; ++k) {
        if (kind == kKindNames[k]) sym.kind = k;
      }
      if (sym.kind < 0) fail(line, "unknown symbol kind " + kind);
      size_t pos = s.find('"');
      if (pos == std::string::npos) fail(line, "expected a quoted name");
      sym.name = quoted(s, pos, line);
      if (!trim(s.substr(pos)).empty()) fail(line, "text after the symbol name");
      for (const Symbol& other : g.symbols) {
        if (other.name == sym.name && (other.kind == Nonterminal) == (sym.kind == Nonterminal)) {
          fail(line, "symbol " + sym.name + " defined twice");
        }
      }
      g.symbols.push_back(sym);
    } else if (key == "token") {
      size_t pos = s.find('"');
      if (pos == std::string::npos) fail(line, "expected a quoted name");
      const std::string name = quoted(s, pos, line);
      const size_t eq = s.find('=', pos);
      if (eq == std::string::npos || !trim(s.substr(pos, eq - pos)).empty()) {
        fail(line, "expected '=' after the token name");
      }
      const int sym = g.find(name, false, line);
      if (g.symbols[sym].kind == Nonterminal || g.symbols[sym].kind == End ||
          g.symbols[sym].kind == Error) {
        fail(line, "symbol " + name + " cannot be a token");
      }
      for (const auto& t : g.tokens) {
        if (t.first == sym) fail(line, "token " + name + " defined twice");
      }
      g.tokens.emplace_back(sym, s.substr(eq + 1));
      g.tokenLines.push_back(line);
    } else if (key == "rule") {
      std::string index;
      words >> index;
      if (parseIndex(index, line) != static_cast<int>(pendingRules.size())) {
        fail(line, "rule " + index + " out of order");
      }
      const size_t open = s.find('<');
      const size_t close = s.find('>', open == std::string::npos ? 0 : open);
      const size_t def = s.find("::=");
      if (open == std::string::npos || close == std::string::npos || def == std::string::npos ||
          def < close) {
        fail(line, "expected 'rule N <head> ::= symbols'");
      }
      pendingRules.push_back({line, s.substr(open + 1, close - open - 1), s.substr(def + 3)});
    } else {
      fail(line, "unknown line '" + key + "'");
    }
  }
  if (g.header.empty() || g.nameSpace.empty() || g.startName.empty()) {
    fail(0, "header, namespace and start are required");
  }
  for (const PendingRule& p : pendingRules) {
    Rule r;
    r.head = g.find(p.head, true, p.line);
    const std::string& b = p.body;
    size_t i = 0;
    while (i < b.size()) {
      if (b[i] == ' ' || b[i] == '\t') {
        ++i;
      } else if (b[i] == '<') {
        const size_t e = b.find('>', i);
        if (e == std::string::npos) fail(p.line, "unterminated <");
        r.rhs.push_back(g.find(b.substr(i + 1, e - i - 1), true, p.line));
        i = e + 1;
      } else if (b[i] == '"') {
        r.rhs.push_back(g.find(quoted(b, i, p.line), false, p.line));
      } else {
        size_t e = i;
        while (e < b.size() && b[e] != ' ' && b[e] != '\t') ++e;
        r.rhs.push_back(g.find(b.substr(i, e - i), false, p.line));
        i = e;
      }
    }
    for (int sym : r.rhs) {
      const int k = g.symbols[sym].kind;
      if (k != Terminal && k != Nonterminal) {
        fail(p.line, "symbol " + g.symbols[sym].name + " cannot appear in a rule");
      }
    }
    g.rules.push_back(r);
  }
  const std::string startName = g.startName.size() > 2 && g.startName.front() == '<' &&
                                        g.startName.back() == '>'
                                    ? g.startName.substr(1, g.startName.size() - 2)
                                    : g.startName;
  g.start = g.find(startName, true, 0);
  int ends = 0;
  for (const Symbol& s : g.symbols) ends += s.kind == End;
  if (ends != 1 || g.symbols.empty() || g.symbols[0].kind != End) {
    fail(0, "symbol 0 must be the only end symbol");
  }
  for (size_t n = 0; n < g.symbols.size(); ++n) {
    if (g.symbols[n].kind != Nonterminal) continue;
    bool defined = false;
    for (const Rule& r : g.rules) defined = defined || r.head == static_cast<int>(n);
    if (!defined) fail(0, "nonterminal <" + g.symbols[n].name + "> has no rule");
  }
  return g;
}

// ---- token definitions: regular expressions to an NFA -----------------------------------------

struct Nfa {
  struct State {
    std::vector<int> eps;
    std::vector<std::pair<std::vector<Range>, int>> edges;
    int accept = -1;  // symbol
  };
  std::vector<State> states;
  int add() {
    states.emplace_back();
    return static_cast<int>(states.size()) - 1;
  }
};

struct Frag {
  int in, out;
};

std::vector<Range> normalise(std::vector<Range> r) {
  std::sort(r.begin(), r.end());
  std::vector<Range> out;
  for (const Range& x : r) {
    if (!out.empty() && x.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, x.second);
    } else {
      out.push_back(x);
    }
  }
  return out;
}

class RegexParser {
 public:
  RegexParser(Nfa& nfa, const std::string& text, int line) : nfa_(nfa), s_(text), line_(line) {}

  Frag parse() {
    Frag f = alternation();
    skip();
    if (i_ != s_.size()) fail(line_, "unexpected '" + std::string(1, s_[i_]) + "' in a token");
    return f;
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool more() {
    skip();
    return i_ < s_.size() && s_[i_] != '|' && s_[i_] != ')';
  }
  Frag alternation() {
    Frag f = sequence();
    skip();
    while (i_ < s_.size() && s_[i_] == '|') {
      ++i_;
      Frag g = sequence();
      const int a = nfa_.add(), b = nfa_.add();
      nfa_.states[a].eps = {f.in, g.in};
      nfa_.states[f.out].eps.push_back(b);
      nfa_.states[g.out].eps.push_back(b);
      f = {a, b};
      skip();
    }
    return f;
  }
  Frag sequence() {
    if (!more()) fail(line_, "empty alternative in a token");
    Frag f = repeat();
    while (more()) {
      Frag g = repeat();
      nfa_.states[f.out].eps.push_back(g.in);
      f.out = g.out;
    }
    return f;
  }
  Frag repeat() {
    Frag f = atom();
    while (i_ < s_.size() && (s_[i_] == '*' || s_[i_] == '+' || s_[i_] == '?')) {
      const char op = s_[i_++];
      const int a = nfa_.add(), b = nfa_.add();
      nfa_.states[a].eps.push_back(f.in);
      nfa_.states[f.out].eps.push_back(b);
      if (op != '+') nfa_.states[a].eps.push_back(b);
      if (op != '?') nfa_.states[f.out].eps.push_back(f.in);
      f = {a, b};
    }
    return f;
  }
  Frag single(std::vector<Range> set) {
    const int a = nfa_.add(), b = nfa_.add();
    nfa_.states[a].edges.emplace_back(normalise(std::move(set)), b);
    return {a, b};
  }
  Frag atom() {
    skip();
    const char c = s_[i_];
    if (c == '(') {
      ++i_;
      Frag f = alternation();
      skip();
      if (i_ >= s_.size() || s_[i_] != ')') fail(line_, "missing ')' in a token");
      ++i_;
      return f;
    }
    if (c == '[') {
      ++i_;
      std::vector<Range> set;
      while (true) {
        if (i_ >= s_.size()) fail(line_, "unterminated character class");
        if (s_[i_] == ']') break;
        const uint32_t lo = charAt();
        uint32_t hi = lo;
        if (i_ + 1 < s_.size() && s_[i_] == '-' && s_[i_ + 1] != ']') {
          ++i_;
          hi = charAt();
          if (hi < lo) fail(line_, "reversed range in a character class");
        }
        set.emplace_back(lo, hi);
      }
      ++i_;
      if (set.empty()) fail(line_, "empty character class");
      return single(std::move(set));
    }
    if (c == '\'') {
      ++i_;
      std::vector<uint32_t> chars;
      while (i_ < s_.size() && s_[i_] != '\'') chars.push_back(charAt());
      if (i_ >= s_.size() || chars.empty()) fail(line_, "bad literal in a token");
      ++i_;
      Frag f = single({{chars[0], chars[0]}});
      for (size_t k = 1; k < chars.size(); ++k) {
        Frag g = single({{chars[k], chars[k]}});
        nfa_.states[f.out].eps.push_back(g.in);
        f.out = g.out;
      }
      return f;
    }
    if (c == '\\') {
      const uint32_t ch = charAt();
      return single({{ch, ch}});
    }
    fail(line_, "unexpected '" + std::string(1, c) + "' in a token");
  }
  // One character of a class or literal, with the escapes \n \r \t \v \f \uXXXX and \<char>.
  uint32_t charAt() {
    const unsigned char c = static_cast<unsigned char>(s_[i_++]);
    if (c >= 0x80) fail(line_, "write characters above 0x7F as \\uXXXX");
    if (c != '\\') return c;
    if (i_ >= s_.size()) fail(line_, "lone backslash");
    const char e = s_[i_++];
    switch (e) {
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case 'v': return '\v';
      case 'f': return '\f';
      case 'u': {
        if (i_ + 4 > s_.size()) fail(line_, "short \\u escape");
        const std::string hex = s_.substr(i_, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
          fail(line_, "bad \\u escape");
        }
        i_ += 4;
        return static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
      }
      default: return static_cast<unsigned char>(e);
    }
  }

  Nfa& nfa_;
  const std::string& s_;
  size_t i_ = 0;
  int line_;
};

// ---- DFA: subset construction over elementary intervals, then minimisation -------------------

struct Dfa {
  std::vector<Range> classes;           // elementary intervals
  std::vector<int> accept;              // per state
  std::vector<std::vector<int>> next;   // per state, per class: target or -1
  int unminimised = 0;
};

Dfa buildDfa(const Grammar& g) {
  Nfa nfa;
  const int start = nfa.add();
  for (size_t t = 0; t < g.tokens.size(); ++t) {
    RegexParser p(nfa, g.tokens[t].second, g.tokenLines[t]);
    Frag f = p.parse();
    const int acc = nfa.add();
    nfa.states[f.out].eps.push_back(acc);
    nfa.states[acc].accept = g.tokens[t].first;
    nfa.states[start].eps.push_back(f.in);
  }
  // Elementary intervals from every boundary of every edge.
  std::set<uint64_t> cuts;
  for (const auto& st : nfa.states) {
    for (const auto& e : st.edges) {
      for (const Range& r : e.first) {
        cuts.insert(r.first);
        cuts.insert(uint64_t{r.second} + 1);
      }
    }
  }
  Dfa dfa;
  const std::vector<uint64_t> c(cuts.begin(), cuts.end());
  for (size_t k = 0; k + 1 < c.size(); ++k) {
    const uint32_t lo = static_cast<uint32_t>(c[k]);
    bool used = false;
    for (const auto& st : nfa.states) {
      for (const auto& e : st.edges) {
        for (const Range& r : e.first) used = used || (r.first <= lo && lo <= r.second);
      }
    }
    if (used) dfa.classes.emplace_back(lo, static_cast<uint32_t>(c[k + 1] - 1));
  }
  const size_t nc = dfa.classes.size();
  auto closure = [&](std::vector<int> set) {
    std::vector<int> stack = set;
    std::set<int> seen(set.begin(), set.end());
    while (!stack.empty()) {
      const int s = stack.back();
      stack.pop_back();
      for (int t : nfa.states[s].eps) {
        if (seen.insert(t).second) stack.push_back(t);
      }
    }
    return std::vector<int>(seen.begin(), seen.end());
  };
  std::map<std::vector<int>, int> index;
  std::vector<std::vector<int>> sets;
  std::deque<int> work;
  auto intern = [&](std::vector<int> set) {
    auto it = index.find(set);
    if (it != index.end()) return it->second;
    const int id = static_cast<int>(sets.size());
    index.emplace(set, id);
    sets.push_back(std::move(set));
    work.push_back(id);
    return id;
  };
  intern(closure({start}));
  std::vector<std::vector<int>> next;
  std::vector<int> accept;
  while (!work.empty()) {
    const int id = work.front();
    work.pop_front();
    if (next.size() <= static_cast<size_t>(id)) {
      next.resize(id + 1);
      accept.resize(id + 1, -1);
    }
    const std::vector<int> set = sets[id];
    int acc = -1;
    for (int s : set) {
      const int a = nfa.states[s].accept;
      if (a < 0) continue;
      if (acc >= 0 && acc != a) {
        fail(0, "tokens " + g.symbols[acc].name + " and " + g.symbols[a].name +
                    " match the same text");
      }
      acc = a;
    }
    accept[id] = acc;
    std::vector<int> row(nc, -1);
    for (size_t k = 0; k < nc; ++k) {
      std::vector<int> to;
      for (int s : set) {
        for (const auto& e : nfa.states[s].edges) {
          for (const Range& r : e.first) {
            if (r.first <= dfa.classes[k].first && dfa.classes[k].second <= r.second) {
              to.push_back(e.second);
            }
          }
        }
      }
      if (to.empty()) continue;
      std::sort(to.begin(), to.end());
      to.erase(std::unique(to.begin(), to.end()), to.end());
      row[k] = intern(closure(to));
    }
    if (next.size() <= static_cast<size_t>(id)) next.resize(id + 1);
    next[id] = row;
  }
  const int n = static_cast<int>(sets.size());
  next.resize(n);
  accept.resize(n, -1);
  dfa.unminimised = n;

  // Moore refinement: blocks by accepted symbol, split by the blocks of the targets.
  std::vector<int> block(n);
  {
    std::map<int, int> byAccept;
    for (int s = 0; s < n; ++s) {
      block[s] = byAccept.emplace(accept[s], static_cast<int>(byAccept.size())).first->second;
    }
  }
  while (true) {
    std::map<std::vector<int>, int> sig;
    std::vector<int> nb(n);
    for (int s = 0; s < n; ++s) {
      std::vector<int> key{block[s]};
      for (size_t k = 0; k < nc; ++k) key.push_back(next[s][k] < 0 ? -1 : block[next[s][k]]);
      nb[s] = sig.emplace(key, static_cast<int>(sig.size())).first->second;
    }
    const bool stable = sig.size() == std::set<int>(block.begin(), block.end()).size();
    block = nb;
    if (stable) break;
  }
  // Number the blocks breadth first from the start, edges in character order.
  std::vector<int> order(n, -1), rep;
  std::map<int, int> blockToNew;
  std::deque<int> q{0};
  blockToNew[block[0]] = 0;
  rep.push_back(0);
  while (!q.empty()) {
    const int s = q.front();
    q.pop_front();
    for (size_t k = 0; k < nc; ++k) {
      const int t = next[s][k];
      if (t < 0 || blockToNew.count(block[t])) continue;
      blockToNew[block[t]] = static_cast<int>(rep.size());
      rep.push_back(t);
      q.push_back(t);
    }
  }
  for (int s : rep) {
    dfa.accept.push_back(accept[s]);
    std::vector<int> row(nc, -1);
    for (size_t k = 0; k < nc; ++k) {
      if (next[s][k] >= 0) row[k] = blockToNew.at(block[next[s][k]]);
    }
    dfa.next.push_back(row);
  }
  return dfa;
}

// ---- LALR(1) -----------------------------------------------------------------------------------

constexpr size_t kMaxSymbols = 512;
using SymSet = std::bitset<kMaxSymbols>;

struct Action {
  int symbol, type, value;
};

struct Lalr {
  std::vector<std::vector<Action>> states;
  size_t actionCount = 0;
};

Lalr buildLalr(const Grammar& g) {
  const int nsym = static_cast<int>(g.symbols.size());
  if (nsym + 1 > static_cast<int>(kMaxSymbols)) fail(0, "too many symbols");
  // Augmented rule S' ::= start, numbered after the grammar's rules.
  std::vector<Rule> rules = g.rules;
  const int augHead = nsym;
  const int augRule = static_cast<int>(rules.size());
  rules.push_back({augHead, {g.start}});
  auto isTerminal = [&](int s) { return s < nsym && g.symbols[s].kind != Nonterminal; };

  // Nullable and FIRST.
  std::vector<bool> nullable(nsym + 1, false);
  std::vector<SymSet> first(nsym + 1);
  for (int s = 0; s < nsym; ++s) {
    if (isTerminal(s)) first[s].set(s);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& r : rules) {
      bool allNull = true;
      for (int x : r.rhs) {
        const SymSet before = first[r.head];
        first[r.head] |= first[x];
        changed = changed || before != first[r.head];
        if (!nullable[x]) {
          allNull = false;
          break;
        }
      }
      if (allNull && !nullable[r.head]) {
        nullable[r.head] = true;
        changed = true;
      }
    }
  }

  using Item = std::pair<int, int>;  // rule, dot
  auto closure0 = [&](const std::vector<Item>& kernel) {
    std::vector<Item> items = kernel;
    std::set<Item> seen(kernel.begin(), kernel.end());
    for (size_t i = 0; i < items.size(); ++i) {
      const Rule& r = rules[items[i].first];
      if (items[i].second >= static_cast<int>(r.rhs.size())) continue;
      const int x = r.rhs[items[i].second];
      if (isTerminal(x)) continue;
      for (int k = 0; k < static_cast<int>(rules.size()); ++k) {
        if (rules[k].head == x && seen.insert({k, 0}).second) items.push_back({k, 0});
      }
    }
    return items;
  };

  // LR(0) automaton, states numbered breadth first, transitions by symbol index.
  std::vector<std::vector<Item>> kernels{{{augRule, 0}}};
  std::map<std::vector<Item>, int> kernelIndex{{kernels[0], 0}};
  std::vector<std::map<int, int>> gotos;
  for (size_t s = 0; s < kernels.size(); ++s) {
    const std::vector<Item> items = closure0(kernels[s]);
    std::map<int, std::vector<Item>> moves;
    for (const Item& it : items) {
      const Rule& r = rules[it.first];
      if (it.second < static_cast<int>(r.rhs.size())) {
        moves[r.rhs[it.second]].push_back({it.first, it.second + 1});
      }
    }
    std::map<int, int> row;
    for (auto& [sym, k] : moves) {
      std::sort(k.begin(), k.end());
      auto found = kernelIndex.find(k);
      int target;
      if (found == kernelIndex.end()) {
        target = static_cast<int>(kernels.size());
        kernelIndex.emplace(k, target);
        kernels.push_back(k);
      } else {
        target = found->second;
      }
      row[sym] = target;
    }
    gotos.push_back(row);
  }
  const size_t ns = kernels.size();

  // Lookaheads of kernel items, propagated to a fixed point; then the LR(1) closure of each state.
  std::vector<std::map<Item, SymSet>> kernelLa(ns);
  for (size_t s = 0; s < ns; ++s) {
    for (const Item& it : kernels[s]) kernelLa[s][it];
  }
  kernelLa[0][{augRule, 0}].set(0);
  auto closure1 = [&](size_t s) {
    std::map<Item, SymSet> la = kernelLa[s];
    for (bool changed = true; changed;) {
      changed = false;
      for (auto& [it, set] : la) {
        const Rule& r = rules[it.first];
        if (it.second >= static_cast<int>(r.rhs.size())) continue;
        const int x = r.rhs[it.second];
        if (isTerminal(x)) continue;
        SymSet follow;
        bool restNull = true;
        for (size_t k = it.second + 1; k < r.rhs.size(); ++k) {
          follow |= first[r.rhs[k]];
          if (!nullable[r.rhs[k]]) {
            restNull = false;
            break;
          }
        }
        if (restNull) follow |= set;
        for (int k = 0; k < static_cast<int>(rules.size()); ++k) {
          if (rules[k].head != x) continue;
          SymSet& target = la[{k, 0}];
          const SymSet before = target;
          target |= follow;
          if (target != before) changed = true;
        }
      }
    }
    return la;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t s = 0; s < ns; ++s) {
      for (const auto& [it, set] : closure1(s)) {
        const Rule& r = rules[it.first];
        if (it.second >= static_cast<int>(r.rhs.size())) continue;
        const int t = gotos[s].at(r.rhs[it.second]);
        SymSet& target = kernelLa[t].at({it.first, it.second + 1});
        const SymSet before = target;
        target |= set;
        if (target != before) changed = true;
      }
    }
  }

  Lalr out;
  for (size_t s = 0; s < ns; ++s) {
    std::map<int, Action> acts;
    for (const auto& [sym, t] : gotos[s]) {
      if (sym == augHead) continue;
      acts[sym] = {sym, isTerminal(sym) ? 1 : 3, t};
    }
    for (const auto& [it, set] : closure1(s)) {
      const Rule& r = rules[it.first];
      if (it.second != static_cast<int>(r.rhs.size())) continue;
      for (int a = 0; a < nsym; ++a) {
        if (!set.test(a)) continue;
        const Action act = it.first == augRule ? Action{a, 4, 0} : Action{a, 2, it.first};
        auto found = acts.find(a);
        if (found != acts.end()) {
          const Action& o = found->second;
          if (o.type == act.type && o.value == act.value) continue;
          const std::string what = o.type == 1 ? "shift/reduce" : "reduce/reduce";
          fail(0, what + " conflict in state " + std::to_string(s) + " on " +
                      g.symbols[a].name + " (rule " + std::to_string(act.value) + ")");
        }
        acts[a] = act;
      }
    }
    std::vector<Action> row;
    for (const auto& [sym, a] : acts) row.push_back(a);
    out.actionCount += row.size();
    out.states.push_back(std::move(row));
  }
  return out;
}

// ---- output --------------------------------------------------------------------------------------

std::string cString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string ruleText(const Grammar& g, const Rule& r) {
  std::string s = "<" + g.symbols[r.head].name + "> ::=";
  for (int x : r.rhs) {
    s += " ";
    s += g.symbols[x].kind == Nonterminal ? "<" + g.symbols[x].name + ">" : g.symbols[x].name;
  }
  return s;
}

std::string emit(const Grammar& g, const std::string& grammarName, const Dfa& dfa,
                 const Lalr& lalr) {
  std::ostringstream o;
  o << "// Generated by k7m-lalrgen from " << grammarName
    << ". Do not edit: change the grammar and run the\n// generator.\n";
  o << "#include " << cString(g.header) << "\n\nnamespace " << g.nameSpace << " {\n\n";
  o << "const int kSymbolCount = " << g.symbols.size() << ";\n";
  o << "const int kRuleCount = " << g.rules.size() << ";\n";
  o << "const int kDfaStateCount = " << dfa.accept.size() << ";\n";
  o << "const int kLalrStateCount = " << lalr.states.size() << ";\n";
  o << "const int kStartSymbol = " << g.start << ";\n\n";

  o << "const Symbol kSymbols[] = {\n";
  for (size_t i = 0; i < g.symbols.size(); ++i) {
    o << "    {" << cString(g.symbols[i].name) << ", " << g.symbols[i].kind << "},  // " << i
      << "\n";
  }
  o << "};\n\n";

  o << "const uint16_t kRuleSymbols[] = {\n";
  size_t firstSym = 0;
  std::vector<size_t> firsts;
  for (const Rule& r : g.rules) {
    firsts.push_back(firstSym);
    if (r.rhs.empty()) continue;
    o << "   ";
    for (int x : r.rhs) o << " " << x << ",";
    o << "\n";
    firstSym += r.rhs.size();
  }
  if (firstSym == 0) o << "    0,\n";
  o << "};\n\n";
  o << "const Rule kRules[] = {\n";
  for (size_t i = 0; i < g.rules.size(); ++i) {
    o << "    {" << g.rules[i].head << ", " << g.rules[i].rhs.size() << ", " << firsts[i]
      << "},  // " << i << " " << ruleText(g, g.rules[i]) << "\n";
  }
  o << "};\n\n";

  // Edges: per state, one edge per target with the union of its classes, in character order.
  std::vector<std::vector<Range>> sets;
  std::map<std::vector<Range>, int> setIndex;
  struct Edge {
    int set, target;
  };
  std::vector<std::vector<Edge>> edges(dfa.accept.size());
  for (size_t s = 0; s < dfa.accept.size(); ++s) {
    std::map<int, std::vector<Range>> byTarget;
    std::vector<int> targetOrder;
    for (size_t k = 0; k < dfa.classes.size(); ++k) {
      const int t = dfa.next[s][k];
      if (t < 0) continue;
      if (!byTarget.count(t)) targetOrder.push_back(t);
      byTarget[t].push_back(dfa.classes[k]);
    }
    for (int t : targetOrder) {
      const std::vector<Range> set = normalise(byTarget[t]);
      auto it = setIndex.emplace(set, static_cast<int>(sets.size())).first;
      if (it->second == static_cast<int>(sets.size())) sets.push_back(set);
      edges[s].push_back({it->second, t});
    }
  }
  o << "const CharRange kCharRanges[] = {\n";
  std::vector<size_t> setFirst;
  size_t ranges = 0;
  for (const auto& set : sets) {
    setFirst.push_back(ranges);
    o << "   ";
    for (const Range& r : set) o << " {" << hex(r.first) << ", " << hex(r.second) << "},";
    o << "\n";
    ranges += set.size();
  }
  o << "};\n\n";
  o << "const CharSet kCharSets[] = {\n";
  for (size_t i = 0; i < sets.size(); ++i) {
    o << "    {" << setFirst[i] << ", " << sets[i].size() << "},  // " << i << "\n";
  }
  o << "};\n\n";
  o << "const DfaEdge kDfaEdges[] = {\n";
  size_t edgeCount = 0;
  std::vector<size_t> edgeFirst;
  for (const auto& row : edges) {
    edgeFirst.push_back(edgeCount);
    if (row.empty()) continue;
    o << "   ";
    for (const Edge& e : row) o << " {" << e.set << ", " << e.target << "},";
    o << "\n";
    edgeCount += row.size();
  }
  o << "};\n\n";
  o << "const DfaState kDfaStates[] = {\n";
  for (size_t s = 0; s < edges.size(); ++s) {
    o << "    {" << dfa.accept[s] << ", " << edgeFirst[s] << ", " << edges[s].size() << "},  // "
      << s;
    if (dfa.accept[s] >= 0) o << " " << g.symbols[dfa.accept[s]].name;
    o << "\n";
  }
  o << "};\n\n";

  o << "const LalrAction kLalrActions[] = {\n";
  size_t actionCount = 0;
  std::vector<size_t> actionFirst;
  for (size_t s = 0; s < lalr.states.size(); ++s) {
    actionFirst.push_back(actionCount);
    o << "    // " << s << "\n   ";
    int col = 3;
    for (const Action& a : lalr.states[s]) {
      std::ostringstream one;
      one << " {" << a.symbol << ", " << a.type << ", " << a.value << "},";
      if (col + one.str().size() > 99) {
        o << "\n   ";
        col = 3;
      }
      o << one.str();
      col += static_cast<int>(one.str().size());
    }
    o << "\n";
    actionCount += lalr.states[s].size();
  }
  o << "};\n\n";
  o << "const LalrState kLalrStates[] = {\n";
  for (size_t s = 0; s < lalr.states.size(); ++s) {
    o << "    {" << actionFirst[s] << ", " << lalr.states[s].size() << "},  // " << s << "\n";
  }
  o << "};\n\n}  // namespace " << g.nameSpace << "\n";
  return o.str();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(0, "cannot open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 3 && !check) {
    std::fprintf(stderr, "usage: k7m-lalrgen [--check] GRAMMAR OUT.cpp\n");
    return 2;
  }
  const std::string grammarPath = argv[check ? 2 : 1];
  const std::string outPath = argv[check ? 3 : 2];
  try {
    const Grammar g = readGrammar(readFile(grammarPath));
    const Dfa dfa = buildDfa(g);
    const Lalr lalr = buildLalr(g);
    const std::string name = grammarPath.substr(grammarPath.find_last_of('/') + 1);
    const std::string text = emit(g, name, dfa, lalr);
    std::printf("%zu symbols, %zu rules, %zu tokens\n", g.symbols.size(), g.rules.size(),
                g.tokens.size());
    std::printf("DFA: %zu states (%d before minimising), %zu character classes\n",
                dfa.accept.size(), dfa.unminimised, dfa.classes.size());
    std::printf("LALR(1): %zu states, %zu actions\n", lalr.states.size(), lalr.actionCount);
    if (check) {
      std::ifstream in(outPath, std::ios::binary);
      std::ostringstream s;
      if (in) s << in.rdbuf();
      if (!in || s.str() != text) {
        std::fprintf(stderr, "%s is not what %s gives: run k7m-lalrgen %s %s\n", outPath.c_str(),
                     name.c_str(), grammarPath.c_str(), outPath.c_str());
        return 1;
      }
      std::printf("%s is current\n", outPath.c_str());
      return 0;
    }
    std::ofstream out(outPath + ".tmp", std::ios::binary);
    out << text;
    out.close();
    if (!out || std::rename((outPath + ".tmp").c_str(), outPath.c_str()) != 0) {
      std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
      return 1;
    }
    return 0;
  } catch (const Failure& e) {
    std::fprintf(stderr, "%s: %s\n", grammarPath.c_str(), e.what());
    return 1;
  }
}
