#pragma once
// The read-only editor on screen: a ScribeUI text view bound to the editor's text view model.
// The widget draws what the editor's display handler says changed; its clicks, fold
// indicator clicks and copies go to the editor's delegate answers (Ctrl is the Command key);
// links the editor leaves to its owner go to `openLink` (a URL as written) and `openWikiLink`
// (a wiki link's target). Images are read through the shown document's asset rules.
//
// Main thread only. Lives as long as its owner keeps it; the GTK widget is held by it.

#include <functional>
#include <memory>
#include <string>

#include "OrvaneCore/editor/ReadOnlyEditorViewController.h"
#include "ScribeUI/MDTextView.h"

namespace orvane::quicklook {

class ReadOnlyEditorView {
 public:
  // Loads the editor's view when needed.
  explicit ReadOnlyEditorView(std::shared_ptr<ReadOnlyEditorViewController> editor);
  ~ReadOnlyEditorView();
  ReadOnlyEditorView(const ReadOnlyEditorView&) = delete;
  ReadOnlyEditorView& operator=(const ReadOnlyEditorView&) = delete;

  GtkWidget* widget() const { return textView_->widget(); }
  scribeui::MDTextView& textView() const { return *textView_; }

  std::function<void(const std::string& url)> openLink;
  std::function<void(const std::string& target)> openWikiLink;
  // The whole note has its styles (the first screen has them at once, the rest follows).
  std::function<void()> didFinishStyling;

 private:
  void clicked(std::size_t index, bool commandHeld);
  void scheduleFollow();
  void followModelRequests();

  std::shared_ptr<ReadOnlyEditorViewController> editor_;
  scribeui::MDTextView* textView_ = nullptr;  // belongs to its widget, which this holds
  std::optional<scribe::Utf16Range> scrolled_;
  std::optional<scribe::Utf16Range> highlighted_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for callbacks that may outlive this
};

}  // namespace orvane::quicklook
