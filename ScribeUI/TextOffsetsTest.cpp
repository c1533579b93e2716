/*
 * Checks the conversions between UTF-16 units and characters, the repair of ill-formed UTF-8, and
 * the reading of table rows from Markdown. The table test works on strings alone and builds no
 * widget.
 */
#include "ScribeUI/TextOffsets.h"

#include <gtest/gtest.h>

#include "Platform/Text.h"
#include "ScribeUI/TableGrid.h"

namespace scribeui {
namespace {

TEST(TextOffsets, ConvertsBetweenUtf16UnitsAndCharacters) {
  // "a", U+1F600 (two units), "b", U+FFFC (an attachment), "é".
  TextOffsets offsets(
      "a\xF0\x9F\x98\x80"
      "b\xEF\xBF\xBC\xC3\xA9");
  EXPECT_EQ(offsets.characterCount(), 5u);
  // The pair takes units 1 and 2, so each later character sits one unit further on: unit 4 is
  // character 3. Unit 99 is clamped to the end.
  const struct { std::size_t unit, character; } kCases[] = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {99, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(offsets.characterFromUtf16(c.unit), c.character);
    // The clamped case has no way back: character 5 gives unit 6, not 99.
    if (c.unit <= 6) EXPECT_EQ(offsets.utf16FromCharacter(c.character), c.unit);
  }
  EXPECT_EQ(offsets.characterFromUtf16(2), 1u) << "inside the pair: its character";
}

TEST(TextOffsets, IllFormedBytesBecomeReplacementCharactersCountedAsTheEngineCounts) {
  const std::string text = std::string("x\xFF\xFEy\xE2\x82", 6) + "z";
  TextOffsets offsets(text);
  EXPECT_TRUE(
      g_utf8_validate(offsets.displayable().data(), static_cast<gssize>(offsets.displayable().size()), nullptr));
  // The expected count comes from the engine's own function, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(offsets.characterCount(), orvane::platform::utf16Length(text));
  EXPECT_EQ(offsets.displayable().substr(0, 1), "x");
  EXPECT_EQ(offsets.displayable().back(), 'z');
}

TEST(TableGrid, ReadsRowsWithoutTheDelimiterRow) {
  const auto rows = tableRows("| a | b \\| c |\n|:--|--:|\n| 1 | 2 |\nno pipes\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "b | c"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"no pipes"}));
  EXPECT_TRUE(tableRows("").empty());
}

}  // namespace
}  // namespace scribeui
