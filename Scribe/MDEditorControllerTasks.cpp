// Task lists: toggling checkboxes and moving done tasks after the others.

#include <algorithm>

#include "Scribe/MDEditorController.h"
#include "Scribe/internal/SourceScan.h"

namespace scribe {

using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;

namespace {

// Node ranges count within the Markdown the AST was parsed from, while the storage edits by source
// byte. sourceStart and astStart name the same spot in the two scales, so with sourceStart 120 and
// astStart 20, AST offset 25 becomes source byte 125.
std::uint32_t absolute(const MDBlock& block, std::uint32_t astOffset) {
  return block.sourceStart + (astOffset - block.astStart);
}

// Whether a display range meets the range; a caret meets what it touches, ends included.
bool meetsOrTouches(Utf16Range item, Utf16Range range) {
  // With the item at 5 to 9, a caret at 9 still meets it, but a selection starting at 9 does not,
  // because a selection must share at least one character.
  if (range.length == 0) return item.location <= range.location && range.location <= item.end();
  return item.location < range.end() && range.location < item.end();
}

struct Task {
  std::uint32_t box = 0;  // source byte of the "[" of its checkbox
  bool checked = false;
};

// The tasks whose first line meets the range, in document order.
std::vector<Task> tasksIn(const MDTextStorage& storage, Utf16Range range) {
  std::vector<Task> tasks;
  if (storage.blockCount() == 0) return tasks;
  auto [first, last] = storage.blocksInRange(range);
  for (std::size_t k = first; k < last; ++k) {
    const MDBlock block = storage.block(k);
    // This flat walk over the block's nodes also reaches nested items, so tasks at every depth are
    // found without recursion. A block without a node is skipped by the loop condition.
    for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::Node& node = block.ast.node(i);
      const fennel::SourceRange box = block.ast.details(i).checkbox;
      if (node.kind != NodeKind::listItem || !node.has(NodeFlag::task) || box.empty()) continue;
      // Only the item's first line counts. A caret in a nested task or a continuation line
      // therefore does not also pick the parent task, whose range encloses it.
      const std::uint32_t lineEnd = internal::lineContentEnd(block.ast.markdown(), node.range.begin);
      const Utf16Range line =
          storage.displayRangeFromSourceBytes(absolute(block, node.range.begin), absolute(block, lineEnd));
      if (meetsOrTouches(line, range)) tasks.push_back({absolute(block, box.begin), node.has(NodeFlag::checked)});
    }
  }
  return tasks;
}

// The text of a list with, in it and in every list inside it, done tasks after the other
// items. Items keep their text; their markers ("3.", "-") and the separators between them
// (line ends, blank lines, the next item's indent) stay where they are, so numbers still
// count up.
std::string orderedList(const fennel::AST& ast, NodeIndex list) {
  const std::string_view text = ast.markdown();
  std::vector<NodeIndex> items = ast.children(list);
  std::vector<std::string> pieces;
  // An item's body starts right after its marker, so the checkbox travels with the body while the
  // marker stays in its slot.
  auto bodyStart = [&](NodeIndex item) {
    const fennel::SourceRange marker = ast.details(item).marker;
    return marker.empty() ? ast.node(item).range.begin : marker.end;
  };
  for (NodeIndex item : items) {
    const fennel::Node& node = ast.node(item);
    std::string piece;
    std::uint32_t copied = bodyStart(item);
    // Nested lists are replaced by their own ordered text, and the text around them is copied as
    // it is. Jumping to inner.end leaves deeper lists to the recursive call; other nodes are
    // stepped into, so a list inside another container is found too.
    for (NodeIndex i = item + 1; i < node.end;) {
      const fennel::Node& inner = ast.node(i);
      if (inner.kind != NodeKind::list) {
        ++i;
        continue;
      }
      piece.append(text.substr(copied, inner.range.begin - copied));
      piece += orderedList(ast, i);
      copied = inner.range.end;
      i = inner.end;
    }
    piece.append(text.substr(copied, node.range.end - copied));
    pieces.push_back(std::move(piece));
  }
  std::vector<std::size_t> order(items.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  auto done = [&](std::size_t k) {
    const fennel::Node& node = ast.node(items[k]);
    return node.has(NodeFlag::task) && node.has(NodeFlag::checked);
  };
  // The partition must be stable, or items within each group could change order. Plain items count
  // as not done.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return !done(k); });
  std::string out;
  // Slot k keeps its own marker and the separator after it, and takes the body of item order[k].
  // For "1. [x] a", "2. [ ] b" the order is {1, 0}, which gives "1. [ ] b", "2. [x] a".
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t itemStart = ast.node(items[k]).range.begin;
    out.append(text.substr(itemStart, bodyStart(items[k]) - itemStart));
    out += pieces[order[k]];
    if (k + 1 < items.size()) {
      const std::uint32_t from = ast.node(items[k]).range.end;
      out.append(text.substr(from, ast.node(items[k + 1]).range.begin - from));
    }
  }
  return out;
}

}  // namespace

std::size_t MDEditorController::toggleTaskInTextView(MDTextView& textView, Utf16Range range,
                                                     fennel::TaskToggles style) {
  MDTextStorage& storage = *textView.textStorage();
  std::vector<Task> tasks = tasksIn(storage, range);
  if (tasks.empty()) return 0;
  // Taken over all tasks met, before any are dropped. For toggleAll, one open task among checked
  // ones means everything becomes checked; only a fully checked set is unchecked.
  const bool anyOpen = std::any_of(tasks.begin(), tasks.end(), [](const Task& t) { return !t.checked; });
  auto wanted = [&](const Task& task) {
    switch (style) {
      case fennel::TaskToggles::toggleEach:
        return !task.checked;
      case fennel::TaskToggles::checkAll:
        return true;
      case fennel::TaskToggles::uncheckAll:
        return false;
      case fennel::TaskToggles::toggleAll:
        return anyOpen;
    }
    // Reached only for a value outside the enumerators; it wants the present state, so nothing
    // changes.
    return task.checked;
  };
  // Tasks already in the wanted state are dropped. The returned count then covers real changes
  // only, and each task left simply needs its state flipped.
  std::erase_if(tasks, [&](const Task& task) { return wanted(task) == task.checked; });
  if (tasks.empty()) return 0;
  // One replacement from the first box to the last: the list re-parses once.
  const std::uint32_t begin = tasks.front().box;
  // A checkbox is three bytes, "[", its mark and "]". The tasks are in document order, so the
  // front and back boxes bound all the others.
  const std::uint32_t end = tasks.back().box + 3;
  std::string text = storage.sourceBytes(begin, end);
  // The mark sits one byte after the "[". With begin 10 and a box at 30, it is text[21]. One byte
  // replaces one byte, so the offsets of the later boxes stay right.
  for (const Task& task : tasks) text[task.box - begin + 1] = task.checked ? ' ' : 'x';
  textView.undoManager().beginUndoGrouping();
  storage.replaceSourceBytes(begin, end, AttributedText(std::move(text)));
  textView.undoManager().endUndoGrouping();
  return tasks.size();
}

bool MDEditorController::orderTasksInTextView(MDTextView& textView, Utf16Range range) {
  MDTextStorage& storage = *textView.textStorage();
  if (storage.blockCount() == 0) return false;
  struct Replacement {
    std::uint32_t begin, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  auto [first, last] = storage.blocksInRange(range);
  for (std::size_t k = first; k < last; ++k) {
    const MDBlock block = storage.block(k);
    for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::Node& node = block.ast.node(i);
      if (node.kind != NodeKind::list) continue;
      const Utf16Range at =
          storage.displayRangeFromSourceBytes(absolute(block, node.range.begin), absolute(block, node.range.end));
      if (!meetsOrTouches(at, range)) continue;
      // Climbs to the topmost list around this one, because a block's nodes may begin inside a
      // list; that list is then rewritten as a whole.
      NodeIndex outermost = i;
      for (NodeIndex p = node.parent; p != fennel::kNoNode; p = block.ast.node(p).parent) {
        if (block.ast.node(p).kind == NodeKind::list) outermost = p;
      }
      const fennel::Node& list = block.ast.node(outermost);
      Replacement replacement{absolute(block, list.range.begin), absolute(block, list.range.end),
                              orderedList(block.ast, outermost)};
      // Another block may lead to the same outermost list. Lists are gathered in document order,
      // so comparing with the last one is enough to avoid replacing it twice.
      if (replacements.empty() || replacements.back().begin != replacement.begin) {
        replacements.push_back(std::move(replacement));
      }
      // The loop's own ++i makes up for the minus one and lands on the first node after the list.
      i = list.end - 1;  // the rest of this list is done
    }
  }
  // A list already in order yields identical text. Dropping it keeps an empty step out of the undo
  // history and lets the method answer false.
  std::erase_if(replacements, [&](const Replacement& r) { return storage.sourceBytes(r.begin, r.end) == r.text; });
  if (replacements.empty()) return false;
  textView.undoManager().beginUndoGrouping();
  // Back to front, so that an edit cannot shift the byte offsets of the replacements still to be
  // made.
  for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
    storage.replaceSourceBytes(it->begin, it->end, AttributedText(it->text));
  }
  textView.undoManager().endUndoGrouping();
  return true;
}

}  // namespace scribe
