// k7m-virtual-card [--port N] [--card-type T]: runs the virtual motion card alone on 127.0.0.1
// until interrupted (SIGINT or SIGTERM).
#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/motion/VirtualCard/VCardK7.h"

namespace {

// The whole text must be one decimal number in range: strtol stops at the first character it
// cannot use, so "80x" leaves `end` on the x and is refused. A null or empty text fails too, and
// `out` changes only on success.
bool readInt(const char* text, long low, long high, long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: k7m-virtual-card [--port N] [--card-type T]\n"
                       "  --port N       TCP port on 127.0.0.1 (default 10004; 0 picks a free port)\n"
                       "  --card-type T  card type 1 to 6 (default 1)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = CVCardK7::kDefaultPort;
  long cardType = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // A missing or bad value makes this test fail, so control falls through to the usage text.
    if (arg == "--port" && readInt(value, 0, 65535, port)) {
      ++i;
    } else if (arg == "--card-type" && readInt(value, 0, 100, cardType)) {
      ++i;
    } else {
      return usage();
    }
  }

  // Blocking comes before card.start() creates its threads; otherwise a signal could end the
  // process by its default action instead of waiting for sigwait() below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the card's threads inherit the mask

  VCardOptions options;
  options.port = static_cast<uint16_t>(port);
  CVCardK7 card(options);
  if (!card.start(static_cast<int>(cardType))) {
    std::fprintf(stderr, "k7m-virtual-card: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
    return 1;
  }
  // Asks the card for the port, since --port 0 lets the system choose one.
  std::printf("virtual card type %ld listening on 127.0.0.1:%u\n", cardType, static_cast<unsigned>(card.port()));
  std::printf("server thread scheduling: %s\n", card.schedulingText().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  card.stop();
  std::printf("virtual card stopped\n");
  return 0;
}
