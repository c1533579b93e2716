/*
 * Reads and writes a note's fold text in the entry settings store, keyed by the file the document
 * currently has. Every operation first asks fileURL() and succeeds without touching the store when
 * there is none. The last value read or written is remembered together with its URL, which lets
 * saveFolds skip writes that change nothing.
 */
#include "OrvaneCore/documents/DocumentFileSettings.h"

#include "OrvaneCore/entries/SortOrderPayload.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

const OrvaneLogger& settingsLog() {
  static const OrvaneLogger instance(LogCategory::settings);
  return instance;
}

// A missing key and undecodable bytes both come back as an empty string, so a damaged value never
// blocks opening the note and is replaced by the next differing save.
std::string decodeFolds(const EntrySettings& settings) {
  auto found = settings.find(std::string(kFoldsSettingKey));
  if (found == settings.end()) return {};
  std::string text(found->second.begin(), found->second.end());
  if (!platform::isValidUtf8(text)) {
    settingsLog().error(
        "Could not read an entry setting",
        SettingPayloadError{SettingPayloadError::Kind::corrupt, "the folds are not UTF-8 text"},
        [] {
          return LogContext{{"key", std::string(kFoldsSettingKey)}};
        });
    return {};
  }
  return text;
}

}  // namespace

DocumentFileSettings::DocumentFileSettings(std::shared_ptr<EntrySettingsStore> store,
                                           std::weak_ptr<MarkdownCoreDocument> document)
    : store_(std::move(store)), document_(std::move(document)) {}

std::optional<CanonicalFileURL> DocumentFileSettings::fileURL() const {
  auto document = document_.lock();
  if (!document) return std::nullopt;
  return document->canonicalFileURL();
}

std::expected<std::string, EntrySettingsError> DocumentFileSettings::storedFolds(
    const CanonicalFileURL& url) {
  auto settings = store_->settings(url, EntryKind::file);
  if (!settings) return std::unexpected(settings.error());
  return decodeFolds(*settings);
}

std::expected<std::string, EntrySettingsError> DocumentFileSettings::folds() {
  auto url = fileURL();
  if (!url) return std::string();
  auto value = storedFolds(*url);
  if (!value) return value;
  // Remembered only after a successful read, so a store error is not mistaken for empty folds
  // later.
  knownFolds_.emplace(*url, *value);
  return value;
}

std::expected<void, EntrySettingsError> DocumentFileSettings::saveFolds(std::string_view folds) {
  auto url = fileURL();
  if (!url) return {};
  std::string previous;
  // The remembered value counts only for the same URL; after the document's file moves, the store
  // is asked again.
  if (knownFolds_ && knownFolds_->first == *url) {
    previous = knownFolds_->second;
  } else {
    auto stored = storedFolds(*url);
    if (!stored) return std::unexpected(stored.error());
    previous = std::move(*stored);
  }
  if (folds != previous) {
    EntrySettings settings{
        {std::string(kFoldsSettingKey), SettingBytes(folds.begin(), folds.end())}};
    if (auto saved = store_->save(settings, *url, EntryKind::file); !saved) return saved;
    // Updated only once the save succeeded, so a failed save is tried again. With "1,3"
    // remembered, saving "1,3" skips this block but still reaches noteSeen below.
    knownFolds_.emplace(*url, std::string(folds));
  }
  return store_->noteSeen(*url, EntryKind::file);
}

std::expected<void, EntrySettingsError> DocumentFileSettings::noteSeen() {
  auto url = fileURL();
  if (!url) return {};
  return store_->noteSeen(*url, EntryKind::file);
}

std::shared_ptr<DocumentFileSettings> fileSettings(
    const Workspace& workspace, const std::shared_ptr<MarkdownCoreDocument>& document) {
  return std::make_shared<DocumentFileSettings>(workspace.entrySettings(), document);
}

}  // namespace orvane
