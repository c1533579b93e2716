#pragma once
// Quick open: a snapshot of a workspace's notes taken when the panel opens, prepared in the
// background, and searched with the fuzzy matcher for every query, best first, with the
// matched ranges of each title for highlighting. A QuickOpenIndex kept beside an open
// workspace holds every note prepared already, in step with the tree, so that opening the
// panel only collects them in tree order.

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Text.h"

namespace orvane {

class Workspace;
class WorkspaceEntry;
struct WorkspaceEntryDidChange;

struct QuickOpenResult {
  CanonicalFileURL url;
  std::string title;  // NFC
  bool isInWorkspaceRoot = false;
  DocumentKind documentKind = DocumentKind::plainTextDocument;
  // Matched characters of `title` in UTF-16 units, ascending, not overlapping.
  std::vector<platform::Utf16Range> matchedRanges;

  // No value for a note in the workspace root; else its folder's path below `root` (no
  // value either when it does not lie below `root`).
  std::optional<std::string> folderPath(const CanonicalFileURL& root) const;
  bool operator==(const QuickOpenResult&) const = default;
};

// A query whose task was cancelled.
struct QuickOpenCancelled {
  bool operator==(const QuickOpenCancelled&) const = default;
  std::string describe() const { return "cancelled"; }
};

class QuickOpenIndex;

class QuickOpenCandidates {
 public:
  // Takes the snapshot (main thread) and starts preparing the candidates in the background.
  explicit QuickOpenCandidates(const Workspace& workspace);
  // Takes the snapshot from notes `index` prepared already (main thread); only notes the index
  // does not hold as they are now are prepared here. `index` must follow `workspace`.
  QuickOpenCandidates(const Workspace& workspace, QuickOpenIndex& index);
  ~QuickOpenCandidates();
  QuickOpenCandidates(const QuickOpenCandidates&) = delete;
  QuickOpenCandidates& operator=(const QuickOpenCandidates&) = delete;

  // Any thread; queries may overlap. Waits for the preparation, then matches every
  // candidate, checking for a stop request before, every 1,000 candidates, and after.
  [[nodiscard]] std::expected<std::vector<QuickOpenResult>, QuickOpenCancelled> results(
      std::string_view query, std::stop_token stop = {}) const;

  // Blocks until the candidates are prepared; answers how many there are.
  std::size_t preparedCount() const;

  struct Candidate;
  struct Prepared;

 private:
  std::shared_future<std::shared_ptr<const Prepared>> prepared_;
};

// Every note of one workspace prepared for matching, kept in step with its tree: the notes
// are prepared once in the background when the index is made, then each
// WorkspaceEntryDidChange prepares the notes it adds, renames or moves and drops those it
// removes (work in proportion to the batch, never the whole tree again). Main thread only;
// the prepared notes themselves are immutable and shared with the snapshots taken from it.
class QuickOpenIndex {
 public:
  explicit QuickOpenIndex(std::shared_ptr<const Workspace> workspace);
  ~QuickOpenIndex();
  QuickOpenIndex(const QuickOpenIndex&) = delete;
  QuickOpenIndex& operator=(const QuickOpenIndex&) = delete;

  // Blocks until the first preparation is done; answers how many notes the index holds.
  std::size_t preparedCount();

  // The entry's prepared candidate (null: never offered) when the index holds it as the entry
  // now is (URL, title, kind of item, place), else one prepared now and kept.
  std::shared_ptr<const QuickOpenCandidates::Candidate> candidateFor(const WorkspaceEntry& entry,
                                                                     bool isInWorkspaceRoot);

 private:
  friend class QuickOpenCandidates;
  struct Slot;
  struct State;
  void apply(const WorkspaceEntryDidChange& change);
  State& ready();
  // Every candidate of the workspace's tree, in tree order, into `out`.
  void collect(const Workspace& workspace, std::vector<std::shared_ptr<const QuickOpenCandidates::Candidate>>& out);
  const std::shared_ptr<const QuickOpenCandidates::Candidate>& refreshed(Slot& slot, const WorkspaceEntry& entry,
                                                                         bool isInWorkspaceRoot);

  std::shared_ptr<const Workspace> workspace_;
  std::unique_ptr<State> state_;
  platform::NotificationCenter::Observation observation_;
};

}  // namespace orvane
