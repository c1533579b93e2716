// Renames with their links over the bench kit's workspaces, against the tools a user would
// otherwise reach for, measured in the same run:
//
//   orvane_renames_bench [SCRATCH]
//
// Makes hard-linked copies of ws10k and ws100k under SCRATCH (default /tmp/orvane-renames-
// bench; the kit's own folders are never written) and adds to each a note "Bench Target.md"
// with 1,000 notes linking to it in wiki and Markdown styles. Then, on the 100k copy with the
// index warm: planning the rename against `rg -l 'Bench Target' WS`, and applying the plan
// against `sed -i` over the same 1,000 files; and on both copies, keeping the index in step
// after one note is edited.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "OrvaneCore/links/ApplyRename.h"
#include "OrvaneCore/links/LinkIndex.h"
#include "OrvaneCore/links/RenamePlan.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/MainExecutor.h"
#include "bench/BenchSupport.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
constexpr int kBacklinks = 1000;

double ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median of `runs` timings of `run`; `between` (not timed) runs after each.
double timed(int runs, const std::function<void()>& run, const std::function<void()>& between = {}) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(ms(start));
    if (between) between();
  }
  return median(times);
}

std::shared_ptr<Workspace> open(const std::string& dir, const std::string& scratch) {
  Workspace::Parts parts{BookmarkRepository(*CanonicalFileURL::fromFilePath(scratch + "/bookmarks.plist"))};
  parts.entrySettings = EntrySettingsStore::inMemory([] { return std::chrono::system_clock::now(); });
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(dir), std::nullopt, std::move(parts));
  (void)workspace->activate();
  return workspace;
}

// A hard-linked copy of `source` with the target note and its 1,000 backlinks; answers the
// linking notes' paths.
std::vector<std::string> prepare(const std::string& source, const std::string& copy) {
  if (!std::filesystem::exists(copy)) {
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    if (bench::runProgram({"cp", "-al", source, copy}) != 0) bench::missing(source);
  }
  std::filesystem::create_directories(copy + "/Backlinks");
  (void)platform::writeFileAtomically(copy + "/Bench Target.md", "# Goals\nThe target.\n");
  std::vector<std::string> notes;
  for (int i = 0; i < kBacklinks; ++i) {
    std::string path = fmt::format("{}/Backlinks/Linking {:04}.md", copy, i);
    static const char* kStyles[] = {"[[Bench Target]]", "[[Bench Target#Goals|the goals]]", "![[Bench Target]]",
                                    "[t](../Bench%20Target.md)", "[t](<../Bench Target.md#Goals>)"};
    (void)platform::writeFileAtomically(
        path, fmt::format("# Note {}\n\nSome text before {} and after.\n\n`[[Bench Target]]` in code stays.\n", i,
                          kStyles[i % 5]));
    notes.push_back(path);
  }
  return notes;
}

void inStep(const std::string& label, const std::string& copy, const std::string& scratch) {
  auto workspace = open(copy, scratch);
  auto start = Clock::now();
  auto index = LinkIndex::make(workspace);
  std::printf("%s: index of %zu notes, %zu links built in %.0f ms\n", label.c_str(), index->noteCount(),
              index->linkCount(), ms(start));
  const std::string path = copy + "/Backlinks/Linking 0001.md";
  auto entry = workspace->itemFor(*CanonicalFileURL::fromFilePath(path));
  if (!entry) bench::missing(path);
  int round = 0;
  double unchanged = timed(51, [&] {
    WorkspaceEntryDidChange change;
    change.updated.push_back(entry);
    index->handle(change);
  });
  // Each round edits the note first (untimed): the index must notice and re-read it.
  std::vector<double> times;
  for (int i = 0; i < 51; ++i) {
    (void)platform::writeFileAtomically(path,
                                        fmt::format("# Edited {0}\n[[Bench Target]] and [[Note {0}]]\n", ++round));
    WorkspaceEntryDidChange change;
    change.updated.push_back(entry);
    auto t = Clock::now();
    index->handle(change);
    times.push_back(ms(t));
  }
  std::printf("%s: one edited note taken in: median %.3f ms (unchanged note: %.3f ms)\n", label.c_str(), median(times),
              unchanged);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scratch = argc > 1 ? argv[1] : "/tmp/orvane-renames-bench";
  const std::string kit = std::filesystem::path(bench::workspaceFolder()).parent_path();
  const std::string ws100k = scratch + "/ws100k", ws10k = scratch + "/ws10k";
  auto notes = prepare(bench::workspaceFolder(), ws100k);
  (void)prepare(kit + "/ws10k", ws10k);

  {
    auto workspace = open(ws100k, scratch);
    auto start = Clock::now();
    auto index = LinkIndex::make(workspace);
    std::printf("100k: index of %zu notes, %zu links built in %.0f ms\n", index->noteCount(), index->linkCount(),
                ms(start));
    const auto target = *CanonicalFileURL::fromFilePath(ws100k + "/Bench Target.md");
    std::size_t edits = 0;
    double plan = timed(11, [&] {
      auto planned = planRename(*index, target, "Renamed Target.md");
      edits = planned ? planned->editCount() : 0;
    });
    double rg = timed(5, [&] { bench::runProgram({"rg", "-l", "Bench Target", ws100k}); });
    std::printf("plan (%zu edits): median %.1f ms; rg -l: median %.1f ms; ratio %.3f\n", edits, plan, rg, plan / rg);

    std::vector<std::string> forward{"sed", "-i", "s/Bench Target/Renamed Target/g"};
    std::vector<std::string> back{"sed", "-i", "s/Renamed Target/Bench Target/g"};
    forward.insert(forward.end(), notes.begin(), notes.end());
    back.insert(back.end(), notes.begin(), notes.end());
    const std::string journals = scratch + "/journals";
    std::vector<double> applyTimes;
    for (int i = 0; i < 5; ++i) {
      auto planned = planRename(*index, target, "Renamed Target.md");
      if (!planned) return 1;
      auto t = Clock::now();
      auto applied = applyRenamePlan(*workspace, *planned, {.journalFolder = journals});
      applyTimes.push_back(ms(t));
      if (!applied || applied->rewritten.size() != static_cast<std::size_t>(kBacklinks)) {
        std::fprintf(stderr, "apply failed\n");
        return 1;
      }
      if (!undoLastRename(*workspace, {.journalFolder = journals})) return 1;
      // The tree and the index follow the undo from file-system events.
      platform::MainExecutor::shared().runFor(std::chrono::milliseconds(1500));
    }
    double apply = median(applyTimes);
    double sed = timed(
        5, [&] { bench::runProgram(forward); }, [&] { bench::runProgram(back); });
    std::printf("apply (%d notes): median %.1f ms; sed -i over them: median %.1f ms; ratio %.2f\n", kBacklinks, apply,
                sed, apply / sed);
  }
  inStep("10k", ws10k, scratch);
  inStep("100k", ws100k, scratch);
  return 0;
}
