/*
 * Checks hiding through the text a reader would see: Markdown is parsed, turned into role runs,
 * and stripped of its hidden ranges before it is compared. The tests cover hiding without a
 * selection, the blocks a caret or selection opens, and revealing marks in a range. Incremental
 * moves are held against a full recomputation, which serves as the reference for them.
 */
#include "Scribe/Hiding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/StyleRuns.h"
#include "Scribe/StyleTestSupport.h"

namespace scribe {
namespace {

using fennel::SourceRange;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::parse;

// Needs sorted, disjoint ranges: the offsets are unsigned, so a range that began before `at` would
// make the subtraction wrap around.
std::string visible(std::string_view text, const HiddenRanges& hidden) {
  std::string out;
  std::uint32_t at = 0;
  for (SourceRange range : hidden) {
    out.append(text.substr(at, range.begin - at));
    at = range.end;
  }
  out.append(text.substr(at));
  return out;
}

// Byte offset of the first occurrence. The needle must occur, since a failed find would be cut
// down to a meaningless 32-bit offset.
std::uint32_t at(std::string_view text, std::string_view needle) {
  return static_cast<std::uint32_t>(text.find(needle));
}

TEST(HidingTest, WithoutSelectionOnlyTheReadableTextStays) {
  const struct {
    std::string markdown;
    std::string shown;
  } kCases[] = {
      {"## Head *em* ##", "Head em"},
      {"Title\n===\n", "Title\n"},
      {"[t](http://x \"T\") ![alt](i.png) <http://a> www.b.c", "t alt http://a www.b.c"},
      {"[[Note#Part|label]] [[Note]]", "label Note"},
      {"`code` $x$ ~~gone~~ a\\*b [^1]\n\n[^1]: n", "code x gone a*b [1]\n\n[1]: n"},
      {"> quote\n> > deeper\nlazy", "quote\ndeeper\nlazy"},
      {"- one\n  more\n- [ ] task\n1. first", "one\nmore\ntask\n1. first"},
      {"```py\ncode\n```\n\n    indented\n", "code\n\nindented\n"},
      {"| A | B |\n|---|--:|\n| c | d |", " A  B \n c  d "},
      {"---\nkey: v\n---\n***\n$$\nE\n$$", "key: v\n\nE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.markdown);
    RoleRuns runs = computeRoleRuns(parse(c.markdown));
    // Line breaks that are not part of a mark stay: "Title\n===\n" loses "===\n" and keeps the
    // first newline. A bullet hides, but an ordered item keeps its "1. ".
    EXPECT_EQ(visible(c.markdown, autoHideMarkdown(runs, std::nullopt)), c.shown);
  }
}

TEST(HidingTest, TheBlockTheSelectionTouchesShowsItsSource) {
  const std::string text = "# A\n\n**b** c\n\n> *d*\n\n# E";
  RoleRuns runs = computeRoleRuns(parse(text));
  // The paragraph starts at byte 5, and the blank line at 13 still belongs to it. A selection from
  // "A" to "**b" is [2,5) and ends where the paragraph starts, so just the heading opens; a caret
  // at 5 opens the paragraph instead.
  const struct {
    const char* name;
    SourceRange selection;
    std::string shown;
  } kCases[] = {
      {"caret inside", {at(text, "b**"), at(text, "b**")}, "A\n\n**b** c\n\nd\n\nE"},
      {"caret at the block's first byte", {at(text, "**b"), at(text, "**b")}, "A\n\n**b** c\n\nd\n\nE"},
      {"caret on the blank line after a block", {at(text, "\n> "), at(text, "\n> ")}, "A\n\n**b** c\n\nd\n\nE"},
      {"caret at the end of the text",
       {static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(text.size())},
       "A\n\nb c\n\nd\n\n# E"},
      {"selection across two blocks", {at(text, "c\n"), at(text, "d*")}, "A\n\n**b** c\n\n> *d*\n\nE"},
      {"selection ending where a block starts", {at(text, "A"), at(text, "**b")}, "# A\n\nb c\n\nd\n\nE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visible(text, autoHideMarkdown(runs, c.selection)), c.shown);
  }
}

TEST(HidingTest, MovingTheSelectionRecomputesOnlyTheBlocksItLeavesAndEnters) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "Para **" + std::to_string(i) + "** [l](u)\n\n";
  RoleRuns runs = computeRoleRuns(parse(text));
  ASSERT_EQ(runs.blocks.size(), 20u);
  auto caretIn = [&](int block) {
    // Six bytes in is between the two '*' of "Para **", well inside the block and away from its
    // borders.
    std::uint32_t p = runs.blocks[static_cast<std::size_t>(block)].range.begin + 6;
    return SourceRange{p, p};
  };

  EXPECT_THAT(blocksToRehide(runs.blocks, caretIn(3), caretIn(3)), ElementsAre(3));
  EXPECT_THAT(blocksToRehide(runs.blocks, caretIn(3), caretIn(12)), ElementsAre(3, 12));
  EXPECT_THAT(blocksToRehide(runs.blocks, std::nullopt, caretIn(0)), ElementsAre(0));
  EXPECT_THAT(blocksToRehide(runs.blocks, std::nullopt, std::nullopt), IsEmpty());
  SourceRange across{caretIn(5).begin, caretIn(7).begin};
  // Block 6 is listed although neither end of the selection is in it, because the selection runs
  // through it. The old selection gives 5, 6 and 7, the new one 19.
  EXPECT_THAT(blocksToRehide(runs.blocks, across, caretIn(19)), ElementsAre(5, 6, 7, 19));

  // Each move leaves the same hidden set as hiding from scratch.
  std::vector<std::optional<SourceRange>> selections = {std::nullopt,
                                                        caretIn(0),
                                                        caretIn(1),
                                                        across,
                                                        caretIn(19),
                                                        std::nullopt,
                                                        SourceRange{0, static_cast<std::uint32_t>(text.size())},
                                                        caretIn(6)};
  // Matches selections[0], no selection, which is why the loop starts at 1: the set passed in must
  // be the one for the old selection.
  HiddenRanges hidden = autoHideMarkdown(runs, std::nullopt);
  for (std::size_t i = 1; i < selections.size(); ++i) {
    SCOPED_TRACE(i);
    // The same set goes through the whole sequence, so a range lost or doubled by one move would
    // show up in the comparisons.
    autoHideMarkdown(hidden, runs, selections[i - 1], selections[i]);
    EXPECT_EQ(hidden, autoHideMarkdown(runs, selections[i]));
  }
}

TEST(HidingTest, ShowingARangeRevealsWholeMarks) {
  const std::string text = "**bold** and *em*";
  RoleRuns runs = computeRoleRuns(parse(text));
  HiddenRanges hidden = autoHideMarkdown(runs, std::nullopt);
  // The marks are [0,2), [6,8), [13,14) and [16,17).
  ASSERT_EQ(hidden.size(), 4u);

  HiddenRanges some = hidden;
  // [1,3) overlaps just the first mark, [0,2), and starts in its middle. The whole mark goes, so
  // byte 0 shows as well, while the closing "**" at 6 stays hidden.
  showMarkdownInRange(some, {1, 3});  // the second '*' of "**" and the 'o'
  EXPECT_EQ(visible(text, some), "**bold and em");
  EXPECT_FALSE(isHidden(some, 1));
  EXPECT_TRUE(isHidden(some, at(text, "** and")));

  HiddenRanges none = hidden;
  showMarkdownInRange(none, {0, static_cast<std::uint32_t>(text.size())});
  EXPECT_THAT(none, IsEmpty());

  HiddenRanges same = hidden;
  // An empty range reveals nothing.
  showMarkdownInRange(same, {3, 3});
  EXPECT_EQ(same, hidden);
}

}  // namespace
}  // namespace scribe
