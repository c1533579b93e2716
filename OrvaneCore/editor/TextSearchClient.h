#pragma once
// Find in the note: the search field's model and the client that searches the editor's text.
//
// The client asks its owner two things through callbacks: whether the search field shows,
// and, the first time the field is needed, for the field's controller. A query is searched in
// the display text, ignoring letter case (as quick open ignores it); matches are display
// ranges, in text order. Stepping to a match selects it, scrolls it into view and highlights
// it; the steps wrap around. Edits to the text make the matches be found again before the
// next step. A GTK search bar binds to TextSearchCoreViewController; headless it is a plain
// model.
//
// Main thread only; both are held by std::shared_ptr.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvaneCore/editor/EditorTextView.h"
#include "Scribe/MDEditorController.h"

namespace orvane {

class TextSearchClient;

// The search field: the query typed and what the field shows of the matches.
class TextSearchCoreViewController {
 public:
  const std::string& query() const { return query_; }
  // The user typed: the client searches the new query and selects its first match.
  void setQuery(std::string query);
  // "3 of 12": the current match (from 1) and the count; none while nothing matches.
  std::optional<std::size_t> currentMatchNumber() const;
  std::size_t matchCount() const;

 private:
  friend class TextSearchClient;
  std::string query_;
  std::weak_ptr<TextSearchClient> client_;
};

class TextSearchClient : public std::enable_shared_from_this<TextSearchClient> {
 public:
  // The engine is the view's; the search reads the view's storage and does not keep it.
  static std::shared_ptr<TextSearchClient> make(std::shared_ptr<EditorTextView> textView,
                                                scribe::MDEditorController& editorController);
  ~TextSearchClient();
  TextSearchClient(const TextSearchClient&) = delete;
  TextSearchClient& operator=(const TextSearchClient&) = delete;

  // Whether the owner shows the search field; false until the owner answers.
  void setSearchFieldVisibilityProvider(std::function<bool()> provider) { visible_ = std::move(provider); }
  bool isSearchFieldVisible() const { return visible_ ? visible_() : false; }
  // The owner makes the field's controller when it is first needed.
  void setSearchViewControllerFactory(std::function<std::shared_ptr<TextSearchCoreViewController>()> factory) {
    factory_ = std::move(factory);
  }
  // The field's controller, made once through the factory; null without one.
  std::shared_ptr<TextSearchCoreViewController> searchViewController();

  // Searches `query` and goes to its first match at or after the selection; an empty query
  // clears the matches.
  void search(const std::string& query);
  const std::string& query() const { return query_; }
  const std::vector<scribe::Utf16Range>& matches();
  // Index into matches(); none before a step or while nothing matches.
  std::optional<std::size_t> currentMatch();
  // Go to the next or previous match (wrapping); false when there is none.
  bool findNext();
  bool findPrevious();

 private:
  explicit TextSearchClient(std::shared_ptr<EditorTextView> textView);
  void refresh();
  bool step(bool forward);
  void goTo(std::size_t match);

  std::shared_ptr<EditorTextView> textView_;
  std::function<bool()> visible_;
  std::function<std::shared_ptr<TextSearchCoreViewController>()> factory_;
  std::shared_ptr<TextSearchCoreViewController> viewController_;
  std::string query_;
  std::vector<scribe::Utf16Range> matches_;
  std::optional<std::size_t> current_;
  bool stale_ = false;
  std::shared_ptr<scribe::MDTextStorage> observed_;
  std::size_t observerToken_ = 0;
};

}  // namespace orvane
