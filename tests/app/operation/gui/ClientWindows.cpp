/*
 * Asks the X server which windows belong to a process and which one is active, by reading
 * properties the window manager keeps on the root window. Each call opens its own display
 * connection and closes it before returning, so no state is shared between calls. Without a
 * display the results are an empty list and 0.
 */
#include "tests/app/operation/gui/ClientWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace k7mtest {

std::vector<ClientWindow> windowsOf(pid_t pid) {
  std::vector<ClientWindow> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST", True);
  const Atom wmPid = XInternAtom(d, "_NET_WM_PID", True);
  const Atom wmName = XInternAtom(d, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  // False for a missing atom, a failed read or zero items (also what a type mismatch gives), so on
  // true `data` holds at least one item.
  auto property = [&](Window w, Atom name, Atom type, std::vector<unsigned char>& data, int& format) {
    Atom actual;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (name == None || XGetWindowProperty(d, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after,
                                           &bytes) != Success || !bytes)
      return false;
    // Xlib hands format 32 items over as longs, whatever their size: with 8-byte longs, three
    // windows make 24 bytes and three loop turns below.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    data.assign(bytes, bytes + count * unit);
    XFree(bytes);
    return count > 0;
  };
  std::vector<unsigned char> list;
  int format = 0;
  if (property(DefaultRootWindow(d), clientList, XA_WINDOW, list, format)) {
    const auto* windows = reinterpret_cast<const long*>(list.data());
    for (size_t i = 0; i < list.size() / sizeof(long); ++i) {
      const Window w = static_cast<Window>(windows[i]);
      std::vector<unsigned char> p;
      if (!property(w, wmPid, XA_CARDINAL, p, format) || *reinterpret_cast<const long*>(p.data()) != pid) continue;
      ClientWindow c;
      c.id = w;
      std::vector<unsigned char> t;
      if (property(w, wmName, utf8, t, format)) c.title.assign(t.begin(), t.end());
      XWindowAttributes a;
      Window child;
      // IsViewable also needs every ancestor mapped, so a minimized window is left out.
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        // Attribute positions are relative to the parent, which may be a window manager's frame,
        // hence the translation to root coordinates.
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &c.x, &c.y, &child);
        c.width = a.width;
        c.height = a.height;
        out.push_back(c);
      }
    }
  }
  XCloseDisplay(d);
  return out;
}

unsigned long activeWindow() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  unsigned long id = 0;
  const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", True);
  Atom actual;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* bytes = nullptr;
  if (active != None &&
      XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                         &bytes) == Success &&
      bytes) {
    if (count == 1) id = static_cast<unsigned long>(*reinterpret_cast<const long*>(bytes));
    XFree(bytes);
  }
  XCloseDisplay(d);
  return id;
}

}  // namespace k7mtest
