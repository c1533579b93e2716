/*
 * Walks folders breadth-first through a queue, comparing the identity of each listed item, and
 * returns at the first match. When a subtree is exhausted the root moves to its parent and the
 * walk repeats, with the visited set, item count and deadline shared by all rounds.
 */
#include "Platform/InodeSearch.h"

#include <deque>
#include <unordered_set>

#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"

namespace orvane::platform {

InodeSearchResult searchForIdentifier(const FileIdentifier& identifier, const std::string& formerFolder,
                                      const InodeSearchLimits& limits) {
  InodeSearchResult result;
  auto deadline = std::chrono::steady_clock::now() + limits.maxTime;
  std::size_t examined = 0;

  std::string start = path::fullStandardized(formerFolder);
  while (start != "/" && itemExistence(start) != ItemExistence::directory) start = path::parent(start);

  // Folders already searched (by path), so widening never walks a subtree twice.
  std::unordered_set<std::string> searched;
  std::string root = start;
  // With levelsUp = 2 there are up to three rounds: from /a/b/c, the roots are /a/b/c, /a/b and
  // /a.
  for (int level = 0; level <= limits.levelsUp; ++level) {
    std::deque<std::string> queue{root};
    while (!queue.empty()) {
      std::string folder = std::move(queue.front());
      queue.pop_front();
      if (!searched.insert(folder).second) continue;
      auto listing = listDirectory(folder, {.includeHidden = true, .noFollow = true});
      if (!listing) continue;
      for (const auto& item : listing->items) {
        // The item that exceeds the count is not compared: with a limit of 50,000, the 50,001st
        // ends the search.
        if (++examined > limits.maxItems || std::chrono::steady_clock::now() > deadline) {
          result.budgetExhausted = true;
          return result;
        }
        std::string child = path::appending(folder, item.name);
        if (item.values.identifier == identifier) {
          result.path = child;
          return result;
        }
        if (item.values.isDirectory()) queue.push_back(std::move(child));
      }
    }
    // The root folder has no parent to widen to.
    if (root == "/") break;
    root = path::parent(root);
  }
  return result;
}

}  // namespace orvane::platform
