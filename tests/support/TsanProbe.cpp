// Runs when ThreadSanitizer works on this system (its runtime refuses some memory layouts).
#include <thread>

int main() {
  int value = 0;
  std::thread t([&value] { value = 1; });
  t.join();
  return value == 1 ? 0 : 1;
}
