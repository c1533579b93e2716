/*
 * Pairs a folder's freshly read entries with the entries the tree already holds and reports what
 * was kept, added, removed, relocated and reordered. Three lookups over the current list feed two
 * matching passes, whose results land in one slot per fresh entry. A last walk over the slots
 * builds the merged list and relocates old entries whose path changed. The lookups hold pointers
 * into the current list, so that list must stay unchanged during the call.
 */
#include "OrvaneCore/entries/DirectoryMerge.h"

#include <unordered_map>
#include <unordered_set>

#include "OrvaneCore/entries/EntryMutation.h"

namespace orvane {
namespace {

struct IdentifierHash {
  std::size_t operator()(const platform::FileIdentifier& id) const noexcept {
    // Only inode and device are hashed; identifiers that differ elsewhere share a bucket and are
    // told apart by equality.
    return std::hash<std::uint64_t>{}(id.inode * 1000003u ^ id.device);
  }
};

}  // namespace

MergeOutcome mergeChildren(const WorkspaceEntryList& fresh, const WorkspaceEntryList& current,
                           MergeEffects& effects) {
  std::unordered_map<platform::FileIdentifier, const WorkspaceEntryPtr*, IdentifierHash> byIdentifier;
  std::unordered_map<CanonicalFileURL, const WorkspaceEntryPtr*> byURL;
  std::unordered_map<const WorkspaceEntry*, std::size_t> indexOf;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const auto& entry = current[i];
    // With a duplicate identifier emplace keeps the first entry, so later ones can be found by URL
    // only.
    if (entry->fileIdentifier()) byIdentifier.emplace(*entry->fileIdentifier(), &entry);
    byURL.emplace(entry->canonicalFileURL(), &entry);
    indexOf.emplace(entry.get(), i);
  }

  std::vector<const WorkspaceEntryPtr*> slots(fresh.size(), nullptr);
  std::unordered_set<const WorkspaceEntry*> claimed;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!fresh[i]->fileIdentifier()) continue;
    auto it = byIdentifier.find(*fresh[i]->fileIdentifier());
    if (it != byIdentifier.end() && claimed.insert(it->second->get()).second) slots[i] = it->second;
  }
  // Runs after the whole identity pass, so a URL match cannot take an entry that a later fresh
  // item owns by identity.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (slots[i]) continue;
    auto it = byURL.find(fresh[i]->canonicalFileURL());
    if (it != byURL.end() && claimed.insert(it->second->get()).second) slots[i] = it->second;
  }

  MergeOutcome outcome;
  outcome.merged.reserve(fresh.size());
  std::optional<std::size_t> previousIndex;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!slots[i]) {
      outcome.merged.push_back(fresh[i]);
      outcome.added.push_back(fresh[i]);
      continue;
    }
    const WorkspaceEntryPtr& old = *slots[i];
    // Compared by spelling, not identity: on Linux a case-only or NFC/NFD rename leaves the
    // old spelling naming nothing, so the entry must take the new one.
    if (old->canonicalFileURL().path() != fresh[i]->canonicalFileURL().path()) {
      // Recorded before relocate, which overwrites the old URL.
      effects.renamed.emplace_back(old->canonicalFileURL(), fresh[i]->canonicalFileURL());
      auto touched = internal::EntryMutation::relocate(*old, fresh[i]->canonicalFileURL(), fresh[i]->metadata());
      effects.updated.insert(effects.updated.end(), touched.begin(), touched.end());
    }
    std::size_t index = indexOf.at(old.get());
    // Comparing neighbours is enough: kept indices 1, 2, 0 drop at the last step, while 0, 2, 3
    // merely have a gap.
    if (previousIndex && index < *previousIndex) outcome.reordered = true;
    previousIndex = index;
    outcome.merged.push_back(old);
  }
  for (const auto& entry : current) {
    if (!claimed.contains(entry.get())) outcome.removed.push_back(entry);
  }
  return outcome;
}

}  // namespace orvane
