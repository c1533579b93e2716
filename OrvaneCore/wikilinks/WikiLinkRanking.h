#pragma once
// How resolution chooses among the items a link's name matches, written once for any list of
// candidates: the workspace's own index (WikiLinks.cpp) and the tree a rename would leave
// (links/WikiLinkView). Two copies of the rule would drift apart; links rewritten from one
// and read back through the other must agree.
//
// A candidate list is narrowed by the folders the link writes and by collapsing variants of
// one note to the preferred extension, then ordered: beside the linking note, then fewer path
// components, then identity order. `Traits` tells the steps what they read of a candidate:
//   std::string_view id(const C&)            identity text (NFC, lower-cased path)
//   std::uint32_t extensionRank(const C&)    wikiLinkExtensionRank of its file name
//   bool sameNote(const C&, const C&)        same folder and same stem as the paths write them
//   bool isBeside(const C&)                  it lies in the linking note's folder
//   std::uint32_t components(const C&)       of its path

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "OrvaneCore/wikilinks/WikiLinks.h"

namespace orvane {

// Whether an item with identity `id` lies where the link's folders say: below the root at
// exactly those folders for an absolute link, else with those as its last folders.
bool wikiLinkFoldersMatch(std::string_view id, const ParsedWikiLink& link, std::string_view rootID);

template <class C, class Traits>
void narrowWikiLinkCandidates(std::vector<C>& kept, const ParsedWikiLink& link, std::string_view rootID,
                              const Traits& traits) {
  if (link.isAbsolute || !link.folders.empty()) {
    std::erase_if(kept, [&](const C& candidate) { return !wikiLinkFoldersMatch(traits.id(candidate), link, rootID); });
  }
  // Of the variants of one note only those with the most preferred extension survive. Few
  // items share a name, so pairs are compared directly; the scratch list is kept per thread
  // since whole workspaces are resolved at a time.
  thread_local std::vector<char> survives;
  survives.assign(kept.size(), 1);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (std::size_t j = 0; j < kept.size(); ++j) {
      if (i != j && traits.extensionRank(kept[j]) < traits.extensionRank(kept[i]) &&
          traits.sameNote(kept[j], kept[i])) {
        survives[i] = 0;
        break;
      }
    }
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (survives[i]) kept[next++] = kept[i];
  }
  kept.resize(next);
}

template <class C, class Traits>
void orderWikiLinkCandidates(std::vector<C>& kept, const Traits& traits) {
  auto ranksBefore = [&](const C& a, const C& b) {
    bool besideA = traits.isBeside(a), besideB = traits.isBeside(b);
    if (besideA != besideB) return besideA;
    std::uint32_t ca = traits.components(a), cb = traits.components(b);
    if (ca != cb) return ca < cb;
    return traits.id(a) < traits.id(b);
  };
  // Most names are shared by a handful of items: sorting those in place saves the stable
  // sort's buffer; a name many items share still sorts in n log n.
  if (kept.size() <= 16) {
    for (std::size_t i = 1; i < kept.size(); ++i) {
      for (std::size_t j = i; j > 0 && ranksBefore(kept[j], kept[j - 1]); --j) std::swap(kept[j], kept[j - 1]);
    }
  } else {
    std::stable_sort(kept.begin(), kept.end(), ranksBefore);
  }
}

}  // namespace orvane
