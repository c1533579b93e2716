#pragma once
// What kind of item an entry is, decided from its extension (and, for unknown extensions,
// the type registry) without reading the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Url.h"

namespace orvane {

enum class DocumentKind : std::uint8_t {
  folder,
  zipArchive,
  plainTextDocument,
  textbundleDocument,
  image,
  video,
  genericDocument,
};

inline constexpr std::array<DocumentKind, 7> kAllDocumentKinds{
    DocumentKind::folder, DocumentKind::zipArchive, DocumentKind::plainTextDocument,
    DocumentKind::textbundleDocument, DocumentKind::image, DocumentKind::video,
    DocumentKind::genericDocument};

std::string_view rawValue(DocumentKind kind);
[[nodiscard]] std::optional<DocumentKind> documentKindFromRawValue(std::string_view raw);

struct DocumentKinds {
  DocumentKinds() = delete;
  // All lower case, in this order.
  static const std::vector<std::string>& markdownDocumentExtensions();    // the eleven
  static const std::vector<std::string>& plainTextDocumentExtensions();   // those and "txt"
  static const std::vector<std::string>& textbundleDocumentExtensions();  // textbundle, textpack, nimbo
  static const std::vector<std::string>& editableDocumentExtensions();    // the two lists above
  static const std::vector<DocumentKind>& editableDocumentKinds();        // plain text, textbundle

  // The kind for an item: folders first, then the note tables, then "zip", then the type
  // registry (images, movies and audiovisual content, zip archives), else generic.
  static DocumentKind kindFor(std::string_view path, bool isDirectory);
  static DocumentKind kindFor(const platform::URL& url, bool isDirectory);

 private:
  static DocumentKind kindForExtension(const std::string& extension);
};

constexpr bool isEditableDocument(DocumentKind kind) {
  return kind == DocumentKind::plainTextDocument || kind == DocumentKind::textbundleDocument;
}

}  // namespace orvane
