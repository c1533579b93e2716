/*
 * Parses one note with quotes, list items and fenced blocks nested in different ways, then checks
 * the order, kind, indent and covered text of the frames that blockFrames returns.
 */
#include "ScribeUI/BlockFrames.h"

#include <gtest/gtest.h>

namespace scribeui {
namespace {

// Frames come from the parse: what each frame covers (as display text) and how far in it starts.
TEST(BlockFrames, QuotesAndCodeBlocksWithTheIndentOfWhatHoldsThem) {
  auto storage = scribe::MDTextStorage::create();
  ASSERT_TRUE(storage->setString(
      "> quoted\n\n- item\n\n  > in a list\n\n```\ncode\n```\n\n> - x\n>   ```\n>   deep\n>   ```\n\n"
      "```\n```\n"));
  scribe::StyleSheet sheet;
  // Plain numbers keep the sums readable: a quote adds 1 * 10 = 10 points and a list item 2 * 10 =
  // 20.
  sheet.textSize = 10;
  sheet.quoteIndent = 1;
  sheet.listIndent = 2;
  auto shown = [&](const BlockFrame& frame) { return storage->attributedSubstring(frame.range).string(); };
  // Expected order: the top quote, the quote in the item, the plain code block, the last quote,
  // then the code in that quote's item.
  const auto frames = blockFrames(*storage, sheet);
  ASSERT_EQ(frames.size(), 5u) << "an empty code block has nothing to shade";
  EXPECT_EQ(frames[0].kind, BlockFrame::Kind::quote);
  EXPECT_EQ(frames[0].left, 0);
  EXPECT_NE(shown(frames[0]).find("quoted"), std::string::npos);
  EXPECT_EQ(frames[1].kind, BlockFrame::Kind::quote);
  EXPECT_EQ(frames[1].left, 20) << "inside a list item";
  EXPECT_EQ(frames[2].kind, BlockFrame::Kind::code);
  EXPECT_EQ(frames[2].left, 0);
  EXPECT_EQ(shown(frames[2]).find("```"), std::string::npos) << "the fences are not shaded";
  EXPECT_NE(shown(frames[2]).find("code"), std::string::npos);
  // Asserted, not expected, because the next line dereferences it.
  ASSERT_TRUE(frames[2].background);
  EXPECT_EQ(*frames[2].background, *sheet.codeBlockBackground);
  EXPECT_EQ(frames[3].kind, BlockFrame::Kind::quote);
  EXPECT_EQ(frames[4].kind, BlockFrame::Kind::code);
  EXPECT_EQ(frames[4].left, 30) << "a quote's and an item's indent";
}

}  // namespace
}  // namespace scribeui
