// Toggling and ordering task lists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Scribe/MDEditorController.h"

namespace scribe {
namespace {

// Each test builds its own editor and view and loads its text in the constructor body, when both
// members exist. The view's text shows a task's box as an attachment, so source() expands
// attachments back to Markdown before anything is compared.
struct Tasks {
  explicit Tasks(std::string_view text) { EXPECT_TRUE(controller.loadString(std::string(text), *view)); }
  std::string source() const { return view->textStorage()->stringByExpandingTextAttachments(); }
  // The display range of a piece of the source.
  Utf16Range range(std::string_view needle, std::size_t length = 0) const {
    const std::string text = source();
    // Offsets are found in the Markdown and then mapped, because the two texts differ in length:
    // the three characters of "[ ]" show as one.
    return view->textStorage()->attributedStringRangeFromStringRange({text.find(needle), length});
  }
  MDEditorController controller;
  std::shared_ptr<MDTextView> view = MDTextView::create();
};

constexpr std::string_view kList =
    "- [ ] a\n"
    "- [x] b\n"
    "- plain\n"
    "- [X] c\n";

// Of the three tasks in kList, a is open and b and c are done. The count is of tasks changed, not
// tasks covered, so checkAll gives 1 and uncheckAll 2. A task already in the wanted state is not
// rewritten, which is why "[X]" keeps its capital.
TEST(TasksTest, ToggleStylesChangeTheTasksOfTheRange) {
  const struct {
    const char* name;
    fennel::TaskToggles style;
    std::size_t changed;
    const char* result;
  } kCases[] = {
      {"each flips", fennel::TaskToggles::toggleEach, 3, "- [x] a\n- [ ] b\n- plain\n- [ ] c\n"},
      {"all become done", fennel::TaskToggles::checkAll, 1, "- [x] a\n- [x] b\n- plain\n- [X] c\n"},
      {"all become open", fennel::TaskToggles::uncheckAll, 2, "- [ ] a\n- [ ] b\n- plain\n- [ ] c\n"},
      {"one open makes all done", fennel::TaskToggles::toggleAll, 1, "- [x] a\n- [x] b\n- plain\n- [X] c\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tasks tasks(kList);
    // The length is that of the displayed text, which is shorter than kList by two for each box.
    const Utf16Range all{0, tasks.view->textStorage()->length()};
    EXPECT_EQ(tasks.controller.toggleTaskInTextView(*tasks.view, all, c.style), c.changed);
    EXPECT_EQ(tasks.source(), c.result);
    tasks.view->undoManager().undo();  // one step
    EXPECT_EQ(tasks.source(), kList);
  }
  Tasks done("- [x] a\n- [X] b\n");
  done.controller.toggleTaskInTextView(*done.view, {0, 0}, fennel::TaskToggles::toggleAll);
  EXPECT_EQ(done.source(), "- [ ] a\n- [X] b\n");  // the caret's task only: it is done, so it opens
}

TEST(TasksTest, AClickOnABoxTogglesItsTaskAlone) {
  Tasks tasks("- [ ] parent\n  - [ ] child\n");
  const Utf16Range childBox = tasks.range("[ ] child", 3);
  ASSERT_EQ(childBox.length, 1u);  // the box is one attachment
  EXPECT_TRUE(tasks.view->textStorage()->attachmentAtIndex(childBox.location)->isTask());
  EXPECT_EQ(tasks.controller.toggleTaskInTextView(*tasks.view, childBox, fennel::TaskToggles::toggleEach), 1u);
  EXPECT_EQ(tasks.source(), "- [ ] parent\n  - [x] child\n");
  // The old range still holds after the toggle, since one attachment took the place of another.
  EXPECT_TRUE(tasks.view->textStorage()->attachmentAtIndex(childBox.location)->isChecked());
  EXPECT_EQ(tasks.controller.toggleTaskInTextView(*tasks.view, tasks.range("plain"), fennel::TaskToggles::toggleEach),
            0u);
}

// An item without a box counts with the open ones: "plain" stays between o1 and o2.
TEST(TasksTest, OrderingMovesDoneTasksAfterTheOthersInEveryList) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
  } kCases[] = {
      {"stable within each group", "- [x] d1\n- [ ] o1\n- plain\n- [x] d2\n- [ ] o2\n",
       "- [ ] o1\n- plain\n- [ ] o2\n- [x] d1\n- [x] d2\n"},
      {"children move with their item, and are ordered too", "- [x] done\n  - [x] c1\n  - [ ] c2\n- [ ] open\n",
       "- [ ] open\n- [x] done\n  - [ ] c2\n  - [x] c1\n"},
      {"a loose list keeps its blank lines", "1. [x] a\n\n2. [ ] b\n\n3. [ ] c", "1. [ ] b\n\n2. [ ] c\n\n3. [x] a"},
      {"an ordered list keeps its numbers in place", "1. [x] a\n2. [ ] b\n", "1. [ ] b\n2. [x] a\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tasks tasks(c.before);
    // An empty range at the start is enough to order the whole list around it, nested lists
    // included.
    EXPECT_TRUE(tasks.controller.orderTasksInTextView(*tasks.view, {0, 0}));
    EXPECT_EQ(tasks.source(), c.after);
    tasks.view->undoManager().undo();
    EXPECT_EQ(tasks.source(), c.before);
  }
  Tasks ordered("- [ ] a\n- [x] b\n");
  // A list already in order reports no change and leaves no undo step behind.
  EXPECT_FALSE(ordered.controller.orderTasksInTextView(*ordered.view, {0, 0}));
  EXPECT_FALSE(ordered.view->undoManager().canUndo());
}

// Both lists are out of order, but the caret is in the second, so the first must stay as it is.
TEST(TasksTest, OrderingTouchesOnlyTheListsOfTheRange) {
  Tasks tasks("- [x] a\n- [ ] b\n\ntext\n\n- [x] c\n- [ ] d\n");
  EXPECT_TRUE(tasks.controller.orderTasksInTextView(*tasks.view, tasks.range("c")));
  EXPECT_EQ(tasks.source(), "- [x] a\n- [ ] b\n\ntext\n\n- [ ] d\n- [x] c\n");
}

}  // namespace
}  // namespace scribe
