/*
 * Runs an open file or folder: it builds the sorted entry tree, keeps the folder's settings and
 * answers lookups in the tree. Activation reads the stored settings, opens the event stream,
 * builds the tree and then starts a thread that waits for event batches. That thread leaves the
 * tree alone: it posts each batch to the main thread and waits until it is handled. Setting
 * changes are saved and announced, and come back through the workspace's own subscription. The
 * link index and sidebar titles are caches made from the tree on demand.
 */
#include "OrvaneCore/workspace/Workspace.h"

#include <condition_variable>
#include <mutex>

#include "OrvaneCore/entries/SortOrderPayload.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/DefaultWorkspace.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace {

using platform::MainExecutor;

const OrvaneLogger& workspaceLog() {
  static const OrvaneLogger instance(LogCategory::workspace);
  return instance;
}
const OrvaneLogger& settingsLog() {
  static const OrvaneLogger instance(LogCategory::settings);
  return instance;
}

// Takes the kind as an argument so that the constructor can use it while the other members are
// still being set up.
CanonicalFileURL rootOf(const Workspace::Kind& kind) {
  if (const auto* file = std::get_if<CanonicalFileURL>(&kind.value)) return *file;
  return std::get<PlainFolder>(kind.value).canonicalFileURL();
}

// A missing key or an undecodable value leaves the target as it was, so the value from the parts
// remains the fallback. A failed decode is logged and does not stop the activation.
template <class Decoded>
void applyStored(const EntrySettings& stored, std::string_view key, Decoded (*decode)(std::span<const std::uint8_t>),
                 auto& target) {
  auto it = stored.find(std::string(key));
  if (it == stored.end()) return;
  auto decoded = decode(it->second);
  if (!decoded) {
    settingsLog().error("Could not read an entry setting", decoded.error(),
                        [&] { return LogContext{{"key", std::string(key)}}; });
    return;
  }
  target = *decoded;
}

}  // namespace

// The asset scope is computed from the member kind_, as the parameter has been moved from by then;
// kind_ must therefore be declared before assetAccess_. A store, downloader or event source
// missing from the parts is replaced by the default one.
Workspace::Workspace(Kind kind, std::optional<std::string> title, Parts parts)
    : kind_(std::move(kind)),
      assetAccess_(std::make_unique<AssetAccess>(AssetAccess::Scope::rooted(rootOf(kind_)),
                                                 std::move(parts.bookmarkRepository))),
      entrySettings_(parts.entrySettings ? std::move(parts.entrySettings) : EntrySettingsStore::current()),
      fileDownloader_(parts.fileDownloader ? std::move(parts.fileDownloader) : defaultFileDownloader()),
      titleOverride_(std::move(title)),
      assetFolder_(std::move(parts.assetFolder)),
      sortOrder_(parts.sortOrder),
      permanentFilter_(parts.permanentFilter),
      recordsGrantOnActivation_(parts.recordsGrantOnActivation),
      eventSource_(parts.eventSource ? std::move(parts.eventSource) : folderMonitorEventSource()),
      fileOperationHooks_(std::move(parts.fileOperationHooks)) {}

std::shared_ptr<Workspace> Workspace::makeFile(CanonicalFileURL fileURL, std::optional<std::string> title,
                                               Parts parts) {
  return std::shared_ptr<Workspace>(new Workspace(Kind{std::move(fileURL)}, std::move(title), std::move(parts)));
}

std::shared_ptr<Workspace> Workspace::makeFolder(PlainFolder folder, std::optional<std::string> title, Parts parts) {
  // Looked up before the folder is moved into the kind on the next line.
  if (!title) title = DefaultWorkspace::builtInFolderTitle(folder.canonicalFileURL());
  std::shared_ptr<Workspace> workspace(new Workspace(Kind{std::move(folder)}, std::move(title), std::move(parts)));
  // Needs weak_from_this, which yields nothing until a shared pointer owns the object, so this
  // cannot move into the constructor.
  workspace->subscribeToFolderSettings();
  return workspace;
}

Workspace::~Workspace() {
  MainExecutor::shared().assertCurrent();
  // The thread uses a plain pointer to the event stream, so it must have ended before the members
  // are destroyed. The stop request wakes it from waiting for events or for the main thread;
  // without it the join could block for good.
  if (monitorTask_.joinable()) {
    monitorTask_.request_stop();
    monitorTask_.join();
  }
}

const CanonicalFileURL& Workspace::rootURL() const {
  if (const auto* file = std::get_if<CanonicalFileURL>(&kind_.value)) return *file;
  return std::get<PlainFolder>(kind_.value).canonicalFileURL();
}

std::optional<PlainFolder> Workspace::folder() const {
  if (const auto* folder = std::get_if<PlainFolder>(&kind_.value)) return *folder;
  return std::nullopt;
}

std::string Workspace::title() const {
  if (titleOverride_) return *titleOverride_;
  // A folder keeps its whole name, dots included, while a file is shown without its extension.
  return kind_.isFolder() ? rootURL().filename() : rootURL().filenameStem();
}

std::optional<std::string> Workspace::restorationIdentifier() const {
  if (kind_.isFolder()) return rootURL().path();
  return std::nullopt;
}

void Workspace::subscribeToFolderSettings() {
  std::weak_ptr<Workspace> weak = weak_from_this();
  // Listens to its own settings store only, then compares the folder, since workspaces on other
  // folders may share the store. The weak pointer keeps the subscription from holding the
  // workspace alive.
  folderSettingsObservation_ = platform::NotificationCenter::shared().observe<FolderSettingsDidChange>(
      entrySettings_.get(), [weak](const FolderSettingsDidChange& message) {
        auto workspace = weak.lock();
        if (!workspace || message.folder != workspace->rootURL()) return;
        workspace->applyFolderSettings(message.settings);
      });
}

std::expected<void, Workspace::ActivationError> Workspace::activate() {
  MainExecutor::shared().assertCurrent();
  if (isActivated_) return {};
  // Set before the work starts, so a second call returns success at once, even after an activation
  // that reported an error.
  isActivated_ = true;
  auto plainFolder = folder();
  if (!plainFolder) return {};

  // Remembered rather than returned here, so that the folder still opens with its tree and
  // monitoring when the settings store fails.
  std::optional<ActivationError> storeFailure;
  auto stored = entrySettings_->settings(rootURL(), EntryKind::folder);
  if (stored) {
    // The stored order and filter must be in place before the tree is built, since both shape it
    // below.
    applyStored(*stored, kSortOrderSettingKey, decodeSortOrderPayload, sortOrder_);
    applyStored(*stored, kPermanentFilterSettingKey, decodePermanentFilterPayload, permanentFilter_);
    if (auto seen = entrySettings_->noteSeen(rootURL(), EntryKind::folder); !seen) storeFailure = seen.error();
  } else {
    storeFailure = stored.error();
  }

  // The monitor starts before the tree is read and learns each folder from that one walk,
  // watching it before it is listed: nothing that changes meanwhile is missed.
  if (auto values = platform::readResourceValues(rootURL().path())) rootIdentifier_ = values->identifier;
  eventStream_ = eventSource_(*plainFolder);
  entries_ =
      sortedRecursively(orvane::buildChildren(*plainFolder, true, permanentFilter_, folderVisitor()), sortOrder_);
  // Both caches describe the previous entries, and the index points straight at them, so they go
  // as soon as the tree is replaced.
  dropOpenableFileIndex();
  sidebarTitles_.reset();
  startMonitoring();

  if (auto bookmark = Bookmark::make(*plainFolder); bookmark && recordsGrantOnActivation_) {
    // Returns its own error ahead of a remembered store failure. The tree and the monitoring are
    // already running by then and stay so.
    if (auto inserted = assetAccess_->bookmarkRepository().insert({*bookmark}); !inserted) {
      return std::unexpected(ActivationError{inserted.error()});
    }
  }
  if (storeFailure) return std::unexpected(*storeFailure);
  return {};
}

// Passes no visitor, so listing through here adds no watches.
WorkspaceEntryList Workspace::buildChildren(const PlainFolder& folder, bool recursive,
                                            const WorkspacePermanentFilter& filter) {
  return orvane::buildChildren(folder, recursive, filter);
}

FolderVisitor* Workspace::folderVisitor() {
  // Without a stream there is nothing to watch with, and the tree is built without a visitor.
  if (!eventStream_) return nullptr;
  if (!folderVisitor_) {
    // Ties the tree walk to the event stream: a folder is watched just before it is listed, and a
    // package, which the tree shows as one file, is watched with all it contains. It refers to the
    // stream, which must outlive it.
    struct Visitor final : FolderVisitor {
      explicit Visitor(FolderEventStream& stream) : stream(stream) {}
      void willList(const std::string& folder) override { stream.watchFolder(folder); }
      void sawPackage(const std::string& package) override { stream.watchTree(package); }
      FolderEventStream& stream;
    };
    folderVisitor_ = std::make_unique<Visitor>(*eventStream_);
  }
  return folderVisitor_.get();
}

void Workspace::startMonitoring() {
  FolderEventStream* stream = eventStream_.get();
  // The thread must not own the workspace: a shared pointer here would keep it alive and its
  // destructor, which ends the thread, would not run.
  std::weak_ptr<Workspace> weak = weak_from_this();
  monitorTask_ = std::jthread([stream, weak](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto batch = stream->next(stop);
      if (!batch) return;  // ended (setup failed) or cancelled
      workspaceLog().debug([&] {
        std::string text = "Folder event batch of " + std::to_string(batch->size()) + " \u2014 ";
        for (std::size_t i = 0; i < batch->size(); ++i) {
          if (i > 0) text += " | ";
          text += (*batch)[i].description();
        }
        return text;
      });
      // After lost events, a folder whose listing is unchanged only needs its items
      // refreshed; every other path is reconciled as usual.
      // Paths collapse by their spelling, not by identity: a case-only rename names one
      // identity twice, and only the new spelling names what is on disk now.
      std::unordered_set<std::string> seen;
      std::vector<CanonicalFileURL> urls, refreshInside;
      for (const auto& event : *batch) {
        // True if a rescan was asked for and the listing is not flagged as changed. A rescan with
        // a changed listing is treated as an ordinary change.
        bool onlyItems = (event.flags.rawValue & platform::kEventMustScanSubDirs) &&
                         !(event.flags.rawValue & platform::kEventListingChanged);
        // The prefix keeps the two lists apart: "/ws/Sub" is stored as "r/ws/Sub" or "c/ws/Sub",
        // so one batch can put it in both lists, but once in each.
        if (seen.insert((onlyItems ? "r" : "c") + event.eventPath()).second) {
          (onlyItems ? refreshInside : urls).push_back(event.canonicalFileURL);
        }
      }

      // One batch at a time: wait until the main thread has handled this one. The workspace
      // is only ever locked on the main thread, so its last owner never lets go here.
      struct Handled {
        std::mutex mutex;
        std::condition_variable_any done;
        bool finished = false;
      };
      // Shared between the thread and the posted work, because a stop can end the thread's wait
      // while that work is still queued.
      auto handled = std::make_shared<Handled>();
      MainExecutor::shared().post([weak, urls = std::move(urls), refreshInside = std::move(refreshInside), handled] {
        // If the workspace is already gone the batch is dropped, but it is still marked as handled
        // so that the wait below ends.
        if (auto workspace = weak.lock()) workspace->handleChangedURLs(urls, refreshInside);
        {
          // The flag changes under the mutex, so the waiting thread cannot miss it between testing
          // it and going to sleep.
          std::lock_guard lock(handled->mutex);
          handled->finished = true;
        }
        handled->done.notify_all();
      });
      std::unique_lock lock(handled->mutex);
      // Ends on a stop request as well. The destructor joins from the main thread, where the
      // posted work could not run meanwhile, so waiting for the flag alone would deadlock.
      handled->done.wait(lock, stop, [&] { return handled->finished; });
    }
  });
}

const SidebarTitles& Workspace::sidebarTitles() {
  MainExecutor::shared().assertCurrent();
  if (!sidebarTitles_) sidebarTitles_.emplace(entries_);
  return *sidebarTitles_;
}

// Built at the first use after a tree change. The reference is good until the index is next
// dropped, so it should not be kept across changes.
const OpenableFileIndex& Workspace::openableFileIndex() {
  MainExecutor::shared().assertCurrent();
  if (!openableFileIndex_) openableFileIndex_ = OpenableFileIndex::build(entries_);
  return *openableFileIndex_;
}

std::optional<WikiLinkResolution<WorkspaceEntryPtr>> Workspace::resolveWikiLink(std::string_view linkText,
                                                                                const CanonicalFileURL& relativeTo) {
  return orvane::resolveWikiLink(openableFileIndex(), rootURL(), linkText, relativeTo);
}

platform::WatchDegradation Workspace::watchDegradation() const {
  return eventStream_ ? eventStream_->degradation() : platform::WatchDegradation{};
}

WorkspaceEntryPtr Workspace::itemFor(const CanonicalFileURL& url) const {
  for (const auto& entry : entries_) {
    if (auto found = entry->itemFor(url)) return found;
  }
  return nullptr;
}

// Collects the folders above the wanted items first, so the walk enters just those branches. The
// result follows the order of the tree, not of the set.
WorkspaceEntryList Workspace::itemsFor(const std::unordered_set<CanonicalFileURL>& urls) const {
  WorkspaceEntryList result;
  if (urls.empty()) return result;
  const CanonicalFileURL& root = rootURL();
  std::unordered_set<CanonicalFileURL> folders;
  for (const auto& url : urls) {
    if (url == root || !root.contains(url)) continue;
    // For "/ws/Sub/Deep/c.md" under "/ws" this adds "/ws/Sub/Deep" and "/ws/Sub". A folder already
    // in the set ends the climb, since its own parents were added with it.
    for (CanonicalFileURL folder = url.deletingLastPathComponent(); folder != root;
         folder = folder.deletingLastPathComponent()) {
      if (!folders.insert(folder).second || folder.path() == "/") break;
    }
  }
  auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
    for (const auto& entry : list) {
      if (urls.contains(entry->canonicalFileURL())) result.push_back(entry);
      if (folders.contains(entry->canonicalFileURL()) && entry->children()) self(self, *entry->children());
    }
  };
  walk(walk, entries_);
  return result;
}

WorkspaceEntryList Workspace::entriesOfKinds(const std::set<DocumentKind>& kinds) const {
  WorkspaceEntryList result;
  auto walk = [&](auto& self, const WorkspaceEntryList& list) -> void {
    for (const auto& entry : list) {
      if (kinds.contains(entry->documentKind())) result.push_back(entry);
      if (entry->children()) self(self, *entry->children());
    }
  };
  walk(walk, entries_);
  return result;
}

// Climbs to the topmost parent and compares it by address. An entry from a replaced tree is
// therefore not contained, even if its path still exists.
bool Workspace::contains(const WorkspaceEntry& entry) const {
  const WorkspaceEntry* top = &entry;
  WorkspaceEntryPtr holder;
  while (auto parent = top->parent()) {
    // Keeps the parent alive while the plain pointer refers to it.
    holder = parent;
    top = holder.get();
  }
  for (const auto& candidate : entries_) {
    if (candidate.get() == top) return true;
  }
  return false;
}

// Does not touch the workspace's own order: it saves and posts, and the subscription applies the
// change here and in other workspaces on this folder and store. A file workspace has no such
// settings and reports success.
std::expected<void, EntrySettingsError> Workspace::changeSortOrder(const WorkspaceSortOrder& sortOrder) {
  MainExecutor::shared().assertCurrent();
  if (kind_.isFile()) return {};
  EntrySettings settings{{std::string(kSortOrderSettingKey), encodeSortOrderPayload(sortOrder)}};
  // Saved before it is announced, so a failed save changes no open workspace.
  if (auto saved = entrySettings_->save(settings, rootURL(), EntryKind::folder); !saved) return saved;
  platform::NotificationCenter::shared().post(FolderSettingsDidChange{rootURL(), FolderSettings{sortOrder, std::nullopt}},
                                              entrySettings_.get());
  return {};
}

std::expected<void, EntrySettingsError> Workspace::changePermanentFilter(const WorkspacePermanentFilter& filter) {
  MainExecutor::shared().assertCurrent();
  if (kind_.isFile()) return {};
  EntrySettings settings{{std::string(kPermanentFilterSettingKey), encodePermanentFilterPayload(filter)}};
  if (auto saved = entrySettings_->save(settings, rootURL(), EntryKind::folder); !saved) return saved;
  // The absent sort order marks this as a change of the filter alone.
  platform::NotificationCenter::shared().post(FolderSettingsDidChange{rootURL(), FolderSettings{std::nullopt, filter}},
                                              entrySettings_.get());
  return {};
}

}  // namespace orvane
