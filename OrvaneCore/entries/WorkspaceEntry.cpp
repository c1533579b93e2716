/*
 * Implements the nodes of the entry tree: making them from a URL and metadata, linking them,
 * searching them and updating them in place. A parent owns its children through shared pointers,
 * while a child holds a plain pointer back, which setChildren and the destructor keep in step.
 * Title and document kind are derived from the URL and the directory flag, so EntryMutation works
 * them out again when either changes. The sort key is derived from the title and cached until the
 * next setTitle.
 */
#include "OrvaneCore/entries/WorkspaceEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OrvaneCore/entries/EntryMutation.h"
#include "Platform/Text.h"

namespace orvane {

// Members are initialized in the order of their declaration, not of this list. The title must be
// taken from url before url_ moves it away, and the document kind needs url_ to be filled already.
WorkspaceEntry::WorkspaceEntry(CanonicalFileURL&& url, FileMetadata&& metadata)
    : title_(titleFor(url, metadata.isDirectory)),
      url_(std::move(url)),
      fileIdentifier_(metadata.fileIdentifier),
      modificationDate_(metadata.modificationDate),
      creationDate_(metadata.creationDate),
      kindDescription_(metadata.kindDescription),
      documentKind_(DocumentKinds::kindFor(url_.path(), metadata.isDirectory)),
      isDirectory_(metadata.isDirectory),
      isOffloaded_(metadata.isOffloaded) {}

// Children may outlive this entry if someone else holds them, so their back pointers are cleared.
// One that has since been given to another parent keeps its new link.
WorkspaceEntry::~WorkspaceEntry() {
  if (!children_) return;
  for (const auto& child : *children_) {
    if (child->parent_ == this) child->parent_ = nullptr;
  }
}

WorkspaceEntryPtr WorkspaceEntry::make(CanonicalFileURL url, FileMetadata metadata) {
  // One allocation for the entry and its control block: trees hold a hundred thousand.
  struct Made : WorkspaceEntry {
    Made(CanonicalFileURL&& url, FileMetadata&& metadata) : WorkspaceEntry(std::move(url), std::move(metadata)) {}
  };
  return std::make_shared<Made>(std::move(url), std::move(metadata));
}

// The values are matched by position, so their order must follow the fields of FileMetadata.
FileMetadata WorkspaceEntry::metadata() const {
  return FileMetadata{isDirectory_, modificationDate_, creationDate_, isOffloaded_, kindDescription_, fileIdentifier_};
}

// An item whose metadata cannot be read still gets an entry, made with the fallback values.
WorkspaceEntryPtr WorkspaceEntry::make(const CanonicalFileURL& url) {
  return make(url, FileMetadata::read(url).value_or(FileMetadata::fallback()));
}

// Passing a URL with no canonical file form is a programming error and ends the process; callers
// must check beforehand.
WorkspaceEntryPtr WorkspaceEntry::make(const platform::URL& url) {
  auto canonical = CanonicalFileURL::fromURL(url);
  if (!canonical) {
    std::fprintf(stderr, "orvane: WorkspaceEntry made from a URL that is not a file URL: %s\n",
                 url.absoluteString().c_str());
    std::abort();
  }
  return make(*canonical);
}

// Files lose their extension, so "apple.md" becomes "apple"; a folder keeps its full name, dots
// included.
std::string WorkspaceEntry::titleFor(const CanonicalFileURL& url, bool isDirectory) {
  return isDirectory ? url.filename() : url.filenameStem();
}

void WorkspaceEntry::setTitle(std::string title) {
  title_ = std::move(title);
  // Without this the entry would go on sorting under its old title.
  titleSortKey_.reset();
}

void WorkspaceEntry::setChildren(std::optional<WorkspaceEntryList> children) {
  // Unlink the old children, then link the new ones (kept ones are linked again): linear,
  // no hashing, which matters when whole trees are re-sorted.
  if (children_) {
    // This has to come before the assignment below, which releases the old list and may destroy
    // children held nowhere else.
    for (const auto& old : *children_) {
      if (old->parent_ == this) old->parent_ = nullptr;
    }
  }
  children_ = std::move(children);
  if (children_) {
    for (const auto& child : *children_) child->parent_ = this;
  }
}

// For a file this is the parent's folder; a file without a parent has no answer.
std::optional<CanonicalFileURL> WorkspaceEntry::closestDirectoryURL() const {
  if (isDirectory_) return url_;
  if (auto p = parent()) return p->url_;
  return std::nullopt;
}

// Descends only into entries whose URL contains the one sought, so unrelated branches are cut off
// at their top. It needs the entry to be held by a shared pointer, as those from make are.
WorkspaceEntryPtr WorkspaceEntry::itemFor(const CanonicalFileURL& url) {
  if (url_ == url) return shared_from_this();
  if (!children_ || !url_.contains(url)) return nullptr;
  for (const auto& child : *children_) {
    if (auto found = child->itemFor(url)) return found;
  }
  return nullptr;
}

// Compares URLs, not objects, so it also holds for another entry of the same folder. The search
// starts at the parent, so an entry is not its own descendant.
bool WorkspaceEntry::isDescendantOf(const WorkspaceEntry& other) const {
  for (auto ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
    if (ancestor->url_ == other.url_) return true;
  }
  return false;
}

void WorkspaceEntry::enumerateChildren(
    const std::function<void(WorkspaceEntry& entry, bool& stop)>& visitor) {
  if (!children_) return;
  // Iterate over a copy: a visitor may replace child lists.
  WorkspaceEntryList list = *children_;
  for (const auto& child : list) {
    bool stop = false;
    visitor(*child, stop);
    if (stop) return;
    // Read after the visitor has seen the child, so children it has just been given are visited
    // too.
    child->enumerateChildren(visitor);
  }
}

// Puts back the extension that the title of a file leaves out. For a file "a.md", "Note" becomes
// "Note.md", while "Note.MD" already ends in the extension, ignoring case, and is kept as typed.
std::string WorkspaceEntry::committedFilenameForEditedTitle(std::string_view title) const {
  std::string extension = url_.pathExtension();
  if (isDirectory_ || extension.empty()) return std::string(title);
  std::string suffix = "." + platform::lowercased(extension);
  std::string lowered = platform::lowercased(title);
  if (lowered.size() >= suffix.size() && lowered.ends_with(suffix)) return std::string(title);
  return std::string(title) + "." + extension;
}

void WorkspaceEntry::markAsDownloaded() {
  isDownloading_ = false;
  isOffloaded_ = false;
}

// Computed on first use, so even this const method may write to the entry. The buffer holds a
// 4-byte length and then the key, 14 bytes for a key of 10. The view points into that buffer and
// is valid until the title changes or the entry goes away.
std::string_view WorkspaceEntry::titleSortKey() const {
  if (!titleSortKey_) {
    std::string key = platform::localizedStandardSortKey(title_);
    std::uint32_t length = static_cast<std::uint32_t>(key.size());
    titleSortKey_ = std::make_unique_for_overwrite<char[]>(sizeof length + key.size());
    std::memcpy(titleSortKey_.get(), &length, sizeof length);
    std::memcpy(titleSortKey_.get() + sizeof length, key.data(), key.size());
  }
  std::uint32_t length;
  std::memcpy(&length, titleSortKey_.get(), sizeof length);
  return {titleSortKey_.get() + sizeof length, length};
}

namespace internal {

// Copies the metadata in and answers which fields really changed. A new file identifier or
// document kind is stored without a flag of its own.
MetadataChanges EntryMutation::applyMetadata(WorkspaceEntry& entry, const FileMetadata& metadata) {
  MetadataChanges changes = 0;
  entry.fileIdentifier_ = metadata.fileIdentifier;
  auto update = [&](auto& field, const auto& value, MetadataChange flag) {
    if (field == value) return;
    field = value;
    changes |= flag;
  };
  update(entry.modificationDate_, metadata.modificationDate, kModificationDateChanged);
  update(entry.creationDate_, metadata.creationDate, kCreationDateChanged);
  update(entry.kindDescription_, metadata.kindDescription, kKindDescriptionChanged);
  update(entry.isDirectory_, metadata.isDirectory, kIsDirectoryChanged);
  // Must follow the update of isDirectory_, since both the kind and the title below depend on it.
  entry.documentKind_ = DocumentKinds::kindFor(entry.url_.path(), entry.isDirectory_);
  std::string title = WorkspaceEntry::titleFor(entry.url_, entry.isDirectory_);
  if (title != entry.title_) {
    entry.setTitle(std::move(title));
    changes |= kTitleChanged;
  }
  if (entry.isOffloaded_ != metadata.isOffloaded) {
    entry.isOffloaded_ = metadata.isOffloaded;
    changes |= kOffloadedChanged;
    // An item that is no longer offloaded has arrived, so its download is over; while it stays
    // offloaded a running download is left alone.
    if (!metadata.isOffloaded) entry.isDownloading_ = false;
  }
  return changes;
}

WorkspaceEntryList EntryMutation::relocate(WorkspaceEntry& entry, const CanonicalFileURL& url,
                                           const FileMetadata& metadata) {
  // A copy is needed, because url_ is overwritten next and the descendants are still to be matched
  // against the old prefix.
  CanonicalFileURL oldURL = entry.url_;
  entry.url_ = url;
  // Comes after the new URL is set, as the title and kind are worked out from it.
  applyMetadata(entry, metadata);
  WorkspaceEntryList touched{entry.shared_from_this()};
  if (entry.isDirectory_) {
    // Moving /a to /b turns /a/x/y.md into /b/x/y.md. Only the leading part changes, so the
    // descendants' titles stay as they are. They are added after the moved entry, parents before
    // their children.
    entry.enumerateChildren([&](WorkspaceEntry& descendant, bool&) {
      descendant.url_ = descendant.url_.replacingAncestor(oldURL, url);
      descendant.documentKind_ = DocumentKinds::kindFor(descendant.url_.path(), descendant.isDirectory_);
      touched.push_back(descendant.shared_from_this());
    });
  }
  return touched;
}

}  // namespace internal
}  // namespace orvane
