#pragma once
// The windows a process shows on the X display (the display of $DISPLAY), as the window manager
// lists them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace k7mtest {

struct ClientWindow {
  unsigned long id = 0;
  std::string title;
  int x = 0, y = 0, width = 0, height = 0;  // the client area on the screen
};

// The mapped top-level windows of the process.
std::vector<ClientWindow> windowsOf(pid_t pid);
// The window the window manager has activated (0 when none).
unsigned long activeWindow();

}  // namespace k7mtest
