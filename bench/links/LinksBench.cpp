// Quick open and wiki-link resolution over a large workspace, measured in process.
//
//   orvane_links_bench quickopen WS QUERY...   time to first results, then per query
//   orvane_links_bench wikilinks WS LINKS      index build, then every link of LINKS
//   orvane_links_bench report WS               the link report over every note of WS, and memory
//
// LINKS holds "source-path<TAB>link-text" lines, paths relative to WS (the bench kit's
// ws100k.meta/links.txt). The workspace is opened with an in-memory settings store.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "OrvaneCore/links/LinkReport.h"
#include "OrvaneCore/links/QuickOpen.h"
#include "OrvaneCore/workspace/Workspace.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// This thread's processor time in ms: on a shared machine it moves far less than the wall clock.
double cpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::shared_ptr<Workspace> open(const std::string& dir) {
  Workspace::Parts parts{BookmarkRepository(*CanonicalFileURL::fromFilePath("/tmp/orvane-bench-bookmarks.plist"))};
  parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(dir), std::nullopt, std::move(parts));
  (void)workspace->activate();
  return workspace;
}

int quickOpen(const std::string& dir, const std::vector<std::string>& queries) {
  auto workspace = open(dir);
  auto start = Clock::now();
  {
    QuickOpenCandidates cold(*workspace);
    auto first = cold.results(queries.front());
    std::printf("first results, no index (every note prepared on opening): %.1f ms (%zu results)\n", ms(start),
                first ? first->size() : 0);
  }
  start = Clock::now();
  QuickOpenIndex index(workspace);
  std::size_t held = index.preparedCount();
  std::printf("index prepared beside the workspace (background, once): %.1f ms (%zu notes)\n", ms(start), held);
  // The panel opened five times over the prepared index: the median is the figure.
  std::vector<double> opens, snapshots;
  std::size_t count = 0, matched = 0;
  for (int run = 0; run < 5; ++run) {
    start = Clock::now();
    QuickOpenCandidates opened(*workspace, index);
    snapshots.push_back(ms(start));
    auto first = opened.results(queries.front());
    opens.push_back(ms(start));
    count = opened.preparedCount();
    matched = first ? first->size() : 0;
  }
  std::sort(opens.begin(), opens.end());
  std::sort(snapshots.begin(), snapshots.end());
  std::printf(
      "first results after the panel opens: median %.1f ms, min %.1f ms (%zu candidates, %zu results); "
      "of which the snapshot: median %.1f ms\n",
      opens[opens.size() / 2], opens.front(), count, matched, snapshots[snapshots.size() / 2]);
  QuickOpenCandidates candidates(*workspace, index);
  for (const auto& query : queries) {
    std::vector<double> times;
    std::size_t count = 0;
    for (int run = 0; run < 11; ++run) {
      auto t = Clock::now();
      auto results = candidates.results(query);
      times.push_back(ms(t));
      count = results ? results->size() : 0;
    }
    std::sort(times.begin(), times.end());
    std::printf("query %-40s median %6.2f ms  min %6.2f ms  (%zu results)\n", ("\"" + query + "\"").c_str(),
                times[times.size() / 2], times.front(), count);
  }
  return 0;
}

int wikiLinks(const std::string& dir, const std::string& linksFile) {
  auto workspace = open(dir);
  struct Link {
    CanonicalFileURL from;
    std::string text;
  };
  std::vector<Link> links;
  std::ifstream in(linksFile);
  for (std::string line; std::getline(in, line);) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    links.push_back({workspace->rootURL().appendingComponent(line.substr(0, tab)), line.substr(tab + 1)});
  }
  auto start = Clock::now();
  double cpuStart = cpuMs();
  const auto& index = workspace->openableFileIndex();
  double built = ms(start), builtCpu = cpuMs() - cpuStart;
  auto resolving = Clock::now();
  cpuStart = cpuMs();
  std::size_t resolved = 0, ambiguous = 0;
  for (const auto& link : links) {
    if (auto resolution = workspace->resolveWikiLink(link.text, link.from)) {
      ++resolved;
      ambiguous += resolution->isAmbiguous();
    }
  }
  double resolvedIn = ms(resolving), resolvedCpu = cpuMs() - cpuStart;
  std::printf("index of %zu keys built in %.1f ms; %zu links resolved in %.1f ms (%zu found, %zu ambiguous); "
              "total %.1f ms (processor time %.1f ms: %.1f + %.1f)\n",
              index.size(), built, links.size(), resolvedIn, resolved, ambiguous, built + resolvedIn,
              builtCpu + resolvedCpu, builtCpu, resolvedCpu);
  return 0;
}

// Resident memory now and at its peak, in MB.
double residentMB() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

double peakMB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1e3;
}

// Counts the findings as `orvane links` writes them out: none is kept.
struct Counted final : LinkReportSink {
  std::size_t deadLinks = 0, ambiguousLinks = 0, missingAnchors = 0, notRead = 0;
  void skipped(const CanonicalFileURL&, std::optional<std::error_code>) override { ++notRead; }
  void dead(const WikiLinkOccurrence&) override { ++deadLinks; }
  void ambiguous(const LinkReport::Ambiguous&) override { ++ambiguousLinks; }
  void missingHeading(const LinkReport::MissingHeading&) override { ++missingAnchors; }
};

int linkReport(const std::string& dir) {
  auto start = Clock::now();
  auto workspace = open(dir);
  double activated = ms(start);
  double afterActivation = residentMB(), peakBefore = peakMB();
  // The name index is built by the report's first link anyway; built here, its size shows.
  auto indexing = Clock::now();
  (void)workspace->openableFileIndex();
  double indexed = ms(indexing), afterIndex = residentMB();
  auto reporting = Clock::now();
  Counted counted;
  LinkReportCounts counts = makeLinkReport(*workspace, counted);
  std::printf("activated in %.1f ms; report in %.1f ms: %zu notes, %zu links, %zu dead, %zu ambiguous, "
              "%zu missing anchors, %zu not read\n",
              activated, ms(reporting), counts.notes, counts.links, counted.deadLinks, counted.ambiguousLinks,
              counted.missingAnchors, counted.notRead);
  std::printf("resident after activation %.1f MB (peak %.1f MB); the name index %.1f MB (%.1f ms); "
              "after the report %.1f MB, peak %.1f MB\n",
              afterActivation, peakBefore, afterIndex - afterActivation, indexed, residentMB(), peakMB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "quickopen" && argc > 3) return quickOpen(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "wikilinks" && argc == 4) return wikiLinks(argv[2], argv[3]);
  if (mode == "report" && argc == 3) return linkReport(argv[2]);
  std::fprintf(stderr, "usage: %s quickopen WS QUERY... | wikilinks WS LINKS | report WS\n", argv[0]);
  return 2;
}
