#pragma once
// Undo and redo: the undoable command interface and the single command store of the program.
//
// An editing operation applies its change, builds one command from what it changed and pushes it
// (push never runs redo). The store keeps up to 1000 commands; when full it drops (and deletes)
// its oldest command, so the newest change can always be undone. Besides the history it holds
// temporarily applied commands (vision correction), which every other store operation undoes
// and deletes first. The store locks inside; a caller that also holds a graph manager's lock
// takes that one first. While a job runs (setJobLock) undo and redo are refused: the job reads
// the drawing they would change.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ICmd {
 public:
  ICmd() = default;
  virtual ~ICmd();
  ICmd(const ICmd&) = delete;
  ICmd& operator=(const ICmd&) = delete;

  virtual void redo() = 0;
  virtual void undo() = 0;

  // 1 edit command, 2 operation command, 3 edit group; -1 once destroyed.
  int kind = 0;
};

class CCmdDeque {
 public:
  static constexpr int kCapacity = 1000;

  CCmdDeque();
  virtual ~CCmdDeque();
  CCmdDeque(const CCmdDeque&) = delete;
  CCmdDeque& operator=(const CCmdDeque&) = delete;

  // Records an applied command: undoes the temporaries, drops the redo tail, drops the oldest
  // command when 1000 are applied. False (the command deleted) only for a null command.
  bool push(std::unique_ptr<ICmd> cmd);
  // False (nothing done) while the job lock is set.
  bool undo();
  bool redo();
  // Deletes the commands from that index on (the temporaries are undone first).
  void truncate(int first);
  void clear();
  void undoTemporary();
  // Appends an applied command to the temporaries; the history stays as it is.
  void pushTemporary(std::unique_ptr<ICmd> cmd);

  // The command at the top (last applied), null when nothing is applied.
  ICmd* current() const;
  bool canUndo() const;
  bool canRedo() const;
  bool hasTemporary() const;
  int count() const;
  int top() const;
  // Counts the changes of the applied history (push, undo, redo): equal counts mean the
  // drawing's recorded state has not moved in between.
  unsigned long long changeCount() const { return changes.load(); }
  // The command in a history slot, null outside 0..count - 1.
  ICmd* at(int index) const;
  // Calls `visit` for each temporary command, newest first, under the store's lock; the
  // commands stay applied and in the store.
  void visitTemporaries(const std::function<void(const ICmd&)>& visit) const;

  // Set by the job engine while a job runs; any thread may read it.
  void setJobLock(bool locked) { jobLock.store(locked); }
  bool jobLocked() const { return jobLock.load(); }

 private:
  void undoTemporaryLocked();
  void truncateLocked(int first);

  mutable std::recursive_mutex mutex;
  std::vector<ICmd*> slots;  // the history, oldest first; its size is the command count
  int topIndex = -1;
  std::vector<ICmd*> temporaries;
  std::atomic<bool> jobLock{false};
  std::atomic<unsigned long long> changes{0};
};

// The single store.
CCmdDeque& getCmdDeque();
