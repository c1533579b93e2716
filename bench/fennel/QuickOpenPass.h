/*
 * Matches a prepared query against a list of prepared candidates and returns ranked hits. With
 * several threads, quickOpen gives each range its own result for matchRange to fill, then joins
 * them before a single sort. Hits refer to their match positions by offset into one shared array,
 * so joining has to shift the offsets, while sorting can move hits freely.
 */
#pragma once
// One quick-open query as the application runs it: every prepared title through the matcher,
// matches kept with their positions, then sorted best first. Shared by the benchmark and the
// probe so both time the same work.

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Fennel/FuzzySearch.h"

namespace fennel::bench {

struct Hit {
  int score;
  double floatScore;
  std::uint32_t candidate;
  std::uint32_t positionsBegin;  // into QuickOpenResults::positions
  std::uint32_t positionsCount;
};

struct QuickOpenResults {
  std::vector<Hit> hits;
  std::vector<std::uint32_t> positions;
};

inline void matchRange(const FuzzyQuery& query, const std::vector<FuzzyCandidate>& candidates, std::size_t begin,
                       std::size_t end, QuickOpenResults& out) {
  FuzzyMatch match;
  for (std::size_t i = begin; i < end; ++i) {
    if (!fuzzyMatch(query, candidates[i], match)) continue;
    // positionsBegin is taken before the insert below: with 7 positions held and 3 in this match,
    // the hit records 7 and 3, and the next one starts at 10.
    out.hits.push_back({match.score, match.floatScore, static_cast<std::uint32_t>(i),
                        static_cast<std::uint32_t>(out.positions.size()),
                        static_cast<std::uint32_t>(match.positions.size())});
    out.positions.insert(out.positions.end(), match.positions.begin(), match.positions.end());
  }
}

inline void sortBestFirst(QuickOpenResults& results) {
  std::sort(results.hits.begin(), results.hits.end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.floatScore != b.floatScore) return a.floatScore > b.floatScore;
    // The index breaks ties, so the order is the same for any thread count although std::sort is
    // not stable.
    return a.candidate < b.candidate;
  });
}

// `threads` workers each take a contiguous share of the titles.
inline QuickOpenResults quickOpen(const FuzzyQuery& query, const std::vector<FuzzyCandidate>& candidates,
                                  unsigned threads = 1) {
  QuickOpenResults results;
  if (threads <= 1) {
    matchRange(query, candidates, 0, candidates.size(), results);
  } else {
    std::vector<QuickOpenResults> parts(threads);
    std::vector<std::jthread> workers;
    // Rounded up so that no title is left over: 5 titles on 4 threads give a share of 2 and ranges
    // 0-2, 2-4 and 4-5, and clamping to the size leaves the last range empty.
    const std::size_t share = (candidates.size() + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
      workers.emplace_back([&, t] {
        matchRange(query, candidates, std::min(candidates.size(), t * share),
                   std::min(candidates.size(), (t + 1) * share), parts[t]);
      });
    }
    matchRange(query, candidates, 0, std::min(candidates.size(), share), parts[0]);
    // Destroying a jthread joins it, so the parts are complete before the merge reads them.
    workers.clear();
    for (auto& part : parts) {
      const auto offset = static_cast<std::uint32_t>(results.positions.size());
      for (Hit hit : part.hits) {
        hit.positionsBegin += offset;
        results.hits.push_back(hit);
      }
      results.positions.insert(results.positions.end(), part.positions.begin(), part.positions.end());
    }
  }
  sortBestFirst(results);
  return results;
}

}  // namespace fennel::bench
