#pragma once
// A note's own settings (which sections are folded), kept in the entry settings store under
// the note's file record, so they follow the file across renames and moves.
//
// Main thread (the store's). Store errors are passed on unchanged.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"

namespace orvane {

class Workspace;

// A plain carrier of a file's settings.
struct FileSettings {
  std::optional<std::string> folds;
  bool operator==(const FileSettings&) const = default;
};

// One per document editor. Holds the document weakly: a closed document makes every
// operation a no-op.
class DocumentFileSettings {
 public:
  DocumentFileSettings(std::shared_ptr<EntrySettingsStore> store,
                       std::weak_ptr<MarkdownCoreDocument> document);
  DocumentFileSettings(const DocumentFileSettings&) = delete;
  DocumentFileSettings& operator=(const DocumentFileSettings&) = delete;

  const std::shared_ptr<EntrySettingsStore>& store() const { return store_; }

  // The document's folds text; empty when none is stored, when the stored bytes are not
  // UTF-8 (logged), or when the document has no usable file URL (the store is not touched).
  [[nodiscard]] std::expected<std::string, EntrySettingsError> folds();
  // Stores the folds when they differ from the last value read or written for this file,
  // then notes the file as seen.
  [[nodiscard]] std::expected<void, EntrySettingsError> saveFolds(std::string_view folds);
  // Tells the store the document's file was seen.
  [[nodiscard]] std::expected<void, EntrySettingsError> noteSeen();

 private:
  std::optional<CanonicalFileURL> fileURL() const;
  std::expected<std::string, EntrySettingsError> storedFolds(const CanonicalFileURL& url);

  std::shared_ptr<EntrySettingsStore> store_;
  std::weak_ptr<MarkdownCoreDocument> document_;
  std::optional<std::pair<CanonicalFileURL, std::string>> knownFolds_;
};

// The workspace's `fileSettings(for:)`: settings for `document` over the workspace's store.
std::shared_ptr<DocumentFileSettings> fileSettings(
    const Workspace& workspace, const std::shared_ptr<MarkdownCoreDocument>& document);

}  // namespace orvane
