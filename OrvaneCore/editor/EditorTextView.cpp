/*
 * Records scroll requests for a display to perform and posts their completions to the main
 * executor.
 */
#include "OrvaneCore/editor/EditorTextView.h"

#include "Platform/MainExecutor.h"

namespace orvane {

std::shared_ptr<EditorTextView> EditorTextView::create(scribe::MDTextContainer container) {
  // The constructors are not public, so std::make_shared cannot be used here.
  return std::shared_ptr<EditorTextView>(new EditorTextView(container));
}

void EditorTextView::scrollRangeToVisible(scribe::Utf16Range range, std::function<void()> completion) {
  scrolled_ = range;
  // An empty completion is not posted.
  if (completion) platform::MainExecutor::shared().post(std::move(completion));
}

void EditorTextView::scrollRectToVisible(Rect rect, bool, std::function<void()> completion) {
  scrolledRect_ = rect;
  if (completion) platform::MainExecutor::shared().post(std::move(completion));
}

}  // namespace orvane
