/*
 * Exercises the platform wrappers for a per-name instance lock, an auto-reset event, library
 * loading and per-thread setup against the real system. The lock tests first redirect the
 * application folders to a scoped test folder, because the lock is a file there. The thread tests
 * do their work inside fresh threads, since the signal stack and the scheduling belong to the
 * calling thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/SingleInstance.h"
#include "platform/ThreadSetup.h"

#include <signal.h>
#include "tests/support/TestEnv.h"

using namespace std::chrono_literals;

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilRelease) {
  k7mtest::ScopedAppDirs dirs;
  platform::SingleInstanceLock first, second;
  ASSERT_TRUE(first.acquire("Calderwyn_K7"));
  EXPECT_FALSE(second.acquire("Calderwyn_K7"));
  // The lock is per name: the object just refused for one name can still take another.
  EXPECT_TRUE(second.acquire("Other"));
  first.release();
  EXPECT_TRUE(second.acquire("Calderwyn_K7"));
  EXPECT_TRUE(std::filesystem::exists(dirs.appData() / "Calderwyn_K7.lock"));
  // The lock file exists and is in use, so the result is held; the next test covers failed, where
  // no file could be made.
  EXPECT_EQ(first.tryAcquire("Calderwyn_K7"), platform::SingleInstanceLock::Result::held);
}

TEST(SingleInstanceLock, ALockFileThatCannotBeCreatedIsAFailureNotAnotherInstance) {
  k7mtest::ScopedAppDirs dirs;
  // A regular file stands where the data path needs a folder, so nothing can be created below it.
  k7mtest::writeAll(dirs.appData() / "file", "not a folder");
  ::setenv("K7M_LOCAL_APPDATA", (dirs.appData() / "file" / "data").c_str(), 1);
  platform::SingleInstanceLock lock;
  EXPECT_EQ(lock.tryAcquire("Calderwyn_K7"), platform::SingleInstanceLock::Result::failed);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(lock.error().empty());
  EXPECT_NE(lock.path().find("Calderwyn_K7.lock"), std::string::npos);
}

TEST(AutoResetEvent, WakesOneWaiterAndResets) {
  platform::AutoResetEvent ev;
  EXPECT_FALSE(ev.waitFor(10ms));
  ev.set();
  EXPECT_TRUE(ev.waitFor(0ms));
  EXPECT_FALSE(ev.waitFor(0ms));  // reset by the successful wait

  // Both threads wait before the single set() at about 50 ms. One consumes it and the other runs
  // into its timeout, so the count is 1 whichever thread wins.
  std::atomic<int> woken{0};
  std::thread a([&] { if (ev.waitFor(2s)) ++woken; });
  std::thread b([&] { if (ev.waitFor(300ms)) ++woken; });
  std::this_thread::sleep_for(50ms);
  ev.set();
  a.join();
  b.join();
  EXPECT_EQ(woken, 1);
}

TEST(DynamicLibrary, MissingLibraryAndSymbol) {
  std::string error;
  EXPECT_EQ(platform::DynamicLibrary::open("/nonexistent/libx.so", &error), nullptr);
  EXPECT_FALSE(error.empty());
  void* libc = platform::DynamicLibrary::open("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(platform::DynamicLibrary::symbol(libc, "strlen"), nullptr);
  EXPECT_EQ(platform::DynamicLibrary::symbol(libc, "no_such_symbol_k7m"), nullptr);
}

TEST(ThreadSetup, EveryThreadGetsAnAlternateSignalStackOfItsOwn) {
  void* stacks[2] = {nullptr, nullptr};
  for (void*& stack : stacks) {
    std::thread([&stack] {
      // A new thread has none, unless a sanitizer runtime gave it one (which is kept).
      stack_t before{};
      ASSERT_EQ(::sigaltstack(nullptr, &before), 0);
      // SS_DISABLE in the flags means that the thread has no alternate stack installed.
      const bool had = !(before.ss_flags & SS_DISABLE);
      ASSERT_TRUE(platform::ensureAltSignalStack());
      stack_t after{};
      ASSERT_EQ(::sigaltstack(nullptr, &after), 0);
      EXPECT_FALSE(after.ss_flags & SS_DISABLE);
      if (had) {
        EXPECT_EQ(after.ss_sp, before.ss_sp);
      } else {
        // A stack installed by the call itself must have at least 64 * 1024 = 65536 bytes.
        EXPECT_GE(after.ss_size, 64u * 1024u);
      }
      // A second call keeps it.
      ASSERT_TRUE(platform::ensureAltSignalStack());
      stack_t again{};
      ::sigaltstack(nullptr, &again);
      EXPECT_EQ(again.ss_sp, after.ss_sp);
      stack = after.ss_sp;
    }).join();
  }
  EXPECT_NE(stacks[0], nullptr);
}

TEST(ThreadSetup, RaisedPriorityReportsWhatTheThreadGot) {
  std::thread([] {
    const std::string got = platform::raiseThreadPriority();
    const std::string now = platform::threadSchedulingText();
    // Real-time, a raised priority, or unchanged with the reasons.
    EXPECT_TRUE(got == now || got.rfind(now + " (real-time refused: ", 0) == 0 ||
                got.rfind("normal, " + now + " (real-time refused: ", 0) == 0)
        << got << " / " << now;
  }).join();
}
