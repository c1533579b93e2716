#include "OrvaneCore/links/QuickOpen.h"

#include <algorithm>
#include <thread>

#include "Fennel/FuzzySearch.h"
#include "OrvaneCore/foundations/Signposter.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {
namespace {

// One tree entry as the snapshot keeps it: only plain values leave the main thread.
struct Taken {
  CanonicalFileURL url;
  std::string title;
  bool isDirectory;
  bool isInWorkspaceRoot;
};

struct Candidate {
  CanonicalFileURL url;
  std::string title;
  bool isInWorkspaceRoot;
  std::size_t folderDepth;
  DocumentKind documentKind;
  fennel::FuzzyCandidate matchable;
};

// A match with its ordering key: score and fractional score descending, then shallower,
// then the snapshot order.
struct Ranked {
  int score;
  double floatScore;
  std::size_t folderDepth;
  std::size_t index;
  std::vector<platform::Utf16Range> ranges;
};

bool isEditableExtension(const CanonicalFileURL& url) {
  const auto& table = DocumentKinds::editableDocumentExtensions();
  std::string extension = platform::lowercased(url.pathExtension());
  return std::find(table.begin(), table.end(), extension) != table.end();
}

constexpr std::size_t kCancellationStride = 1000;

}  // namespace

struct QuickOpenCandidates::Prepared {
  std::vector<Candidate> candidates;
};

std::optional<std::string> QuickOpenResult::folderPath(const CanonicalFileURL& root) const {
  if (isInWorkspaceRoot) return std::nullopt;
  return url.deletingLastPathComponent().relativePathFrom(root);
}

QuickOpenCandidates::QuickOpenCandidates(const Workspace& workspace) {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<Taken> snapshot;
  auto walk = [&](auto& self, const WorkspaceEntryList& list, bool top) -> void {
    for (const auto& entry : list) {
      snapshot.push_back({entry->canonicalFileURL(), entry->title(), entry->isDirectory(), top});
      if (entry->children()) self(self, *entry->children(), false);
    }
  };
  walk(walk, workspace.entries(), true);
  prepared_ = std::async(std::launch::async, [snapshot = std::move(snapshot)] {
                auto interval = Signposter::quickOpen().beginPrepare(static_cast<long>(snapshot.size()));
                auto prepared = std::make_shared<Prepared>();
                for (const auto& taken : snapshot) {
                  if (!isEditableExtension(taken.url)) continue;
                  DocumentKind kind = DocumentKinds::kindFor(taken.url.path(), taken.isDirectory);
                  if (!isEditableDocument(kind)) continue;
                  std::string title = platform::nfc(taken.title);
                  auto matchable = fennel::FuzzyCandidate::prepare(title);
                  std::size_t depth = std::count(taken.url.id().begin(), taken.url.id().end(), '/');
                  prepared->candidates.push_back(
                      {taken.url, std::move(title), taken.isInWorkspaceRoot, depth, kind, std::move(matchable)});
                }
                Signposter::quickOpen().end(interval);
                return std::shared_ptr<const Prepared>(std::move(prepared));
              }).share();
}

QuickOpenCandidates::~QuickOpenCandidates() = default;

std::size_t QuickOpenCandidates::preparedCount() const { return prepared_.get()->candidates.size(); }

std::expected<std::vector<QuickOpenResult>, QuickOpenCancelled> QuickOpenCandidates::results(
    std::string_view query, std::stop_token stop) const {
  if (query.empty()) return std::vector<QuickOpenResult>{};
  std::string composed = platform::nfc(query);
  const Prepared& prepared = *prepared_.get();
  if (stop.stop_requested()) return std::unexpected(QuickOpenCancelled{});
  auto interval = Signposter::quickOpen().beginMatch(static_cast<long>(platform::utf16Length(composed)));
  auto fuzzyQuery = fennel::FuzzyQuery::prepare(composed);
  const auto& candidates = prepared.candidates;

  // Two halves on two threads; each checks for a stop every 1,000 candidates.
  auto matchRange = [&](std::size_t begin, std::size_t end, std::vector<Ranked>& out) {
    fennel::FuzzyMatch match;
    for (std::size_t i = begin; i < end; ++i) {
      if ((i - begin) % kCancellationStride == 0 && stop.stop_requested()) return false;
      if (!fennel::fuzzyMatch(fuzzyQuery, candidates[i].matchable, match)) continue;
      if (match.score <= 0 && match.floatScore <= 0) continue;
      out.push_back({match.score, match.floatScore, candidates[i].folderDepth, i, match.matchedRanges()});
    }
    return true;
  };
  std::size_t half = candidates.size() / 2;
  std::vector<Ranked> first, second;
  bool secondFinished = true;
  {
    std::jthread helper([&] { secondFinished = matchRange(half, candidates.size(), second); });
    bool firstFinished = matchRange(0, half, first);
    helper.join();
    if (!firstFinished || !secondFinished || stop.stop_requested()) {
      Signposter::quickOpen().end(interval);
      return std::unexpected(QuickOpenCancelled{});
    }
  }
  first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
  std::stable_sort(first.begin(), first.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.floatScore != b.floatScore) return a.floatScore > b.floatScore;
    if (a.folderDepth != b.folderDepth) return a.folderDepth < b.folderDepth;
    return a.index < b.index;
  });
  std::vector<QuickOpenResult> results;
  results.reserve(first.size());
  for (auto& ranked : first) {
    const Candidate& c = candidates[ranked.index];
    results.push_back({c.url, c.title, c.isInWorkspaceRoot, c.documentKind, std::move(ranked.ranges)});
  }
  Signposter::quickOpen().end(interval);
  return results;
}

}  // namespace orvane
