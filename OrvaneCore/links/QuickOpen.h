#pragma once
// Quick open: a snapshot of a workspace's notes taken when the panel opens, prepared in the
// background, and searched with the fuzzy matcher for every query, best first, with the
// matched ranges of each title for highlighting.

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/entries/DocumentKind.h"
#include "Platform/Text.h"

namespace orvane {

class Workspace;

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

class QuickOpenCandidates {
 public:
  // Takes the snapshot (main thread) and starts preparing the candidates in the background.
  explicit QuickOpenCandidates(const Workspace& workspace);
  ~QuickOpenCandidates();
  QuickOpenCandidates(const QuickOpenCandidates&) = delete;
  QuickOpenCandidates& operator=(const QuickOpenCandidates&) = delete;

  // Any thread; queries may overlap. Waits for the preparation, then matches every
  // candidate, checking for a stop request before, every 1,000 candidates, and after.
  [[nodiscard]] std::expected<std::vector<QuickOpenResult>, QuickOpenCancelled> results(
      std::string_view query, std::stop_token stop = {}) const;

  // Blocks until the candidates are prepared; answers how many there are.
  std::size_t preparedCount() const;

  struct Prepared;

 private:
  std::shared_future<std::shared_ptr<const Prepared>> prepared_;
};

}  // namespace orvane
