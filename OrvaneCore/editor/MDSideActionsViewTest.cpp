// The fold indicators beside an editor, on a note read from disk.

#include "OrvaneCore/editor/MDSideActionsView.h"

#include <gtest/gtest.h>

#include "OrvaneCore/editor/EditorTestSupport.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"

namespace orvane {
namespace {

using Indicator = MDSideActionsView::FoldIndicator;

constexpr std::string_view kNote =
    "# Title\n"
    "intro\n"
    "\n"
    "## Empty\n"
    "## Section\n"
    "body\n"
    "\n"
    "- item\n"
    "  - child\n"
    "- last\n";

TEST(MDSideActionsView, ShowsAnIndicatorWhereSomethingFoldsAndClicksFoldIt) {
  testing::OpenNote note(kNote);
  note.editor->setupSideActions();
  MDSideActionsView& side = *note.editor->sideActionsView;
  const std::size_t length = note.storage().length();

  // "## Empty" has nothing under it before the next heading; "- child" and "- last" have no
  // children.
  auto all = side.foldIndicators({0, length});
  std::vector<std::size_t> lines;
  for (const Indicator& indicator : all) lines.push_back(indicator.line);
  EXPECT_EQ(lines, (std::vector<std::size_t>{note.at("# Title"), note.at("## Section"), note.at("- item")}));
  EXPECT_TRUE(all[0].isHeading);
  EXPECT_FALSE(all[2].isHeading);

  // A range starting inside a line leaves that line out.
  EXPECT_EQ(side.foldIndicators({note.at("# Title") + 2, note.at("## Section") - 2}).size(), 0u);
  EXPECT_EQ(side.foldIndicators({note.at("## Section"), 1}).size(), 1u);

  // A click anywhere beside the section's line folds it: the lines inside lose their
  // indicators and the section's shows it folded; a second click unfolds.
  EXPECT_TRUE(side.clickOnLine(note.at("Section")));
  EXPECT_FALSE(note.storage().foldedRanges().empty());
  all = side.foldIndicators({0, length});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[1].isFolded);
  EXPECT_FALSE(side.clickOnLine(note.at("- item")));  // hidden inside the fold
  EXPECT_TRUE(side.clickOnLine(note.at("## Section")));
  EXPECT_TRUE(note.storage().foldedRanges().empty());

  // Lines without an indicator do nothing.
  EXPECT_FALSE(side.clickOnLine(note.at("## Empty")));
  EXPECT_FALSE(side.clickOnLine(note.at("body")));
  EXPECT_TRUE(note.storage().foldedRanges().empty());
}

TEST(MDSideActionsView, TakesTheIndicatorColourFromTheTheme) {
  testing::OpenNote note("# A\nb\n");
  note.editor->setupSideActions();
  MDSideActionsView& side = *note.editor->sideActionsView;
  EXPECT_EQ(side.indicatorColor(), scribe::StyleSheet().foldIndicator);

  platform::DataFolder bundle{note.dir.path()};
  note.dir.write("nimbo.theme", R"({"editor": {"fold": {"indicator color": "#102030"}}, "name": "nimbo"})");
  OrvaneThemeManager manager(note.defaults, bundle);
  ASSERT_TRUE(manager.loadThemeNamed("nimbo", bundle));
  side.styleWithThemeManager(manager);
  EXPECT_EQ(side.indicatorColor().hex(), "#102030");
}

}  // namespace
}  // namespace orvane
