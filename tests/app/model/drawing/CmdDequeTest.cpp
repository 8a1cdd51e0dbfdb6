// The undo store: history limits, redo tail, temporaries, current.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/drawing/CmdDeque.h"

namespace {

// A command that appends its events to a shared log and counts live instances.
struct Log {
  std::vector<std::string> events;
  int alive = 0;
};

// Each command refers to its log even in its destructor, so the log must outlive the store. The
// tests declare the Log first for that reason.
class LogCmd final : public ICmd {
 public:
  LogCmd(Log& log, std::string name) : log(log), name(std::move(name)) { ++log.alive; }
  ~LogCmd() override { --log.alive; }
  void redo() override { log.events.push_back("redo " + name); }
  void undo() override { log.events.push_back("undo " + name); }

 private:
  Log& log;
  std::string name;
};

std::unique_ptr<ICmd> cmd(Log& log, const std::string& name) { return std::make_unique<LogCmd>(log, name); }

TEST(CmdDeque, FullStoreDropsItsOldestCommand) {
  Log log;
  CCmdDeque store;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store.push(cmd(log, std::to_string(i))));
  EXPECT_EQ(store.count(), 1000);
  EXPECT_EQ(store.top(), 999);
  // Taken before the push: when command 0 is dropped, the others move down one place and this same
  // object must be found at index 0.
  ICmd* second = store.at(1);
  ASSERT_TRUE(store.push(cmd(log, "1000")));
  EXPECT_EQ(store.count(), 1000);
  EXPECT_EQ(store.top(), 999);
  EXPECT_EQ(log.alive, 1000);  // command 0 was deleted
  EXPECT_EQ(store.at(0), second);
  // The newest change can be undone; undo walks back through the kept ones.
  store.undo();
  store.undo();
  // The pushes themselves log nothing: push stores a command without calling its redo.
  EXPECT_EQ(log.events, (std::vector<std::string>{"undo 1000", "undo 999"}));

  // Full history with one undone: the push replaces the undone command.
  Log log2;
  CCmdDeque full;
  for (int i = 0; i < 1000; ++i) full.push(cmd(log2, std::to_string(i)));
  // The undone command still counts towards the 1000. The next push deletes it first, which makes
  // room, so the oldest command survives: 999 kept plus the new one.
  full.undo();
  ASSERT_TRUE(full.push(cmd(log2, "new")));
  EXPECT_EQ(full.count(), 1000);
  EXPECT_EQ(log2.alive, 1000);
  EXPECT_FALSE(full.canRedo());
}

TEST(CmdDeque, PushAfterUndosDropsTheRedoTail) {
  Log log;
  CCmdDeque store;
  store.push(cmd(log, "a"));
  store.push(cmd(log, "b"));
  store.push(cmd(log, "c"));
  store.undo();
  store.undo();
  EXPECT_TRUE(store.canRedo());
  // Only "a" is still applied, so this push deletes "b" and "c" and two commands stay alive.
  store.push(cmd(log, "d"));
  EXPECT_EQ(log.alive, 2);
  EXPECT_FALSE(store.canRedo());
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.top(), 1);
  // Nothing is undone or redone at the ends.
  store.redo();
  store.undo();
  store.undo();
  store.undo();
  store.redo();
  // Of the five calls only three leave an event: the first redo has no tail and the third undo has
  // nothing left to undo.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"undo c", "undo b", "undo d", "undo a", "redo a"}));
  EXPECT_FALSE(store.push(nullptr));
}

TEST(CmdDeque, TemporariesAreUndoneFirstAndDeleted) {
  Log log;
  CCmdDeque store;
  store.push(cmd(log, "move"));
  store.pushTemporary(cmd(log, "t1"));
  store.pushTemporary(cmd(log, "t2"));
  EXPECT_TRUE(store.hasTemporary());
  // Temporaries are kept outside the history and do not count.
  EXPECT_EQ(store.count(), 1);
  store.undo();
  // A single undo takes back the temporaries, newest first, and then the last real command. Only
  // "move" stays alive, ready for redo.
  EXPECT_EQ(log.events, (std::vector<std::string>{"undo t2", "undo t1", "undo move"}));
  EXPECT_EQ(log.alive, 1);
  EXPECT_FALSE(store.hasTemporary());
  // A temporary leaves the redo tail alone.
  store.pushTemporary(cmd(log, "t3"));
  EXPECT_TRUE(store.canRedo());
  // Redo must first take back the temporary, so that "move" is applied to the state it was undone
  // to.
  store.redo();
  EXPECT_EQ(log.events.back(), "redo move");
  EXPECT_EQ(log.events[log.events.size() - 2], "undo t3");
}

TEST(CmdDeque, CurrentFollowsEveryStep) {
  Log log;
  CCmdDeque store;
  EXPECT_EQ(store.current(), nullptr);
  store.push(cmd(log, "a"));
  // The store keeps ownership. The pointer stays valid through the undos below, because undone
  // commands are kept until a push, truncate or clear removes them.
  ICmd* a = store.current();
  store.push(cmd(log, "b"));
  ICmd* b = store.current();
  EXPECT_NE(a, b);
  store.undo();
  EXPECT_EQ(store.current(), a);
  store.undo();
  // With everything undone there is no current command, although both are still stored for redo.
  EXPECT_EQ(store.current(), nullptr);
  store.redo();
  EXPECT_EQ(store.current(), a);
  store.clear();
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_FALSE(store.canUndo());
  EXPECT_FALSE(store.canRedo());
  EXPECT_EQ(log.alive, 0);
}

TEST(CmdDeque, TruncateKeepsTopInsideTheHistory) {
  Log log;
  CCmdDeque store;
  for (const char* n : {"a", "b", "c", "d"}) store.push(cmd(log, n));
  // The first two commands are kept, and top moves from 3 down to 1 so that it does not point past
  // the end.
  store.truncate(2);
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.top(), 1);
  EXPECT_EQ(log.alive, 2);
  store.truncate(0);
  EXPECT_EQ(store.current(), nullptr);
  EXPECT_FALSE(store.canUndo());
}

TEST(CmdDeque, DestructorDeletesEverything) {
  Log log;
  {
    CCmdDeque store;
    store.push(cmd(log, "a"));
    store.push(cmd(log, "b"));
    store.undo();
    // At the end of the block the store holds one applied, one undone and one temporary command.
    // All three are deleted, but only the temporary is undone on the way; "a" stays applied.
    store.pushTemporary(cmd(log, "t"));
  }
  EXPECT_EQ(log.alive, 0);
  EXPECT_EQ(log.events.back(), "undo t");
}

}  // namespace
