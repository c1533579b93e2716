#pragma once
// What the destination of a link or image in a note refers to: a file that belongs to the
// note (an asset path), a web address, or an image embedded as a data URI; where an asset
// path points for a document; and embedded images turned into files.
//
// Immutable values, usable on any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "Fennel/DataURI.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/FileAccess.h"
#include "Platform/FileWrapper.h"

namespace orvane {

// A reference exactly as the note writes it (images/cat.png, ../a.pdf, assets/cat.png):
// no percent decoding, no case folding, no ".." resolution.
class AssetPath {
 public:
  // No value for a web address or a data URI.
  [[nodiscard]] static std::optional<AssetPath> make(std::string_view text);
  static AssetPath fromRawValue(std::string rawValue) { return AssetPath(std::move(rawValue)); }

  const std::string& rawValue() const { return rawValue_; }
  bool operator==(const AssetPath&) const = default;

 private:
  explicit AssetPath(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

enum class ForeignImage { remote, embedded };

class AttachmentSource {
 public:
  // The classification: the text before the first ":" within its first 16 characters,
  // lower-cased, decides: "data" is embedded, "http" and "https" are remote, anything
  // else (no colon there, a file URL, a drive letter, any other scheme) is an asset path.
  static AttachmentSource fromMarkdown(std::string_view text);

  static AttachmentSource asset(AssetPath path) { return AttachmentSource(std::move(path)); }
  static AttachmentSource foreign(ForeignImage kind) { return AttachmentSource(kind); }

  bool isAsset() const { return std::holds_alternative<AssetPath>(value_); }
  const AssetPath* assetPath() const { return std::get_if<AssetPath>(&value_); }
  std::optional<ForeignImage> foreignImage() const {
    if (const auto* kind = std::get_if<ForeignImage>(&value_)) return *kind;
    return std::nullopt;
  }
  bool operator==(const AttachmentSource&) const = default;

 private:
  explicit AttachmentSource(std::variant<AssetPath, ForeignImage> value)
      : value_(std::move(value)) {}
  std::variant<AssetPath, ForeignImage> value_;
};

// Where an asset path of a document points.
class AssetResolution {
 public:
  // The document is a package: whether it holds an asset at that path, and where that
  // asset lies on disk (in the package folder or the unpacked copy of an archive); no
  // location without either, or when the path leads out of the package.
  struct Bundled {
    bool present = false;
    std::optional<CanonicalFileURL> onDiskURL;
    bool operator==(const Bundled&) const = default;
  };

  static AssetResolution bundled(bool present, std::optional<CanonicalFileURL> onDiskURL) {
    return AssetResolution(Bundled{present, std::move(onDiskURL)});
  }
  // The document is a plain file: the access verdict for the file the path names.
  static AssetResolution file(FileAccess access) { return AssetResolution(std::move(access)); }

  bool isBundled() const { return std::holds_alternative<Bundled>(value_); }
  const Bundled* bundledValue() const { return std::get_if<Bundled>(&value_); }
  const FileAccess* fileAccess() const { return std::get_if<FileAccess>(&value_); }
  bool operator==(const AssetResolution&) const = default;

 private:
  explicit AssetResolution(std::variant<Bundled, FileAccess> value) : value_(std::move(value)) {}
  std::variant<Bundled, FileAccess> value_;
};

// The extension and the parsed data URI of an embedded image; none unless the text is a
// data URI of an image type with a usual file name extension.
[[nodiscard]] std::optional<std::pair<std::string, fennel::DataURI>> decodeEmbeddedImage(
    std::string_view text);

// A regular-file wrapper of the image's bytes with the preferred file name
// "image-<first 8 hex digits of the bytes' SHA-256>.<extension>": the same image always
// gets the same name, so placing it twice stores it once. None when the URI holds no bytes.
[[nodiscard]] std::shared_ptr<platform::FileWrapper> makeEmbeddedImageFileWrapper(
    const fennel::DataURI& dataURI, std::string_view pathExtension);

}  // namespace orvane

template <>
struct std::hash<orvane::AssetPath> {
  std::size_t operator()(const orvane::AssetPath& path) const noexcept {
    return std::hash<std::string>{}(path.rawValue());
  }
};
