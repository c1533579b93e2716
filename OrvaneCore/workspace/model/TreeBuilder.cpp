/*
 * Reads folders from the disk into lists of workspace entries, keeping the items the permanent
 * filter admits. buildChildren starts the walk, and build calls itself for the folders it may
 * enter, handing down one shared list of the folders it is inside. A folder that cannot be listed
 * or a name that cannot be decoded is logged and leaves a gap in the result instead of ending the
 * walk.
 */
#include "OrvaneCore/workspace/model/TreeBuilder.h"

#include <algorithm>
#include <vector>

#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}

using Ancestors = std::vector<platform::FileIdentifier>;

WorkspaceEntryList build(const CanonicalFileURL& folder, bool recursive,
                         const WorkspacePermanentFilter& filter, Ancestors& ancestors) {
  WorkspaceEntryList result;
  auto listing = platform::listDirectory(folder.path(), {.includeHidden = filter.includesHiddenFiles});
  // The caller gets an empty list, the same as for an empty folder.
  if (!listing) {
    logger().warning("Could not list a folder", [&] {
      return LogContext{{"error", listing.error().message()}, {"folder", folder.path()}};
    });
    return result;
  }
  std::size_t undecodable = 0;
  result.reserve(listing->items.size());
  for (const auto& item : listing->items) {
    // Counted here and reported once per folder after the loop, so many bad names give one
    // warning.
    if (!platform::isValidUtf8(item.name)) {
      ++undecodable;
      continue;
    }
    std::string path = platform::path::appending(folder.path(), item.name);
    // A listed name below a normalized folder is already in normal form; only a link
    // needs the full normalization, which resolves it.
    std::optional<CanonicalFileURL> url =
        item.values.isSymbolicLink() ? CanonicalFileURL::fromFilePath(path)
                                     : std::optional(CanonicalFileURL::fromNormalizedPath(path));
    if (!url) continue;
    FileMetadata metadata = FileMetadata::fromResourceValues(*url, item.values);
    auto entry = WorkspaceEntry::make(*url, metadata);
    if (!filterAdmits(filter, entry->documentKind())) continue;
    // A package stays a single entry without children, and so does everything else that is not a
    // folder on disk right now.
    if (recursive && entry->isDirectory() && fileAtURL(*url) == FileExistence::directoryExists &&
        !looksLikePackage(*url)) {
      const auto& id = item.values.identifier;
      // Only the folders above this one count. The same folder met twice side by side is entered
      // both times; one that leads back up is listed without children, or the recursion would not
      // end.
      bool onTheWayDown = std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
      if (onTheWayDown) {
        logger().warning("Did not descend into a folder that contains itself",
                         [&] { return LogContext{{"folder", url->path()}}; });
      } else {
        ancestors.push_back(id);
        entry->setChildren(build(*url, true, filter, ancestors));
        ancestors.pop_back();
      }
    }
    result.push_back(std::move(entry));
  }
  if (undecodable > 0) {
    logger().warning("Left out items whose names are not valid UTF-8", [&] {
      return LogContext{{"count", ctx(undecodable)}, {"folder", folder.path()}};
    });
  }
  return result;
}

}  // namespace

// An image passes unless only Markdown is shown; an archive passes only when everything is.
// Folders pass whatever the filter says, which keeps the files below them reachable.
bool filterAdmits(const WorkspacePermanentFilter& filter, DocumentKind kind) {
  using V = WorkspacePermanentFilter::VisibleDocuments;
  switch (kind) {
    case DocumentKind::folder:
    case DocumentKind::plainTextDocument:
    case DocumentKind::textbundleDocument: return true;
    case DocumentKind::image:
    case DocumentKind::video: return filter.visibleDocuments != V::markdownOnly;
    case DocumentKind::zipArchive:
    case DocumentKind::genericDocument: return filter.visibleDocuments == V::everything;
  }
  return true;
}

WorkspaceEntryList buildChildren(const PlainFolder& folder, bool recursive,
                                 const WorkspacePermanentFilter& filter) {
  Ancestors ancestors;
  // Without the starting folder in the list, a loop back to it would be walked once more before
  // being noticed.
  if (auto values = platform::readResourceValues(folder.canonicalFileURL().path())) {
    ancestors.push_back(values->identifier);
  }
  return build(folder.canonicalFileURL(), recursive, filter, ancestors);
}

}  // namespace orvane
