/*
 * Maps each document kind to a fixed pair of symbol name and accessible description. Everything is
 * a compile-time constant over string literals, so the views stay valid for the whole run.
 */
#pragma once
// The symbol shown for each kind of entry, as data: the symbol name and its accessible
// description. Drawing them is the application's business.

#include <string_view>

#include "OrvaneCore/entries/DocumentKind.h"

namespace orvane {

struct SidebarSymbol {
  // Views, not copies: text given to a symbol made elsewhere must outlive it.
  std::string_view symbolName;
  std::string_view accessibilityDescription;
  bool operator==(const SidebarSymbol&) const = default;
};

struct SidebarIcon {
  SidebarIcon() = delete;
  static constexpr SidebarSymbol folder{"folder.fill", "folder"};
  static constexpr SidebarSymbol zipArchive{"zipper.page", "zip archive"};
  static constexpr SidebarSymbol plainTextDocument{"text.page", "document"};
  // Shares its description with plain text, so the two compare unequal by symbol name alone.
  static constexpr SidebarSymbol textbundleDocument{"text.rectangle.page", "document"};
  static constexpr SidebarSymbol image{"photo.stack", "image"};
  static constexpr SidebarSymbol video{"film.stack", "video"};
  static constexpr SidebarSymbol genericDocument{"document", "generic document"};
  // No kind leads to this one; imageFor() does not return it.
  static constexpr SidebarSymbol icloudDownload{"icloud.and.arrow.down", "Download from iCloud"};

  static constexpr double filePointSize = 13;
  static constexpr double folderPointSize = 15;

  static constexpr SidebarSymbol imageFor(DocumentKind kind) {
    // Without a default case, compilers can warn when a new kind is not handled.
    switch (kind) {
      case DocumentKind::folder: return folder;
      case DocumentKind::zipArchive: return zipArchive;
      case DocumentKind::plainTextDocument: return plainTextDocument;
      case DocumentKind::textbundleDocument: return textbundleDocument;
      case DocumentKind::image: return image;
      case DocumentKind::video: return video;
      case DocumentKind::genericDocument: return genericDocument;
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return genericDocument;
  }
};

}  // namespace orvane
