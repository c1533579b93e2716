/*
 * Shows one note at a time in a GTK window and runs the main loop until that window closes.
 * Opening a note posts the work to the controller; its callback then picks the note page or the
 * error page of a stack, and the next painted frame triggers the timing log and the optional
 * screenshot. Links and wiki links lead back into the same opening step and push the note being
 * left onto a history. Shortcuts, Unix signals and the screenshot run all close through
 * gtk_window_close, whose close-request handler ends the loop. The exit status comes from a flag
 * that, once set, stays set.
 */
#include "OrvaneQuickLook/PreviewWindow.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneQuickLook/NoteSearchBar.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "OrvaneQuickLook/PreviewLook.h"
#include "OrvaneQuickLook/QuickLookPreviewViewController.h"
#include "OrvaneQuickLook/WikiLinkTargets.h"
#include "Platform/PathOps.h"
#include "ScribeUI/GLibMainExecutor.h"
#include "ScribeUI/WidgetScreenshot.h"

namespace orvane::quicklook {
namespace {

// Works byte by byte; the unsigned char parameter matters because std::tolower is undefined for
// negative values, which bytes above 0x7f would be as plain char.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The scheme of a URL as written ("https"), empty when it has none (a relative path).
std::string schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon < 2) return {};
  const std::string_view scheme = url.substr(0, colon);
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(),
                                 [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  return valid ? lowercase(std::string(scheme)) : std::string();
}

// True for an existing path with an editable document's extension. Folders pass the stat too, so
// the extension alone decides between them and plain files.
bool isNote(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const std::string extension = lowercase(platform::path::extension(path));
  const auto& notes = DocumentKinds::editableDocumentExtensions();
  return std::find(notes.begin(), notes.end(), extension) != notes.end();
}

class PreviewWindow {
 public:
  explicit PreviewWindow(const PreviewRequest& request)
      : request_(request), controller_(QuickLookPreviewViewController::make(request.appearance)) {
    window_ = GTK_WINDOW(gtk_window_new());
    // GTK drops its own reference when the window closes; this one keeps window_ usable for the
    // destructor, which releases it.
    g_object_ref_sink(window_);
    gtk_window_set_default_size(window_, QuickLookPreviewViewController::kPreferredWidth,
                                QuickLookPreviewViewController::kPreferredHeight);
    stack_ = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack_), controller_->view().widget(), "note");
    error_ = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(error_), TRUE);
    gtk_label_set_selectable(GTK_LABEL(error_), TRUE);
    gtk_widget_set_margin_start(error_, 32);
    gtk_widget_set_margin_end(error_, 32);
    gtk_stack_add_named(GTK_STACK(stack_), error_, "error");
    search_ = std::make_unique<NoteSearchBar>(controller_->editor, controller_->editorView().textView());
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), search_->widget());
    gtk_box_append(GTK_BOX(column), stack_);
    gtk_window_set_child(window_, column);

    ReadOnlyEditorView& editorView = controller_->editorView();
    editorView.openLink = [this](const std::string& url) { openLink(url); };
    editorView.openWikiLink = [this](const std::string& target) { openWikiLink(target); };
    editorView.didFinishStyling = [this] {
      quickLookLogger().debug([&] { return "Styled all of " + platform::path::lastComponent(current_); });
    };

    addShortcuts();
    // Returning FALSE lets GTK go on and destroy the window; the flag is what ends the loop in
    // run().
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) {
                       static_cast<PreviewWindow*>(data)->closed_ = true;
                       return FALSE;
                     }),
                     this);
    // The frame clock exists only once the window is realized, so the paint handler is connected
    // on map and not in the constructor.
    g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       g_signal_connect(gtk_widget_get_frame_clock(widget), "after-paint",
                                        G_CALLBACK(&PreviewWindow::afterPaint), data);
                     }),
                     this);
    for (int signal : {SIGINT, SIGTERM}) {
      // GLib calls these handlers from the main loop and not in signal context, so they may use
      // GTK. They return G_SOURCE_CONTINUE so that the ids in signals_ stay valid until the
      // destructor removes them.
      signals_.push_back(g_unix_signal_add(
          signal,
          +[](gpointer data) -> gboolean {
            gtk_window_close(static_cast<PreviewWindow*>(data)->window_);
            return G_SOURCE_CONTINUE;
          },
          this));
    }
    if (request.keepOpen && !request.screenshot.empty()) {
      signals_.push_back(g_unix_signal_add(
          SIGUSR1,
          +[](gpointer data) -> gboolean {
            static_cast<PreviewWindow*>(data)->saveScreenshot();
            return G_SOURCE_CONTINUE;
          },
          this));
    }
  }

  ~PreviewWindow() {
    for (guint source : signals_) g_source_remove(source);
    // A window that was already closed is unrealized and has no clock left; only one still on
    // screen needs the disconnect.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_)))
      g_signal_handlers_disconnect_by_data(clock, this);
    // Runs while controller_ and search_ still exist, since members are released after the
    // destructor's body.
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  // The note is only queued here; its outcome arrives while the loop below runs, after the window
  // has been presented.
  int run() {
    open(request_.note, false);
    gtk_window_present(window_);
    while (!closed_) g_main_context_iteration(nullptr, TRUE);
    return failed_ ? 1 : 0;
  }

 private:
  // `remember` puts the note being left on the history; the first note and steps back pass false.
  // Title and current_ change at once, before it is known whether the note can be shown.
  void open(const std::string& path, bool remember) {
    if (remember && !current_.empty()) history_.push_back(current_);
    current_ = path;
    openedAt_ = std::chrono::steady_clock::now();
    gtk_window_set_title(window_, platform::path::lastComponent(path).c_str());
    controller_->preparePreviewOfFile(path, [this, path](std::optional<PreviewError> error) {
      // The frame that shows the outcome is the first one after it.
      awaitingFrame_ = true;
      // Forces a frame even if the new content changes nothing visible; without one, afterPaint
      // would not run for this note.
      gtk_widget_queue_draw(stack_);
      if (error) {
        // The first note decides the exit status; a linked note that fails only shows why.
        if (history_.empty()) failed_ = true;
        gtk_label_set_text(GTK_LABEL(error_), fmt::format("Cannot preview {}:\n{}", path, error->describe()).c_str());
        gtk_stack_set_visible_child_name(GTK_STACK(stack_), "error");
        return;
      }
      gtk_stack_set_visible_child_name(GTK_STACK(stack_), "note");
      search_->reset();
      // While the search bar shows, the text view does not become first responder, so a query in
      // progress is not interrupted.
      if (!search_->isShown()) controller_->editor->makeFirstResponder(*controller_->editor->textView);
    });
  }

  void back() {
    if (history_.empty()) return;
    // Moved out before the pop destroys the entry. With history A, B and C on screen, this opens B
    // and leaves A; C is not kept, so there is no way forward.
    std::string previous = std::move(history_.back());
    history_.pop_back();
    open(previous, false);
  }

  // Web and mail links go to the desktop's default handler. A file URI or a link without a scheme
  // is turned into a path and opened here only if isNote accepts it; what remains is logged and
  // dropped.
  void openLink(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        quickLookLogger().error("Opening a link failed", std::string(error->message), LogContext{{"url", url}});
        g_error_free(error);
      }
      return;
    }
    std::string path;
    if (scheme == "file") {
      // Null for a URI that names no local path; path then stays empty and the link ends at the
      // warning.
      gchar* local = g_filename_from_uri(url.c_str(), nullptr, nullptr);
      if (local) path = local;
      g_free(local);
    } else if (scheme.empty()) {
      // The fragment is cut before unescaping, so an escaped '#' in a file name survives:
      // "a%23b.md#top" becomes "a#b.md". A bare "#top" leaves nothing and ends at the warning.
      std::string relative = url.substr(0, url.find('#'));
      gchar* unescaped = g_uri_unescape_string(relative.c_str(), nullptr);
      // Unescaping returns null on a malformed escape, as in "100% plan.md"; the text is then used
      // as written.
      if (unescaped) relative = unescaped;
      g_free(unescaped);
      if (!relative.empty()) {
        // Relative links start from the folder of the note on screen, not from the working folder.
        path = relative.front() == '/' ? relative : platform::path::parent(absolutePath(current_)) + "/" + relative;
      }
    }
    if (!path.empty() && isNote(path)) {
      open(absolutePath(path), true);
      return;
    }
    quickLookLogger().warning("A link that is neither a web link nor a note was not opened", LogContext{{"url", url}});
  }

  void openWikiLink(const std::string& target) {
    auto current = CanonicalFileURL::fromFilePath(absolutePath(current_));
    // Without a canonical URL for the current note there is nothing to resolve against, and the
    // link is ignored.
    if (!current) return;
    WikiLinkTargets targets(*current);
    if (auto resolved = targets.resolve(target)) {
      open(resolved->path(), true);
    } else {
      quickLookLogger().warning("A wiki link leads to no note", LogContext{{"target", target}});
    }
  }

  void addShortcuts() {
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    // Before the text view, which would take Space for itself.
    gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_CAPTURE);
    auto add = [&](const char* trigger, GtkShortcutFunc action) {
      // The shortcut takes over its trigger and action, and the controller takes over the
      // shortcut, so nothing is released here. `this` is passed as the callbacks' data, since
      // plain function pointers cannot capture it.
      gtk_shortcut_controller_add_shortcut(
          GTK_SHORTCUT_CONTROLLER(shortcuts),
          gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger), gtk_callback_action_new(action, this, nullptr)));
    };
    GtkShortcutFunc close = +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
      gtk_window_close(static_cast<PreviewWindow*>(data)->window_);
      return TRUE;
    };
    // Escape closes the search bar first; Space is the query's while the bar shows.
    add(
        "Escape", +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
          auto* self = static_cast<PreviewWindow*>(data);
          if (self->search_->isShown()) {
            self->search_->hide();
          } else {
            gtk_window_close(self->window_);
          }
          return TRUE;
        });
    add(
        "space", +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
          auto* self = static_cast<PreviewWindow*>(data);
          // FALSE passes the key on, so the query receives its space.
          if (self->search_->isShown()) return FALSE;
          gtk_window_close(self->window_);
          return TRUE;
        });
    add("<Control>w", close);
    add(
        "<Control>f", +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
          auto* self = static_cast<PreviewWindow*>(data);
          // The error page has no note to search, so the key is swallowed there without effect.
          if (gtk_stack_get_visible_child(GTK_STACK(self->stack_)) != self->error_) self->search_->show();
          return TRUE;
        });
    add(
        "<Alt>Left", +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
          static_cast<PreviewWindow*>(data)->back();
          return TRUE;
        });
    gtk_widget_add_controller(GTK_WIDGET(window_), shortcuts);
  }

  // Runs after each painted frame, but acts only on the first one after an outcome was set;
  // awaitingFrame_ filters out the rest, such as those of scrolling.
  static void afterPaint(GdkFrameClock*, gpointer data) {
    auto* self = static_cast<PreviewWindow*>(data);
    if (!self->awaitingFrame_) return;
    self->awaitingFrame_ = false;
    quickLookLogger().debug([&] {
      std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - self->openedAt_;
      return fmt::format("Drew {} in {} seconds", platform::path::lastComponent(self->current_), elapsed.count());
    });
    if (self->request_.screenshot.empty() || self->screenshotTaken_) return;
    // Only the first outcome is saved automatically, be it a note or the error page; later notes
    // in the same window need SIGUSR1.
    self->screenshotTaken_ = true;
    // Now, while the frame just drawn is what the window holds.
    self->saveScreenshot();
    if (!self->request_.keepOpen) gtk_window_close(self->window_);
  }

  // Captures the stack and not the window, so the search bar is not in the picture. A failed save
  // makes the exit status 1, and a later successful one does not reset it.
  void saveScreenshot() {
    if (auto saved = scribeui::saveWidgetScreenshot(stack_, request_.screenshot); !saved) {
      std::fprintf(stderr, "orvane-quicklook: %s\n", saved.error().c_str());
      failed_ = true;
      return;
    }
    quickLookLogger().debug([&] { return "Saved a screenshot to " + request_.screenshot; });
  }

  PreviewRequest request_;
  std::shared_ptr<QuickLookPreviewViewController> controller_;
  GtkWindow* window_ = nullptr;
  GtkWidget* stack_ = nullptr;
  GtkWidget* error_ = nullptr;
  std::unique_ptr<NoteSearchBar> search_;
  std::vector<guint> signals_;
  // Notes to go back to, the most recent last; the note on screen is not in it.
  std::vector<std::string> history_;
  // Kept as given, possibly relative; link handling makes it absolute when needed.
  std::string current_;
  std::chrono::steady_clock::time_point openedAt_;
  // Set when an outcome is put on the stack, cleared by the next paint.
  bool awaitingFrame_ = false;
  bool screenshotTaken_ = false;
  bool closed_ = false;
  bool failed_ = false;
};

}  // namespace

int runWindow(const PreviewRequest& request) {
  // Fonts before GTK makes its font map, which reads fontconfig's configuration once.
  loadThemeFonts();
  if (!gtk_init_check()) {
    std::fprintf(stderr, "orvane-quicklook: no display to open a window on (--png, --html and --check need none)\n");
    return 1;
  }
  // Must come before run(), whose first note is posted to the main executor.
  scribeui::installGLibMainExecutor();
  PreviewWindow window(request);
  return window.run();
}

}  // namespace orvane::quicklook
