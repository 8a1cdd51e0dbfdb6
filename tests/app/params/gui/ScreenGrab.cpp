/*
 * Talks to the X server directly to copy screen pixels, read the active window's title and inject
 * pointer input. Each function opens its own display connection and closes it before returning, so
 * no connection is shared between calls. The input functions look up the XTest entry points at run
 * time, so a machine without that library gets false rather than a failed start.
 */
#include "tests/app/params/gui/ScreenGrab.h"

#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace k7mtest {

// The rectangle is in root window coordinates and must lie inside the root window, or the server
// answers XGetImage with a BadMatch error. On a false return rgb keeps its old contents; on
// success it holds three bytes a pixel, row by row from the top.
bool grabScreen(int x, int y, int width, int height, std::vector<uint8_t>& rgb) {
  if (width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) {
    XCloseDisplay(display);
    return false;
  }
  rgb.resize(static_cast<size_t>(width) * height * 3);
  size_t at = 0;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      // The fixed shifts need red in bits 16-23, green in 8-15 and blue in 0-7: pixel 0x336699
      // gives 51, 102, 153.
      rgb[at++] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
      rgb[at++] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
      rgb[at++] = static_cast<uint8_t>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return true;
}

// An empty result can mean no display, no active window or no title.
std::string activeWindowTitle() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* prop = nullptr;
  Window window = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &prop) == Success && prop) {
    // Xlib hands back format 32 items as longs, whatever their size on the wire, so reading one as
    // a Window fits.
    if (count == 1 && format == 32) window = *reinterpret_cast<Window*>(prop);
    XFree(prop);
  }
  prop = nullptr;
  // The length counts 32-bit units, so a title is cut at 4096 bytes.
  if (window && XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &prop) ==
                    Success && prop) {
    title.assign(reinterpret_cast<char*>(prop), count);
    XFree(prop);
  }
  XCloseDisplay(display);
  return title;
}

bool wheelDown(int clicks) {
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xtst) return false;
  using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
  auto fake = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
  Display* display = XOpenDisplay(nullptr);
  if (!fake || !display) {
    if (display) XCloseDisplay(display);
    return false;
  }
  for (int i = 0; i < clicks; ++i) {
    // X reports a wheel notch down as a press and release of button 5.
    fake(display, 5, True, 0);
    fake(display, 5, False, 0);
  }
  XFlush(display);
  XCloseDisplay(display);
  return true;
}

bool mouseButton(int button, bool down) {
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xtst) return false;
  using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
  auto fake = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
  Display* display = XOpenDisplay(nullptr);
  if (!fake || !display) {
    if (display) XCloseDisplay(display);
    return false;
  }
  fake(display, static_cast<unsigned>(button), down ? True : False, 0);
  // Waits until the server has processed the event.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool movePointer(int x, int y) {
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xtst) return false;
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
  auto fake = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
  Display* display = XOpenDisplay(nullptr);
  if (!fake || !display) {
    if (display) XCloseDisplay(display);
    return false;
  }
  // Screen -1 means the one the pointer is on; x and y are absolute there.
  fake(display, -1, x, y, 0);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace k7mtest
