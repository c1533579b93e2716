#pragma once
// The headless document base: what a desktop document class knows about the file it shows,
// without any window. A document has a file URL, the modification date it last read or
// wrote there, an edited flag, a file type, the extension it offers when saving and the name
// a save panel proposes. It reads and writes through two operations a subclass supplies,
// and it follows changes other programs make to its file: while it has a file URL and is
// owned by a std::shared_ptr, an inotify watcher on the file's folder (and, for a package
// folder, on the package) calls `presentedItemDidChange` on the watcher's thread, at most
// once per 0.3 s burst of changes.
//
// Threads: everything runs on the main executor, except `presentedItemDidChange` (the
// presenter's thread) and `presentedItemURL` (any thread). Documents are reference objects
// held by std::shared_ptr; the last release happens on the main thread (the presenter hands
// its temporary hold back there).

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/FileStat.h"
#include "Platform/Url.h"

namespace orvane::platform {

class FileSystemWatcher;

enum class SaveOperation { save, saveAs, saveTo, autosaveInPlace, autosaveElsewhere };

// The part of a save panel a document prepares: the proposed file name.
struct SavePanel {
  std::string nameFieldStringValue;
};

// The platform's error object: what subclasses' typed errors become on the generic path.
struct DocumentError {
  std::string message;
  std::error_code cause;
  std::string describe() const { return message; }
  bool operator==(const DocumentError&) const = default;
};

class Document : public std::enable_shared_from_this<Document> {
 public:
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // The document's file; none for an untitled document. Setting it (re)starts or stops
  // following outside changes. Main thread.
  const std::optional<URL>& fileURL() const { return fileURL_; }
  void setFileURL(std::optional<URL> url);
  // The same, readable from any thread (the presenter's thread reads it).
  std::optional<URL> presentedItemURL() const;

  // The modification date of the file when the document last read or wrote it.
  const std::optional<SystemTime>& fileModificationDate() const { return fileModificationDate_; }
  void setFileModificationDate(std::optional<SystemTime> date) { fileModificationDate_ = date; }

  // Whether the document has changes not yet saved.
  bool isDocumentEdited() const { return edited_; }
  void setDocumentEdited(bool edited) { edited_ = edited; }

  // The type identifier of the document's file; empty when it has none.
  const std::string& fileType() const { return fileType_; }
  void setFileType(std::string type) { fileType_ = std::move(type); }

  // The extension to save a file of `type` with: the type registry's first extension for
  // it; none when the registry declares none.
  virtual std::optional<std::string> fileNameExtension(std::string_view type,
                                                       SaveOperation operation) const;
  // Prepares a save panel before it is shown; false cancels the save. The base accepts.
  virtual bool prepareSavePanel(SavePanel& panel);

  // Reads the document from `url` as `type` (the read-for-type operation): the subclass's
  // `read`, then the document takes `url` and `type` as its file and type, records the
  // file's modification date as it was before the read began (so a change made during the
  // read still counts as new) and is no longer edited. On failure nothing of this changes.
  [[nodiscard]] std::expected<void, DocumentError> readFromURL(const URL& url,
                                                               std::string_view type);
  // Writes the document to `url` as `type` with the subclass's `write`. Except for `saveTo`
  // (a copy) and `autosaveElsewhere`, the document then takes `url` and `type`, records the
  // file's new modification date and is no longer edited.
  [[nodiscard]] std::expected<void, DocumentError> saveToURL(const URL& url, std::string_view type,
                                                             SaveOperation operation);

  // Called on the presenter's thread after another program changed the file (or the
  // package's top level). The base does nothing.
  virtual void presentedItemDidChange();
  // Whether an inotify watcher follows the file now.
  bool isPresenting() const;

  // An item's modification date for change detection: its own for a file; for a folder
  // (a package) the latest of its own and its direct children's, because another program
  // may rewrite the text file inside in place, which leaves the folder's date alone. None
  // when the item cannot be read.
  static std::optional<SystemTime> modificationDateOfItem(const std::string& path);

  // How long the presenter gathers changes before it calls `presentedItemDidChange`.
  static constexpr std::chrono::milliseconds kPresenterLatency{300};

 protected:
  Document();
  // Supplied by subclasses: read the contents at `url` for `type`, write them there.
  virtual std::expected<void, DocumentError> read(const URL& url, std::string_view type) = 0;
  virtual std::expected<void, DocumentError> write(const URL& url, std::string_view type) = 0;

 private:
  void startPresenting();
  void stopPresenting();

  std::optional<URL> fileURL_;                      // main thread
  std::optional<SystemTime> fileModificationDate_;  // main thread
  bool edited_ = false;                             // main thread
  std::string fileType_;                            // main thread
  mutable std::mutex presentedURLMutex_;
  std::optional<URL> presentedURL_;               // any thread, under the mutex
  std::unique_ptr<FileSystemWatcher> presenter_;  // main thread
};

}  // namespace orvane::platform
