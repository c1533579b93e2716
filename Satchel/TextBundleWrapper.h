#pragma once
// The TextBundle package: a folder holding the note's text ("text.md" or another "text.*"),
// an information file ("info.json": version, type, transient, creator) and an "assets"
// folder with the files the text shows. TextPack is the same folder packed into a zip archive
// (see Zip.h; packages registered there under other extensions count as TextPacks too).
//
// Reading is tolerant of what other writers produce: a missing or malformed info.json, keys
// missing, of the wrong type or unknown (unknown ones are kept and written back), a text file
// named text.markdown, text.txt or another "text.*", any other items in the folder (kept).
// Problems that still leave a usable package are logged (category "document"). Writing
// produces the published layout (version 2).
//
// A wrapper is a reference object held by std::shared_ptr and is not thread-safe: one thread
// at a time, in the core the main thread.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileWrapper.h"

namespace satchel {

struct TextBundleError {
  enum class Code {
    unreadable,        // the folder could not be read; see `cause`
    notAFolder,        // a file where the package folder was expected
    missingTextFile,   // no regular file named "text.*" in the folder
    textNotUtf8,       // the text file's bytes are not valid UTF-8
    assetsNotAFolder,  // "assets" is there but is not a folder
  };
  Code code = Code::unreadable;
  std::string path;
  std::optional<orvane::platform::FileWrapperError> cause;

  std::string describe() const;
  bool operator==(const TextBundleError&) const = default;
};

class TextBundleWrapper {
 public:
  static constexpr std::string_view kInfoFileName = "info.json";
  static constexpr std::string_view kAssetsFolderName = "assets";
  static constexpr std::string_view kDefaultTextFileName = "text.md";
  static constexpr std::string_view kMarkdownType = "net.daringfireball.markdown";
  static constexpr std::string_view kPackageExtension = "textbundle";
  static constexpr int kVersion = 2;
  // info.json holds a handful of short keys; anything bigger or deeper is not one and is
  // ignored (logged) rather than parsed.
  static constexpr std::size_t kMaxInfoBytes = 1 << 20;
  static constexpr int kMaxInfoDepth = 32;

  // An empty package: no text, no assets, version 2, the Markdown type, not transient.
  static std::shared_ptr<TextBundleWrapper> make();

  // Reads the package folder at `path` (caps as for FileWrapper::read; files are read into
  // memory, never mapped).
  [[nodiscard]] static std::expected<std::shared_ptr<TextBundleWrapper>, TextBundleError> read(
      const std::string& path, const orvane::platform::FileReadingOptions& options = {});
  // Makes a package of a folder wrapper already in memory; the wrapper becomes the package's
  // and is edited by it. `pathForMessages` names it in errors and log lines.
  [[nodiscard]] static std::expected<std::shared_ptr<TextBundleWrapper>, TextBundleError>
  fromFileWrapper(std::shared_ptr<orvane::platform::FileWrapper> folder,
                  std::string_view pathForMessages = {});

  // Whether the item at `path` is a TextBundle: a folder (links followed) whose extension is
  // "textbundle" in any letter case.
  static bool urlConformsToTextBundle(const std::string& path);
  // Whether it is a TextPack: a regular file (links followed) whose extension is "textpack"
  // or one registered with addValidZipFileExtension, in any letter case.
  static bool urlConformsToTextPack(const std::string& path);
  // Registers a zip-based package extension; the same as satchel::addValidZipFileExtension.
  static void addValidZipFileExtension(std::string_view extension);

  TextBundleWrapper(const TextBundleWrapper&) = delete;
  TextBundleWrapper& operator=(const TextBundleWrapper&) = delete;

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  // The name of the text file in the folder: the one read, else "text.md".
  const std::string& textFileName() const { return textFileName_; }

  // The version read (2 for a new package); a package is always written as version 2.
  int version() const { return version_; }
  const std::string& type() const { return type_; }
  void setType(std::string type) { type_ = std::move(type); }
  bool transient() const { return transient_; }
  void setTransient(bool transient) { transient_ = transient; }
  const std::string& creatorIdentifier() const { return creatorIdentifier_; }
  void setCreatorIdentifier(std::string identifier) { creatorIdentifier_ = std::move(identifier); }
  const std::optional<std::string>& creatorURL() const { return creatorURL_; }
  void setCreatorURL(std::optional<std::string> url) { creatorURL_ = std::move(url); }
  const std::optional<std::string>& sourceURL() const { return sourceURL_; }
  void setSourceURL(std::optional<std::string> url) { sourceURL_ = std::move(url); }
  // Keys of info.json that this class does not interpret, each with its value as compact
  // JSON text; written back unchanged.
  const std::map<std::string, std::string>& additionalInfo() const { return additionalInfo_; }

  // The whole package as a folder wrapper, with info.json and the text file brought up to
  // date (left as they are when unchanged, so a save can keep them in place). Owned by the
  // package; valid until the package goes away.
  std::shared_ptr<orvane::platform::FileWrapper> fileWrapper();
  // The "assets" folder wrapper; created (empty) when the package has none.
  std::shared_ptr<orvane::platform::FileWrapper> assetsFileWrapper();

  // The item at a package-relative path such as "assets/cat.png"; when nothing is there and
  // the path holds percent escapes (as Markdown links write spaces), the decoded path is
  // tried too. Null when absent or when the path leaves the package ("..", absolute).
  std::shared_ptr<orvane::platform::FileWrapper> assetFileWrapperAtPath(
      std::string_view path) const;
  // The asset with exactly this file name in the assets folder, or null.
  std::shared_ptr<orvane::platform::FileWrapper> assetFileWrapperNamed(std::string_view name) const;
  // Adds an asset under its file name (else its preferred file name) and answers the name it
  // was stored under: "cat 2.png" when "cat.png" (in any letter case or Unicode form) is
  // taken. None when the wrapper has no usable name.
  [[nodiscard]] std::optional<std::string> insertAssetFileWrapper(
      const std::shared_ptr<orvane::platform::FileWrapper>& asset);
  // Removes an asset (by identity); false when it is not in the assets folder.
  bool removeAssetFileWrapper(const orvane::platform::FileWrapper& asset);

  // Writes the package folder to `path` (see FileWrapper::write: replaced in one step).
  [[nodiscard]] std::expected<void, orvane::platform::FileWrapperError> write(
      const std::string& path, const orvane::platform::FileWritingOptions& options = {});

 private:
  TextBundleWrapper();
  std::string infoJson() const;
  void readInfo(const orvane::platform::FileWrapper& info, std::string_view where);

  std::shared_ptr<orvane::platform::FileWrapper> root_;
  std::string text_;
  std::string textFileName_{kDefaultTextFileName};
  int version_ = kVersion;
  std::string type_{kMarkdownType};
  bool transient_ = false;
  std::string creatorIdentifier_;
  std::optional<std::string> creatorURL_;
  std::optional<std::string> sourceURL_;
  std::map<std::string, std::string> additionalInfo_;
};

}  // namespace satchel
