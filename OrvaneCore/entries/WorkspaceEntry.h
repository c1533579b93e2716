#pragma once
// One file or folder of a workspace tree, with the few attributes the sidebar, sorting,
// quick open and wiki links need. A reference object with identity: the workspace owns the
// tree, parents own their children, and each child points weakly to its parent.
//
// Not thread-safe: the workspace reads and changes entries on the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/entries/FileMetadata.h"

namespace orvane {

class WorkspaceEntry;
using WorkspaceEntryPtr = std::shared_ptr<WorkspaceEntry>;
using WorkspaceEntryList = std::vector<WorkspaceEntryPtr>;

namespace internal {
struct EntryMutation;
}

class WorkspaceEntry : public std::enable_shared_from_this<WorkspaceEntry> {
 public:
  // Reads the item's metadata; an unreadable item gets `FileMetadata::fallback()`.
  static WorkspaceEntryPtr make(const CanonicalFileURL& url);
  // `url` must be a file URL (a programming error otherwise).
  static WorkspaceEntryPtr make(const platform::URL& url);
  // An entry from metadata already read (the tree builder's form).
  static WorkspaceEntryPtr make(CanonicalFileURL url, FileMetadata metadata);

  WorkspaceEntry(const WorkspaceEntry&) = delete;
  WorkspaceEntry& operator=(const WorkspaceEntry&) = delete;
  ~WorkspaceEntry();

  const CanonicalFileURL& canonicalFileURL() const { return url_; }
  const std::optional<platform::FileIdentifier>& fileIdentifier() const { return fileIdentifier_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool isDirectory() const { return isDirectory_; }
  Date modificationDate() const { return modificationDate_; }
  Date creationDate() const { return creationDate_; }
  const std::string& kindDescription() const { return kindDescription_; }
  // The attributes as one value (as a fresh read would give them).
  FileMetadata metadata() const;
  bool isOffloaded() const { return isOffloaded_; }
  bool isDownloading() const { return isDownloading_; }
  // No value for top-level entries, and once the parent is gone.
  WorkspaceEntryPtr parent() const { return parent_ ? parent_->shared_from_this() : nullptr; }
  // Absent for files and for folders whose contents were not loaded.
  const std::optional<WorkspaceEntryList>& children() const { return children_; }
  // Replaces the children: dropped ones lose their parent link, new ones get this entry.
  void setChildren(std::optional<WorkspaceEntryList> children);

  platform::URL url() const { return url_.url(); }
  std::string filename() const { return url_.filename(); }
  DocumentKind documentKind() const { return documentKind_; }
  bool hasChildren() const { return children_ && !children_->empty(); }
  // The folder itself, or the parent's URL for a file (no value without a parent).
  std::optional<CanonicalFileURL> closestDirectoryURL() const;
  bool isEditable() const { return true; }

  // This entry when the ids match; otherwise the first match among loaded children that lie
  // below it.
  WorkspaceEntryPtr itemFor(const CanonicalFileURL& url);
  // Whether an ancestor (by parent links) has the URL of `other`. Not its own descendant.
  bool isDescendantOf(const WorkspaceEntry& other) const;
  // Visits descendants depth-first, pre-order. Setting `stop` skips the rest of the current
  // child list (the visited entry's subtree included); enclosing lists go on.
  void enumerateChildren(const std::function<void(WorkspaceEntry& entry, bool& stop)>& visitor);
  // The file name to commit for a title the user typed: the item's extension is added
  // unless the text already ends with it (letter case ignored); folders and items without
  // an extension take the text as typed.
  std::string committedFilenameForEditedTitle(std::string_view title) const;
  void markAsDownloaded();
  // A download was requested.
  void markAsDownloading() { isDownloading_ = true; }

  // The title's collation key for sorting by name, made on first use.
  std::string_view titleSortKey() const;

 private:
  friend struct internal::EntryMutation;
  WorkspaceEntry(CanonicalFileURL&& url, FileMetadata&& metadata);
  static std::string titleFor(const CanonicalFileURL& url, bool isDirectory);

  // A tree holds a hundred thousand entries: the fields a pass over the tree reads come
  // first, and nothing is wider than it must be.
  std::string title_;
  std::optional<WorkspaceEntryList> children_;
  CanonicalFileURL url_;
  std::optional<platform::FileIdentifier> fileIdentifier_;
  Date modificationDate_;
  Date creationDate_;
  platform::InternedString kindDescription_;
  // The parent clears it when it drops this entry or goes away, so it never dangles.
  WorkspaceEntry* parent_ = nullptr;
  // The key's length, then its bytes; null until first asked for.
  mutable std::unique_ptr<char[]> titleSortKey_;
  DocumentKind documentKind_ = DocumentKind::genericDocument;
  bool isDirectory_ = false;
  bool isOffloaded_ = false;
  bool isDownloading_ = false;
};

}  // namespace orvane
