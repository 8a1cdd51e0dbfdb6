#pragma once
// Waits for what real input and window changes do, instead of a number of event rounds. Input sent
// through the X server reaches the program late on a busy machine, and the window manager holds
// each click until it has focused the window under the pointer: a key sent after a click can
// overtake it. So each input here waits until the toolkit has read its last event from the X
// server and the events have run, and a window shown waits until the window manager and the
// toolkit are done with its place and size (`waitFor`: time-outs of tens of seconds, a failure
// that says what was awaited).
//
// The toolkit's X connection gets a filter that counts the key and button events it reads (the X
// input extension's events, or the core ones), whatever window of the program they are for: a
// disabled button or a popup menu of the toolkit gets them too. A pointer move sends the program
// nothing where no window follows the pointer: it waits for the X server to have the pointer there.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "tests/support/WxTestApp.h"

namespace k7mtest {

// Long enough for a loaded machine; a wait that ends by its time-out fails the test.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(60);

// Runs events until `done` holds; on time-out a failure naming what was awaited, e.g.
// EXPECT_TRUE(waitFor("the dialog closed by OK", [&] { return !dialog->IsShown(); })).
inline ::testing::AssertionResult waitFor(const std::string& what, const std::function<bool()>& done,
                                          std::chrono::milliseconds timeout = kWaitLimit) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) {
      if (done()) break;
      return ::testing::AssertionFailure()
             << "timed out after " << std::chrono::duration_cast<std::chrono::seconds>(timeout).count()
             << " s waiting for: " << what;
    }
    WxTestApp::pump(1);
  }
  return ::testing::AssertionSuccess();
}

// Runs the events that are ready now (and those they queue) until none is left: what a call made
// directly (not through input) has queued has run.
inline void runPendingEvents() {
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  do {
    WxTestApp::pump(1);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!(loop && loop->Pending()) && !wxTheApp->HasPendingEvents()) return;
  } while (std::chrono::steady_clock::now() < until);
}

// Waits until the X server has carried out everything the toolkit sent it (what it drew).
inline void syncDisplay() {
  using GetDefault = void* (*)();
  using Sync = void (*)(void*);
  static const auto display = reinterpret_cast<GetDefault>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  if (display && sync && display()) sync(display());
}

class InputSeen {
 public:
  struct Counts {
    unsigned long keyPresses = 0;
    unsigned long keyReleases = 0;
    unsigned long presses[8] = {};   // by X button: 1 left, 2 middle, 3 right, 4 and 5 the wheel
    unsigned long releases[8] = {};
    unsigned long moves = 0;
    wxPoint lastMove{-1, -1};  // the screen point of the last move read
  };

  // The filter is put on the toolkit's connection at the first use (the toolkit must be started).
  static InputSeen& get() {
    static InputSeen* seen = new InputSeen();
    return *seen;
  }
  bool watching() const { return watching_; }
  const Counts& counts() const { return counts_; }

 private:
  // The head of the events as Xlib gives them (the core events and the input extension's cookie
  // and device event); declared here so that no X header comes into the tests.
  struct CoreInput {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window, root, subwindow, time;
    int x, y, xRoot, yRoot;
    unsigned int state;
    unsigned int detail;  // key code or button
  };
  struct Cookie {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    int extension;
    int evtype;
    unsigned int cookie;
    void* data;
  };
  struct DeviceEvent {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    int extension;
    int evtype;
    unsigned long time;
    int deviceid;
    int sourceid;
    int detail;
    unsigned long root, event, child;
    double rootX, rootY;
  };
  enum { kKeyPress = 2, kKeyRelease = 3, kButtonPress = 4, kButtonRelease = 5, kMotion = 6, kGenericEvent = 35 };

  InputSeen() {
    using AddFilter = void (*)(void*, int (*)(void*, void*, void*), void*);
    const auto add = reinterpret_cast<AddFilter>(dlsym(RTLD_DEFAULT, "gdk_window_add_filter"));
    if (!add) return;
    add(nullptr, &InputSeen::filter, this);  // every window of the default display
    watching_ = true;
  }

  static int filter(void* xevent, void*, void* data) {
    auto* self = static_cast<InputSeen*>(data);
    const int type = *static_cast<const int*>(xevent);
    if (type == kGenericEvent) {
      const auto* cookie = static_cast<const Cookie*>(xevent);
      if (!cookie->data || cookie->extension != self->inputOpcode(cookie->display)) return 0;
      const auto* e = static_cast<const DeviceEvent*>(cookie->data);
      if (e->deviceid == e->sourceid) return 0;  // a physical device's copy; the master's event counts
      self->count(e->evtype, static_cast<unsigned>(e->detail), wxPoint(static_cast<int>(std::lround(e->rootX)),
                                                                       static_cast<int>(std::lround(e->rootY))));
    } else if (type >= kKeyPress && type <= kMotion) {
      const auto* e = static_cast<const CoreInput*>(xevent);
      self->count(type, e->detail, wxPoint(e->xRoot, e->yRoot));
    }
    return 0;  // the toolkit goes on with the event
  }

  int inputOpcode(void* display) {
    if (opcode_ == 0) {
      using Query = int (*)(void*, const char*, int*, int*, int*);
      const auto query = reinterpret_cast<Query>(dlsym(RTLD_DEFAULT, "XQueryExtension"));
      int event = 0, error = 0;
      if (!query || !query(display, "XInputExtension", &opcode_, &event, &error)) opcode_ = -1;
    }
    return opcode_;
  }

  void count(int type, unsigned detail, const wxPoint& at) {
    switch (type) {
      case kKeyPress: ++counts_.keyPresses; break;
      case kKeyRelease: ++counts_.keyReleases; break;
      case kButtonPress: if (detail < 8) ++counts_.presses[detail]; break;
      case kButtonRelease: if (detail < 8) ++counts_.releases[detail]; break;
      case kMotion:
        ++counts_.moves;
        counts_.lastMove = at;
        break;
      default: break;
    }
  }

  Counts counts_;
  bool watching_ = false;
  int opcode_ = 0;
};

namespace input_detail {

inline int xButton(int button) {
  return button == wxMOUSE_BTN_RIGHT ? 3 : button == wxMOUSE_BTN_MIDDLE ? 2 : 1;
}
inline const char* buttonName(int button) {
  return button == wxMOUSE_BTN_RIGHT ? "right" : button == wxMOUSE_BTN_MIDDLE ? "middle" : "left";
}
// The key events wxUIActionSimulator sends for one key: the key and each modifier.
inline unsigned long keyEvents(int modifiers) {
  return 1 + ((modifiers & wxMOD_SHIFT) ? 1 : 0) + ((modifiers & wxMOD_ALT) ? 1 : 0) +
         ((modifiers & wxMOD_CONTROL) ? 1 : 0);
}
// Before input is sent: the X server has carried out what the program asked of it so far (a grab
// let go, a window raised), so that the input meets the program as it stands.
inline void beforeInput() { syncDisplay(); }
inline bool arrived(const std::string& what, const std::function<bool()>& done) {
  if (!InputSeen::get().watching()) {
    ADD_FAILURE() << "input cannot be followed (no toolkit filter): " << what;
    return false;
  }
  ::testing::AssertionResult r = waitFor(what, done);
  if (!r) ADD_FAILURE() << r.message();
  return static_cast<bool>(r);
}

}  // namespace input_detail

// ---- Input sent, then waited for until the program has read it and its events have run ----
// (false and a failure of the test when it did not arrive in time)

inline bool inputKey(wxUIActionSimulator& sim, int code, int modifiers = wxMOD_NONE) {
  const InputSeen& seen = InputSeen::get();
  const unsigned long before = seen.counts().keyReleases;
  input_detail::beforeInput();
  sim.Char(code, modifiers);
  return input_detail::arrived("the program to get the key " + std::to_string(code) + " (pressed and let go)",
                               [&] { return seen.counts().keyReleases >= before + input_detail::keyEvents(modifiers); });
}

// A key held down (with its modifiers) or let go.
inline bool inputKeyDown(wxUIActionSimulator& sim, int code, int modifiers = wxMOD_NONE) {
  const InputSeen& seen = InputSeen::get();
  const unsigned long before = seen.counts().keyPresses;
  input_detail::beforeInput();
  sim.KeyDown(code, modifiers);
  return input_detail::arrived("the program to get the key " + std::to_string(code) + " pressed",
                               [&] { return seen.counts().keyPresses >= before + input_detail::keyEvents(modifiers); });
}
inline bool inputKeyUp(wxUIActionSimulator& sim, int code, int modifiers = wxMOD_NONE) {
  const InputSeen& seen = InputSeen::get();
  const unsigned long before = seen.counts().keyReleases;
  input_detail::beforeInput();
  sim.KeyUp(code, modifiers);
  return input_detail::arrived("the program to get the key " + std::to_string(code) + " let go",
                               [&] { return seen.counts().keyReleases >= before + input_detail::keyEvents(modifiers); });
}

// Typed text: the simulator sends each character as a key, with Shift where the US layout needs it.
inline bool inputText(wxUIActionSimulator& sim, const std::string& text) {
  const InputSeen& seen = InputSeen::get();
  const unsigned long before = seen.counts().keyReleases;
  unsigned long keys = 0;
  for (const char c : text) {
    const bool shifted = std::isupper(static_cast<unsigned char>(c)) || std::string("~!@#$%^&*()_+|{}:\"<>?").find(c) != std::string::npos;
    keys += shifted ? 2 : 1;
  }
  input_detail::beforeInput();
  sim.Text(text.c_str());
  return input_detail::arrived("the program to get the typed text \"" + text + "\"",
                               [&] { return seen.counts().keyReleases >= before + keys; });
}

// A click (or a double click) of a mouse button where the pointer stands.
inline bool inputClick(wxUIActionSimulator& sim, int button = wxMOUSE_BTN_LEFT, bool twice = false) {
  const InputSeen& seen = InputSeen::get();
  const int b = input_detail::xButton(button);
  const unsigned long before = seen.counts().releases[b];
  input_detail::beforeInput();
  if (twice) {
    sim.MouseDblClick(button);
  } else {
    sim.MouseClick(button);
  }
  return input_detail::arrived(std::string("the program to get the ") + (twice ? "double click" : "click") + " of the " +
                                   input_detail::buttonName(button) + " button",
                               [&] { return seen.counts().releases[b] >= before + (twice ? 2 : 1); });
}

// A mouse button pressed or let go where the pointer stands.
inline bool inputButton(wxUIActionSimulator& sim, bool down, int button = wxMOUSE_BTN_LEFT) {
  const InputSeen& seen = InputSeen::get();
  const int b = input_detail::xButton(button);
  const unsigned long before = down ? seen.counts().presses[b] : seen.counts().releases[b];
  input_detail::beforeInput();
  if (down) {
    sim.MouseDown(button);
  } else {
    sim.MouseUp(button);
  }
  return input_detail::arrived(std::string("the program to get the ") + input_detail::buttonName(button) + " button " +
                                   (down ? "pressed" : "let go"),
                               [&] { return (down ? seen.counts().presses[b] : seen.counts().releases[b]) >= before + 1; });
}

// The pointer moved to a screen point, and what the move sent the program has been read and run.
// No event need come of a move (a window that does not follow the pointer selects none), so this
// waits until the X server has the pointer there (it holds it back while the window manager has
// it frozen), then for every event the server sent before that to be read and run.
inline bool inputMove(wxUIActionSimulator& sim, const wxPoint& screen) {
  input_detail::beforeInput();
  sim.MouseMove(screen);
  if (!input_detail::arrived("the X server to have the pointer at (" + std::to_string(screen.x) + ", " +
                                 std::to_string(screen.y) + ")",
                             [&] { return wxGetMousePosition() == screen; }))
    return false;
  syncDisplay();
  runPendingEvents();
  return true;
}

// A click where the pointer stands, for a window of another program: waits until the X server has
// let it through (the window manager holds a click until it has focused the window under it;
// meanwhile the server shows the button down).
inline bool inputClickElsewhere(wxUIActionSimulator& sim) {
  sim.MouseClick();
  return input_detail::arrived("the X server to let the click through",
                               [] { return !wxGetMouseState().ButtonIsDown(wxMOUSE_BTN_ANY); });
}

// The pointer moved to a screen point, wherever that is: waits until the X server has it there.
inline bool inputMoveElsewhere(wxUIActionSimulator& sim, const wxPoint& screen) {
  sim.MouseMove(screen);
  return input_detail::arrived(
      "the pointer at (" + std::to_string(screen.x) + ", " + std::to_string(screen.y) + ")",
      [&] { return wxGetMousePosition() == screen; });
}

// A turn of the mouse wheel by one notch under the pointer, away from the user (up) or towards
// the user, as the X server's test extension sends it (buttons 4 and 5). The extension's library
// comes with the toolkit.
inline bool inputWheel(bool up) {
  using OpenDisplay = void* (*)(const char*);
  using FakeButton = int (*)(void*, unsigned int, int, unsigned long);
  using Flush = int (*)(void*);
  static const auto fake = reinterpret_cast<FakeButton>(dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
  static const auto flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
  static void* const display = [] {
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    return open ? open(nullptr) : nullptr;
  }();
  if (!fake || !flush || !display) return false;
  const InputSeen& seen = InputSeen::get();
  const unsigned button = up ? 4 : 5;
  const unsigned long before = seen.counts().releases[button];
  input_detail::beforeInput();
  fake(display, button, 1, 0);
  fake(display, button, 0, 0);
  flush(display);
  return input_detail::arrived(std::string("the program to get a notch of the wheel ") + (up ? "up" : "down"),
                               [&] { return seen.counts().releases[button] >= before + 1; });
}

// A top-level window the X server shows (the window manager has mapped it: it stands at its place
// on the screen).
inline bool shownOnScreen(wxTopLevelWindow* window) {
  using GetWindow = void* (*)(void*);
  using GetState = int (*)(void*);
  static const auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  static const auto getState = reinterpret_cast<GetState>(dlsym(RTLD_DEFAULT, "gdk_window_get_state"));
  if (!window || !window->IsShown() || !getWindow || !getState) return false;
  void* gdkWindow = getWindow(window->GetHandle());
  const int withdrawn = 1;  // GDK_WINDOW_STATE_WITHDRAWN
  return gdkWindow && !(getState(gdkWindow) & withdrawn);
}



// Runs events for a span of time: for checks that something does not happen (or stays still)
// over a span, never to wait for something to happen.
inline void observe(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  do {
    WxTestApp::pump(1);
  } while (std::chrono::steady_clock::now() < until);
}

// Draws what a window has pending (its own or all of it with `all`), waits until it was painted
// and the X server shows it: for reading its pixels from the screen.
inline ::testing::AssertionResult paintNow(wxWindow* window, bool all = true) {
  struct Paints : wxEventFilter {
    wxWindow* window;
    int count = 0;
    explicit Paints(wxWindow* w) : window(w) { wxEvtHandler::AddFilter(this); }
    ~Paints() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
      for (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()); w; w = w->GetParent()) {
        if (w == window) {
          ++count;
          break;
        }
      }
      return Event_Skip;
    }
  } paints(window);
  runPendingEvents();  // what the program queued (its own refreshes among them)
  if (all) window->Refresh();
  window->Update();
  ::testing::AssertionResult r =
      all ? waitFor("the window painted", [&] { return paints.count > 0; }) : ::testing::AssertionSuccess();
  syncDisplay();
  return r;
}

namespace input_detail {

// A connection of the test's own to the X server, and the Xlib calls the helpers below make on it
// (found in the process: the toolkit links Xlib).
struct Xlib {
  using OpenDisplay = void* (*)(const char*);
  using InternAtom = unsigned long (*)(void*, const char*, int);
  using GetProperty = int (*)(void*, unsigned long, unsigned long, long, long, int, unsigned long, unsigned long*, int*,
                              unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  using RootWindow = unsigned long (*)(void*);
  using SelectInput = int (*)(void*, unsigned long, long);
  using SendEvent = int (*)(void*, unsigned long, int, long, void*);
  using Flush = int (*)(void*);
  using CheckTypedWindowEvent = int (*)(void*, unsigned long, int, void*);
  using GetWindow = void* (*)(void*);
  using GetXid = unsigned long (*)(void*);

  GetProperty getProperty = reinterpret_cast<GetProperty>(dlsym(RTLD_DEFAULT, "XGetWindowProperty"));
  Free free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "XFree"));
  RootWindow rootWindow = reinterpret_cast<RootWindow>(dlsym(RTLD_DEFAULT, "XDefaultRootWindow"));
  SelectInput selectInput = reinterpret_cast<SelectInput>(dlsym(RTLD_DEFAULT, "XSelectInput"));
  SendEvent sendEvent = reinterpret_cast<SendEvent>(dlsym(RTLD_DEFAULT, "XSendEvent"));
  Flush flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "XFlush"));
  CheckTypedWindowEvent checkTypedWindowEvent =
      reinterpret_cast<CheckTypedWindowEvent>(dlsym(RTLD_DEFAULT, "XCheckTypedWindowEvent"));
  GetWindow gdkWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  GetXid xid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  void* display = nullptr;
  unsigned long extentsAtom = 0, wmStateAtom = 0, demandsAttentionAtom = 0, wmCheckAtom = 0;

  static Xlib& get() {
    static Xlib* x = new Xlib();
    return *x;
  }
  bool ok() const {
    return getProperty && free && rootWindow && selectInput && sendEvent && flush && checkTypedWindowEvent && gdkWindow &&
           xid && display;
  }
  // The X window of a top-level window (0 before it is realised).
  unsigned long windowOf(wxTopLevelWindow* window) const {
    void* gdk = gdkWindow(window->GetHandle());
    return gdk ? xid(gdk) : 0;
  }
  // `count` 32-bit items of a property.
  bool read(unsigned long window, unsigned long atom, unsigned long type, long count, long* out) const {
    unsigned long actualType = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    const bool found = getProperty(display, window, atom, 0, count, 0, type, &actualType, &format, &items, &after, &data) == 0 &&
                       data && format == 32 && static_cast<long>(items) == count;
    if (found) {
      for (long i = 0; i < count; ++i) out[i] = reinterpret_cast<long*>(data)[i];
    }
    if (data) free(data);
    return found;
  }
  // A window manager runs (it names its check window on the root).
  bool windowManager() const {
    long check = 0;
    return read(rootWindow(display), wmCheckAtom, 33 /* XA_WINDOW */, 1, &check);
  }

 private:
  Xlib() {
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(RTLD_DEFAULT, "XOpenDisplay"));
    const auto intern = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "XInternAtom"));
    display = open ? open(nullptr) : nullptr;
    if (!display || !intern) return;
    extentsAtom = intern(display, "_NET_FRAME_EXTENTS", 0);
    wmStateAtom = intern(display, "_NET_WM_STATE", 0);
    demandsAttentionAtom = intern(display, "_NET_WM_STATE_DEMANDS_ATTENTION", 0);
    wmCheckAtom = intern(display, "_NET_SUPPORTING_WM_CHECK", 0);
  }
};

// The frame the window manager has put around a top-level window (its _NET_FRAME_EXTENTS: left,
// right, top, bottom); false while it has put none (or no window manager runs: then `managed`
// is false).
inline bool frameExtents(wxTopLevelWindow* window, long extents[4], bool* managed) {
  const Xlib& x = Xlib::get();
  *managed = false;
  if (!x.ok() || !x.windowManager()) return false;
  *managed = true;
  const unsigned long w = x.windowOf(window);
  return w && x.read(w, x.extentsAtom, 6 /* XA_CARDINAL */, 4, extents);
}

// A round trip through the window manager: it is asked to take a state from the window that the
// window does not have (it wants no attention), and answers by writing the window's states anew.
// Everything it was sent before (the program's configure requests) it has handled then. False when
// no answer came in time.
inline bool windowManagerRoundTrip(wxTopLevelWindow* window) {
  Xlib& x = Xlib::get();
  const unsigned long w = x.windowOf(window);
  if (!x.ok() || !w) return false;
  const long propertyChangeMask = 1L << 22, substructureMask = (1L << 19) | (1L << 20);
  x.selectInput(x.display, w, propertyChangeMask);
  struct ClientMessage {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long messageType;
    int format;
    long data[5];
  };
  union {
    ClientMessage message;
    long pad[24];  // the size of an XEvent
  } request{};
  request.message.type = 33;  // ClientMessage
  request.message.window = w;
  request.message.messageType = x.wmStateAtom;
  request.message.format = 32;
  request.message.data[0] = 0;  // remove
  request.message.data[1] = static_cast<long>(x.demandsAttentionAtom);
  request.message.data[3] = 1;  // from an application
  struct PropertyEvent {
    int type;
    unsigned long serial;
    int sendEvent;
    void* display;
    unsigned long window;
    unsigned long atom;
  };
  union {
    PropertyEvent property;
    long pad[24];
  } answer{};
  while (x.checkTypedWindowEvent(x.display, w, 28 /* PropertyNotify */, &answer)) {
  }  // earlier notices
  x.sendEvent(x.display, x.rootWindow(x.display), 0, substructureMask, &request);
  x.flush(x.display);
  const ::testing::AssertionResult answered = waitFor("the window manager to answer", [&] {
    while (x.checkTypedWindowEvent(x.display, w, 28, &answer)) {
      if (answer.property.atom == x.wmStateAtom) return true;
    }
    return false;
  });
  x.selectInput(x.display, w, 0);
  return static_cast<bool>(answered);
}

}  // namespace input_detail

// Whether the toolkit has laid the window and its shown children out at the sizes the program gave
// them (the X window system sizes a window some time after the program did, a top-level window
// once the window manager has framed it): the size the program gave each child window (the client
// size of a top-level one) is what the toolkit allocated to it.
inline bool laidOut(wxWindow* window, std::string* why = nullptr) {
  struct Allocation {
    int x, y, width, height;
  };
  using GetAllocation = void (*)(void*, Allocation*);
  static const auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
  if (!allocation || !window->IsShownOnScreen()) return false;
  Allocation a{};
  wxSize size;
  if (!window->IsTopLevel()) {
    allocation(window->GetHandle(), &a);
    size = window->GetSize();
  } else {
    // The toolkit has laid the window out at the size its X window has now.
    using GetWindow = void* (*)(void*);
    using GetSide = int (*)(void*);
    static const auto gdkWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto width = reinterpret_cast<GetSide>(dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
    static const auto height = reinterpret_cast<GetSide>(dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
    void* x = gdkWindow ? gdkWindow(window->GetHandle()) : nullptr;
    if (!x || !width || !height) return false;
    allocation(window->GetHandle(), &a);
    if (wxSize(a.width, a.height) != wxSize(width(x), height(x))) {
      if (why) {
        *why = "the window " + std::to_string(width(x)) + "x" + std::to_string(height(x)) + ", allocated " +
               std::to_string(a.width) + "x" + std::to_string(a.height);
      }
      return false;
    }
    if (window->m_wxwindow) {
      allocation(window->m_wxwindow, &a);
      size = window->GetClientSize();
    }
    // Under a window manager, the program knows the frame it was given (it sizes the window anew
    // when the frame differs from the one it assumed).
    long extents[4] = {};
    bool managed = false;
    auto* top = static_cast<wxTopLevelWindow*>(window);
    const bool framed = input_detail::frameExtents(top, extents, &managed);
    const auto& d = top->m_decorSize;
    if (managed && (!framed || d.left != extents[0] || d.right != extents[1] || d.top != extents[2] || d.bottom != extents[3])) {
      if (why) *why = framed ? "the window's frame not taken over by the program yet" : "the window not framed yet";
      return false;
    }
  }
  if (size != wxSize() && wxSize(a.width, a.height) != size) {
    if (why) {
      *why = wxString(window->GetClassInfo()->GetClassName()).ToStdString() + " " + std::to_string(size.x) + "x" +
             std::to_string(size.y) + ", allocated " + std::to_string(a.width) + "x" + std::to_string(a.height);
    }
    return false;
  }
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel() && child->IsShownOnScreen() && !laidOut(child, why)) return false;
  }
  return true;
}

// Moves the pointer to a client point of a window that follows the pointer (a tip, a highlight)
// and waits until the window has had the move there.
inline bool hoverAt(wxWindow* window, const wxPoint& client);

// Waits until the window manager and the toolkit are done with a top-level window's geometry: the
// toolkit has sent the size it wants (it may first have shown the window at another), the window
// manager has handled it (a round trip through it), and the toolkit and the program have laid the
// window out at what came back; until one more round of that changes nothing.
inline ::testing::AssertionResult settleTopLevel(wxTopLevelWindow* window) {
  using CheckResize = void (*)(void*);
  static const auto checkResize = reinterpret_cast<CheckResize>(dlsym(RTLD_DEFAULT, "gtk_container_check_resize"));
  const input_detail::Xlib& x = input_detail::Xlib::get();
  const bool managed = x.ok() && x.windowManager();
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  std::string why;
  wxRect last(-1, -1, -1, -1);
  while (std::chrono::steady_clock::now() < until) {
    runPendingEvents();
    if (checkResize) checkResize(window->GetHandle());  // the toolkit's pending size requested now
    syncDisplay();
    if (managed && !input_detail::windowManagerRoundTrip(window)) {
      why = "no answer from the window manager";
      continue;
    }
    syncDisplay();
    runPendingEvents();
    if (checkResize) checkResize(window->GetHandle());
    runPendingEvents();
    const wxRect now(window->GetScreenPosition(), window->GetClientSize());
    why.clear();
    if (now == last && shownOnScreen(window) && now.width > 0 && now.height > 0 && laidOut(window, &why))
      return ::testing::AssertionSuccess();
    last = now;
  }
  return ::testing::AssertionFailure() << "timed out after " << kWaitLimit.count() / 1000 << " s waiting for the window \""
                                       << window->GetTitle().ToStdString() << "\" to settle (" << why << ")";
}

// Shows a top-level window and waits until it is on the screen, laid out at its size.
inline ::testing::AssertionResult showOnScreen(wxTopLevelWindow* window) {
  window->Show();
  ::testing::AssertionResult mapped = waitFor("the window \"" + window->GetTitle().ToStdString() + "\" on the screen",
                                              [window] { return shownOnScreen(window); });
  if (!mapped) return mapped;
  return settleTopLevel(window);
}

// Sizes a window and waits until the toolkit has laid it out at that size (its size event; the
// toolkit sizes a child window later, when it lays the window out).
inline ::testing::AssertionResult sizeWindow(wxWindow* window, const wxSize& size) {
  // A filter, not a handler bound to the window: its size handlers may size it again inside.
  struct Sizes : wxEventFilter {
    wxWindow* window;
    wxSize last{-1, -1};
    explicit Sizes(wxWindow* w) : window(w) { wxEvtHandler::AddFilter(this); }
    ~Sizes() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_SIZE && event.GetEventObject() == window)
        last = static_cast<wxSizeEvent&>(event).GetSize();
      return Event_Skip;
    }
  } sizes(window);
  const wxSize before = window->GetSize();
  window->SetSize(size);
  const wxSize target = window->GetSize();  // what the toolkit made of it (no negative sides)
  if (target == before) return ::testing::AssertionSuccess();
  return waitFor("the window laid out at " + std::to_string(target.x) + " x " + std::to_string(target.y),
                 [&] { return sizes.last == target; });
}

// Destroys a top-level window and waits until the toolkit has deleted it (it does so when idle).
inline ::testing::AssertionResult destroyTopLevel(wxWindow* window) {
  window->Destroy();
  return waitFor("the window destroyed", [window] { return !wxTopLevelWindows.Find(window); });
}

}  // namespace k7mtest
