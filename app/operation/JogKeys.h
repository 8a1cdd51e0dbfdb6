#pragma once
// The keys that jog the machine from the keyboard (the machining panel's and the main view's),
// with the axis and direction each one jogs.
#include <cstddef>

enum class JogKey {
  Left, Right, Down, Up, End, Home, Minus, Plus, PageDown, PageUp, LeftBracket, RightBracket,
  Semicolon, Quote, Period, Slash, Nine, Zero, Count
};

struct KeyJog {
  int axis;
  bool plus;
};

constexpr KeyJog kKeyJogs[] = {
    {0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}, {2, false}, {2, true}, {3, false},
    {3, true},  {3, false}, {3, true}, {4, false}, {4, true}, {5, false}, {5, true}, {3, false}, {3, true},
};
static_assert(std::size(kKeyJogs) == static_cast<size_t>(JogKey::Count));

// How the Shift and Ctrl state sets the step and fast jog flags for the press: Raise sets a
// flag while its key is held (the panel), Follow gives both flags the keys' state (the view).
enum class JogModifiers { Raise, Follow };
