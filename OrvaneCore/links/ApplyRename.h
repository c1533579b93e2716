#pragma once
// Carrying out a rename plan, and taking the last one back.
//
// Applying: first a journal of everything about to change is written and flushed (under
// $XDG_STATE_HOME/<app id>/renames/); then the workspace's own file operation renames or
// moves the item; then each linking note is rewritten through a temporary file that replaces
// it in one step. A note whose text file changed since the plan was made (modification time,
// size, content, or the replaced bytes) is skipped and reported, never overwritten; so is a
// note reached through a symbolic link. A note open as an edited document (OpenNotes.h) is
// changed in memory instead. A crash at any point leaves each note as it was or as planned,
// and the journal lets undo put everything back.
//
// Undoing the last applied plan: each journaled note that still holds exactly what the plan
// wrote is put back (one that holds what it held before is left alone; one changed since is
// skipped and reported), then the item is moved back. Undo works from the journal alone, so
// it also repairs a plan cut short by a crash.
//
// Main thread (the workspace's file operations). See RENAMES.md.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/links/OpenNotes.h"
#include "OrvaneCore/links/RenamePlan.h"
#include "OrvaneCore/workspace/WorkspaceFileOperations.h"

namespace orvane {

class Workspace;

struct RenameApplyOptions {
  OpenNotes* openNotes = nullptr;
  // Where journals are kept; empty: defaultRenameJournalFolder().
  std::string journalFolder;
};

// $XDG_STATE_HOME/<app id>/renames
std::string defaultRenameJournalFolder();

struct SkippedNote {
  enum class Why : std::uint8_t {
    changed,       // its text is not what the plan (or the journal) expects
    missing,       // no file where the note should be
    symbolicLink,  // reached through a symbolic link, which a rewrite would replace
    writeFailed,   // reading or writing it failed (see `error`)
  };
  CanonicalFileURL note;
  Why why = Why::changed;
  std::error_code error;
};
std::string_view describe(SkippedNote::Why why);

struct RenameApplyOutcome {
  std::vector<CanonicalFileURL> rewritten;        // on disk, where they are now
  std::vector<CanonicalFileURL> changedInMemory;  // open documents with unsaved changes
  std::vector<SkippedNote> skipped;
  std::string journal;  // the journal's path
};

struct RenameApplyError {
  // The journal could not be written: nothing was changed.
  struct Journal {
    std::string path;
    std::error_code error;
    bool operator==(const Journal&) const = default;
  };
  // The item is not where the plan found it, or the plan is for another workspace: nothing
  // was changed.
  struct Stale {
    std::string path;
    bool operator==(const Stale&) const = default;
  };
  // The file operation failed: nothing was changed.
  struct FileOperation {
    FileOperationError error;
    bool operator==(const FileOperation&) const = default;
  };
  std::variant<Journal, Stale, FileOperation> value;
  std::string describe() const;
};

[[nodiscard]] std::expected<RenameApplyOutcome, RenameApplyError> applyRenamePlan(
    Workspace& workspace, const RenamePlan& plan, const RenameApplyOptions& options = {});

// What the last journal (not yet undone) records; no value when there is none.
struct RenameJournalSummary {
  std::string path;
  RenamePlan::Kind kind = RenamePlan::Kind::rename;
  std::string root;
  std::string item;
  std::string destination;
  std::size_t notes = 0;
  bool complete = false;  // the apply ran to its end
};
[[nodiscard]] std::optional<RenameJournalSummary> lastRenameJournal(const RenameApplyOptions& options = {});

struct RenameUndoOutcome {
  std::vector<CanonicalFileURL> restored;  // notes put back (on disk or in memory)
  std::vector<SkippedNote> skipped;
  bool movedBack = false;
};

struct RenameUndoError {
  struct NothingToUndo {
    bool operator==(const NothingToUndo&) const = default;
  };
  // The journal is damaged or of another version.
  struct Unreadable {
    std::string path;
    bool operator==(const Unreadable&) const = default;
  };
  // The journal belongs to a workspace on another folder.
  struct OtherWorkspace {
    std::string root;
    bool operator==(const OtherWorkspace&) const = default;
  };
  // Neither where it was nor where it went, or something now takes its old place: no note
  // was touched.
  struct ItemElsewhere {
    std::string path;
    bool operator==(const ItemElsewhere&) const = default;
  };
  // Moving the item back failed after the notes were put back.
  struct FileOperation {
    FileOperationError error;
    bool operator==(const FileOperation&) const = default;
  };
  std::variant<NothingToUndo, Unreadable, OtherWorkspace, ItemElsewhere, FileOperation> value;
  std::string describe() const;
};

[[nodiscard]] std::expected<RenameUndoOutcome, RenameUndoError> undoLastRename(Workspace& workspace,
                                                                               const RenameApplyOptions& options = {});

}  // namespace orvane
