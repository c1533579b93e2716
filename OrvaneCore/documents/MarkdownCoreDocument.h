#pragma once
// The document of one note: its Markdown text and, when the note is a package (TextBundle
// folder, TextPack or nimbo archive), the package in memory. It reads and writes the four
// formats, answers what the editor asks about the note's assets, follows changes other
// programs make to the file, and offers the note's own Markdown extension when saving.
// See PACKAGES.md for the temporary area, archives and link rewriting.
//
// Byte safety: a plain note is read as the exact bytes of the file (which must be valid
// UTF-8; a byte-order mark, CRLF line ends and NUL bytes are text like any other) and
// written back as exactly `string()`, through a temporary file that replaces the note in
// one step. A file that failed to read is never overwritten by this document until it has
// been read successfully (see NotLoaded).
//
// Threads: main thread, class-level operations included; `presentedItemDidChange` runs on
// the presenter's thread and hands its work to the main thread. Documents are made by
// `make()` and held by std::shared_ptr.

#include <expected>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "OrvaneCore/documents/AssetPath.h"
#include "OrvaneCore/documents/ZipManager.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/FileAccess.h"
#include "Platform/Document.h"
#include "Platform/FileWrapper.h"
#include "Platform/Text.h"
#include "Satchel/TextBundleWrapper.h"

namespace orvane {

class AssetAccess;
namespace internal {
class GapText;
}

struct MarkdownDocumentError {
  // Reading, writing or creating an item failed with the OS error.
  struct FileSystem {
    std::string path;
    std::error_code code;
    bool operator==(const FileSystem&) const = default;
  };
  // The note's bytes are not valid UTF-8; nothing else is tried.
  struct NotUTF8 {
    std::string path;
    bool operator==(const NotUTF8&) const = default;
  };
  // The file at `path` could not be read into this document, so writing the document
  // there would replace the user's file with something that never held its contents.
  struct NotLoaded {
    std::string path;
    bool operator==(const NotLoaded&) const = default;
  };
  // The autosave-information folder cannot be named (no usable state folder).
  struct NoTemporaryArea {
    bool operator==(const NoTemporaryArea&) const = default;
  };
  std::variant<FileSystem, NotUTF8, NotLoaded, NoTemporaryArea, satchel::TextBundleError,
               ZipManagerError, platform::FileWrapperError>
      value;

  bool operator==(const MarkdownDocumentError&) const = default;
  std::string describe() const;
};

// The failures of reading an asset's contents: no way to decide access, or the read itself.
struct AssetContentsError {
  std::variant<FileAccessError, platform::FileWrapperError> value;
  bool operator==(const AssetContentsError&) const = default;
  std::string describe() const;
};

class MarkdownCoreDocument : public platform::Document {
 public:
  // (asset path as written in the note, its contents) for writeBundle.
  using CarriedAsset = std::pair<std::string, std::shared_ptr<platform::FileWrapper>>;

  // Empty text, no package, no unpacked copy. The first document made in the process
  // registers the nimbo extension as a TextPack extension.
  static std::shared_ptr<MarkdownCoreDocument> make();
  ~MarkdownCoreDocument() override;

  // The application's reverse-DNS identifier, recorded as every new package's creator.
  static std::string documentCreatorIdentifier();
  // True for exactly the TextBundle, TextPack and nimbo type identifiers (not for types
  // that merely conform to them).
  static bool isBundleType(std::string_view typeName);

  // The note's Markdown. Assigning forwards the text to the package at once.
  virtual const std::string& string() const;
  virtual void setString(std::string text);
  // Replaces `range` (UTF-16 units of the text) with `text`, as typing does: the document is
  // marked edited and the package's text follows. Nothing changes, and the answer is false,
  // when an end of the range lies past the text or inside a character, or when the text or
  // `text` is not well-formed UTF-8 (assign the whole text then). A run of nearby
  // replacements costs in proportion to their size, not to the note's: the whole text is put
  // together again only when string() (or the package) is next read.
  [[nodiscard]] virtual bool replaceCharactersInRange(platform::Utf16Range range, std::string_view text);
  // Changes with every assignment and replacement of the text, so that whoever last gave the
  // document its text can tell whether it is still that text.
  std::uint64_t textRevision() const { return textRevision_; }

  virtual std::optional<CanonicalFileURL> canonicalFileURL() const;
  // The package in memory; present exactly when the document is a package.
  virtual const std::shared_ptr<satchel::TextBundleWrapper>& textBundleWrapper() const;
  virtual void setTextBundleWrapper(std::shared_ptr<satchel::TextBundleWrapper> wrapper);
  // TextPack and nimbo documents: the unpacked package folder the archive is rebuilt from.
  virtual const std::optional<std::string>& temporaryTextBundleURL() const {
    return temporaryTextBundleURL_;
  }
  virtual void setTemporaryTextBundleURL(std::optional<std::string> path) {
    temporaryTextBundleURL_ = std::move(path);
  }

  // Reads the file: a TextPack (any registered archive extension), a TextBundle folder, or
  // else a plain UTF-8 text. Fields set before a failing step stay set.
  [[nodiscard]] virtual std::expected<void, MarkdownDocumentError> coreRead(
      const platform::URL& url);
  // Writes in the format `typeName` selects: the three package identifiers (exactly), else
  // plain UTF-8 text without a byte-order mark. Every format replaces the file in one step.
  [[nodiscard]] virtual std::expected<void, MarkdownDocumentError> coreWrite(
      const platform::URL& url, std::string_view typeName);
  // Re-reads the document as the type of the URL's extension; false on any failure.
  virtual bool reloadDocument(const platform::URL& url);

  // The extension for saving as `type`: for Markdown types the note's own Markdown
  // extension (letter case kept), else "md"; otherwise the base's answer or "".
  std::optional<std::string> fileNameExtension(std::string_view type,
                                               platform::SaveOperation operation) const override;
  bool prepareSavePanel(platform::SavePanel& panel) override;
  // An outside change reloads an unedited document when the file's date is newer.
  void presentedItemDidChange() override;

  virtual bool isBundle() const { return textBundleWrapper_ != nullptr; }
  // Whether the folder holding the document may be read; false without a file URL.
  virtual bool allowsAttachments() const;
  // The folder holding the document's file; none without a file URL.
  virtual std::optional<CanonicalFileURL> assetDirectoryURL() const;

  // Stores an asset for the document and answers the text to write into the note: inside
  // a package "assets/<name>"; for a plain note a new file beside it (or an identical one
  // already there); the offered name when there is nowhere to store it.
  virtual std::string addAssetFileWrapper(const std::shared_ptr<platform::FileWrapper>& wrapper);
  // Package documents only: replaces the asset at a package path; the new contents keep
  // the old name when the extensions agree.
  virtual std::string replaceBundledAsset(std::string_view path,
                                          const std::shared_ptr<platform::FileWrapper>& wrapper);
  // Puts a removed asset back into the package when its name is free.
  virtual void restoreBundledAsset(const std::shared_ptr<platform::FileWrapper>& wrapper);
  virtual void removeAssetFileWrapper(const platform::FileWrapper& wrapper);
  // The package's assets, in no particular order; empty for plain notes.
  virtual std::vector<std::shared_ptr<platform::FileWrapper>> assetsFileWrappers() const;
  // A hook for subclasses. This class changes nothing and calls `completion` with no error.
  virtual void changeFormatToAllowAttachments(
      std::function<void(std::optional<MarkdownDocumentError>)> completion);
  // Writes the note as a new package at `url` carrying `assets`, with the note's links to
  // each asset pointed at its place in the package. The document itself is unchanged.
  [[nodiscard]] virtual std::expected<void, MarkdownDocumentError> writeBundle(
      const platform::URL& url, std::string_view typeName, const std::vector<CarriedAsset>& assets);

  // Where an asset path of this document points. Plain notes need `access` and a file URL
  // (missingAssetAccess, missingDocumentURL otherwise). Resolving many paths at once can pass
  // `documentURL`, the document's canonicalFileURL() found once for all of them.
  [[nodiscard]] std::expected<AssetResolution, FileAccessError> resolveAsset(
      const AssetPath& path, AssetAccess* access, const std::optional<CanonicalFileURL>* documentURL = nullptr);
  // The asset's contents: the package's wrapper, or for a plain note the available regular
  // file read into memory. Null when there is none.
  [[nodiscard]] std::expected<std::shared_ptr<platform::FileWrapper>, AssetContentsError>
  fileWrapperTo(const AssetPath& path, AssetAccess* access);

  // The temporary area for unpacked archives ("textbundles" in the state folder); none
  // when no state folder can be named. Not created here.
  static std::optional<std::string> textBundleTemporaryDirectory();
  // Removes the whole temporary area; failures are ignored. Only when no document needs it.
  static void deleteTextBundleTemporaryDirectory();
  // Creates the area when missing and a new UUID folder in it (private to the user).
  [[nodiscard]] static std::expected<std::string, MarkdownDocumentError> makeTemporaryFolder();

  // Tests cut the document's package writes short with this (see platform::WriteFaultHook).
  void setWriteFaultHook(platform::WriteFaultHook hook) { faultHook_ = std::move(hook); }

 protected:
  MarkdownCoreDocument();
  virtual void commonInit();
  virtual std::string markdownFileNameExtension() const;
  std::expected<void, platform::DocumentError> read(const platform::URL& url,
                                                    std::string_view type) override;
  std::expected<void, platform::DocumentError> write(const platform::URL& url,
                                                     std::string_view type) override;

 private:
  std::expected<void, MarkdownDocumentError> writeArchive(const std::string& path);
  std::string description() const;
  // Removes the per-document folder of the temporary area that holds an unpacked copy.
  static void removeTemporaryFolderOf(const std::string& unpackedCopy);

  // Puts the newest text into string_ and the package, after replacements.
  void syncBundleText() const;

  // The text is string_, unless replacements made since it was last read left the newest
  // text in gapText_ alone (stringStale_); the package's text then waits as well.
  mutable std::string string_;
  std::unique_ptr<internal::GapText> gapText_;
  bool gapTextValid_ = false;
  mutable bool stringStale_ = false;
  mutable bool bundleTextStale_ = false;
  std::uint64_t textRevision_ = 0;
  std::shared_ptr<satchel::TextBundleWrapper> textBundleWrapper_;
  std::optional<std::string> temporaryTextBundleURL_;
  // The identity of the file whose last read failed; never written to until read again.
  std::optional<std::string> unloadedFileID_;
  platform::WriteFaultHook faultHook_;
};

// Points the links of `markdown` that lead to each `from` at its `to`, changing nothing
// else; `markdown` unchanged (and a warning logged) when it cannot be parsed.
std::string pointLinks(const std::string& markdown,
                       const std::vector<std::pair<std::string, std::string>>& rewrites);

}  // namespace orvane
