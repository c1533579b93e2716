/*
 * Turns heading texts into small integer ids once, so that anchors are answered by hash lookups.
 * The constructor goes through the headings in document order and records the headings of each id
 * and, for each pair of ids, the first heading with the one that lies under a heading with the
 * other. find tries the whole anchor as one text and splits it at "#" only when that fails. The
 * order matters: the first heading recorded is the one returned.
 */
#include "Fennel/internal/AnchorIndex.h"

#include "Fennel/internal/Annotations.h"
#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

// Headings nest at most six deep, so a longer path names nothing.
constexpr std::size_t kMaxNesting = 6;

// Widening comes before the shift, as shifting a 32-bit value by 32 is undefined. Ids 1 and 2 give
// 4294967298, ids 2 and 1 give 8589934593.
std::uint64_t pairKey(std::uint32_t above, std::uint32_t key) {
  return std::uint64_t{above} << 32 | key;
}

// The heading's text as written: its lines' text without container marks, joined by "\n".
std::string writtenText(const DocumentData& document, NodeIndex heading) {
  std::string text;
  for (SourceRange segment : leafSegments(document, heading)) {
    if (!text.empty()) text.push_back('\n');
    text.append(document.slice(segment));
  }
  return text;
}

std::string_view trimmed(std::string_view piece) {
  while (!piece.empty() && isSpaceOrTab(static_cast<unsigned char>(piece.front()))) piece.remove_prefix(1);
  while (!piece.empty() && isSpaceOrTab(static_cast<unsigned char>(piece.back()))) piece.remove_suffix(1);
  return piece;
}

}  // namespace

AnchorIndex::AnchorIndex(const DocumentData& document, const std::vector<AnnotatedText::Heading>& headings,
                         bool standard)
    : standard_(standard) {
  entries_.reserve(headings.size());
  auto intern = [this](std::string key) -> std::uint32_t {
    if (key.empty()) return kNone;
    // Ids count up from 0 and withKey_ grows with them, so an id is also its index there.
    auto [it, added] = ids_.emplace(std::move(key), static_cast<std::uint32_t>(ids_.size()));
    if (added) withKey_.emplace_back();
    return it->second;
  };
  std::vector<std::uint32_t> open;  // headings enclosing the current one, outermost first
  for (std::size_t h = 0; h < headings.size(); ++h) {
    Entry entry;
    entry.readable = intern(keyOf(humanizeLeaf(document, headings[h].node)));
    entry.written = intern(keyOf(writtenText(document, headings[h].node)));
    while (!open.empty() && headings[open.back()].level >= headings[h].level) open.pop_back();
    // With levels 1, 3, 2, the 2 closes the 3 and gets the 1 as its parent.
    entry.parent = open.empty() ? kNone : open.back();
    const auto self = static_cast<std::uint32_t>(h);
    // When both texts give the same id, blanking the second keeps the heading from being listed
    // twice in withKey_.
    const std::uint32_t keys[2] = {entry.readable, entry.written == entry.readable ? kNone : entry.written};
    for (std::uint32_t key : keys) {
      if (key == kNone) continue;
      withKey_[key].push_back(self);
      for (std::uint32_t above : open) {
        for (std::uint32_t aboveKey : {entries_[above].readable, entries_[above].written}) {
          // emplace leaves an existing pair alone, so the earliest heading stays.
          if (aboveKey != kNone) firstUnder_.emplace(pairKey(aboveKey, key), self);
        }
      }
    }
    // Added after the loop above, so a heading never counts as lying above itself.
    entries_.push_back(entry);
    open.push_back(self);
  }
}

std::string AnchorIndex::keyOf(std::string_view text) const {
  return standard_ ? headingSlug(text) : normalizeLabel(text);
}

std::uint32_t AnchorIndex::idOf(std::string_view key) const {
  if (key.empty()) return kNone;
  auto it = ids_.find(std::string(key));
  return it == ids_.end() ? kNone : it->second;
}

std::optional<std::size_t> AnchorIndex::find(std::string_view anchor) const {
  std::uint32_t key = idOf(keyOf(anchor));
  if (key != kNone) return withKey_[key].front();
  if (anchor.find('#') == std::string_view::npos) return std::nullopt;
  return findNested(anchor);
}

std::optional<std::size_t> AnchorIndex::findNested(std::string_view anchor) const {
  std::vector<std::uint32_t> path;  // key ids, outermost first
  for (std::size_t start = 0; start <= anchor.size();) {
    std::size_t hash = anchor.find('#', start);
    std::string_view piece = trimmed(anchor.substr(start, hash == std::string_view::npos ? anchor.npos : hash - start));
    // Empty pieces are skipped, so "#A##B" asks the same as "A#B".
    if (!piece.empty()) {
      if (path.size() == kMaxNesting) return std::nullopt;
      std::uint32_t key = idOf(keyOf(piece));
      if (key == kNone) return std::nullopt;
      path.push_back(key);
    }
    if (hash == std::string_view::npos) break;
    start = hash + 1;
  }
  if (path.empty()) return std::nullopt;
  const std::uint32_t last = path.back();
  if (path.size() == 1) return withKey_[last].front();
  // Every piece must at least lie above some heading named by the last one.
  std::optional<std::uint32_t> pairFirst;
  // For A#B#C this looks up A over C and B over C, which turns hopeless paths away before any
  // climbing.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    auto found = firstUnder_.find(pairKey(path[i], last));
    if (found == firstUnder_.end()) return std::nullopt;
    pairFirst = found->second;
  }
  if (path.size() == 2) return *pairFirst;
  // Deeper paths: the first heading named by the last piece whose headings above hold the
  // other pieces in order (matched innermost first, each heading above used once).
  for (std::uint32_t candidate : withKey_[last]) {
    // For A#B#C `wanted` starts at 2. Climbing from a C, meeting B makes it 1 and then A makes it
    // 0; headings that match neither are passed over. With C under A under B, only B is matched
    // and the candidate fails.
    std::size_t wanted = path.size() - 1;
    for (std::uint32_t above = entries_[candidate].parent; above != kNone && wanted > 0;
         above = entries_[above].parent) {
      if (entries_[above].has(path[wanted - 1])) --wanted;
    }
    if (wanted == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace fennel::internal
