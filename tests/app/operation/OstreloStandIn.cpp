// Stands in for the external vision application: runs until it is ended.
#include <unistd.h>

int main() {
  for (;;) pause();
}
