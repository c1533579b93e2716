/*
 * Keeps a document's file state in step with the disk. Reading and saving run the subclass's
 * operation first and, once it succeeds, update the type, date and edited flag, then call
 * setFileURL, which restarts the watcher when needed. The watcher's callback runs on another
 * thread, holds the document weakly and passes on only batches that concern its path. For that
 * thread, presentedURL_ mirrors fileURL_ behind a mutex.
 */
#include "Platform/Document.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "Platform/AppInfo.h"
#include "Platform/FileSystemEvents.h"
#include "Platform/Log.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/TypeRegistry.h"

namespace orvane::platform {
namespace {

SystemTime timeOf(const struct timespec& ts) {
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

void logError(const std::string& line) {
  LogSink& sink = logSink();
  if (sink.isEnabled(LogLevel::error, "document")) {
    sink.write(LogLevel::error, applicationIdentifier(), "document", line);
  }
}

// With the path /a/doc, an event for /a/doc/text counts but one for /a/doc2 does not, because the
// character at index 6 must be a slash. The size test keeps that index in range.
bool concerns(const FileSystemEvent& event, const std::string& path) {
  // After lost events nothing is known about any item: the file may have changed.
  if (event.flags & kEventMustScanSubDirs) return true;
  if (event.path == path) return true;
  return event.path.size() > path.size() && event.path.starts_with(path) &&
         event.path[path.size()] == '/';
}

}  // namespace

Document::Document() = default;

Document::~Document() {
  // Once the last shared_ptr is gone, the callback's weak.lock() gives null, so a batch arriving
  // during this stop is dropped.
  stopPresenting();
}

void Document::setFileURL(std::optional<URL> url) {
  bool same = url && fileURL_ && url->path() == fileURL_->path();
  fileURL_ = std::move(url);
  {
    std::lock_guard lock(presentedURLMutex_);
    presentedURL_ = fileURL_;
  }
  // An unchanged path keeps its running watcher. A missing watcher is tried again, as when the URL
  // was first set before a shared_ptr owned the document.
  if (!same || !presenter_) startPresenting();
}

std::optional<URL> Document::presentedItemURL() const {
  std::lock_guard lock(presentedURLMutex_);
  return presentedURL_;
}

std::optional<std::string> Document::fileNameExtension(std::string_view type, SaveOperation) const {
  auto declaration = TypeRegistry::shared().declaration(type);
  if (!declaration || declaration->extensions.empty()) return std::nullopt;
  return declaration->extensions.front();
}

bool Document::prepareSavePanel(SavePanel&) {
  return true;
}

std::expected<void, DocumentError> Document::readFromURL(const URL& url, std::string_view type) {
  MainExecutor::shared().assertCurrent();
  auto before = modificationDateOfItem(url.path());
  if (auto result = read(url, type); !result) return result;
  fileType_ = std::string(type);
  fileModificationDate_ = before;
  edited_ = false;
  // A package replaced by another program is a new folder: watch the new one.
  bool isFolder = itemExistence(url.path()) == ItemExistence::directory;
  // Dropping the watcher makes setFileURL start a new one even when the path is the same.
  if (isFolder) presenter_.reset();
  setFileURL(url);
  return {};
}

std::expected<void, DocumentError> Document::saveToURL(const URL& url, std::string_view type,
                                                       SaveOperation operation) {
  MainExecutor::shared().assertCurrent();
  if (auto result = write(url, type); !result) return result;
  if (operation == SaveOperation::saveTo || operation == SaveOperation::autosaveElsewhere)
    return {};
  fileType_ = std::string(type);
  // Read after the write, so the recorded date is that of the saved file and not of the one it
  // replaced.
  fileModificationDate_ = modificationDateOfItem(url.path());
  edited_ = false;
  // Saving a package swaps in a new folder: watch the new one.
  if (itemExistence(url.path()) == ItemExistence::directory) presenter_.reset();
  setFileURL(url);
  return {};
}

void Document::presentedItemDidChange() {}

bool Document::isPresenting() const {
  return presenter_ != nullptr;
}

void Document::stopPresenting() {
  presenter_.reset();
}

void Document::startPresenting() {
  // The old watcher goes first, so each early return below leaves the document not presenting.
  presenter_.reset();
  if (!fileURL_) return;
  // A document not owned by a shared_ptr cannot be kept alive by its presenter's calls.
  std::weak_ptr<Document> weak = weak_from_this();
  if (weak.expired()) return;
  std::string path = path::fullStandardized(fileURL_->path());
  // The parent is watched because replacing a file by a rename is a change in its folder, which a
  // watch on the old file alone would not report as a new file.
  std::vector<std::string> roots{path::parent(path)};
  if (itemExistence(path) == ItemExistence::directory && !isSymbolicLink(path))
    roots.push_back(path);
  FileSystemWatcher::Options options;
  options.latency = kPresenterLatency;
  options.crawlRoots = false;
  // The document owns the watcher, so capturing a shared_ptr here would form a cycle that keeps
  // both alive. The path is captured as a copy because fileURL_ belongs to the main thread.
  auto watcher = FileSystemWatcher::start(roots, options, [weak, path](FileSystemEventBatch batch) {
    if (std::none_of(batch.begin(), batch.end(),
                     [&](const FileSystemEvent& e) { return concerns(e, path); })) {
      return;
    }
    std::shared_ptr<Document> document = weak.lock();
    if (!document) return;
    document->presentedItemDidChange();
    // Our hold may be the last one: release it on the main thread, where documents end
    // (ending here would make the watcher join its own thread).
    MainExecutor::shared().post([held = std::move(document)] {});
  });
  if (!watcher) {
    logError(fmt::format("Following changes to a document failed — {} | path={}",
                         watcher.error().message(), path));
    return;
  }
  presenter_ = std::move(*watcher);
}

// A package dated 10:00 whose text file changed at 10:05 gives 10:05. Items deeper down do not
// count, and when the folder cannot be opened its own date is the answer.
std::optional<SystemTime> Document::modificationDateOfItem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  SystemTime latest = timeOf(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) return latest;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return latest;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return latest;
  }
  while (struct dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat child {};
    // A link among the children counts with its own date, not its target's.
    if (::fstatat(::dirfd(dir), item->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0) {
      latest = std::max(latest, timeOf(child.st_mtim));
    }
  }
  ::closedir(dir);
  return latest;
}

}  // namespace orvane::platform
