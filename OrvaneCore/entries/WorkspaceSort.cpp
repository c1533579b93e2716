/*
 * Sorts lists of entries by gathering what the comparison reads into small items, sorting those,
 * and copying the entry pointers out in the new order. Text is compared through collation keys as
 * plain bytes, so the costly locale work is done once per key and not at each comparison. The
 * items hold views into the entries and into a key cache that lives for one call, so both must
 * outlast the sort. The recursive form applies the same steps to each loaded child list and stores
 * the result in its folder.
 */
#include "OrvaneCore/entries/WorkspaceSort.h"

#include <algorithm>
#include <map>

#include "Platform/Text.h"

namespace orvane {
namespace {

// An entry with what the comparison reads, gathered once so that sorting touches a compact
// array rather than chasing every entry's memory at every comparison.
struct SortItem {
  // Stays empty for the date orders, as `date` keeps its default for the other two.
  std::string_view primaryKey;  // collation key of the compared text (name and kind orders)
  std::string_view titleKey;
  Date date;
  bool isDirectory;
  const WorkspaceEntry* entry;
  // Position in the input list, used to copy the owning pointer into the result; the comparison
  // ignores it.
  std::size_t index;
};

int sign(std::weak_ordering order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }
// Reduces the result to -1, 0 or 1, because string_view promises only the sign.
int compareBytes(std::string_view a, std::string_view b) {
  int raw = a.compare(b);
  return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

// Returns a view into the entry's own path, so no string is made per comparison: "/n/a.md" gives
// "a.md". The root "/" is returned whole, as cutting after its slash would leave nothing.
std::string_view filenameOf(const WorkspaceEntry& entry) {
  std::string_view path = entry.canonicalFileURL().path();
  auto slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// Kind descriptions repeat a lot; each distinct one gets its collation key once per sort.
class KindKeys {
 public:
  // The returned view stays valid while more kinds are added, because a map never moves its
  // existing nodes. A container that relocates its strings would break the items already made.
  std::string_view keyFor(const std::string& description) {
    auto it = keys_.find(description);
    if (it == keys_.end()) it = keys_.emplace(description, platform::localizedStandardSortKey(description)).first;
    return it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> keys_;
};

SortItem makeItem(const WorkspaceEntry& entry, const WorkspaceSortOrder& order, KindKeys& kinds,
                  std::size_t index) {
  // Asking for the title key may create and store it in the entry, so even this const access must
  // stay on the main thread.
  SortItem item{{}, entry.titleSortKey(), {}, entry.isDirectory(), &entry, index};
  switch (order.key) {
    case WorkspaceSortOrder::Key::name: item.primaryKey = item.titleKey; break;
    case WorkspaceSortOrder::Key::kind: item.primaryKey = kinds.keyFor(entry.kindDescription()); break;
    case WorkspaceSortOrder::Key::creationDate: item.date = entry.creationDate(); break;
    case WorkspaceSortOrder::Key::modificationDate: item.date = entry.modificationDate(); break;
  }
  return item;
}

bool itemOrdersBefore(const SortItem& a, const SortItem& b, const WorkspaceSortOrder& order) {
  // Decided before the direction is looked at, so folders lead in descending order too.
  if (order.groupsFoldersFirst && a.isDirectory != b.isDirectory) return a.isDirectory;
  int byKey = 0;
  switch (order.key) {
    case WorkspaceSortOrder::Key::name:
    case WorkspaceSortOrder::Key::kind: byKey = compareBytes(a.primaryKey, b.primaryKey); break;
    case WorkspaceSortOrder::Key::creationDate:
    case WorkspaceSortOrder::Key::modificationDate: byKey = sign(a.date <=> b.date); break;
  }
  if (byKey != 0) {
    bool ascending = byKey < 0;
    return order.direction == WorkspaceSortOrder::Direction::ascending ? ascending : !ascending;
  }
  // Ties are always broken ascending: title, file name, then identity.
  if (int byTitle = compareBytes(a.titleKey, b.titleKey); byTitle != 0) return byTitle < 0;
  std::string_view nameA = filenameOf(*a.entry), nameB = filenameOf(*b.entry);
  if (nameA != nameB) {
    // Different names can still compare as equal under the locale's rules; only then does the id
    // decide.
    if (int byName = sign(platform::localizedStandardCompare(nameA, nameB)); byName != 0) return byName < 0;
  }
  return a.entry->canonicalFileURL().id() < b.entry->canonicalFileURL().id();
}

}  // namespace

bool ordersBefore(const WorkspaceEntry& a, const WorkspaceEntry& b, const WorkspaceSortOrder& order) {
  // Must outlive both items, since their kind keys are views into it.
  KindKeys kinds;
  return itemOrdersBefore(makeItem(a, order, kinds, 0), makeItem(b, order, kinds, 1), order);
}

WorkspaceEntryList sorted(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order) {
  KindKeys kinds;
  std::vector<SortItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) items.push_back(makeItem(*entries[i], order, kinds, i));
  std::stable_sort(items.begin(), items.end(),
                   [&](const SortItem& a, const SortItem& b) { return itemOrdersBefore(a, b, order); });
  WorkspaceEntryList result;
  result.reserve(entries.size());
  for (const auto& item : items) result.push_back(entries[item.index]);
  return result;
}

WorkspaceEntryList sortedRecursively(const WorkspaceEntryList& entries, const WorkspaceSortOrder& order) {
  WorkspaceEntryList result = sorted(entries, order);
  for (const auto& entry : result) {
    // The recursive call returns a new list before the setter runs, so the list being read is not
    // replaced midway. Unloaded folders are skipped and stay unloaded.
    if (entry->children()) entry->setChildren(sortedRecursively(*entry->children(), order));
  }
  return result;
}

}  // namespace orvane
