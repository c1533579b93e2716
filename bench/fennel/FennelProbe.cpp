// One-shot runs for hyperfine, printing their in-process time to stderr:
//   fennel_probe parse FILE                  parse + annotate a note once
//   fennel_probe quickopen TITLES QUERY [N]  prepare the titles, run the query N times (5),
//                                            report the median query time
// Process start is ~0.7 ms on the benchmark machine, so short figures need the in-process one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/FuzzySearch.h"
#include "QuickOpenPass.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The clock starts only once the whole file is in memory, so disk time stays out of the figure. An
// unreadable file and a null result from fromMarkdown both print a message and return 1.
int parse(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 1;
  }
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  auto start = Clock::now();
  auto ast = fennel::AST::fromMarkdown(std::move(text));
  if (!ast) {
    std::fprintf(stderr, "refused %s\n", path);
    return 1;
  }
  fennel::AnnotatedText annotated = ast->annotatedText();
  auto end = Clock::now();
  std::fprintf(stderr, "parse+annotate %s: %.2f ms, %zu nodes, %zu UTF-16 units\n", path, milliseconds(end - start),
               ast->nodes().size(), annotated.length());
  return 0;
}

// The titles' preparation and the query runs are timed apart; preparing the query itself falls in
// neither figure.
int quickOpen(const char* titlesPath, const char* text, int repeat, unsigned threads) {
  std::ifstream in(titlesPath);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", titlesPath);
    return 1;
  }
  std::vector<std::string> titles;
  // Blank lines are kept as titles, so a hit's candidate index is also the zero-based line number
  // in the file.
  for (std::string line; std::getline(in, line);) titles.push_back(line);
  auto prepareStart = Clock::now();
  std::vector<fennel::FuzzyCandidate> candidates;
  candidates.reserve(titles.size());
  for (const std::string& title : titles) candidates.push_back(fennel::FuzzyCandidate::prepare(title));
  auto prepareEnd = Clock::now();
  fennel::FuzzyQuery query = fennel::FuzzyQuery::prepare(text);
  std::vector<double> times;
  std::size_t matches = 0;
  // Runs at least once, even when atoi gave 0 or a negative count: the median and minimum below
  // read from times, which must not be empty.
  for (int r = 0; r < std::max(repeat, 1); ++r) {
    auto start = Clock::now();
    fennel::bench::QuickOpenResults results = fennel::bench::quickOpen(query, candidates, threads);
    // The clock is read while results is still alive, so freeing it is not counted.
    times.push_back(milliseconds(Clock::now() - start));
    matches = results.hits.size();
  }
  // Sorting puts the minimum in front and the median at size / 2: index 2 of 5 runs, and also
  // index 2 of 4, the upper of the two middle values.
  std::sort(times.begin(), times.end());
  std::fprintf(stderr, "quickopen '%s': %zu titles prepared in %.1f ms; query median %.2f ms (min %.2f, %zu runs, %u thread%s), %zu matches\n",
               text, titles.size(), milliseconds(prepareEnd - prepareStart), times[times.size() / 2], times.front(),
               times.size(), threads, threads == 1 ? "" : "s", matches);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  // An extra argument here falls through to the usage text and exit code 2, while a failed run
  // returns 1.
  if (mode == "parse" && argc == 3) return parse(argv[2]);
  if (mode == "quickopen" && argc >= 4) {
    int repeat = argc > 4 ? std::atoi(argv[4]) : 5;
    unsigned threads = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 1;
    return quickOpen(argv[2], argv[3], repeat, threads);
  }
  std::fprintf(stderr, "usage: fennel_probe parse FILE | quickopen TITLES QUERY [RUNS [THREADS]]\n");
  return 2;
}
