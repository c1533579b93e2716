/*
 * Sorts the destination text of a note's link or image into asset path, web address or embedded
 * image, and turns embedded images into file wrappers. AssetPath::make has no rules of its own but
 * asks AttachmentSource::fromMarkdown. For an embedded image, decodeEmbeddedImage yields the
 * extension and data URI that makeEmbeddedImageFileWrapper takes; both give an empty result
 * instead of an error.
 */
#include "OrvaneCore/documents/AssetPath.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include "Platform/Text.h"

namespace orvane {
namespace {

// The byte length of the first `count` characters (code points) of `text`; invalid bytes
// count as one character each.
std::size_t prefixBytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    std::size_t next = std::min(text.size(), i + length);
    for (std::size_t j = i + 1; j < next; ++j) {
      // A lead byte without its continuation bytes counts alone, and scanning resumes right after
      // it: in E2 28 A1 the lead promises 3 bytes, 28 breaks the promise, so next falls back to i
      // + 1 and "(" is counted on its own.
      if ((static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
        next = i + 1;
        break;
      }
    }
    i = next;
  }
  return i;
}

}  // namespace

std::optional<AssetPath> AssetPath::make(std::string_view text) {
  AttachmentSource source = AttachmentSource::fromMarkdown(text);
  if (const AssetPath* path = source.assetPath()) return *path;
  return std::nullopt;
}

AttachmentSource AttachmentSource::fromMarkdown(std::string_view text) {
  std::string_view head = text.substr(0, prefixBytes(text, 16));
  std::size_t colon = head.find(':');
  if (colon == std::string_view::npos) return asset(AssetPath::fromRawValue(std::string(text)));
  std::string scheme = platform::lowercased(head.substr(0, colon));
  if (scheme == "data") return foreign(ForeignImage::embedded);
  if (scheme == "http" || scheme == "https") return foreign(ForeignImage::remote);
  return asset(AssetPath::fromRawValue(std::string(text)));
}

std::optional<std::pair<std::string, fennel::DataURI>> decodeEmbeddedImage(std::string_view text) {
  auto uri = fennel::DataURI::fromString(text);
  if (!uri || !uri->isImage()) return std::nullopt;
  auto extension = uri->preferredFilenameExtension();
  if (!extension) return std::nullopt;
  return std::make_pair(std::move(*extension), std::move(*uri));
}

std::shared_ptr<platform::FileWrapper> makeEmbeddedImageFileWrapper(
    const fennel::DataURI& dataURI, std::string_view pathExtension) {
  const auto& bytes = dataURI.data();
  // Empty input would still hash, giving every such image one shared name.
  if (bytes.empty()) return nullptr;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; the length check covers the four digest bytes read for the
  // name.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length < 4) {
    return nullptr;
  }
  std::string name = fmt::format("image-{:02x}{:02x}{:02x}{:02x}.{}", digest[0], digest[1],
                                 digest[2], digest[3], pathExtension);
  return platform::FileWrapper::makeRegularFile(std::string(bytes.begin(), bytes.end()),
                                                std::move(name));
}

}  // namespace orvane
