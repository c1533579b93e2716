#pragma once
// Archived packages (TextPack, nimbo): zipping a package folder into an archive and
// unpacking an archive into a fresh folder, on Satchel's zip facility. Creating the shared
// instance registers "textpack" and "nimbo" as archive extensions, once per process.
//
// Both operations block for the whole archive. Any thread (the core calls them on the
// main thread).

#include <expected>
#include <string>
#include <variant>

#include "Satchel/Zip.h"

namespace orvane {

struct ZipManagerError {
  // Nothing usable came out of the archive; the text is "Cannot unzip " and the archive's URL.
  struct UnzipError {
    std::string text;
    bool operator==(const UnzipError&) const = default;
  };
  std::variant<UnzipError, satchel::ZipError> value;

  bool operator==(const ZipManagerError&) const = default;
  std::string describe() const;
};

class ZipManager {
 public:
  static const ZipManager& shared();

  // Zips the one item at `path` (a package folder) into the archive `zipFilePath`, stored
  // uncompressed, under the item's own name. The archive is replaced only when complete.
  [[nodiscard]] std::expected<void, ZipManagerError> zipFile(
      const std::string& path, const std::string& zipFilePath,
      const satchel::ZipWriteOptions& options = {}) const;

  // Unpacks the archive into the existing folder `destination` (nothing there is ever
  // replaced: a clash fails the whole unpacking) and answers the package folder it put
  // there: its visible top-level folder first in name order, else its first visible item.
  // Items that were in `destination` before are never the answer. An archive with no
  // visible item fails with UnzipError. An archive whose text file ("text.md", …) lies at
  // its root, as some programs write them, is the package itself: it is unpacked into a new
  // folder "<archive name>.textbundle" in `destination`, which is the answer.
  [[nodiscard]] std::expected<std::string, ZipManagerError> unzipFile(
      const std::string& archivePath, const std::string& destination) const;

 private:
  ZipManager();
};

}  // namespace orvane
