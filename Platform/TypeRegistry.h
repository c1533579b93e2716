#pragma once
// Content types: the note formats we declare ourselves, in front of the system's
// shared MIME database (through GIO) for everything else.
//
// A type is named by an identifier: a reverse-DNS identifier for the declared note formats,
// a MIME type for the rest. Conformance follows declared parents, then the MIME database's
// sub-class relation. Thread-safe; lookups by extension are cached.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct TypeDeclaration {
  std::string identifier;
  std::vector<std::string> conformsTo;  // identifiers of parents
  std::vector<std::string> extensions;  // lower case, without the dot
  // A MIME type whose system description this type borrows; used when `descriptionKey` is empty.
  std::string mimeType;
  // A key of the library's string table giving the description.
  std::string descriptionKey;
  std::string descriptionComment;
};

// Supertypes with a fixed meaning, answered from the MIME media type.
inline constexpr std::string_view kImageType = "image/*";
inline constexpr std::string_view kMovieType = "video/*";
inline constexpr std::string_view kAudiovisualContentType = "audiovisual/*";  // video/* or audio/*
inline constexpr std::string_view kZipArchiveType = "application/zip";
inline constexpr std::string_view kDirectoryType = "inode/directory";

class TypeRegistry {
 public:
  static TypeRegistry& shared();

  // Adds a declaration; a later declaration of the same identifier replaces the earlier one.
  void declare(TypeDeclaration declaration);
  [[nodiscard]] std::optional<TypeDeclaration> declaration(std::string_view identifier) const;

  // The type of a file name extension (declared types first), or no value when neither our
  // table nor the MIME database knows the extension as a data type.
  [[nodiscard]] std::optional<std::string> typeForExtension(std::string_view extension) const;

  bool conforms(std::string_view type, std::string_view supertype) const;

  // The localized, human-readable description of a type; empty when there is none.
  std::string description(std::string_view type) const;

 private:
  TypeRegistry();
  struct State;
  State* state_;
};

}  // namespace orvane::platform
