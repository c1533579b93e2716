/*
 * Walks a folder on disk depth first and turns what it finds into entries. buildChildren starts
 * the stack of folder identifiers with the top folder and hands it to build, which lists one
 * folder, makes an entry per item, drops those filterAdmits refuses and calls itself for ordinary
 * subfolders. The stack is shared by the whole walk and holds the folders from the top down to the
 * current one, which is how a folder that contains itself is noticed. The visitor, if given, hears
 * of folders and packages along the way.
 */
#include "OrvaneCore/entries/TreeBuilder.h"

#include <algorithm>
#include <vector>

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

// On entry, ancestors already ends with this folder's identifier if it could be read; the caller
// pushes and pops it.
WorkspaceEntryList build(const CanonicalFileURL& folder, bool recursive,
                         const WorkspacePermanentFilter& filter, Ancestors& ancestors, FolderVisitor* visitor) {
  WorkspaceEntryList result;
  if (visitor) visitor->willList(folder.path());
  std::size_t undecodable = 0;
  const std::string& folderPath = folder.path();
  auto listed = platform::forEachDirectoryItem(
      folderPath, {.includeHidden = filter.includesHiddenFiles},
      [&](std::string_view name, const platform::ResourceValues* values) {
        if (!values) return;
        if (!platform::isValidUtf8(name)) {
          ++undecodable;
          return;
        }
        // A listed name below a normalized folder is already in normal form; only a link
        // needs the full normalization, which resolves it.
        std::optional<CanonicalFileURL> url;
        if (values->isSymbolicLink()) {
          std::string path;
          path.reserve(folderPath.size() + 1 + name.size());
          path.append(folderPath);
          // The file system root already ends in a slash, so "/" and "tmp" join to "/tmp", not
          // "//tmp".
          if (path.back() != '/') path.push_back('/');
          path.append(name);
          url = CanonicalFileURL::fromFilePath(path);
        } else {
          url = folder.appendingListedName(name);
        }
        if (!url) return;
        FileMetadata metadata = FileMetadata::fromResourceValues(*url, *values);
        // A directory by the listing but not by its metadata is a package. It is reported before
        // the filter is asked, so the visitor hears of packages that get no entry too.
        if (visitor && values->isDirectory() && !metadata.isDirectory) visitor->sawPackage(url->path());
        auto entry = WorkspaceEntry::make(std::move(*url), std::move(metadata));
        if (!filterAdmits(filter, entry->documentKind())) return;
        // The listing's own values say "an ordinary folder, not a link, not a package".
        if (recursive && entry->isDirectory()) {
          const CanonicalFileURL& entryURL = entry->canonicalFileURL();
          const auto& id = values->identifier;
          // Compares identifiers, not paths, so the same folder is recognised under another path.
          bool onTheWayDown = std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
          if (onTheWayDown) {
            logger().warning("Did not descend into a folder that contains itself",
                             [&] { return LogContext{{"folder", entryURL.path()}}; });
          } else {
            ancestors.push_back(id);
            entry->setChildren(build(entryURL, true, filter, ancestors, visitor));
            // Popping restores the stack for the next sibling; a leftover identifier would make a
            // folder beside this one look like its ancestor.
            ancestors.pop_back();
          }
        }
        result.push_back(std::move(entry));
      });
  if (!listed) {
    logger().warning("Could not list a folder", [&] {
      return LogContext{{"error", listed.error().message()}, {"folder", folderPath}};
    });
    // The parent still stores this list, so a folder that cannot be opened ends up with empty
    // children, not absent ones.
    return result;
  }
  if (undecodable > 0) {
    logger().warning("Left out items whose names are not valid UTF-8", [&] {
      return LogContext{{"count", ctx(undecodable)}, {"folder", folder.path()}};
    });
  }
  return result;
}

}  // namespace

bool filterAdmits(const WorkspacePermanentFilter& filter, DocumentKind kind) {
  using V = WorkspacePermanentFilter::VisibleDocuments;
  switch (kind) {
    case DocumentKind::folder:
    case DocumentKind::plainTextDocument:
    case DocumentKind::textbundleDocument: return true;
    // Videos go with images: markdownAndImages admits both c.png and e.mov.
    case DocumentKind::image:
    case DocumentKind::video: return filter.visibleDocuments != V::markdownOnly;
    case DocumentKind::zipArchive:
    case DocumentKind::genericDocument: return filter.visibleDocuments == V::everything;
  }
  return true;
}

WorkspaceEntryList buildChildren(const PlainFolder& folder, bool recursive,
                                 const WorkspacePermanentFilter& filter, FolderVisitor* visitor) {
  Ancestors ancestors;
  // If this read fails the walk goes on with an empty stack, and the top folder is recognised only
  // once it has been entered again from below.
  if (auto values = platform::readResourceValues(folder.canonicalFileURL().path())) {
    ancestors.push_back(values->identifier);
  }
  return build(folder.canonicalFileURL(), recursive, filter, ancestors, visitor);
}

}  // namespace orvane
