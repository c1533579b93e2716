#pragma once
// Find in the previewed note: a search bar above the text, bound to the editor's search client.
// Typing searches (ignoring case) and marks every match; Enter and Shift+Enter step to the
// next and previous match, wrapping; the current match is selected and scrolled into view.
// Each step is logged at debug level on the "quickLook" logger ("Match 2 of 5").
//
// Main thread only. The widget is held by this object; the owner puts it above the text.

#include <gtk/gtk.h>

#include <memory>

#include "OrvaneCore/editor/ReadOnlyEditorViewController.h"
#include "OrvaneCore/editor/TextSearchClient.h"
#include "ScribeUI/MDTextView.h"

namespace orvane::quicklook {

class NoteSearchBar {
 public:
  NoteSearchBar(std::shared_ptr<ReadOnlyEditorViewController> editor, scribeui::MDTextView& textView);
  ~NoteSearchBar();
  NoteSearchBar(const NoteSearchBar&) = delete;
  NoteSearchBar& operator=(const NoteSearchBar&) = delete;

  GtkWidget* widget() const { return bar_; }
  bool isShown() const;
  // Shows the bar with its field focused (Ctrl+F), its query selected.
  void show();
  // Hides it, clears the marks and gives the text its focus back.
  void hide();
  // The note shown changed: what was found belongs to the old one.
  void reset();

 private:
  void queryChanged();
  void step(bool forward);
  void showFound();

  std::shared_ptr<ReadOnlyEditorViewController> editor_;
  scribeui::MDTextView& textView_;
  std::shared_ptr<TextSearchClient> client_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
};

}  // namespace orvane::quicklook
