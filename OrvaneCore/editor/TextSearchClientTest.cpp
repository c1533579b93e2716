// Find in the note through the editor's search client, on notes read from disk.

#include "OrvaneCore/editor/TextSearchClient.h"

#include <gtest/gtest.h>

#include "OrvaneCore/editor/EditorTestSupport.h"

namespace orvane {
namespace {

using scribe::Utf16Range;

struct SearchingEditor : testing::TestEditor {
  using TestEditor::TestEditor;
  bool isSearchFieldVisible() const override { return fieldShown; }
  std::shared_ptr<TextSearchCoreViewController> createNoteEditorSearchViewController() override {
    ++fieldsMade;
    return std::make_shared<TextSearchCoreViewController>();
  }
  bool fieldShown = false;
  int fieldsMade = 0;
};

struct Search : testing::OpenNote {
  std::shared_ptr<SearchingEditor> searching;
  explicit Search(std::string_view text) : OpenNote(text, std::make_shared<SearchingEditor>(defaults)) {
    searching = std::static_pointer_cast<SearchingEditor>(editor);
    editor->createSearchClientIfNeeded();
  }
  TextSearchClient& client() { return *editor->searchClient; }
};

TEST(TextSearchClient, IsMadeOnceAndAsksTheEditorAboutItsField) {
  Search s("# Notes\n");
  auto first = s.editor->searchClient;
  s.editor->createSearchClientIfNeeded();
  EXPECT_EQ(s.editor->searchClient, first);

  EXPECT_FALSE(s.client().isSearchFieldVisible());
  s.searching->fieldShown = true;
  EXPECT_TRUE(s.client().isSearchFieldVisible());

  auto field = s.client().searchViewController();
  ASSERT_TRUE(field);
  EXPECT_EQ(s.client().searchViewController(), field);
  EXPECT_EQ(s.searching->fieldsMade, 1);

  // The client holds the editor weakly: once it is gone the field reads as hidden.
  auto client = s.editor->searchClient;
  s.editor.reset();
  s.searching.reset();
  EXPECT_FALSE(client->isSearchFieldVisible());
}

TEST(TextSearchClient, TypingInTheFieldFindsMatchesIgnoringCaseAndStepsThroughThem) {
  // Matches after a surrogate pair and an attachment (the task box) count in display units.
  Search s("Apple pie 😀 and APPLE cake\n\n- [ ] buy apples\n");
  auto field = s.client().searchViewController();
  field->setQuery("apple");
  const auto& matches = s.client().matches();
  ASSERT_EQ(matches.size(), 3u);
  for (const Utf16Range& match : matches) {
    EXPECT_EQ(platform::lowercased(s.storage().attributedSubstring(match).string()), "apple");
  }
  EXPECT_EQ(s.selected(), "Apple");
  EXPECT_EQ(field->currentMatchNumber(), 1u);
  EXPECT_EQ(field->matchCount(), 3u);

  EXPECT_TRUE(s.client().findNext());
  EXPECT_EQ(s.view->selectedRange(), matches[1]);
  EXPECT_EQ(s.view->lastScrollRequest(), matches[1]);
  EXPECT_EQ(s.view->lastHighlightedRange(), matches[1]);
  EXPECT_TRUE(s.client().findNext());
  EXPECT_TRUE(s.client().findNext());  // wraps to the first
  EXPECT_EQ(s.client().currentMatch(), 0u);
  EXPECT_TRUE(s.client().findPrevious());  // and back to the last
  EXPECT_EQ(s.client().currentMatch(), 2u);
  EXPECT_EQ(s.selected(), "apple");

  field->setQuery("pear");
  EXPECT_TRUE(s.client().matches().empty());
  EXPECT_FALSE(s.client().findNext());
  EXPECT_EQ(field->currentMatchNumber(), std::nullopt);
  field->setQuery("");
  EXPECT_TRUE(s.client().matches().empty());
}

TEST(TextSearchClient, ANewQueryStartsAtTheSelectionAndEditsAreSearchedAgain) {
  Search s("one two one two one\n");
  s.view->setSelectedRange({5, 0});
  s.client().search("one");
  EXPECT_EQ(s.client().currentMatch(), 1u);  // the first match after the caret

  // A match typed in front moves the selected one: the next step goes to the one after it.
  s.view->replaceCharacters({0, 0}, scribe::AttributedText("one "));
  ASSERT_EQ(s.client().matches().size(), 4u);
  EXPECT_EQ(s.client().currentMatch(), 2u);
  EXPECT_TRUE(s.client().findNext());
  EXPECT_EQ(s.view->selectedRange(), (Utf16Range{20, 3}));

  // With the caret moved away from the matches, steps go from the caret.
  s.view->setSelectedRange({9, 0});
  EXPECT_TRUE(s.client().findPrevious());
  EXPECT_EQ(s.view->selectedRange(), (Utf16Range{4, 3}));
}

TEST(TextSearchClientDeathTest, TheBaseEditorHasNoSearchField) {
  testing::OpenNote note("text\n");
  note.editor->createSearchClientIfNeeded();
  EXPECT_DEATH(note.editor->searchClient->isSearchFieldVisible(), "Implement in sub-classes");
  EXPECT_DEATH(note.editor->searchClient->searchViewController(), "Should be implemented in subclasses");
}

}  // namespace
}  // namespace orvane
