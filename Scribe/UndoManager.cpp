/*
 * Keeps undo and redo as two stacks of action groups. A registered action goes to the inverse
 * being collected, to the innermost open group or straight onto the undo stack, in that order of
 * preference. Undo and redo share one routine that takes a group off one stack, runs it and puts
 * the collected inverse on the other.
 */
#include "Scribe/UndoManager.h"

#include <utility>

namespace scribe {

void UndoManager::registerUndo(Action action) {
  if (disabled_ > 0 || !action) return;
  // This comes before the redo stack is cleared: an undo that registers its inverse must not lose
  // the older redo groups.
  if (collecting_) {
    collecting_->push_back(std::move(action));
    return;
  }
  redoStack_.clear();
  if (!open_.empty()) {
    open_.back().push_back(std::move(action));
    return;
  }
  push(undoStack_, Group{std::move(action)});
}

void UndoManager::beginUndoGrouping() {
  open_.emplace_back();
}

void UndoManager::endUndoGrouping() {
  if (open_.empty()) return;
  Group group = std::move(open_.back());
  open_.pop_back();
  if (group.empty()) return;
  // A nested group dissolves into the one around it, so closing the outermost group leaves a
  // single undo step.
  if (!open_.empty()) {
    auto& outer = open_.back();
    outer.insert(outer.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    return;
  }
  push(undoStack_, std::move(group));
}

bool UndoManager::hasOpenActions() const {
  for (const Group& group : open_) {
    if (!group.empty()) return true;
  }
  return false;
}

void UndoManager::push(std::vector<Group>& stack, Group group) {
  stack.push_back(std::move(group));
  if (levels_ > 0 && stack.size() > levels_)
    stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(levels_));
}

void UndoManager::run(std::vector<Group>& from, std::vector<Group>& to, State state) {
  // An action that calls undo or redo itself finds the state not idle and runs nothing.
  if (from.empty() || state_ != State::idle) return;
  Group group = std::move(from.back());
  from.pop_back();
  Group inverse;
  state_ = state;
  collecting_ = &inverse;
  // Later actions were registered on top of earlier ones: undo them first.
  for (auto it = group.rbegin(); it != group.rend(); ++it) (*it)();
  collecting_ = nullptr;
  state_ = State::idle;
  if (!inverse.empty()) push(to, std::move(inverse));
}

void UndoManager::undo() {
  while (!open_.empty()) endUndoGrouping();
  run(undoStack_, redoStack_, State::undoing);
}

void UndoManager::redo() {
  while (!open_.empty()) endUndoGrouping();
  run(redoStack_, undoStack_, State::redoing);
}

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_.clear();
}

void UndoManager::setLevelsOfUndo(std::size_t levels) {
  levels_ = levels;
  if (levels_ > 0 && undoStack_.size() > levels_) {
    undoStack_.erase(undoStack_.begin(), undoStack_.end() - static_cast<std::ptrdiff_t>(levels_));
  }
}

}  // namespace scribe
