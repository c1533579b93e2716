#pragma once
// An undo manager: actions registered in groups, undone and redone a group at a time, with
// the undoing / redoing states the editor reads.
//
// An action registered while no group is open is a group of its own. What actions register
// while a group is being undone forms one redo group (and the other way round), so an action
// only has to register its inverse to make redo work. Registering outside undo and redo
// forgets what could be redone. Main thread only.

#include <cstddef>
#include <functional>
#include <vector>

namespace scribe {

class UndoManager {
 public:
  using Action = std::function<void()>;

  void registerUndo(Action action);

  void beginUndoGrouping();
  // Closes the innermost group; an empty group is dropped. Unbalanced calls are ignored.
  void endUndoGrouping();
  int groupingLevel() const { return static_cast<int>(open_.size()); }

  bool canUndo() const { return !undoStack_.empty() || hasOpenActions(); }
  bool canRedo() const { return !redoStack_.empty(); }
  // Closes any open groups, then undoes the last group.
  void undo();
  void redo();
  bool isUndoing() const { return state_ == State::undoing; }
  bool isRedoing() const { return state_ == State::redoing; }

  // Registration off: actions are dropped (loading a text is not undoable). Nests.
  void disableUndoRegistration() { ++disabled_; }
  void enableUndoRegistration() {
    if (disabled_ > 0) --disabled_;
  }
  bool isUndoRegistrationEnabled() const { return disabled_ == 0; }

  void removeAllActions();
  // At most this many groups are kept (the oldest go first); 0 keeps all.
  void setLevelsOfUndo(std::size_t levels);
  std::size_t undoCount() const { return undoStack_.size(); }
  std::size_t redoCount() const { return redoStack_.size(); }

 private:
  using Group = std::vector<Action>;
  enum class State { idle, undoing, redoing };
  bool hasOpenActions() const;
  void run(std::vector<Group>& from, std::vector<Group>& to, State state);
  void push(std::vector<Group>& stack, Group group);

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  std::vector<Group> open_;  // nested open groups, innermost last
  State state_ = State::idle;
  Group* collecting_ = nullptr;  // while undoing or redoing: the inverse group being built
  int disabled_ = 0;
  std::size_t levels_ = 0;
};

}  // namespace scribe
