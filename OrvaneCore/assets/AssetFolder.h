#pragma once
// Where the assets of a plain Markdown note go: beside it, in a subfolder with a fixed
// name, or in a subfolder named after the note.

#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

// A folder name that is safe to append to a folder: trimmed of white space and line breaks,
// not empty, not "." or "..", without "/" or NUL.
class AssetFolderName {
 public:
  [[nodiscard]] static std::optional<AssetFolderName> make(std::string_view text);
  const std::string& name() const { return name_; }
  bool operator==(const AssetFolderName&) const = default;

 private:
  explicit AssetFolderName(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

class AssetFolder {
 public:
  enum class Case { subfolder, besideDocument, subfolderNamedAfterDocument };

  static AssetFolder subfolder(AssetFolderName named) { return AssetFolder(Case::subfolder, std::move(named)); }
  static AssetFolder besideDocument() { return AssetFolder(Case::besideDocument, std::nullopt); }
  static AssetFolder subfolderNamedAfterDocument() {
    return AssetFolder(Case::subfolderNamedAfterDocument, std::nullopt);
  }
  static AssetFolder defaultFolder() { return besideDocument(); }

  Case kind() const { return case_; }
  // The name of a `subfolder`; no value for the other cases.
  const std::optional<AssetFolderName>& subfolderName() const { return name_; }

  // The folder for the assets of a document in `folder` titled `title`. A title that could
  // not name a folder of its own ("", ".", "..", with "/") keeps the assets beside the
  // document rather than leave its folder.
  CanonicalFileURL directoryForDocumentIn(const CanonicalFileURL& folder, std::string_view title) const;

  bool operator==(const AssetFolder&) const = default;

 private:
  AssetFolder(Case c, std::optional<AssetFolderName> name) : case_(c), name_(std::move(name)) {}
  Case case_;
  std::optional<AssetFolderName> name_;
};

}  // namespace orvane
