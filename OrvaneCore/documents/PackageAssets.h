#pragma once
// What a package of a note carries: for a package, its own assets; for a plain note, every
// image it shows that is reachable through the asset access (the workspace, started scopes,
// granted folders) and is a regular file. Everything else keeps its reference as written
// and is listed with the reason.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"

namespace orvane {

// An image reference of a note: its destination as a reader sees it, and its 1-based line.
struct ImageReference {
  std::string destination;
  std::size_t line = 0;
};

// The images a Markdown text shows, in order; a reference-style image whose label has no
// definition is no image (it reads as text in brackets).
std::vector<ImageReference> imageReferences(std::string_view markdown);

struct PackageAssets {
  struct Carried {
    std::string reference;  // as written in the note ("assets/x.png" for a package's own)
    std::string file;       // the file it comes from: its path, or its name in the package
  };
  struct Skipped {
    std::string reference;
    std::size_t line = 0;
    // "remote" or "embedded" (not a file), "restricted" or "missing" (its access),
    // "not a file", "unreadable", or the error's description.
    std::string reason;
  };
  std::vector<MarkdownCoreDocument::CarriedAsset> assets;  // what `writeBundle` takes
  std::vector<Carried> carried;
  std::vector<Skipped> skipped;
};

// The assets a package written from `document` carries. A file named by several
// references is read and carried once. A plain note needs `access` (without it every image
// is skipped with the reason); a package needs none. Main thread (asset access).
PackageAssets packageAssets(MarkdownCoreDocument& document, AssetAccess* access);

}  // namespace orvane
