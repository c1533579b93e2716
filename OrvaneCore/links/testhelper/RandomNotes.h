#pragma once
// Random notes folders for the links tests: a few nested folders whose notes, variants,
// images and packages share a small set of names (so links are often ambiguous, and renames
// collide with other items), and notes that link to them in every style the dialect has,
// with links inside code and math that are no links at all. Seeded: a seed gives the same
// folder every time.

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Platform/AtomicWrite.h"
#include "Platform/Url.h"

namespace orvane::testing {

class RandomNotes {
 public:
  explicit RandomNotes(unsigned seed) : random_(seed) {}

  // Folder names and item stems, chosen so that several items share a name.
  static const std::vector<std::string>& folderNames() {
    static const std::vector<std::string> names{"Projects", "Archive", "Daily", "Notes", "Café", "Old things"};
    return names;
  }
  static const std::vector<std::string>& stems() {
    static const std::vector<std::string> names{"Idea",   "Plan", "Meeting notes", "Road map",
                                                "Résumé", "Todo", "idea 2"};
    return names;
  }
  static const std::vector<std::string>& headings() {
    static const std::vector<std::string> names{"Intro", "Goals", "Next steps", "Goals", "Notes"};
    return names;
  }

  // Writes a random tree into `root` (which exists) and answers the paths of its items
  // relative to `root`: folders end in "/".
  std::vector<std::string> write(const std::string& root) {
    std::vector<std::string> folders{""};
    int folderCount = pick(2, 6);
    for (int i = 0; i < folderCount; ++i) {
      std::string parent = folders[pick(0, static_cast<int>(folders.size()) - 1)];
      if (std::count(parent.begin(), parent.end(), '/') >= 3) parent.clear();
      std::string folder = parent + any(folderNames()) + "/";
      if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
      folders.push_back(folder);
      std::filesystem::create_directories(root + "/" + folder);
    }
    std::vector<std::string> items = folders;
    items.erase(items.begin());
    notes_.clear();
    others_.clear();
    int noteCount = pick(5, 12);
    for (int i = 0; i < noteCount; ++i) {
      std::string folder = any(folders);
      static const std::vector<std::string> extensions{"md", "md", "md", "txt", "markdown"};
      std::string name = any(stems()) + "." + any(extensions);
      addUnique(folder + name, notes_);
    }
    for (int i = 0, n = pick(1, 3); i < n; ++i) addUnique(any(folders) + any(stems()) + ".png", others_);
    if (pick(0, 1)) addUnique(any(folders) + any(stems()) + ".textbundle", notes_);
    for (const auto& path : others_) writeFile(root + "/" + path, "\x89PNG\r\n");
    for (const auto& path : notes_) {
      std::string text = noteText(path);
      if (path.ends_with(".textbundle")) {
        std::filesystem::create_directories(root + "/" + path);
        writeFile(root + "/" + path + "/text.md", text);
        writeFile(root + "/" + path + "/info.json", "{\"version\": 2}");
      } else {
        writeFile(root + "/" + path, text);
      }
    }
    items.insert(items.end(), notes_.begin(), notes_.end());
    items.insert(items.end(), others_.begin(), others_.end());
    return items;
  }

  const std::vector<std::string>& notes() const { return notes_; }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <class T>
  const T& any(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(pick(0, static_cast<int>(list.size()) - 1))];
  }
  std::mt19937& random() { return random_; }

 private:
  static void writeFile(const std::string& path, const std::string& bytes) {
    (void)platform::writeFileAtomically(path, bytes);
  }
  static std::string stemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  static std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
  }
  static std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  void addUnique(const std::string& path, std::vector<std::string>& list) {
    // Names that differ only in letter case would be one item for the workspace's identity.
    for (const auto* existing : {&notes_, &others_}) {
      for (const auto& other : *existing) {
        if (folderOf(other) == folderOf(path) && lower(nameOf(other)) == lower(nameOf(path))) return;
      }
    }
    list.push_back(path);
  }
  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // A link from the note at `from` to the item at `to` (paths relative to the root), in a
  // random style.
  std::string linkTo(const std::string& from, const std::string& to, bool image) {
    std::string stem = stemOf(to);
    std::string name = nameOf(to);
    std::string folder = folderOf(to);
    std::string anchor = pick(0, 3) == 0 ? "#" + any(headings()) : "";
    switch (pick(0, image ? 9 : 11)) {
      case 0:
        return "[[" + stem + anchor + "]]";
      case 1:
        return "[[" + name + "]]";
      case 2:
        return "[[" + (folder.empty() ? "" : folder.substr(folder.rfind('/') + 1) + "/") + stem + anchor + "|label]]";
      case 3:
        return "[[/" + (folder.empty() ? "" : folder + "/") + stem + "]]";
      case 4:
        return "![[" + name + "]]";
      case 5:
        return "[a](" + platform::percentEncoded(relative(from, to), "/") + ")";
      case 6:
        return "[b](<" + relative(from, to) + anchor + ">)";
      case 7:
        return "![c](" + platform::percentEncoded(relative(from, to), "/") + ")";
      case 8:
        return "[d](./" + platform::percentEncoded(relative(from, to), "/") + ")";
      case 9:
        return "[e](<" + root_ + "/" + to + ">)";
      case 10:
        return "[[" + stem + "#Goals#Notes]]";
      default:
        return "[[" + any(stems()) + "]]";  // a name that may mean anything, or nothing
    }
  }
  static std::string relative(const std::string& from, const std::string& to) {
    std::string base = folderOf(from);
    std::vector<std::string> a, b;
    auto split = [](const std::string& path, std::vector<std::string>& out) {
      std::size_t start = 0;
      while (start < path.size()) {
        auto slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    };
    split(base, a);
    split(to, b);
    std::size_t common = 0;
    while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < a.size(); ++i) out += "../";
    for (std::size_t i = common; i < b.size(); ++i) out += b[i] + (i + 1 < b.size() ? "/" : "");
    return out;
  }

  std::string noteText(const std::string& path) {
    std::string text;
    std::vector<std::string> targets = notes_;
    targets.insert(targets.end(), others_.begin(), others_.end());
    static const std::vector<std::string> lineEnds{"\n", "\n", "\n", "\r\n"};
    std::string end = any(lineEnds);
    for (int line = 0, n = pick(3, 9); line < n; ++line) {
      switch (pick(0, 7)) {
        case 0:
          text += std::string(static_cast<std::size_t>(pick(1, 3)), '#') + " " + any(headings()) + end;
          break;
        case 1:
          text += "Code `[[" + any(stems()) + "]]` and $[[" + any(stems()) + "]]$ stay." + end;
          break;
        case 2:
          text += "```" + end + "[[" + any(stems()) + "]] [x](" + any(stems()) + ".md)" + end + "```" + end;
          break;
        case 3:
          text += "See [[#" + any(headings()) + "]] here. ^blk" + std::to_string(line) + end;
          break;
        case 4:
          text += "[ref" + std::to_string(line) + "]: " + platform::percentEncoded(relative(path, any(targets)), "/") +
                  end + end;
          break;
        default: {
          const std::string& to = any(targets);
          text += "Text " + linkTo(path, to, to.ends_with(".png")) + " more é text." + end;
        }
      }
    }
    if (pick(0, 5) == 0) text += "bad byte \xff here" + end;
    return text;
  }

 public:
  // The absolute root the "[e](</abs/…>)" links name; set before write().
  void setRoot(std::string root) { root_ = std::move(root); }

 private:
  std::mt19937 random_;
  std::string root_;
  std::vector<std::string> notes_;
  std::vector<std::string> others_;
};

}  // namespace orvane::testing
