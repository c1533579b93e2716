// Any bytes as a query and a title (split at the first line end): a match must have a
// positive score, sorted positions inside the title, and agree with the quick test.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fennel/FuzzySearch.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fennel_fuzzy: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  // The line end belongs to neither part, and later ones stay in the title: "ab\ncd" gives "ab"
  // and "cd". Without one, the first third is the query, so 10 bytes split into 3 and 7.
  std::string query = split == std::string::npos ? input.substr(0, size / 3) : input.substr(0, split);
  std::string title = split == std::string::npos ? input.substr(size / 3) : input.substr(split + 1);

  fennel::FuzzyQuery prepared = fennel::FuzzyQuery::prepare(query);
  fennel::FuzzyCandidate candidate = fennel::FuzzyCandidate::prepare(title);
  auto match = fennel::fuzzyMatch(prepared, candidate);
  check(match.has_value() == fennel::fuzzyMatches(prepared, candidate), "quick test disagrees");
  check(!match || !prepared.empty(), "an empty query matched");
  if (!match) return 0;
  // floatScore has to lie strictly above score, so equal values abort too.
  check(match->score > 0 && match->floatScore > match->score, "score not positive");
  check(!match->positions.empty(), "a match without positions");
  for (std::size_t k = 0; k < match->positions.size(); ++k) {
    // Positions count UTF-16 units, not bytes, hence the comparison with utf16Length().
    check(match->positions[k] < candidate.utf16Length(), "position past the title");
    check(k == 0 || match->positions[k - 1] < match->positions[k], "positions not ascending");
  }
  std::size_t covered = 0;
  // Positions 2, 3 and 7 need ranges whose lengths add up to 3.
  for (const auto& range : match->matchedRanges()) covered += range.length;
  check(covered == match->positions.size(), "ranges do not cover the positions");
  // The overload that fills a caller's FuzzyMatch must find the same positions; the scores are not
  // compared here.
  fennel::FuzzyMatch reused;
  check(fennel::fuzzyMatch(prepared, candidate, reused) && reused.positions == match->positions, "reuse differs");
  return 0;
}
