/*
 * Wires a GTK search bar to a text search client for the previewed note and paints what the client
 * finds. Typing goes through queryChanged and stepping through step; both end in showFound, which
 * turns the client's matches into marks in the text and a count in the label. A client is made for
 * the text view the editor has at that moment, so reset has to run when the shown note changes.
 * The constructor runs reset last, because it reads the widgets and the other methods use the
 * client without a null check.
 */
#include "OrvaneQuickLook/NoteSearchBar.h"

#include <fmt/format.h>

#include "OrvaneQuickLook/Preview.h"

namespace orvane::quicklook {

NoteSearchBar::NoteSearchBar(std::shared_ptr<ReadOnlyEditorViewController> editor, scribeui::MDTextView& textView)
    : editor_(std::move(editor)), textView_(textView) {
  bar_ = gtk_search_bar_new();
  // A new widget has a floating reference; sinking it makes this object an owner, so the bar
  // outlives being taken out of its parent.
  g_object_ref_sink(bar_);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  entry_ = gtk_search_entry_new();
  gtk_widget_set_size_request(entry_, 320, -1);
  count_ = gtk_label_new(nullptr);
  gtk_widget_add_css_class(count_, "dim-label");
  gtk_box_append(GTK_BOX(box), entry_);
  gtk_box_append(GTK_BOX(box), count_);
  gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_), box);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_EDITABLE(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);

  g_signal_connect(
      entry_, "search-changed",
      G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { static_cast<NoteSearchBar*>(data)->queryChanged(); }), this);
  g_signal_connect(entry_, "activate",
                   G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { static_cast<NoteSearchBar*>(data)->step(true); }),
                   this);
  g_signal_connect(entry_, "next-match",
                   G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { static_cast<NoteSearchBar*>(data)->step(true); }),
                   this);
  g_signal_connect(entry_, "previous-match",
                   G_CALLBACK(+[](GtkSearchEntry*, gpointer data) { static_cast<NoteSearchBar*>(data)->step(false); }),
                   this);
  // Shift+Enter goes back; the entry itself only knows Enter.
  GtkEventController* keys = gtk_event_controller_key_new();
  // Capture runs before the entry's own key handling, so answering TRUE below ends the event
  // before the entry can act on it.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data) -> gboolean {
        // Only the Shift bit is tested, so Caps Lock or another modifier held along with it makes
        // no difference.
        if ((key != GDK_KEY_Return && key != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) return FALSE;
        static_cast<NoteSearchBar*>(data)->step(false);
        return TRUE;
      }),
      this);
  gtk_widget_add_controller(entry_, keys);
  // Closed by its own button or by Escape in the field: the marks go with it.
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     auto* self = static_cast<NoteSearchBar*>(data);
                     // hide switches the mode off when the bar is shown, which lands here again;
                     // by then isShown is false, so the inner call leaves the mode alone and the
                     // recursion ends.
                     if (!self->isShown()) self->hide();
                   }),
                   this);
  reset();
}

NoteSearchBar::~NoteSearchBar() {
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  // The bar goes last: entry_ is only its child and may be destroyed with it.
  g_object_unref(bar_);
}

bool NoteSearchBar::isShown() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void NoteSearchBar::show() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  // hide clears the marks but leaves the client's query, so reopening paints the earlier matches
  // without searching again.
  if (!client_->query().empty()) showFound();
}

void NoteSearchBar::hide() {
  if (isShown()) gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
  textView_.showMatches({}, std::nullopt);
  gtk_label_set_text(GTK_LABEL(count_), "");
  gtk_widget_grab_focus(GTK_WIDGET(textView_.textView()));
}

void NoteSearchBar::reset() {
  client_ = TextSearchClient::make(editor_->textView, editor_->editorController());
  client_->setSearchFieldVisibilityProvider([this] { return isShown(); });
  const char* query = gtk_editable_get_text(GTK_EDITABLE(entry_));
  // A search under way carries over to the new client; with the bar hidden, the text in the field
  // is not searched.
  if (isShown() && query && *query) client_->search(query);
}

void NoteSearchBar::queryChanged() {
  client_->search(gtk_editable_get_text(GTK_EDITABLE(entry_)));
  showFound();
}

void NoteSearchBar::step(bool forward) {
  if (forward ? client_->findNext() : client_->findPrevious()) showFound();
}

void NoteSearchBar::showFound() {
  const auto& matches = client_->matches();
  const auto current = client_->currentMatch();
  textView_.showMatches(matches, current);
  std::string count;
  if (!client_->query().empty()) {
    // The current index counts from 0: index 1 among 5 matches reads "2 of 5". With no current
    // match it reads "5 found", and an empty query leaves the label blank.
    count = current ? fmt::format("{} of {}", *current + 1, matches.size()) : fmt::format("{} found", matches.size());
  }
  gtk_label_set_text(GTK_LABEL(count_), count.c_str());
  if (!count.empty()) quickLookLogger().debug([&] { return current ? "Match " + count : "Matches: " + count; });
}

}  // namespace orvane::quicklook
