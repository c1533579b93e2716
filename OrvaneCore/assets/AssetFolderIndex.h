#pragma once
// What one folder holds, as storing new assets there needs it: the names taken, and per
// extension, each file's size and (computed only when a new file has that size) a hash of
// its bytes. Storing many files at once builds it once and tells it of each file stored, so
// each new file costs a lookup instead of a listing and a read of every file of its kind.
// Reuse stays exact: a hash hit is confirmed by comparing the bytes.
//
// It is a snapshot: a file another program adds or changes afterwards is still never
// written over (storing refuses taken names), it is only not found for reuse. Main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrvaneCore/assets/AssetDestination.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/foundations/SiblingNames.h"

namespace orvane {

class AssetFolderIndex {
 public:
  // Lists `folder` once; files are measured and read only when a new file needs them.
  explicit AssetFolderIndex(const CanonicalFileURL& folder);

  const CanonicalFileURL& folder() const { return folder_; }

  // Where a new file named `filename` goes, by the rule of `AssetDestination::resolve`. With
  // the new file's `size`, its bytes are not asked for when no file of its kind has that size.
  AssetDestination resolve(std::string_view filename, const std::function<std::optional<std::string>()>& contents,
                           std::optional<std::size_t> size = std::nullopt);

  // A file now stored under `name` in the folder, with its bytes when they are at hand.
  void didStore(const std::string& name, const std::optional<std::string>& bytes);
  // A name found taken while storing (another program got there first).
  void didFindTaken(const std::string& name);

 private:
  // The files of one extension with the same size.
  struct SameSize {
    std::vector<std::string> unhashed;
    std::unordered_map<std::size_t, std::vector<std::string>> byHash;  // names sorted by bytes
  };
  struct Kind {
    std::unordered_set<std::string> members;  // every name of the extension, files or not
    std::vector<std::string> unmeasured;
    std::unordered_map<std::size_t, SameSize> bySize;
  };

  void add(const std::string& name, const std::optional<std::string>& bytes);
  void measure(Kind& kind);
  std::optional<std::string> sameBytes(Kind& kind, const std::string& bytes);

  CanonicalFileURL folder_;
  SiblingNames names_;
  std::unordered_map<std::string, Kind> kinds_;                  // lower-cased extension → files
  std::unordered_map<std::string, long long> nextNumber_;        // name → first number not known taken
};

// The folder indexes of one operation that stores many files. Its copies are made durable
// together, by one sync of each file system written, before the operation refers to them.
class AssetFolderIndexes {
 public:
  AssetFolderIndex& of(const CanonicalFileURL& folder);

  // A file was written into the folder at `path` without being synced.
  void didWriteUnsynced(std::string path);
  // Syncs the file systems written since the last call; the first error, when any failed.
  [[nodiscard]] std::optional<std::error_code> syncWritten();

 private:
  std::unordered_map<std::string, std::unique_ptr<AssetFolderIndex>> byFolder_;
  std::vector<std::string> unsynced_;  // folder paths
};

}  // namespace orvane
