#pragma once
// Random change to a folder tree, as users and programs make it: new, deleted, renamed,
// re-cased and atomically saved files, folders made, renamed, moved out and back in, and
// bursts of new notes. Seeded, so that a failure replays.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvane::testing {

class FolderChurn {
 public:
  // Changes happen below `root`; `outside` (made when needed) is where folders go when
  // moved out and come back from.
  FolderChurn(std::filesystem::path root, std::filesystem::path outside, std::uint64_t seed);

  // One change, chosen at random.
  void step();

 private:
  std::size_t pick(std::size_t n);
  std::string name(const char* extension);
  std::vector<std::filesystem::path> items(bool folders);
  std::filesystem::path someFolder();
  std::optional<std::filesystem::path> someFile();

  void createFile();
  void deleteSomething(bool folder);
  void renameInPlace();
  void renameFolder();
  void moveBetweenFolders();
  void caseOnlyRename();
  void atomicSave();
  void makeFolder();
  void moveFolderOutOrIn();
  void burst();
  void modify();

  std::filesystem::path root_;
  std::filesystem::path outside_;
  std::mt19937_64 random_;
  int counter_ = 0;
};

}  // namespace orvane::testing
