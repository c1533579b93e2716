/*
 * Keeps the list of matches for one query and moves the view's selection through it. Searching,
 * stepping and reading the matches go through refresh(), which scans again only when the stale
 * flag is set, by a new query or by a character edit the storage observer sees. A search or step
 * that finds a match ends in goTo, which records the index and drives the view. The field's
 * controller holds the client weakly, forwards queries to it and reads the counts back.
 */
#include "OrvaneCore/editor/TextSearchClient.h"

#include <string_view>

#include "Platform/MainExecutor.h"
#include "Platform/Text.h"

namespace orvane {

using scribe::Utf16Range;

namespace {

// Bytes of `text` from `byte` on that make `units` UTF-16 units (whole characters).
std::size_t advance(std::string_view text, std::size_t byte, std::size_t units) {
  // Walks lead bytes; a four-byte character is a surrogate pair and counts two units. For "a😀b"
  // from byte 0 with 3 units: "a" leaves 2 units at byte 1, the emoji leaves 0 at byte 5.
  while (units > 0 && byte < text.size()) {
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    byte = std::min(text.size(), byte + bytes);
    // The guard keeps the unsigned count from wrapping when a single unit is left at a surrogate
    // pair.
    units = bytes == 4 ? (units > 2 ? units - 2 : 0) : units - 1;
  }
  return byte;
}

}  // namespace

void TextSearchCoreViewController::setQuery(std::string query) {
  query_ = std::move(query);
  // Before the client has attached itself, or once it is gone, the query is just stored.
  if (auto client = client_.lock()) client->search(query_);
}

std::optional<std::size_t> TextSearchCoreViewController::currentMatchNumber() const {
  auto client = client_.lock();
  if (!client) return std::nullopt;
  auto current = client->currentMatch();
  return current ? std::optional<std::size_t>(*current + 1) : std::nullopt;
}

std::size_t TextSearchCoreViewController::matchCount() const {
  auto client = client_.lock();
  return client ? client->matches().size() : 0;
}

std::shared_ptr<TextSearchClient> TextSearchClient::make(std::shared_ptr<EditorTextView> textView,
                                                         scribe::MDEditorController& editorController) {
  auto client = std::shared_ptr<TextSearchClient>(new TextSearchClient(std::move(textView)));
  (void)editorController;  // the engine of the view; the headless search reads the storage alone
  if (client->textView_ && client->textView_->textStorage()) {
    client->observed_ = client->textView_->textStorage();
    // A weak capture, because the client owns the storage: a shared one would form a cycle and the
    // destructor would not run.
    std::weak_ptr<TextSearchClient> weak = client;
    client->observerToken_ =
        client->observed_->addEditObserver([weak](scribe::MDTextStorage&, const scribe::EditInfo& info) {
          // Attribute changes leave the matches valid. A character edit just sets the flag, so a
          // run of edits costs one scan at the next request.
          if (!scribe::hasEdit(info.mask, scribe::EditMask::characters)) return;
          if (auto self = weak.lock()) self->stale_ = true;
        });
  }
  return client;
}

TextSearchClient::TextSearchClient(std::shared_ptr<EditorTextView> textView) : textView_(std::move(textView)) {}

TextSearchClient::~TextSearchClient() {
  if (observed_) observed_->removeEditObserver(observerToken_);
}

std::shared_ptr<TextSearchCoreViewController> TextSearchClient::searchViewController() {
  platform::MainExecutor::shared().assertCurrent();
  if (!viewController_ && factory_) {
    viewController_ = factory_();
    // This link is what lets setQuery reach the client. A null result from the factory is not
    // remembered, so the next call asks again.
    if (viewController_) viewController_->client_ = weak_from_this();
  }
  return viewController_;
}

void TextSearchClient::search(const std::string& query) {
  platform::MainExecutor::shared().assertCurrent();
  query_ = query;
  current_.reset();
  // The text may be unchanged, but the query is new, so the scan is forced.
  stale_ = true;
  refresh();
  if (matches_.empty() || !textView_) return;
  // The first match from the selection on, so that typing more of the query stays in place.
  const std::size_t from = textView_->selectedRange().location;
  // With matches at 0, 8 and 16 and the selection at 5, this stops at index 1. Past the last match
  // it reaches the size and the search wraps to index 0.
  std::size_t first = 0;
  while (first < matches_.size() && matches_[first].location < from) ++first;
  goTo(first == matches_.size() ? 0 : first);
}

const std::vector<Utf16Range>& TextSearchClient::matches() {
  refresh();
  return matches_;
}

std::optional<std::size_t> TextSearchClient::currentMatch() {
  refresh();
  return current_;
}

void TextSearchClient::refresh() {
  if (!stale_) return;
  // Cleared before the early return, so an empty query leaves an empty list without being looked
  // at again on each call.
  stale_ = false;
  matches_.clear();
  current_.reset();
  if (query_.empty() || !textView_ || !textView_->textStorage()) return;
  const std::string text = textView_->textStorage()->string();
  platform::LocalizedSearcher searcher(query_, false);
  // One position in two measures: `byte` indexes the UTF-8 string, `units` counts UTF-16 for the
  // ranges. Both must move together.
  std::size_t byte = 0, units = 0;
  while (byte < text.size()) {
    auto found = searcher.find(std::string_view(text).substr(byte));
    // An empty match might not advance the position, and the loop would not end.
    if (!found || found->length == 0) break;
    // The searcher sees only the tail, so its range is relative to `byte` and `units`. Scanning
    // resumes at the match's end, so matches do not overlap.
    const std::size_t endByte = advance(text, byte, found->end());
    matches_.push_back({units + found->location, found->length});
    units += found->end();
    byte = endByte;
  }
  // After an edit the selected match (carried along by the view) stays the current one.
  const Utf16Range selection = textView_->selectedRange();
  for (std::size_t i = 0; i < matches_.size(); ++i) {
    if (matches_[i] == selection) current_ = i;
  }
}

bool TextSearchClient::findNext() {
  return step(true);
}

bool TextSearchClient::findPrevious() {
  return step(false);
}

bool TextSearchClient::step(bool forward) {
  platform::MainExecutor::shared().assertCurrent();
  refresh();
  if (matches_.empty()) return false;
  const std::size_t count = matches_.size();
  // The caret moved off the current match: go on from where it is.
  if (current_ && textView_ && textView_->selectedRange() != matches_[*current_]) current_.reset();
  std::size_t next;
  if (!current_) {
    // From the caret: the first match after it, or the last one before it.
    const Utf16Range selection = textView_ ? textView_->selectedRange() : Utf16Range{};
    // The starting value is the wrapped answer, kept when no match lies on the wanted side of the
    // selection.
    next = forward ? 0 : count - 1;
    // Matches overlapping the selection are skipped. With matches at 0, 4, 12 and 20, each 3 long,
    // and the caret at 9, going back keeps index 1 (it ends at 7) and going forward stops at index
    // 2.
    for (std::size_t i = 0; i < count; ++i) {
      if (forward && matches_[i].location >= selection.end()) {
        next = i;
        break;
      }
      if (!forward && matches_[i].end() <= selection.location) next = i;
    }
  } else {
    // Adding count - 1 steps back without taking an unsigned index below zero: from 0 of 3, (0 +
    // 2) % 3 is 2.
    next = forward ? (*current_ + 1) % count : (*current_ + count - 1) % count;
  }
  goTo(next);
  return true;
}

// `match` must index matches_; both callers check that the list is not empty. Selecting the range
// is also what lets the next step see that the caret has not moved off the match.
void TextSearchClient::goTo(std::size_t match) {
  current_ = match;
  if (!textView_) return;
  const Utf16Range range = matches_[match];
  textView_->setSelectedRange(range);
  textView_->scrollRangeToVisible(range, {});
  textView_->showFindIndicatorForRange(range);
}

}  // namespace orvane
