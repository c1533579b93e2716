#pragma once
// The changes only the workspace makes to its entries (reconciliation and file operations):
// applying fresh metadata and relocating an entry (with its subtree) after a move or rename.
// No other module changes an entry.

#include <cstdint>

#include "OrvaneCore/entries/WorkspaceEntry.h"

namespace orvane::internal {

// What applying metadata changed.
enum MetadataChange : std::uint8_t {
  kModificationDateChanged = 1,
  kCreationDateChanged = 2,
  kKindDescriptionChanged = 4,
  kTitleChanged = 8,
  kOffloadedChanged = 16,
  kIsDirectoryChanged = 32,
};
using MetadataChanges = std::uint8_t;

struct EntryMutation {
  // Updates the entry in place and answers the change flags; the identifier is replaced
  // silently.
  static MetadataChanges applyMetadata(WorkspaceEntry& entry, const FileMetadata& metadata);
  // Moves the entry to `url` with fresh metadata; a folder's descendants are re-rooted.
  // Answers the touched entries: the entry first, then each child followed by its subtree.
  static WorkspaceEntryList relocate(WorkspaceEntry& entry, const CanonicalFileURL& url,
                                     const FileMetadata& metadata);
};

}  // namespace orvane::internal
