/*
 * Resolves wiki link targets against an index of the note's folder, built on the first call and
 * then reused unchanged.
 */
#include "OrvaneQuickLook/WikiLinkTargets.h"

#include "OrvaneCore/entries/TreeBuilder.h"
#include "Platform/PathOps.h"

namespace orvane::quicklook {

std::optional<CanonicalFileURL> WikiLinkTargets::resolve(std::string_view target) {
  if (!built_) build();
  if (!root_) return std::nullopt;
  auto resolution = resolveWikiLink(index_, *root_, target, note_);
  if (!resolution) return std::nullopt;
  return resolution->target->canonicalFileURL();
}

void WikiLinkTargets::build() {
  // Set before the folder is looked up, so a failure is not retried: root_ stays empty and later
  // calls return nullopt.
  built_ = true;
  auto folder = PlainFolder::fromFilePath(platform::path::parent(note_.path()));
  if (!folder) return;
  root_ = folder->canonicalFileURL();
  entries_ = buildChildren(*folder, true, WorkspacePermanentFilter::unfiltered());
  index_ = OpenableFileIndex::build(entries_);
}

}  // namespace orvane::quicklook
