/*
 * Ranks the notes of a workspace against a typed query. The tree is walked on the main thread, and
 * each entry that can be offered becomes an immutable candidate with its title normalised and
 * prepared for fuzzy matching. QuickOpenCandidates is one such set, prepared in the background or
 * gathered from a QuickOpenIndex; results then matches it on two threads and sorts what it finds.
 * The index keeps candidates between openings: it observes the workspace's changes, prepares again
 * what no longer fits, and collect hands out the current set in tree order.
 */
#include "OrvaneCore/links/QuickOpen.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <unordered_map>

#include "Fennel/FuzzySearch.h"
#include "OrvaneCore/foundations/Signposter.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "OrvaneCore/workspace/WorkspaceChange.h"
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

// Not changed once prepared. The index puts a new candidate in a slot instead of editing the old
// one, so a set that is still being matched on another thread keeps what it holds.
struct QuickOpenCandidates::Candidate {
  CanonicalFileURL url;
  std::string sourceTitle;  // the entry's title as the tree holds it, to tell a stale candidate
  std::string title;        // NFC
  bool isDirectory;
  bool isInWorkspaceRoot;
  std::size_t folderDepth;
  DocumentKind documentKind;
  fennel::FuzzyCandidate matchable;
};

struct QuickOpenCandidates::Prepared {
  std::vector<std::shared_ptr<const Candidate>> candidates;
};

namespace {

using Candidate = QuickOpenCandidates::Candidate;

// The note prepared for matching; null for an entry quick open never offers.
std::shared_ptr<const Candidate> prepareCandidate(const CanonicalFileURL& url, const std::string& sourceTitle,
                                                  bool isDirectory, bool isInWorkspaceRoot) {
  if (!isEditableExtension(url)) return nullptr;
  DocumentKind kind = DocumentKinds::kindFor(url.path(), isDirectory);
  if (!isEditableDocument(kind)) return nullptr;
  std::string title = platform::nfc(sourceTitle);
  auto matchable = fennel::FuzzyCandidate::prepare(title);
  // Counts the slashes of the whole id, not from the workspace root; the number is only compared
  // between candidates, where one folder deeper is one more.
  std::size_t depth = std::count(url.id().begin(), url.id().end(), '/');
  return std::make_shared<const Candidate>(
      Candidate{url, sourceTitle, std::move(title), isDirectory, isInWorkspaceRoot, depth, kind, std::move(matchable)});
}

// Every entry of the tree in tree order (a folder before its children).
template <class Visit>
void walkTree(const WorkspaceEntryList& list, bool top, Visit& visit) {
  for (const auto& entry : list) {
    visit(*entry, top);
    if (entry->children()) walkTree(*entry->children(), false, visit);
  }
}

}  // namespace

std::optional<std::string> QuickOpenResult::folderPath(const CanonicalFileURL& root) const {
  if (isInWorkspaceRoot) return std::nullopt;
  return url.deletingLastPathComponent().relativePathFrom(root);
}

QuickOpenCandidates::QuickOpenCandidates(const Workspace& workspace) {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<Taken> snapshot;
  auto take = [&](const WorkspaceEntry& entry, bool top) {
    snapshot.push_back({entry.canonicalFileURL(), entry.title(), entry.isDirectory(), top});
  };
  walkTree(workspace.entries(), true, take);
  // The task owns its copy of the snapshot and touches neither the workspace nor this object. The
  // future is shared because preparedCount and results may each ask for the value repeatedly,
  // which a plain future allows once.
  prepared_ = std::async(std::launch::async, [snapshot = std::move(snapshot)] {
                auto interval = Signposter::quickOpen().beginPrepare(static_cast<long>(snapshot.size()));
                auto prepared = std::make_shared<Prepared>();
                for (const auto& taken : snapshot) {
                  auto candidate = prepareCandidate(taken.url, taken.title, taken.isDirectory, taken.isInWorkspaceRoot);
                  if (candidate) prepared->candidates.push_back(std::move(candidate));
                }
                Signposter::quickOpen().end(interval);
                return std::shared_ptr<const Prepared>(std::move(prepared));
              }).share();
}

QuickOpenCandidates::QuickOpenCandidates(const Workspace& workspace, QuickOpenIndex& index) {
  platform::MainExecutor::shared().assertCurrent();
  auto prepared = std::make_shared<Prepared>();
  prepared->candidates.reserve(index.preparedCount());
  index.collect(workspace, prepared->candidates);
  // The candidates are complete already; a fulfilled promise lets results read both kinds of set
  // in the same way.
  std::promise<std::shared_ptr<const Prepared>> ready;
  ready.set_value(std::move(prepared));
  prepared_ = ready.get_future().share();
}

QuickOpenCandidates::~QuickOpenCandidates() = default;

std::size_t QuickOpenCandidates::preparedCount() const { return prepared_.get()->candidates.size(); }

std::expected<std::vector<QuickOpenResult>, QuickOpenCancelled> QuickOpenCandidates::results(
    std::string_view query, std::stop_token stop) const {
  if (query.empty()) return std::vector<QuickOpenResult>{};
  std::string composed = platform::nfc(query);
  // Waits for the preparation, and a stop request does not cut this wait short; it is looked at
  // right after.
  const Prepared& prepared = *prepared_.get();
  if (stop.stop_requested()) return std::unexpected(QuickOpenCancelled{});
  auto interval = Signposter::quickOpen().beginMatch(static_cast<long>(platform::utf16Length(composed)));
  auto fuzzyQuery = fennel::FuzzyQuery::prepare(composed);
  const auto& candidates = prepared.candidates;

  // Two halves on two threads; each checks for a stop every 1,000 candidates.
  auto matchRange = [&](std::size_t begin, std::size_t end, std::vector<Ranked>& out) {
    fennel::FuzzyMatch match;
    for (std::size_t i = begin; i < end; ++i) {
      // Counted from the start of the range, so the first check comes before any matching. With
      // 5,000 candidates one half checks at 0, 1,000 and 2,000, the other at 2,500, 3,500 and
      // 4,500.
      if ((i - begin) % kCancellationStride == 0 && stop.stop_requested()) return false;
      const Candidate& candidate = *candidates[i];
      if (!fennel::fuzzyMatch(fuzzyQuery, candidate.matchable, match)) continue;
      if (match.score <= 0 && match.floatScore <= 0) continue;
      out.push_back({match.score, match.floatScore, candidate.folderDepth, i, match.matchedRanges()});
    }
    return true;
  };
  // With an odd count the second half gets the extra one: 5 splits into 2 and 3. For a single
  // candidate the first range is empty and finishes at once.
  std::size_t half = candidates.size() / 2;
  std::vector<Ranked> first, second;
  bool secondFinished = true;
  {
    std::jthread helper([&] { secondFinished = matchRange(half, candidates.size(), second); });
    bool firstFinished = matchRange(0, half, first);
    // `second` and `secondFinished` belong to the helper until this join; reading them earlier
    // would be a data race.
    helper.join();
    if (!firstFinished || !secondFinished || stop.stop_requested()) {
      Signposter::quickOpen().end(interval);
      return std::unexpected(QuickOpenCancelled{});
    }
  }
  // The indexes refer to the whole candidate list, not to a half, so they stay right after
  // joining.
  first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
  // The index settles the last tie, so the order does not depend on where the halves were split.
  // With equal scores, a note at depth 2 comes before one at depth 3.
  std::stable_sort(first.begin(), first.end(), [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.floatScore != b.floatScore) return a.floatScore > b.floatScore;
    if (a.folderDepth != b.folderDepth) return a.folderDepth < b.folderDepth;
    return a.index < b.index;
  });
  std::vector<QuickOpenResult> results;
  results.reserve(first.size());
  for (auto& ranked : first) {
    const Candidate& c = *candidates[ranked.index];
    // The title returned is the normalised one, because the ranges count its UTF-16 units. A
    // decomposed "é" takes two units and a composed one takes one, so ranges on the tree's own
    // title could be off.
    results.push_back({c.url, c.title, c.isInWorkspaceRoot, c.documentKind, std::move(ranked.ranges)});
  }
  Signposter::quickOpen().end(interval);
  return results;
}

// What the index holds for each entry of the tree, notes and others alike (`candidate` null:
// never offered), keyed by the entry object and checked against its URL and title on use.
// The first preparation runs in the background; batches that come before it is done wait
// for it.
struct QuickOpenIndex::Slot {
  std::string path;
  std::string title;
  bool isDirectory = false;
  bool isInWorkspaceRoot = false;
  std::shared_ptr<const Candidate> candidate;
  // Where the last snapshot's walk met the entry, in State::order.
  std::size_t orderPosition = std::numeric_limits<std::size_t>::max();

  // A slot just created has an empty path and so fails this test for any entry with a path, which
  // gets it filled. It also catches a new entry allocated at the address of an old one.
  bool describes(const WorkspaceEntry& entry, bool top) const {
    return isDirectory == entry.isDirectory() && isInWorkspaceRoot == top && title == entry.title() &&
           path == entry.canonicalFileURL().path();
  }
};

struct QuickOpenIndex::State {
  using Map = std::unordered_map<const WorkspaceEntry*, Slot>;
  // Valid until ready() takes the result out.
  std::future<Map> first;
  Map byEntry;
  std::size_t offered = 0;  // slots with a candidate
  // The tree order of the last snapshot. The tree changes little between two openings, so the
  // next walk mostly meets the entries in this order and reads their slots from here, in
  // sequence, instead of looking each one up. A removed entry's place is cleared.
  struct Placed {
    const WorkspaceEntry* entry;
    // Stays usable while the slot exists: an unordered_map does not move its elements when it
    // grows, and apply clears this place before erasing the slot.
    Slot* slot;
  };
  std::vector<Placed> order;
};

namespace {

// An entry as the index takes it on the main thread; the entry object only serves as a key.
struct TakenEntry {
  const WorkspaceEntry* entry;
  Taken taken;
};

}  // namespace

QuickOpenIndex::QuickOpenIndex(std::shared_ptr<const Workspace> workspace)
    : workspace_(std::move(workspace)), state_(std::make_unique<State>()) {
  platform::MainExecutor::shared().assertCurrent();
  std::vector<TakenEntry> snapshot;
  auto take = [&](const WorkspaceEntry& entry, bool top) {
    snapshot.push_back({&entry, {entry.canonicalFileURL(), entry.title(), entry.isDirectory(), top}});
  };
  walkTree(workspace_->entries(), true, take);
  state_->first = std::async(std::launch::async, [snapshot = std::move(snapshot)] {
    auto interval = Signposter::quickOpen().beginPrepare(static_cast<long>(snapshot.size()));
    State::Map byEntry;
    byEntry.reserve(snapshot.size());
    for (const auto& [entry, taken] : snapshot) {
      auto candidate = prepareCandidate(taken.url, taken.title, taken.isDirectory, taken.isInWorkspaceRoot);
      byEntry.emplace(
          entry, Slot{taken.url.path(), taken.title, taken.isDirectory, taken.isInWorkspaceRoot, std::move(candidate)});
    }
    Signposter::quickOpen().end(interval);
    return byEntry;
  });
  observation_ = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
      workspace_.get(), [this](const WorkspaceEntryDidChange& change) { apply(change); });
}

QuickOpenIndex::~QuickOpenIndex() {
  // Ends first, because the observer calls apply on this object.
  observation_.reset();
  if (state_->first.valid()) state_->first.wait();
}

// The first call blocks until the background preparation is done and moves its map in. get()
// leaves the future invalid, so later calls return at once.
QuickOpenIndex::State& QuickOpenIndex::ready() {
  if (state_->first.valid()) {
    state_->byEntry = state_->first.get();
    state_->offered = static_cast<std::size_t>(std::count_if(state_->byEntry.begin(), state_->byEntry.end(),
                                                             [](const auto& slot) { return slot.second.candidate; }));
  }
  return *state_;
}

std::size_t QuickOpenIndex::preparedCount() {
  return ready().offered;
}

// Creates an empty slot for an unknown entry, which `refreshed` then fills.
std::shared_ptr<const Candidate> QuickOpenIndex::candidateFor(const WorkspaceEntry& entry, bool isInWorkspaceRoot) {
  State& state = ready();
  return refreshed(state.byEntry.try_emplace(&entry).first->second, entry, isInWorkspaceRoot);
}

// Gives the slot's candidate, preparing it again if the entry has changed, and keeps `offered` in
// step: the old candidate is counted out and the new one in, so a note renamed to an extension
// that is not offered lowers it by one. Uses the state directly, so ready() must have run. The
// reference is into the slot and shows whatever the slot holds later.
const std::shared_ptr<const Candidate>& QuickOpenIndex::refreshed(Slot& slot, const WorkspaceEntry& entry,
                                                                  bool isInWorkspaceRoot) {
  if (slot.describes(entry, isInWorkspaceRoot)) return slot.candidate;
  if (slot.candidate) --state_->offered;
  const CanonicalFileURL& url = entry.canonicalFileURL();
  auto candidate = prepareCandidate(url, entry.title(), entry.isDirectory(), isInWorkspaceRoot);
  if (candidate) ++state_->offered;
  // The position is carried over, since the last walk's order still points at this slot.
  slot =
      Slot{url.path(), entry.title(), entry.isDirectory(), isInWorkspaceRoot, std::move(candidate), slot.orderPosition};
  return slot.candidate;
}

// Walks the tree beside the order of the last walk. Say that was A, B, C, D. If X now follows A, X
// is looked up, has no old position and leaves the cursor at B, which then matches. If B was
// removed, its place is empty; C is looked up, its old position 2 puts the cursor at 3, and D
// matches without a lookup.
void QuickOpenIndex::collect(const Workspace& workspace, std::vector<std::shared_ptr<const Candidate>>& out) {
  State& state = ready();
  std::vector<State::Placed> order;
  order.reserve(state.byEntry.size());
  std::size_t cursor = 0;
  auto visit = [&](const WorkspaceEntry& entry, bool top) {
    Slot* slot = nullptr;
    if (cursor < state.order.size() && state.order[cursor].entry == &entry) {
      slot = state.order[cursor++].slot;
    } else {
      slot = &state.byEntry.try_emplace(&entry).first->second;
      if (slot->orderPosition < state.order.size() && state.order[slot->orderPosition].entry == &entry) {
        cursor = slot->orderPosition + 1;  // back in step after an insertion or a removal
      }
    }
    // Positions now refer to the new order, while entries not yet visited still hold theirs in the
    // old one. That is why the old order is replaced only after the walk.
    slot->orderPosition = order.size();
    order.push_back({&entry, slot});
    if (const auto& candidate = refreshed(*slot, entry, top)) out.push_back(candidate);
  };
  walkTree(workspace.entries(), true, visit);
  state.order = std::move(order);
}

// Brings the slots up to date with one change of the tree. Removals come before additions: an
// entry moved between folders is in both, and the other way round its fresh slot would be dropped.
// Preparing an entry whose slot still fits costs just the comparison, so being listed twice does
// no harm.
void QuickOpenIndex::apply(const WorkspaceEntryDidChange& change) {
  State& state = ready();
  if (change.rootRemoved) {
    state.byEntry.clear();
    state.order.clear();
    state.offered = 0;
    return;
  }
  auto prepare = [&](const WorkspaceEntry& entry, bool top) { (void)candidateFor(entry, top); };
  auto drop = [&](const WorkspaceEntry& entry, bool) {
    if (auto slot = state.byEntry.find(&entry); slot != state.byEntry.end()) {
      if (slot->second.candidate) --state.offered;
      // Emptied so that the next walk cannot follow a pointer to the erased slot, even if a new
      // entry gets the same address.
      if (slot->second.orderPosition < state.order.size()) state.order[slot->second.orderPosition] = {nullptr, nullptr};
      state.byEntry.erase(slot);
    }
  };
  auto isTop = [](const WorkspaceEntry& entry) { return entry.parent() == nullptr; };
  for (const auto& folderChange : change.changes) {
    for (const auto& removed : folderChange.removed) {
      drop(*removed, false);
      if (removed->children()) walkTree(*removed->children(), false, drop);
    }
    for (const auto& added : folderChange.added) {
      prepare(*added, folderChange.parent == nullptr);
      if (added->children()) walkTree(*added->children(), false, prepare);
    }
  }
  // Renamed in place: the entry objects were kept and re-rooted with their subtree.
  for (const auto& relocation : change.relocations) {
    if (relocation.betweenFolders || !relocation.entry) continue;  // in `changes` as removed and added
    prepare(*relocation.entry, isTop(*relocation.entry));
    // A renamed folder changes the path of everything below it, so those slots no longer fit
    // either.
    if (relocation.entry->children()) walkTree(*relocation.entry->children(), false, prepare);
  }
  for (const auto& updated : change.updated) prepare(*updated, isTop(*updated));
}

}  // namespace orvane
