/*
 * Sorts workspace entries by a chosen key with fixed tie-breaks. ordersBefore is the one rule;
 * sorted applies it to a copy of a single list, and sortedRecursively carries it down through the
 * children. The recursive form stores the new child lists in the entries themselves, so whoever
 * shares those entries sees the new order too.
 */
#include "OrvaneCore/workspace/model/WorkspaceSort.h"

#include <algorithm>

#include "Platform/Text.h"

namespace orvane {
namespace {

int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

int compareText(const std::string& a, const std::string& b) {
  // Equal strings skip the collation call.
  if (a == b) return 0;
  return sign(platform::localizedStandardCompare(a, b));
}

int compareTitles(const WorkspaceEntry& a, const WorkspaceEntry& b) {
  // The cached collation keys order exactly as the comparison does.
  int raw = a.titleSortKey().compare(b.titleSortKey());
  return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

int compareByKey(const WorkspaceEntry& a, const WorkspaceEntry& b, WorkspaceSortOrder::Key key) {
  switch (key) {
    case WorkspaceSortOrder::Key::name: return compareTitles(a, b);
    case WorkspaceSortOrder::Key::creationDate: return sign(a.creationDate() <=> b.creationDate());
    case WorkspaceSortOrder::Key::modificationDate:
      return sign(a.modificationDate() <=> b.modificationDate());
    case WorkspaceSortOrder::Key::kind: return compareText(a.kindDescription(), b.kindDescription());
  }
  return 0;
}

}  // namespace

bool ordersBefore(const WorkspaceEntry& a, const WorkspaceEntry& b, const WorkspaceSortOrder& order) {
  if (order.groupsFoldersFirst && a.isDirectory() != b.isDirectory()) return a.isDirectory();
  int byKey = compareByKey(a, b, order.key);
  // The direction turns only the key around. With the newest first, two files of one date still
  // come as a, then b, and grouped folders stay in front.
  if (byKey != 0) {
    bool ascending = byKey < 0;
    return order.direction == WorkspaceSortOrder::Direction::ascending ? ascending : !ascending;
  }
  if (int byTitle = compareTitles(a, b); byTitle != 0) return byTitle < 0;
  if (int byName = compareText(a.filename(), b.filename()); byName != 0) return byName < 0;
  // The last resort gives entries with equal titles and names an order of their own, so the result
  // does not depend on how they were listed.
  return a.canonicalFileURL().id() < b.canonicalFileURL().id();
}

WorkspaceEntryList sorted(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order) {
  WorkspaceEntryList result = entries;
  std::stable_sort(result.begin(), result.end(),
                   [&](const WorkspaceEntryPtr& a, const WorkspaceEntryPtr& b) {
                     return ordersBefore(*a, *b, order);
                   });
  return result;
}

WorkspaceEntryList sortedRecursively(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order) {
  WorkspaceEntryList result = sorted(entries, order);
  for (const auto& entry : result) {
    // An entry without a child list is passed over, so it is not given an empty one.
    if (entry->children()) entry->setChildren(sortedRecursively(*entry->children(), order));
  }
  return result;
}

}  // namespace orvane
