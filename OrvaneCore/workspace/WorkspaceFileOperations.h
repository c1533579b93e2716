#pragma once
// What the workspace's file operations (create, duplicate, rename, move, copy, trash)
// answer. The operations themselves are members of `Workspace`.
//
// The rules every operation keeps:
// - Nothing is ever replaced. New items are created exclusively; moves and copies end in a
//   rename that refuses an existing destination; a copy is made under a temporary name in
//   the destination folder first, so a failure leaves no partial item behind.
// - A name counts as taken when any sibling has the same identity (NFC + lower-case), as
//   the workspace identifies items by it; only a rename of an item to another spelling of
//   its own name passes.
// - Names must be one plain component: no "/", no control character (U+0000–U+001F,
//   U+007F), not "." or "..", valid UTF-8, at most 255 bytes. Writes happen only inside the workspace's folder, checked on the real
//   path (symbolic links resolved), and relative to the opened folder.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

// What creating or duplicating an item gives.
struct FileCreationResult {
  struct Created {
    CanonicalFileURL url;
    bool operator==(const Created&) const = default;
  };
  // The target is not a folder inside this workspace.
  struct InvalidDirectory {
    CanonicalFileURL url;
    bool operator==(const InvalidDirectory&) const = default;
  };
  // The workspace is a single file.
  struct UnsupportedWorkspaceKind {
    bool operator==(const UnsupportedWorkspaceKind&) const = default;
  };
  std::variant<Created, InvalidDirectory, UnsupportedWorkspaceKind> value;

  static FileCreationResult created(CanonicalFileURL url) { return {Created{std::move(url)}}; }
  static FileCreationResult invalidDirectory(CanonicalFileURL url) {
    return {InvalidDirectory{std::move(url)}};
  }
  static FileCreationResult unsupportedWorkspaceKind() { return {UnsupportedWorkspaceKind{}}; }

  // The new item's URL; null unless created.
  const CanonicalFileURL* createdURL() const {
    const auto* created = std::get_if<Created>(&value);
    return created ? &created->url : nullptr;
  }
  bool operator==(const FileCreationResult&) const = default;
  std::string describe() const;
};

// A name the user typed that cannot name an item. The texts are fixed, not translated.
struct RenameError {
  enum class Case { emptyName, reservedName, invalidCharacters };
  Case value;
  bool operator==(const RenameError&) const = default;
  // "The file name can’t be empty." / "“.” and “..” aren’t valid file names." /
  // "File names can’t contain “/” or null characters."
  std::string describe() const;
};

struct FileOperationError {
  // The name is not usable (checked before anything touches the disk).
  struct InvalidName {
    RenameError reason;
    bool operator==(const InvalidName&) const = default;
  };
  // A file-system call failed; `path` is the item it was about. EEXIST means the name (or
  // a sibling spelled differently, named in `path`) is taken; ENAMETOOLONG a name over 255
  // bytes; EILSEQ a name that is not valid UTF-8.
  struct FileSystem {
    std::error_code code;
    std::string path;
    bool operator==(const FileSystem&) const = default;
  };
  // The item, or the target folder, is not inside this workspace's folder.
  struct OutsideWorkspace {
    std::string path;
    bool operator==(const OutsideWorkspace&) const = default;
  };
  // A folder cannot be moved or copied into itself or into a folder below it.
  struct IntoItself {
    std::string source;
    std::string destination;
    bool operator==(const IntoItself&) const = default;
  };
  // A move between volumes placed the whole copy at `destination`, but left at `source`
  // what changed (or appeared) there during the move, rather than delete it.
  struct SourceKept {
    std::string source;
    std::string destination;
    bool operator==(const SourceKept&) const = default;
  };
  std::variant<InvalidName, FileSystem, OutsideWorkspace, IntoItself, SourceKept> value;

  static FileOperationError fileSystem(std::error_code code, std::string path) {
    return {FileSystem{code, std::move(path)}};
  }
  // The OS error of a `FileSystem` failure; empty otherwise.
  std::error_code code() const {
    const auto* failure = std::get_if<FileSystem>(&value);
    return failure ? failure->code : std::error_code();
  }
  bool operator==(const FileOperationError&) const = default;
  std::string describe() const;
};

namespace fileoperations {
// A user's text trimmed of white space and line breaks at both ends.
std::string trimmedName(std::string_view text);
// Why `name` cannot be one plain component; no value when it can. Only the three `RenameError`
// cases; length and encoding are reported as `FileSystem` failures by the operations.
std::optional<RenameError> nameProblem(std::string_view name);
}  // namespace fileoperations

}  // namespace orvane
