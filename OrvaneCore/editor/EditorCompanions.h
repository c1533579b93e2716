#pragma once
// The small models the editor controller drives besides its text view, each holding the
// state a display layer binds to:
// - TableAttachmentViewController: a table attachment's controller (the Markdown-hiding flag,
//   keyboard focus entering from one of its ends);
// - TaskSortingController: the animated sort of tasks (the display animates the moves it
//   records; the order itself is made at once);
// - KeyboardInputController: the writing direction of the keyboard layout (a setting
//   headless; the GTK layer sets it from the input source);
// - Pasteboard: the clipboard (a text slot headless).
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvaneCore/editor/AutoCompleteBaseItemsProvider.h"
#include "OrvaneCore/editor/MDAttachmentCoreViewController.h"
#include "Scribe/MDEditorController.h"
#include "Scribe/TNTextAttachment.h"

namespace orvane {

class TableAttachmentViewController : public MDAttachmentCoreViewController {
 public:
  enum class Edge { start, end };

  TableAttachmentViewController() = default;

  // Completion inside cells: the table's own providers, then the editor's.
  std::vector<scribe::AutoCompleteItemsProviderPtr>& autoCompleteItemsProviders() { return providers_; }

  bool autoHideMarkdown() const { return autoHideMarkdown_; }
  void setAutoHideMarkdown(bool hide) { autoHideMarkdown_ = hide; }

  // Focus moves into the table's first cell (start) or last cell (end); `requester` is the
  // editor the focus leaves. Answers whether the table took it.
  bool takeKeyboardFocus(Edge from, const void* requester) {
    focusedFrom_ = from;
    requester_ = requester;
    return true;
  }
  const std::optional<Edge>& focusedFrom() const { return focusedFrom_; }
  const void* focusRequester() const { return requester_; }

 private:
  bool autoHideMarkdown_ = true;
  std::vector<scribe::AutoCompleteItemsProviderPtr> providers_;
  std::optional<Edge> focusedFrom_;
  const void* requester_ = nullptr;
};

class TaskSortingController {
 public:
  explicit TaskSortingController(scribe::MDEditorController& editorController) : editorController_(editorController) {}
  // Orders the tasks of the range (one undo group) and records the range for the display to
  // animate. Answers whether anything moved.
  bool sortTasks(scribe::MDTextView& textView, scribe::Utf16Range range);
  const std::vector<scribe::Utf16Range>& animatedRanges() const { return animated_; }

 private:
  scribe::MDEditorController& editorController_;
  std::vector<scribe::Utf16Range> animated_;
};

class KeyboardInputController {
 public:
  // The alignment typing takes in `textView`: that of the keyboard layout's writing direction.
  scribe::TypingAlignment typingAlignment(const scribe::MDTextView& textView) const;

  scribe::TypingAlignment inputDirection() const { return direction_; }
  // Called by the input-method layer when the layout changes; tells the change handler.
  void setInputDirection(scribe::TypingAlignment direction);
  void setInputSourceChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  scribe::TypingAlignment direction_ = scribe::TypingAlignment::natural;
  std::function<void()> changed_;
};

class Pasteboard {
 public:
  // Replaces the clipboard's contents with plain text; answers whether it was taken.
  bool setString(std::string text) {
    string_ = std::move(text);
    return true;
  }
  const std::optional<std::string>& string() const { return string_; }

 private:
  std::optional<std::string> string_;
};

}  // namespace orvane
