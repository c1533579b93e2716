#pragma once
// Where a new or edited asset of a note goes, by the workspace's asset-folder rule: into
// the note's package, beside a plain note, in a fixed subfolder or one named after the
// note. A file already inside the workspace stays where it is; a taken name gets a numbered
// variant; a file whose bytes are already stored under a candidate name is reused. Nothing
// existing is ever overwritten, except an edited asset written back over the file the note
// shows (updateAsset), and only inside the note's folder or workspace. See PLACEMENT.md.
//
// These are the workspace's placement operations; they take the workspace as their first
// argument because the workspace sits in a lower module than documents. Main thread; they
// copy and write synchronously. Failures are logged (category "workspace") and answered as
// `notStored` with the reason.

#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "OrvaneCore/documents/AssetPath.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/FileWrapper.h"

namespace orvane {

class AssetFolderIndexes;
class Workspace;

struct AssetNotStoredReason {
  // The process may not reach the document's folder; access must be asked for it.
  struct FolderNotGranted {
    CanonicalFileURL folder;
    bool operator==(const FolderNotGranted&) const = default;
  };
  struct WriteFailed {
    bool operator==(const WriteFailed&) const = default;
  };
  struct DocumentNeverSaved {
    bool operator==(const DocumentNeverSaved&) const = default;
  };
  std::variant<FolderNotGranted, WriteFailed, DocumentNeverSaved> value;
  bool operator==(const AssetNotStoredReason&) const = default;
  // "folderNotGranted", "writeFailed", "documentNeverSaved".
  std::string_view caseName() const;
};

class AssetPlacement {
 public:
  // Stored inside the document's package; the path is package-relative (assets/cat.png).
  struct Bundled {
    std::string assetPath;
    bool operator==(const Bundled&) const = default;
  };
  // Copied or written to `at`, or, with `reused`, found there with the same bytes (nothing
  // was written); the path is relative to the document's folder.
  struct Stored {
    CanonicalFileURL at;
    std::string assetPath;
    bool reused = false;
    bool operator==(const Stored&) const = default;
  };
  // Not copied: the file stays at `at` and the note refers to it by `assetPath`.
  struct LeftInPlace {
    CanonicalFileURL at;
    std::string assetPath;
    bool operator==(const LeftInPlace&) const = default;
  };
  // Nothing stored; the path is the offered file's own name, or the note's reference for a
  // failed write-back.
  struct NotStored {
    std::string assetPath;
    AssetNotStoredReason reason;
    bool operator==(const NotStored&) const = default;
  };
  std::variant<Bundled, Stored, LeftInPlace, NotStored> value;

  bool operator==(const AssetPlacement&) const = default;
  // The path to write into the note, whichever the case.
  const std::string& assetPath() const;
  // "bundled", "stored", "leftInPlace", "notStored".
  std::string_view caseName() const;
};

// Places an existing file for `document`. Fails only when the document is a package and the
// file cannot be read into it. One operation that places many files passes the same
// `indexes`, so each destination folder is listed and read once for all of them.
[[nodiscard]] std::expected<AssetPlacement, platform::FileWrapperError> addAssetAt(
    Workspace& workspace, const CanonicalFileURL& source, MarkdownCoreDocument& document,
    AssetFolderIndexes* indexes = nullptr);

// Places contents held in memory (a paste, a converted embedded image): always stored, even
// when a file of the workspace holds the same bytes elsewhere.
AssetPlacement addAsset(Workspace& workspace, const std::shared_ptr<platform::FileWrapper>& wrapper,
                        MarkdownCoreDocument& document);

// Writes edited contents back over the asset the note refers to at `path`, so the note keeps
// its reference: inside a package, or over an available regular file that lies in the
// note's folder or (for a folder workspace) in the workspace. Anything else is placed as a
// new asset.
AssetPlacement updateAsset(Workspace& workspace, const AssetPath& path,
                           MarkdownCoreDocument& document,
                           const std::shared_ptr<platform::FileWrapper>& wrapper);

}  // namespace orvane
