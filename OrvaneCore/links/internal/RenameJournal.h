#pragma once
// The undo journal of an applied plan: one JSON document per line. The first line says what
// moved where; then one line per note with its paths before and after, the size and hash of
// its text before, and each replacement as it stands in the new text (where it starts, what
// it holds now, what it held); a last line marks an apply that ran to its end. Bytes that are
// not UTF-8 are kept as {"hex": "…"}. Journals are written to a temporary file, flushed and
// renamed into place, so a journal is there whole or not at all.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "OrvaneCore/links/ApplyRename.h"

namespace orvane::internal {

struct JournalEdit {
  std::uint64_t begin = 0;  // in the text as the plan leaves it
  std::string newText;      // what lies there then
  std::string oldText;      // what lay there before
  bool isWikiLink = false;
  bool isAnchor = false;
  bool isHeading = false;
  std::string linkTarget;
};

struct JournalNote {
  std::string note, noteAfter, textFile, textFileAfter;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  std::vector<JournalEdit> edits;
  bool skipped = false;  // the apply left it alone
};

// Writes the journal of `plan` into `folder` (made when missing) and flushes it; answers its path.
[[nodiscard]] std::expected<std::string, std::error_code> writeJournal(const std::string& folder,
                                                                       const RenamePlan& plan);
// Appends the line that marks the apply as complete, and flushes it.
void markJournalComplete(const std::string& path);
// Records that the apply left the plan's note number `note` (from 0) alone, so undo does too.
void markJournalSkipped(const std::string& path, std::size_t note);
// Renames the journal so undo no longer finds it (".undone"), or removes it (an apply that
// changed nothing).
void retireJournal(const std::string& path);
void discardJournal(const std::string& path);
// The newest journal not yet retired in `folder`.
[[nodiscard]] std::optional<std::string> newestJournal(const std::string& folder);
// The header of a journal; no value when it is not one.
[[nodiscard]] std::optional<RenameJournalSummary> readJournalSummary(const std::string& path);
// Calls `visit` with each note of the journal in order, holding one at a time. False when a
// line is damaged.
bool forEachJournalNote(const std::string& path, const std::function<void(const JournalNote&)>& visit);

}  // namespace orvane::internal
