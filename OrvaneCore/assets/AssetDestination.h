#pragma once
// Where a new asset file goes in a folder: the first free name of name, name 2, name 3, …,
// unless a file of the folder with the same extension (any name: "pic2.png" finds an
// identical "pic 2.png") already holds exactly the same bytes, which is then reused.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

class AssetDestination {
 public:
  enum class Case { alreadyStored, free };

  static AssetDestination alreadyStored(CanonicalFileURL url) { return {Case::alreadyStored, std::move(url)}; }
  static AssetDestination free(CanonicalFileURL url) { return {Case::free, std::move(url)}; }

  // `contents` gives the new file's bytes (or none when they cannot be had); it is called at
  // most once, and not at all when the first name is free and no other file of the folder
  // has the name's extension. A name is taken when any sibling
  // has its identity (letter case and Unicode form ignored). A file name that could leave
  // the folder or name nothing ("a/b", "..", "", NUL bytes) is first made into a plain
  // name, so the answer always lies directly inside `folder`.
  static AssetDestination resolve(std::string_view filename, const CanonicalFileURL& folder,
                                  const std::function<std::optional<std::string>()>& contents);

  // The single-component name `resolve` works with.
  static std::string safeFilename(std::string_view filename);

  Case kind() const { return case_; }
  const CanonicalFileURL& url() const { return url_; }
  bool operator==(const AssetDestination&) const = default;

 private:
  AssetDestination(Case c, CanonicalFileURL url) : case_(c), url_(std::move(url)) {}
  Case case_;
  CanonicalFileURL url_;
};

}  // namespace orvane
