#pragma once
// The headless text view the engine's operations act on: its storage, selection, undo manager,
// text container, typing attributes, and the flags a display layer reads (marked text, needs
// display, ranges to redraw, where attachment views go). A GTK widget binds to one of these;
// the editor layer may extend it (scroll and highlight requests) by deriving from it.
//
// Edits through the view are undoable (the storage registers each with the view's undo
// manager) and keep the selection on the same text: a selection after an edit moves with it,
// one inside the replaced text ends up after the new text, and an undo or redo selects what it
// put back. Main thread only; held by std::shared_ptr.

#include <cstddef>
#include <memory>
#include <vector>

#include "Scribe/AttributedText.h"
#include "Scribe/MDLayoutManager.h"
#include "Scribe/MDTextStorage.h"
#include "Scribe/UndoManager.h"

namespace scribe {

// The area the text is laid out in. Widths in points.
class MDTextContainer {
 public:
  MDTextContainer() = default;
  MDTextContainer(double width, double height) : width_(width), height_(height) {}

  double width() const { return width_; }
  double height() const { return height_; }
  void setSize(double width, double height) {
    width_ = width;
    height_ = height;
  }
  // The widest column the text may take (0: no limit), from the renderer's metrics.
  double maximumColumnWidth() const { return maximumColumnWidth_; }
  void setMaximumColumnWidth(double width) { maximumColumnWidth_ = width; }
  // The width the text column has now: the container's width, at most the maximum.
  double currentColumnWidth() const;
  bool tracksTextViewWidth() const { return tracksTextViewWidth_; }
  void setTracksTextViewWidth(bool tracks) { tracksTextViewWidth_ = tracks; }

 private:
  double width_ = 0;
  double height_ = 0;
  double maximumColumnWidth_ = 0;
  bool tracksTextViewWidth_ = true;
};

// Where the display layer is asked to put an attachment's view.
struct AttachmentPlacement {
  std::shared_ptr<TNTextAttachment> attachment;
  std::size_t index = 0;
};

class MDTextView {
 public:
  static std::shared_ptr<MDTextView> create(MDTextContainer container = {});
  virtual ~MDTextView();
  MDTextView(const MDTextView&) = delete;
  MDTextView& operator=(const MDTextView&) = delete;

  const std::shared_ptr<MDTextStorage>& textStorage() const { return storage_; }
  // Installs a storage: it registers its edits with this view's undo manager, and the view
  // follows its edits.
  void replaceTextStorage(std::shared_ptr<MDTextStorage> storage);
  MDTextContainer& textContainer() { return container_; }
  const MDTextContainer& textContainer() const { return container_; }
  void replaceTextContainer(MDTextContainer container) { container_ = container; }
  UndoManager& undoManager() { return *undoManager_; }
  MDLayoutManager& layoutManager() { return layoutManager_; }

  // Clamped to the text.
  Utf16Range selectedRange() const { return selection_; }
  void setSelectedRange(Utf16Range range);

  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // Replaces a range (undoable); answers the range the new text occupies. Nothing happens,
  // and kNotFoundRange comes back, when the view is not editable.
  Utf16Range replaceCharacters(Utf16Range range, const AttributedText& text);
  // Typing: the selection is replaced, with the typing attributes, and the caret follows.
  void insertText(std::string_view text);

  const TextAttributes& typingAttributes() const { return typingAttributes_; }
  void setTypingAttributes(TextAttributes attributes) { typingAttributes_ = std::move(attributes); }

  // Uncommitted input-method text is being composed.
  bool hasMarkedText() const { return markedText_; }
  void setHasMarkedText(bool marked) { markedText_ = marked; }

  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs) { needsDisplay_ = needs; }
  // Ranges the display layer should lay out and draw again (folds, restyled blocks); taking
  // them empties the list.
  void invalidateRange(Utf16Range range);
  std::vector<Utf16Range> takeInvalidatedRanges();

  const std::vector<AttachmentPlacement>& attachmentPlacements() const { return placements_; }
  void setAttachmentPlacements(std::vector<AttachmentPlacement> placements) { placements_ = std::move(placements); }

 protected:
  explicit MDTextView(MDTextContainer container);

 private:
  void followEdit(const EditInfo& info);

  std::shared_ptr<MDTextStorage> storage_;
  std::size_t observerToken_ = 0;
  MDTextContainer container_;
  std::shared_ptr<UndoManager> undoManager_;
  MDLayoutManager layoutManager_{*this};
  Utf16Range selection_;
  // The selection in source bytes, so that edits can carry it along.
  std::uint32_t selectionBegin_ = 0;
  std::uint32_t selectionEnd_ = 0;
  bool editable_ = true;
  TextAttributes typingAttributes_;
  bool markedText_ = false;
  bool needsDisplay_ = false;
  std::vector<Utf16Range> invalidated_;
  std::vector<AttachmentPlacement> placements_;
};

}  // namespace scribe
