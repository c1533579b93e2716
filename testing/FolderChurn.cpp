/*
 * Makes one random change to a real folder tree for each call of step(). The step draws an
 * operation, which lists the tree afresh, picks its files or folders from that list and changes
 * them on disk, so nothing about the tree is remembered between steps. What does carry over is the
 * random generator, from which all choices come, and the counter that keeps new names apart.
 * Operations that find nothing to work on leave the tree as it is.
 */
#include "testing/FolderChurn.h"

#include <cctype>
#include <fstream>

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {
void write(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is written out before a
  // caller renames the file.
  std::ofstream(path) << text;
}
}  // namespace

FolderChurn::FolderChurn(fs::path root, fs::path outside, std::uint64_t seed)
    : root_(std::move(root)), outside_(std::move(outside)), random_(seed) {}

void FolderChurn::step() {
  // Of 13 equal chances, creating a file has two; default is reached by 12 alone.
  switch (pick(13)) {
    case 0:
    case 1:
      createFile();
      break;
    case 2:
      deleteSomething(false);
      break;
    case 3:
      renameInPlace();
      break;
    case 4:
      moveBetweenFolders();
      break;
    case 5:
      caseOnlyRename();
      break;
    case 6:
      atomicSave();
      break;
    case 7:
      makeFolder();
      break;
    case 8:
      moveFolderOutOrIn();
      break;
    case 9:
      burst();
      break;
    case 10:
      modify();
      break;
    case 11:
      renameFolder();
      break;
    default:
      deleteSomething(true);
      break;
  }
}

std::size_t FolderChurn::pick(std::size_t n) {
  // Both bounds are inclusive, and n must be at least 1, as 0 - 1 would wrap round to a huge
  // bound.
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
}

std::string FolderChurn::name(const char* extension) {
  // One stem has a precomposed é and another an e with a combining accent, so both Unicode forms
  // occur in names.
  static const char* kStems[] = {"note", "Plan", "caf\xC3\xA9", "Cafe\xCC\x81s", "Note 2", "Note 10", "draft", "x"};
  return std::string(kStems[pick(8)]) + "-" + std::to_string(counter_++) + extension;
}

std::vector<fs::path> FolderChurn::items(bool folders) {
  // The list is complete before a caller changes anything, so no change disturbs a walk in
  // progress.
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() == folders) out.push_back(it->path());
  }
  return out;
}

fs::path FolderChurn::someFolder() {
  auto folders = items(true);
  // Adding the root keeps the list from being empty and lets items land at the top level.
  folders.push_back(root_);
  return folders[pick(folders.size())];
}

std::optional<fs::path> FolderChurn::someFile() {
  auto files = items(false);
  if (files.empty()) return std::nullopt;
  return files[pick(files.size())];
}

void FolderChurn::createFile() {
  static const char* kExtensions[] = {".md", ".txt", ".png", ".pdf", ""};
  write(someFolder() / name(kExtensions[pick(5)]), "new");
}

void FolderChurn::deleteSomething(bool folder) {
  if (folder) {
    auto folders = items(true);
    if (!folders.empty()) fs::remove_all(folders[pick(folders.size())]);
  } else if (auto file = someFile()) {
    fs::remove(*file);
  }
}

void FolderChurn::renameInPlace() {
  if (auto file = someFile()) fs::rename(*file, file->parent_path() / name(".md"));
}

void FolderChurn::renameFolder() {
  auto folders = items(true);
  if (folders.empty()) return;
  fs::path folder = folders[pick(folders.size())];
  fs::rename(folder, folder.parent_path() / name(""));
}

void FolderChurn::moveBetweenFolders() {
  if (auto file = someFile()) {
    fs::path target = someFolder() / file->filename();
    // rename would replace a file of the same name; this also skips a move into the folder the
    // file is already in.
    if (!fs::exists(target)) fs::rename(*file, target);
  }
}

void FolderChurn::caseOnlyRename() {
  if (auto file = someFile()) {
    std::string n = file->filename().string();
    for (char& c : n) {
      auto u = static_cast<unsigned char>(c);
      // Swaps the case of each letter, so "Plan-3.md" becomes "pLAN-3.MD". The cast to unsigned
      // char is needed because negative values are undefined for isupper.
      c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    if (!fs::exists(file->parent_path() / n)) fs::rename(*file, file->parent_path() / n);
  }
}

void FolderChurn::atomicSave() {
  if (auto file = someFile()) {
    // Being in the same folder, the temporary file can replace the old one in a single rename.
    fs::path temporary = file->parent_path() / ".tmp-save";
    write(temporary, "saved " + std::to_string(counter_++));
    fs::rename(temporary, *file);
  }
}

void FolderChurn::makeFolder() {
  fs::create_directories(someFolder() / name("") / name(""));
}

void FolderChurn::moveFolderOutOrIn() {
  fs::create_directories(outside_);
  // The coin is tossed only when something is outside; otherwise a folder moves out.
  if (!fs::is_empty(outside_) && pick(2) == 0) {
    for (const auto& e : fs::directory_iterator(outside_)) {
      fs::path target = someFolder() / e.path().filename();
      if (!fs::exists(target)) fs::rename(e.path(), target);
      // Returns after the first entry, moved or not, so the iterator is not advanced over a folder
      // that just changed.
      return;
    }
  }
  auto folders = items(true);
  if (folders.empty()) return;
  fs::path folder = folders[pick(folders.size())];
  // rename cannot cross file systems, so outside_ must be on the same one as root_.
  if (!fs::exists(outside_ / folder.filename())) fs::rename(folder, outside_ / folder.filename());
}

void FolderChurn::burst() {
  fs::path folder = someFolder();
  for (int i = 0; i < 40; ++i) write(folder / name(".md"), "burst");
}

void FolderChurn::modify() {
  // Appending changes the file in place, where atomicSave puts a new file under the old name.
  if (auto file = someFile()) std::ofstream(*file, std::ios::app) << "more";
}

}  // namespace orvane::testing
