/*
 * Passes task sorting on to the engine and reports keyboard direction changes.
 */
#include "OrvaneCore/editor/EditorCompanions.h"

namespace orvane {

bool TaskSortingController::sortTasks(scribe::MDTextView& textView, scribe::Utf16Range range) {
  // Recorded before sorting, so ranges where nothing moved are listed too.
  animated_.push_back(range);
  return editorController_.orderTasksInTextView(textView, range);
}

scribe::TypingAlignment KeyboardInputController::typingAlignment(const scribe::MDTextView&) const {
  return direction_;
}

void KeyboardInputController::setInputDirection(scribe::TypingAlignment direction) {
  // Repeating the current direction notifies nobody.
  if (direction == direction_) return;
  direction_ = direction;
  if (changed_) changed_();
}

}  // namespace orvane
