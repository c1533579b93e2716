// Property test: whatever happens to the folder, once things are quiet the workspace tree
// equals a fresh read of the disk. A failure names its seed; ORVANE_CHURN_SEED replays one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/entries/TreeBuilder.h"
#include "OrvaneCore/entries/WorkspaceSort.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

// The tree as text: one line per entry with what the comparison cares about.
void describe(const WorkspaceEntryList& list, int depth, std::ostringstream& out) {
  for (const auto& e : list) {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << e->canonicalFileURL().path() << " | " << e->title()
        << " | dir=" << e->isDirectory() << " | kind=" << e->kindDescription()
        << " | m=" << e->modificationDate().time_since_epoch().count()
        << " | c=" << e->creationDate().time_since_epoch().count() << "\n";
    if (e->children()) describe(*e->children(), depth + 1, out);
  }
}

std::string treeText(const WorkspaceEntryList& list) {
  std::ostringstream out;
  describe(list, 0, out);
  return out.str();
}

// The lines only one side has, for a readable failure.
std::string difference(const std::string& tree, const std::string& disk) {
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  auto a = lines(tree), b = lines(disk);
  std::string report;
  for (const auto& line : a) {
    if (std::find(b.begin(), b.end(), line) == b.end()) report += "tree only: " + line + "\n";
  }
  for (const auto& line : b) {
    if (std::find(a.begin(), a.end(), line) == a.end()) report += "disk only: " + line + "\n";
  }
  return report.empty() ? "same lines, another order" : report;
}

class Churn {
 public:
  Churn(WorkspaceFixture& f, std::uint64_t seed) : f_(f), random_(seed) {}

  void step() {
    switch (pick(12)) {
      case 0:
      case 1: createFile(); break;
      case 2: deleteSomething(false); break;
      case 3: renameInPlace(); break;
      case 4: moveBetweenFolders(); break;
      case 5: caseOnlyRename(); break;
      case 6: atomicSave(); break;
      case 7: makeFolder(); break;
      case 8: moveFolderOutOrIn(); break;
      case 9: burst(); break;
      case 10: modify(); break;
      default: deleteSomething(true); break;
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::string name(const char* extension) {
    static const char* kStems[] = {"note", "Plan", "caf\xC3\xA9", "Cafe\xCC\x81s", "Note 2", "Note 10", "draft", "x"};
    return std::string(kStems[pick(8)]) + "-" + std::to_string(counter_++) + extension;
  }
  std::vector<fs::path> items(bool folders) {
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(f_.root()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() == folders) out.push_back(it->path());
    }
    return out;
  }
  fs::path someFolder() {
    auto folders = items(true);
    folders.push_back(f_.root());
    return folders[pick(folders.size())];
  }
  std::optional<fs::path> someFile() {
    auto files = items(false);
    if (files.empty()) return std::nullopt;
    return files[pick(files.size())];
  }
  void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  void createFile() {
    static const char* kExtensions[] = {".md", ".txt", ".png", ".pdf", ""};
    write(someFolder() / name(kExtensions[pick(5)]), "new");
  }
  void deleteSomething(bool folder) {
    if (folder) {
      auto folders = items(true);
      if (!folders.empty()) fs::remove_all(folders[pick(folders.size())]);
    } else if (auto file = someFile()) {
      fs::remove(*file);
    }
  }
  void renameInPlace() {
    if (auto file = someFile()) fs::rename(*file, file->parent_path() / name(".md"));
  }
  void moveBetweenFolders() {
    if (auto file = someFile()) {
      fs::path target = someFolder() / file->filename();
      if (!fs::exists(target)) fs::rename(*file, target);
    }
  }
  void caseOnlyRename() {
    if (auto file = someFile()) {
      std::string n = file->filename().string();
      for (char& c : n) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
      if (!fs::exists(file->parent_path() / n)) fs::rename(*file, file->parent_path() / n);
    }
  }
  void atomicSave() {
    if (auto file = someFile()) {
      fs::path temporary = file->parent_path() / ".tmp-save";
      write(temporary, "saved " + std::to_string(counter_++));
      fs::rename(temporary, *file);
    }
  }
  void makeFolder() { fs::create_directories(someFolder() / name("") / name("")); }
  void moveFolderOutOrIn() {
    fs::path outside = f_.dir / "outside";
    fs::create_directories(outside);
    if (!fs::is_empty(outside) && pick(2) == 0) {
      for (const auto& e : fs::directory_iterator(outside)) {
        fs::path target = someFolder() / e.path().filename();
        if (!fs::exists(target)) fs::rename(e.path(), target);
        return;
      }
    }
    auto folders = items(true);
    if (folders.empty()) return;
    fs::path folder = folders[pick(folders.size())];
    if (!fs::exists(outside / folder.filename())) fs::rename(folder, outside / folder.filename());
  }
  void burst() {
    fs::path folder = someFolder();
    for (int i = 0; i < 40; ++i) write(folder / name(".md"), "burst");
  }
  void modify() {
    if (auto file = someFile()) std::ofstream(*file, std::ios::app) << "more";
  }

  WorkspaceFixture& f_;
  std::mt19937_64 random_;
  int counter_ = 0;
};

TEST(WorkspaceChurn, TheTreeAlwaysConvergesToTheDisk) {
  std::vector<std::uint64_t> seeds{1, 2, 3};
  if (const char* replay = std::getenv("ORVANE_CHURN_SEED")) seeds = {std::strtoull(replay, nullptr, 10)};
  for (auto seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with ORVANE_CHURN_SEED)");
    WorkspaceSortOrder order{WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::ascending, true};
    WorkspaceFixture f(order);
    f.dir.write("ws/Start/a.md", "x");
    auto& workspace = f.open();
    Churn churn(f, seed);
    for (int round = 0; round < 12; ++round) {
      for (int i = 0; i < 10; ++i) churn.step();
      f.settle();
      auto fresh = sortedRecursively(
          buildChildren(*PlainFolder::fromFilePath(f.root()), true, workspace->permanentFilter()), order);
      std::string tree = treeText(workspace->entries()), disk = treeText(fresh);
      ASSERT_TRUE(tree == disk) << "after round " << round << "\n" << difference(tree, disk);
    }
  }
}

}  // namespace
}  // namespace orvane
