/*
 * Exercises the completion list through its public calls, with a real wiki link provider reading a
 * workspace on disk. The fixture writes three notes, puts a silent provider ahead of the wiki link
 * one and counts change notifications. One test then takes a single list through showing,
 * selecting, inserting and dismissing, so its steps depend on each other's order. The other is a
 * table of typed strings and whether they end in a trigger character.
 */
#include "OrvaneCore/editor/AutoCompleteUIController.h"

#include <gtest/gtest.h>

#include "Fennel/AST.h"
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"
#include "testing/WorkspaceFixture.h"

namespace scribe {
namespace {

using Form = MDAutoCompleteUIController::InsertionForm;
using Insertion = MDAutoCompleteUIController::Insertion;

// A provider that never proposes anything (the base's answers).
struct Silent : AutoCompleteBaseItemsProvider {};

fennel::AnnotatedText annotated(std::string text) {
  return fennel::AST::fromMarkdown(std::move(text))->annotatedText();
}

class CompletionList : public ::testing::Test {
 protected:
  void SetUp() override {
    f.dir.write("ws/Plan.md");
    f.dir.write("ws/Planets.md");
    f.dir.write("ws/Other.md");
    wikiLinks = orvane::WikiLinkAutoCompleteItemsProvider::make(f.open());
    controller.setItemsProviders({std::make_shared<Silent>()});
    controller.appendItemsProviders({wikiLinks});
    controller.setChangeHandler([this] { ++changes; });
  }

  orvane::testing::WorkspaceFixture f;
  std::shared_ptr<orvane::WikiLinkAutoCompleteItemsProvider> wikiLinks;
  MDAutoCompleteUIController controller;
  int changes = 0;
};

TEST_F(CompletionList, ShowsTheFirstProposingProvidersItemsAndMovesTheSelection) {
  ASSERT_EQ(controller.itemsProviders().size(), 2u) << "appending keeps the earlier providers";
  auto text = annotated("See [[Pla]] x");
  // The caret at 9 sits between "Pla" and "]]", so "Plan" and "Planets" match while "Other" does
  // not.
  ASSERT_TRUE(controller.update(text, {9, 0}));
  ASSERT_EQ(controller.items().size(), 2u);
  EXPECT_EQ(controller.proposal()->itemsProvider.lock(), wikiLinks);
  EXPECT_EQ(controller.selectedIndex(), 0u);
  EXPECT_EQ(controller.selectedItem()->title, "Plan");

  controller.selectPrevious();
  EXPECT_EQ(controller.selectedIndex(), 1u) << "wraps to the end";
  controller.selectNext();
  EXPECT_EQ(controller.selectedIndex(), 0u) << "wraps to the start";
  controller.select(7);
  EXPECT_EQ(controller.selectedIndex(), 0u) << "out of range: ignored";
  controller.select(1);

  // "See " stays; "[[Pla]]" (7 units) is replaced.
  EXPECT_EQ(controller.insertionForSelectedItem(), (Insertion{{4, 7}, "[[Planets]]", {15, 0}}));
  // The caret lands inside the brackets: 4 + 10 units of "[[Planets|" is 14, while the plain form
  // ends at 4 + 11 = 15.
  EXPECT_EQ(controller.insertionForSelectedItem(Form::alias), (Insertion{{4, 7}, "[[Planets|]]", {14, 0}}));
  EXPECT_EQ(controller.insertionForSelectedItem(Form::heading), (Insertion{{4, 7}, "[[Planets#]]", {14, 0}}));

  // Offset 13 is the end of the text, outside the link, so the list closes.
  EXPECT_FALSE(controller.update(text, {13, 0}));
  EXPECT_FALSE(controller.isShowing());
  EXPECT_FALSE(controller.selectedItem());
  EXPECT_FALSE(controller.insertionForSelectedItem());
  // The ignored select(7) must not notify, or the count would be 6.
  EXPECT_EQ(changes, 5) << "shown, three selection moves, dismissed";

  EXPECT_FALSE(controller.update(annotated("[[zzz"), {5, 0})) << "a proposal without items shows nothing";
}

TEST(CompletionTriggers, TheLastCharacterTyped) {
  MDAutoCompleteUIController controller;
  controller.setTriggerCharacters("#\u3010");
  const struct {
    const char* typed;
    // U+3010 and U+3011 differ only in their last UTF-8 byte, and a lone 0x80 occurs inside
    // U+3010, so matching single bytes would fail here.
    bool triggers;
  } kCases[] = {{"#", true}, {"Plan#", true},  {"Plan", false},   {"#x", false},
                {"", false}, {"\u3010", true}, {"\u3011", false}, {"\x80", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(controller.endsWithTriggerCharacter(c.typed), c.triggers);
  }
}

}  // namespace
}  // namespace scribe
