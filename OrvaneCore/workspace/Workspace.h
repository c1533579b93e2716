#pragma once
// One folder, or one single file, that the user opened. For a folder it holds the tree of
// entries read from disk, filtered and sorted, and once activated keeps it in step with the
// disk: a monitor thread reads batches of file-system events and hands each one to the main
// thread, where the changed paths become a plan of small steps (refresh one entry, rebuild
// one folder) and one `WorkspaceEntryDidChange` is posted.
//
// Main thread only: every member, the destructor included.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/assets/AssetFolder.h"
#include "OrvaneCore/workspace/FileDownloader.h"
#include "OrvaneCore/workspace/FolderSettings.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"
#include "OrvaneCore/workspace/WorkspaceChange.h"
#include "OrvaneCore/workspace/WorkspaceFileOperations.h"
#include "OrvaneCore/workspace/WorkspaceParts.h"
#include "OrvaneCore/entries/FolderMonitor.h"
#include "OrvaneCore/entries/SidebarTitles.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceEntry.h"
#include "OrvaneCore/entries/WorkspaceSortOrder.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

class Workspace : public std::enable_shared_from_this<Workspace> {
 public:
  struct Kind {
    std::variant<CanonicalFileURL, PlainFolder> value;
    bool isFile() const { return std::holds_alternative<CanonicalFileURL>(value); }
    bool isFolder() const { return std::holds_alternative<PlainFolder>(value); }
  };

  // What a workspace is made with (see WorkspaceParts.h).
  using Parts = WorkspaceParts;

  // A failure `activate` reports; the workspace is activated all the same.
  using ActivationError = std::variant<EntrySettingsError, BookmarkRepository::TransactionError>;

  // Touch nothing on disk. A folder workspace without a title takes a built-in folder's title.
  static std::shared_ptr<Workspace> makeFile(CanonicalFileURL fileURL, std::optional<std::string> title, Parts parts);
  static std::shared_ptr<Workspace> makeFolder(PlainFolder folder, std::optional<std::string> title, Parts parts);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const Kind& kind() const { return kind_; }
  AssetAccess& assetAccess() { return *assetAccess_; }
  const std::shared_ptr<EntrySettingsStore>& entrySettings() const { return entrySettings_; }
  FileDownloader& fileDownloader() { return *fileDownloader_; }
  const std::optional<std::string>& titleOverride() const { return titleOverride_; }
  const WorkspaceEntryList& entries() const { return entries_; }
  const AssetFolder& assetFolder() const { return assetFolder_; }
  void setAssetFolder(AssetFolder assetFolder) { assetFolder_ = std::move(assetFolder); }
  bool isActivated() const { return isActivated_; }
  const WorkspaceSortOrder& sortOrder() const { return sortOrder_; }
  const WorkspacePermanentFilter& permanentFilter() const { return permanentFilter_; }

  const CanonicalFileURL& rootURL() const;
  const CanonicalFileURL& canonicalFileURL() const { return rootURL(); }
  std::optional<PlainFolder> folder() const;
  std::string title() const;
  std::optional<std::string> restorationIdentifier() const;

  // Reads the folder's stored order and filter, builds and sorts the tree, starts the
  // monitor and (unless the parts said not to) records a grant for the folder. Once only. Errors of the settings store or
  // of storing the grant are reported after all of that happened.
  [[nodiscard]] std::expected<void, ActivationError> activate();

  // The folder's entries in listing order, unsorted; recursive into ordinary folders.
  static WorkspaceEntryList buildChildren(const PlainFolder& folder, bool recursive,
                                          const WorkspacePermanentFilter& filter);

  WorkspaceEntryPtr itemFor(const CanonicalFileURL& url) const;
  // The entries for those URLs, in tree order; only the folders on the way are visited.
  WorkspaceEntryList itemsFor(const std::unordered_set<CanonicalFileURL>& urls) const;
  WorkspaceEntryList entriesOfKinds(const std::set<DocumentKind>& kinds) const;
  // Whether the entry's topmost ancestor is one of this workspace's top-level entries.
  bool contains(const WorkspaceEntry& entry) const;

  // Store the folder's new order (or filter) and announce it; every workspace on that folder
  // and store, this one included, applies it before the call returns. Single-file
  // workspaces have no folder settings: nothing happens.
  [[nodiscard]] std::expected<void, EntrySettingsError> changeSortOrder(const WorkspaceSortOrder& sortOrder);
  [[nodiscard]] std::expected<void, EntrySettingsError> changePermanentFilter(const WorkspacePermanentFilter& filter);

  [[nodiscard]] std::expected<void, std::error_code> startDownloading(WorkspaceEntry& entry) {
    return fileDownloader_->startDownloading(entry);
  }

  // The note a wiki link in the document `relativeTo` means, with the others it could
  // mean; no value when nothing matches. Builds the name index on first use.
  [[nodiscard]] std::optional<WikiLinkResolution<WorkspaceEntryPtr>> resolveWikiLink(
      std::string_view linkText, const CanonicalFileURL& relativeTo);
  // The index from link names to notes, built now if it was dropped.
  const OpenableFileIndex& openableFileIndex();

  // File operations (see WorkspaceFileOperations.h for the rules they all keep). Main thread;
  // they block it for the file work. Creation and duplication put the new entry into the
  // tree at once and announce it; the other operations leave the tree to the file-system
  // events.
  using FileCreationResult = orvane::FileCreationResult;
  // An empty note "name.extension" (no dot for an empty extension) in `folder` (none: the
  // root), under the first free name of "name", "name 2", "name 3", ….
  [[nodiscard]] std::expected<FileCreationResult, FileOperationError> createFile(
      const std::optional<CanonicalFileURL>& folder, std::string_view name,
      std::string_view extension);
  // A new empty folder, named as `createFile` names a note without extension.
  [[nodiscard]] std::expected<FileCreationResult, FileOperationError> createFolder(
      const std::optional<CanonicalFileURL>& folder, std::string_view name);
  // A copy beside the item, named "<name> copy" (a localized format), then "<name> copy 2",
  // …, keeping a file's extension; the temporary files of a safe save in progress inside a
  // folder are left out.
  [[nodiscard]] std::expected<FileCreationResult, FileOperationError> duplicateFile(
      const CanonicalFileURL& item);
  // Renames the entry's item in its folder to the trimmed `newName`, used as it is (no
  // extension is added). Answers the new URL; the same name answers the entry's URL.
  [[nodiscard]] std::expected<CanonicalFileURL, FileOperationError> renameFile(
      const WorkspaceEntry& entry, std::string_view newName);
  // Moves (or copies) the item at `item`, which may lie anywhere, into the folder entry
  // `folder` of this workspace (null: the root of a folder workspace), under its own name.
  // An item of that name (or identity) there makes it fail. Answers the new URL.
  [[nodiscard]] std::expected<CanonicalFileURL, FileOperationError> moveFile(
      const platform::URL& item, const WorkspaceEntry* folder);
  [[nodiscard]] std::expected<CanonicalFileURL, FileOperationError> copyFile(
      const platform::URL& item, const WorkspaceEntry* folder);
  // Moves the entry's item to the user's trash; never deletes it.
  [[nodiscard]] std::expected<void, FileOperationError> trashFile(const WorkspaceEntry& entry);

  // The folders the monitor cannot watch (the per-user inotify watch limit), and why.
  platform::WatchDegradation watchDegradation() const;
  // The tree's titles as the sidebar's filter reads them: taken on first use after the tree
  // last changed, so a filter typed letter by letter reads one buffer.
  const SidebarTitles& sidebarTitles();
  // Changes whenever the tree changed in a way that makes a name index stale.
  std::uint64_t treeGeneration() const { return treeGeneration_; }

  // Reconciles the tree with the disk for these changed paths and posts what changed; the
  // monitor calls it for every batch. `refreshInside` names folders whose listing is known
  // to be unchanged but whose items may have changed unseen (after lost events): their
  // children's metadata is read again without re-reading the folder.
  void handleChangedURLs(const std::vector<CanonicalFileURL>& urls,
                         const std::vector<CanonicalFileURL>& refreshInside = {});

  struct RebuildOutcome {
    std::vector<WorkspaceEntryChange> changes;
    std::vector<ReorderScope> reorderScopes;
    WorkspaceEntryList updated;
    std::vector<std::pair<CanonicalFileURL, CanonicalFileURL>> renamed;
    std::vector<WorkspaceEntryRelocation> relocations;
    bool rootRemoved = false;
    bool isEmpty() const {
      return changes.empty() && reorderScopes.empty() && updated.empty() && renamed.empty() && !rootRemoved;
    }
    void append(RebuildOutcome&& other);
  };
  // Re-reads these folders one level deep and merges them into the tree.
  RebuildOutcome rebuildDirectories(const std::vector<CanonicalFileURL>& folders);
  // Posts WorkspaceEntryDidChange (and retires the name index when names changed), after
  // making it name each entry once (see WorkspaceEntryDidChange).
  void post(RebuildOutcome outcome);
  // Whether the folder was deleted or moved away; its tree is then empty and no longer
  // followed.
  bool isRootRemoved() const { return rootRemoved_; }

 private:
  Workspace(Kind kind, std::optional<std::string> title, Parts parts);
  void subscribeToFolderSettings();
  void startMonitoring();
  // Tells the monitor about the folders a tree read lists, so they are watched before read.
  FolderVisitor* folderVisitor();
  void applyFolderSettings(const FolderSettings& settings);
  // One plan-and-apply round over these paths.
  RebuildOutcome reconcileOnce(const std::vector<CanonicalFileURL>& urls,
                               const std::vector<CanonicalFileURL>& refreshInside);
  static std::vector<CanonicalFileURL> urlsBelowRelocatedFolders(
      const std::vector<CanonicalFileURL>& urls, const std::vector<WorkspaceEntryRelocation>& relocations);
  void makeConsistent(RebuildOutcome& outcome) const;
  bool rootIsStillOpened() const;
  void announceRootRemoved();
  static constexpr int kMaxReconcileRounds = 4;
  static inline const std::vector<CanonicalFileURL> kNoURLs{};
  void dropOpenableFileIndex() {
    openableFileIndex_.reset();
    ++treeGeneration_;
  }
  // Sorts one list in place; true when its order changed.
  bool resort(WorkspaceEntryList& list) const;
  // Puts a created or duplicated entry into its folder's list, sorted, and announces it.
  void insertCreatedEntry(const CanonicalFileURL& folder, const WorkspaceEntryPtr& entry);
  enum class TransferKind { move, copy };
  [[nodiscard]] std::expected<CanonicalFileURL, FileOperationError> transferFile(
      const platform::URL& item, const WorkspaceEntry* folder, TransferKind kind);

  Kind kind_;
  std::unique_ptr<AssetAccess> assetAccess_;
  std::shared_ptr<EntrySettingsStore> entrySettings_;
  std::shared_ptr<FileDownloader> fileDownloader_;
  std::optional<std::string> titleOverride_;
  WorkspaceEntryList entries_;
  AssetFolder assetFolder_;
  bool isActivated_ = false;
  platform::NotificationCenter::Observation folderSettingsObservation_;
  WorkspaceSortOrder sortOrder_;
  WorkspacePermanentFilter permanentFilter_;
  bool recordsGrantOnActivation_ = true;
  std::uint64_t treeGeneration_ = 0;
  std::optional<OpenableFileIndex> openableFileIndex_;  // dropped whenever names may have changed
  std::optional<SidebarTitles> sidebarTitles_;  // dropped whenever the tree changes
  WorkspaceEventSource eventSource_;
  FileOperationHooks fileOperationHooks_;
  std::unique_ptr<FolderEventStream> eventStream_;  // read by the monitor thread
  std::unique_ptr<FolderVisitor> folderVisitor_;
  std::optional<platform::FileIdentifier> rootIdentifier_;  // the folder as activated
  bool rootRemoved_ = false;
  std::jthread monitorTask_;
};

}  // namespace orvane
