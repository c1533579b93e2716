#pragma once
// The quick-open matcher: does a query match a title as a subsequence of its characters, how
// well, and which characters matched. Scoring is written down in Fennel/FUZZY.md, its weights
// in FuzzyWeights.h. In short, best first: the title is the query; the title starts with the
// query; every word the match touches is entered at its first letter ("mn" and "meeting nts"
// for "Meeting notes"); the rest, fewest words entered mid-word first.
//
// Letter case, accents and compatibility forms are folded (café and CAFE match cafe and each
// other; ß matches ss; ﬁ matches fi). Spaces in the query are ignored for matching; spaces,
// "-" and "_" in a title all read as one word break when a query is compared with the
// title's start.
//
// Prepare each side once and match many times: a prepared candidate answers a non-matching
// query in a few tens of nanoseconds, and positions are only worked out for matches.
// Prepared values are immutable and may be shared across threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Text.h"

namespace fennel {

enum class FuzzyTier : std::uint8_t { scattered = 1, wordStarts = 2, prefix = 3, exact = 4 };

struct FuzzyMatch {
  int score = 0;            // > 0; higher is better
  double floatScore = 0;    // > score; the same order, then shorter titles first
  FuzzyTier tier = FuzzyTier::scattered;
  // UTF-16 offsets in the title of every matched character (both halves of a surrogate
  // pair, and combining marks that follow a matched letter), ascending, without repeats.
  std::vector<std::size_t> positions;

  // The positions as maximal runs: offsets 0, 1, 2 and 5 give (0, 3) and (5, 1).
  std::vector<orvane::platform::Utf16Range> matchedRanges() const;
};

class FuzzyCandidate;

class FuzzyQuery {
 public:
  static FuzzyQuery prepare(std::string_view query);
  // Nothing to match (empty, or only spaces, "-" and "_"): matches no title.
  bool empty() const { return chars_.empty(); }

 private:
  friend struct FuzzyAccess;
  std::vector<char32_t> chars_;    // folded, word breaks left out
  std::vector<char32_t> sources_;  // the typed character behind each folded one
  std::vector<char32_t> spaced_;   // folded, runs of word breaks as one space, trimmed
  std::uint64_t mask_ = 0;
};

class FuzzyCandidate {
 public:
  static FuzzyCandidate prepare(std::string_view title);
  std::size_t utf16Length() const { return utf16Length_; }

 private:
  friend struct FuzzyAccess;
  // One allocation for the whole title: per folded unit, five columns of `count_` values:
  // the folded character (word breaks as ' '), the title's character behind it, its word's
  // first unit (top bit set when the unit starts a word), and its UTF-16 span in the title
  // (start, end; a decomposed accent widens the span of its letter).
  std::vector<char32_t> columns_;
  std::uint32_t count_ = 0;
  std::uint32_t utf16Length_ = 0;
  std::uint64_t mask_ = 0;
};

// The match of a prepared query against a prepared title, or none.
[[nodiscard]] std::optional<FuzzyMatch> fuzzyMatch(const FuzzyQuery& query,
                                                 const FuzzyCandidate& candidate);
// The same into `match`, whose storage is reused (for loops over many titles); false, with
// `match` unspecified, when the title does not match.
bool fuzzyMatch(const FuzzyQuery& query, const FuzzyCandidate& candidate, FuzzyMatch& match);
// Only whether it matches (the quick subsequence test).
bool fuzzyMatches(const FuzzyQuery& query, const FuzzyCandidate& candidate);
// Prepares both sides and matches; for one-off use.
[[nodiscard]] std::optional<FuzzyMatch> fuzzySearch(std::string_view query,
                                                  std::string_view title);

}  // namespace fennel
