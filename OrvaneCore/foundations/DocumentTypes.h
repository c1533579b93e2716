#pragma once
// The five document content types the library works with. Each is declared once, on first
// use, with the process's type registry, so extension lookups and conformance tests know
// them even where no other program declares them.

#include <string>
#include <string_view>

namespace orvane {

struct DocumentType {
  std::string identifier;
  bool operator==(const DocumentType&) const = default;
  // Conformance through the type registry (declared parents, then the MIME database).
  bool conformsTo(const DocumentType& other) const;
};

struct DocumentTypes {
  DocumentTypes() = delete;
  // The public Markdown type (imported).
  static const DocumentType& markdown();
  // The application's own Markdown variant (exported; conforms to `markdown`).
  static const DocumentType& markdownVariant();
  // The TextBundle package (imported).
  static const DocumentType& textBundle();
  // The zipped TextBundle (imported).
  static const DocumentType& textPack();
  // The application's own zipped package (exported).
  static const DocumentType& nimbo();

  // Exact identifier equality with one of the three package types. A type that merely
  // conforms to one of them is not a package type.
  static bool isPackageType(const DocumentType& type);
};

}  // namespace orvane
