/*
 * Carries out a rename plan and can take the last one back. Applying first writes a journal, then
 * moves the item, stages the new text of each closed note in a temporary file, flushes them
 * together and only then renames them into place. Notes with unsaved changes are edited in memory
 * instead. Undoing reads the journal, restores the notes first and moves the item back last. A
 * note that cannot be changed is skipped and reported rather than stopping the run, and in both
 * directions a note's text is compared with what was recorded before its file is replaced.
 */
#include "OrvaneCore/links/ApplyRename.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "Fennel/AST.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/links/internal/RenameJournal.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Posix.h"
#include "Platform/Xdg.h"

namespace orvane {
namespace {

// One integer form for file times, so they can be compared with the plan's stamps and with the
// time in a journal's name.
std::int64_t nanoseconds(platform::SystemTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

std::string journalFolderOf(const RenameApplyOptions& options) {
  return options.journalFolder.empty() ? defaultRenameJournalFolder() : options.journalFolder;
}

// Rebases a path at or below the moved item. With from "/w/a" and to "/w/b", "/w/a/n.md" becomes
// "/w/b/n.md", while "/w/ab.md" stays as it is because no slash follows the prefix.
std::string movedPath(const std::string& path, const std::string& from, const std::string& to) {
  if (path == from) return to;
  if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/') {
    return to + path.substr(from.size());
  }
  return path;
}

// One replacement to find again in a text whose positions may have moved.
struct Replacement {
  // Applying fills these with the old and new text; undoing swaps them.
  std::string from, to;
  bool isWikiLink = false;
  bool isAnchor = false;  // a wiki link's anchor, told apart by the link's target
  bool isHeading = false;
  // Compared only for anchors, which would otherwise match the same anchor text in links to other
  // notes.
  std::string linkTarget;
};

// An open document's text with the replacements made where the same links (or the heading)
// are found: same kind, same target as written, same anchor. Positions are not trusted: the
// user may have typed since the plan was made.
std::string replacedInMemory(const std::string& text, const std::vector<Replacement>& replacements) {
  // A text that cannot be parsed comes back unchanged.
  auto ast = fennel::AST::fromMarkdown(text);
  if (!ast) return text;
  NoteLinks links = scanNoteLinks(*ast);
  std::vector<TextEdit> edits;
  auto slice = [&](std::uint32_t begin, std::uint32_t end) {
    return std::string_view(text).substr(begin, end - begin);
  };
  for (const NoteLink& link : links.links) {
    const bool wiki = link.kind == NoteLinkKind::wikiLink;
    std::string_view target = slice(link.targetBegin, link.targetEnd);
    // Each link is held against the whole list, so one replacement can change several links that
    // are written alike.
    for (const Replacement& replacement : replacements) {
      if (replacement.isHeading || replacement.isWikiLink != wiki) continue;
      if (replacement.isAnchor) {
        if (target != replacement.linkTarget || slice(link.anchorBegin, link.anchorEnd) != replacement.from) continue;
        edits.push_back({link.anchorBegin, link.anchorEnd, replacement.from, replacement.to});
      } else {
        if (target != replacement.from) continue;
        edits.push_back({link.targetBegin, link.targetEnd, replacement.from, replacement.to});
      }
      // The first match wins, so a link gets at most one edit.
      break;
    }
  }
  for (const Replacement& replacement : replacements) {
    if (!replacement.isHeading) continue;
    for (const NoteHeading& heading : links.headings) {
      if (slice(heading.contentBegin, heading.contentEnd) != replacement.from) continue;
      edits.push_back({heading.contentBegin, heading.contentEnd, replacement.from, replacement.to});
      // A replacement changes only the first heading with that text; later headings that read the
      // same stay.
      break;
    }
  }
  // Heading edits were appended after all link edits, so sorting brings the two groups into text
  // order.
  std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  return applyEdits(text, edits);
}

// The open document of a note with unsaved changes, if any.
OpenNote* editedDocument(const RenameApplyOptions& options, const CanonicalFileURL& note) {
  if (!options.openNotes) return nullptr;
  OpenNote* open = options.openNotes->find(note);
  // An open note without unsaved changes, or lacking one of the three callbacks, is treated as
  // closed, and its file on disk is rewritten.
  if (!open || !open->isEdited || !open->isEdited() || !open->text || !open->setText) return nullptr;
  return open;
}

// The text file of a note as it is now; a skip reason when it cannot be used.
std::expected<std::string, SkippedNote> currentText(const CanonicalFileURL& note, const std::string& textFile) {
  auto values = platform::readResourceValues(textFile);
  if (!values) {
    return std::unexpected(
        SkippedNote{note, SkippedNote::Why::missing, std::make_error_code(std::errc::no_such_file_or_directory)});
  }
  // A rewrite would replace the link itself with a file.
  if (values->isSymbolicLink()) return std::unexpected(SkippedNote{note, SkippedNote::Why::symbolicLink, {}});
  // A failed read is reported as writeFailed too; the text for that reason covers reading and
  // writing.
  auto text = platform::readWholeFile(textFile, kMaxLinkedNoteBytes);
  if (!text) return std::unexpected(SkippedNote{note, SkippedNote::Why::writeFailed, text.error()});
  return std::move(*text);
}

// The temporary files of atomic writes a crash interrupted: ".<name>.XXXXXX" beside a
// journaled note, no older than the journal. Nothing else is touched.
void removeInterruptedWrites(const std::map<std::string, std::set<std::string>>& namesByFolder, std::int64_t since) {
  for (const auto& [folder, names] : namesByFolder) {
    auto listed = platform::listDirectoryNames(folder, {.includeHidden = true});
    if (!listed) continue;
    for (const auto& item : *listed) {
      const std::string& name = item.name;
      // Nine characters are the least possible: a dot, one character of name, a dot and the six of
      // the suffix. For ".a.md.Xy12Zq", of length 12, the second dot tested is at index 5 and the
      // name taken out below is "a.md".
      if (item.type != platform::FileType::regular || name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.')
        continue;
      if (!names.contains(name.substr(1, name.size() - 8))) continue;
      if (!std::all_of(name.end() - 6, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        continue;
      std::string path = platform::path::appending(folder, name);
      auto values = platform::readResourceValues(path);
      // A file older than the limit cannot come from this rename, so it stays even if its name
      // fits.
      if (values && nanoseconds(values->modificationDate) >= since) ::unlink(path.c_str());
    }
  }
}

// A note's new text written beside it under a temporary name, not yet flushed or in place.
struct Staged {
  std::string temporary, textFile;
  CanonicalFileURL note;
  std::size_t index = 0;  // in the plan
  // Time and size of the note's own file when it was staged, not of the temporary one. They are
  // compared again just before the file is replaced.
  std::int64_t modified = 0;
  std::uint64_t size = 0;
};

// Writes the bytes to ".<name>.XXXXXX" beside `path`, with the note's mode; answers the
// temporary file's path. Flushing is left to the caller, once for every note: one flush per
// note made applying a plan several times slower than rewriting the notes with sed.
std::expected<std::string, std::error_code> stage(const std::string& path, std::string_view bytes) {
  const std::string folder = platform::path::parent(path);
  // The temporary file must share the note's folder, because rename cannot cross file systems.
  std::string temporary = platform::path::appending(folder, "." + platform::path::lastComponent(path) + ".XXXXXX");
  // mkostemp writes the chosen suffix into the string itself, so from here on it holds the real
  // path.
  platform::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // Takes the error as an argument, so the unlink cannot overwrite errno before it is reported.
  auto fail = [&](int error) -> std::expected<std::string, std::error_code> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::error_code(error, std::generic_category()));
  };
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) return fail(errno);
  // mkostemp creates files that only the owner can read and write. Without copying the mode, the
  // later rename would leave the note with those permissions.
  if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail(errno);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Released first, so the descriptor is not closed a second time by its owner. Closing by hand
  // makes an error at this point visible.
  if (::close(fd.release()) != 0) return fail(errno);
  return temporary;
}

// Flushes every staged file at once: one file-system flush where the file system has it,
// else each file.
bool flushStaged(const std::vector<Staged>& staged, const std::string& root) {
  platform::UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0 && ::syncfs(fd.get()) == 0) return true;
  bool flushed = true;
  for (const Staged& item : staged) {
    platform::UniqueFd file(::open(item.temporary.c_str(), O_RDONLY | O_CLOEXEC));
    // After one failure the remaining files are no longer flushed, since the caller then discards
    // every staged file.
    flushed = flushed && file.get() >= 0 && ::fsync(file.get()) == 0;
  }
  return flushed;
}

// Compares names byte for byte in the parent's listing instead of asking for the path. A parent
// that cannot be listed counts as not holding the item.
bool existsAsNamed(const std::string& path) {
  auto listed = platform::listDirectoryNames(platform::path::parent(path), {.includeHidden = true});
  if (!listed) return false;
  const std::string name = platform::path::lastComponent(path);
  return std::any_of(listed->begin(), listed->end(), [&](const auto& item) { return item.name == name; });
}

}  // namespace

std::string defaultRenameJournalFolder() {
  return platform::path::appending(platform::xdg::applicationFolder(platform::xdg::stateHome()), "renames");
}

std::string_view describe(SkippedNote::Why why) {
  switch (why) {
    case SkippedNote::Why::changed:
      return "changed since the plan was made";
    case SkippedNote::Why::missing:
      return "not found";
    case SkippedNote::Why::symbolicLink:
      return "a symbolic link";
    case SkippedNote::Why::writeFailed:
      return "could not be read or written";
  }
  return "";
}

std::string RenameApplyError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using E = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<E, Journal>) {
          return fmt::format("cannot write the undo journal in {}: {}", error.path, error.error.message());
        } else if constexpr (std::is_same_v<E, Stale>) {
          return fmt::format("{} is not where the plan found it", error.path);
        } else {
          // Takes whatever alternative is left, so a new one compiles here only if its error has a
          // describe method.
          return error.error.describe();
        }
      },
      value);
}

std::string RenameUndoError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using E = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<E, NothingToUndo>) {
          return "nothing to undo";
        } else if constexpr (std::is_same_v<E, Unreadable>) {
          return fmt::format("the undo journal {} cannot be read", error.path);
        } else if constexpr (std::is_same_v<E, OtherWorkspace>) {
          return fmt::format("the last rename was made in {}", error.root);
        } else if constexpr (std::is_same_v<E, ItemElsewhere>) {
          return fmt::format("{} is not where the rename left it, or its old place is taken", error.path);
        } else {
          return error.error.describe();
        }
      },
      value);
}

// Must run on the main executor. Errors are returned only up to and including the move of the
// item; after that, trouble with a note ends up in the skipped list and the outcome is still
// returned.
std::expected<RenameApplyOutcome, RenameApplyError> applyRenamePlan(Workspace& workspace, const RenamePlan& plan,
                                                                    const RenameApplyOptions& options) {
  platform::MainExecutor::shared().assertCurrent();
  if (plan.root != workspace.rootURL())
    return std::unexpected(RenameApplyError{RenameApplyError::Stale{plan.root.path()}});
  const std::string& from = plan.item.path();
  const std::string& to = plan.destination.path();
  // Renaming a heading moves no file, and neither does a plan whose two paths are equal.
  const bool moves = plan.kind != RenamePlan::Kind::renameHeading && from != to;
  WorkspaceEntryPtr item;
  const WorkspaceEntry* folder = nullptr;
  if (moves) {
    item = workspace.itemFor(plan.item);
    // The item must be in the tree, spelled exactly as in the plan, and still on disk. The lookup
    // alone would not prove the last two.
    if (!item || item->canonicalFileURL().path() != from || !platform::readResourceValues(from)) {
      return std::unexpected(RenameApplyError{RenameApplyError::Stale{from}});
    }
    if (plan.kind == RenamePlan::Kind::move) {
      auto parent = CanonicalFileURL::fromNormalizedPath(platform::path::parent(to), true);
      // The workspace root is passed to the move as a null folder, so it needs no entry.
      if (parent != workspace.rootURL()) {
        auto entry = workspace.itemFor(parent);
        if (!entry) return std::unexpected(RenameApplyError{RenameApplyError::Stale{parent.path()}});
        folder = entry.get();
      }
    }
  }

  RenameApplyOutcome outcome;
  const std::string journalFolder = journalFolderOf(options);
  // Written before anything changes, so a crash at any later point leaves a record to undo from.
  // If it cannot be written, nothing has been touched yet.
  auto journal = internal::writeJournal(journalFolder, plan);
  if (!journal) return std::unexpected(RenameApplyError{RenameApplyError::Journal{journalFolder, journal.error()}});
  outcome.journal = *journal;

  if (moves) {
    auto moved = plan.kind == RenamePlan::Kind::rename ? workspace.renameFile(*item, plan.destination.filename())
                                                       : workspace.moveFile(item->url(), folder);
    if (!moved) {
      // Nothing was renamed, so the journal must not remain as the newest one for undo to find.
      internal::discardJournal(*journal);
      return std::unexpected(RenameApplyError{RenameApplyError::FileOperation{moved.error()}});
    }
    // Open notes learn their new place before the loop below, which looks them up by their
    // location after the move.
    if (options.openNotes) options.openNotes->moved(plan.item, plan.destination);
  }

  std::vector<Staged> staged;
  // The index identifies the note in the journal as well, so it has to follow the plan's order.
  for (std::size_t index = 0; index < plan.notes.size(); ++index) {
    const NoteEdits& note = plan.notes[index];
    auto skip = [&](SkippedNote skipped) {
      outcome.skipped.push_back(std::move(skipped));
      internal::markJournalSkipped(*journal, index);
    };
    const CanonicalFileURL now = moves ? note.noteAfter : note.note;
    // The plan holds paths from before the move; a note inside a moved folder is now found under
    // the new one.
    const std::string textFile = moves ? movedPath(note.textFile, from, to) : note.textFile;
    // Unsaved text lives only in the document, so the replacement is made there and the file is
    // left alone.
    if (OpenNote* open = editedDocument(options, now)) {
      std::vector<Replacement> replacements;
      for (const TextEdit& edit : note.edits) {
        // The reason headingRenamed marks the anchor of a link to the heading, while heading marks
        // the heading's own text.
        replacements.push_back({edit.oldText, edit.newText, edit.isWikiLink,
                                edit.reason == LinkEditReason::headingRenamed, edit.reason == LinkEditReason::heading,
                                edit.linkTarget});
      }
      open->setText(replacedInMemory(open->text(), replacements));
      outcome.changedInMemory.push_back(now);
      continue;
    }
    auto text = currentText(now, textFile);
    if (!text) {
      skip(text.error());
      continue;
    }
    auto values = platform::readResourceValues(textFile);
    // Time, size and hash must all match the stamp, because the edits are byte positions that hold
    // only for the exact text the plan was made from.
    bool unchanged = values && nanoseconds(values->modificationDate) == note.stamp.modified &&
                     text->size() == note.stamp.size && hashOfNoteText(*text) == note.stamp.hash;
    for (const TextEdit& edit : note.edits) {
      // The end is tested first, since substr throws when it starts beyond the text.
      unchanged = unchanged && edit.end <= text->size() &&
                  std::string_view(*text).substr(edit.begin, edit.end - edit.begin) == edit.oldText;
    }
    if (!unchanged) {
      skip({now, SkippedNote::Why::changed, {}});
      continue;
    }
    auto temporary = stage(textFile, applyEdits(*text, note.edits));
    if (!temporary) {
      skip({now, SkippedNote::Why::writeFailed, temporary.error()});
      continue;
    }
    staged.push_back(
        {std::move(*temporary), textFile, now, index, nanoseconds(values->modificationDate), values->size});
  }
  // Every new text is on disk before any note is replaced: a crash leaves each note whole.
  if (!flushStaged(staged, workspace.rootURL().path())) {
    // No note is replaced after a failed flush: all staged files are removed and each note is
    // reported. The item itself stays at its new place.
    for (const Staged& item : staged) {
      ::unlink(item.temporary.c_str());
      outcome.skipped.push_back({item.note, SkippedNote::Why::writeFailed, std::make_error_code(std::errc::io_error)});
      internal::markJournalSkipped(*journal, item.index);
    }
    // Leaves the replacing loop below with nothing to do.
    staged.clear();
  }
  // Collects each folder once, however many of its notes are replaced.
  std::set<std::string> folders;
  for (const Staged& item : staged) {
    const std::size_t index = item.index;
    // Unlike the one in the first loop, this also has to remove the temporary file.
    auto skip = [&](SkippedNote skipped) {
      ::unlink(item.temporary.c_str());
      outcome.skipped.push_back(std::move(skipped));
      internal::markJournalSkipped(*journal, index);
    };
    // Saved by someone else while the others were written.
    auto values = platform::readResourceValues(item.textFile);
    if (!values || nanoseconds(values->modificationDate) != item.modified || values->size != item.size) {
      skip({item.note, SkippedNote::Why::changed, {}});
      continue;
    }
    // Replaces the file in one step, so a reader sees either the old text or the new one, never a
    // part.
    if (::rename(item.temporary.c_str(), item.textFile.c_str()) != 0) {
      skip({item.note, SkippedNote::Why::writeFailed, std::error_code(errno, std::generic_category())});
      continue;
    }
    folders.insert(platform::path::parent(item.textFile));
    outcome.rewritten.push_back(item.note);
  }
  for (const std::string& folder : folders) {
    // The earlier flush covered the contents; flushing the folder is what makes the renamed
    // entries last through a crash.
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
  }
  // Reached even when notes were skipped; those were marked one by one.
  internal::markJournalComplete(*journal);
  return outcome;
}

std::optional<RenameJournalSummary> lastRenameJournal(const RenameApplyOptions& options) {
  auto path = internal::newestJournal(journalFolderOf(options));
  if (!path) return std::nullopt;
  auto summary = internal::readJournalSummary(*path);
  if (!summary) {
    // A journal that exists but cannot be read is still reported, with nothing but its path filled
    // in, so the caller can tell it from having no journal.
    RenameJournalSummary damaged;
    damaged.path = *path;
    return damaged;
  }
  return summary;
}

// Must run on the main executor and works from the newest journal alone, without the plan. The
// journal is retired only at the very end, so after an error it is still there for another
// attempt.
std::expected<RenameUndoOutcome, RenameUndoError> undoLastRename(Workspace& workspace,
                                                                 const RenameApplyOptions& options) {
  platform::MainExecutor::shared().assertCurrent();
  auto path = internal::newestJournal(journalFolderOf(options));
  if (!path) return std::unexpected(RenameUndoError{RenameUndoError::NothingToUndo{}});
  auto summary = internal::readJournalSummary(*path);
  if (!summary) return std::unexpected(RenameUndoError{RenameUndoError::Unreadable{*path}});
  if (summary->root != workspace.rootURL().path()) {
    return std::unexpected(RenameUndoError{RenameUndoError::OtherWorkspace{summary->root}});
  }
  const bool moves = summary->kind != RenamePlan::Kind::renameHeading && summary->item != summary->destination;
  bool moved = false;
  if (moves) {
    // By the exact name: a rename to another letter case leaves one item that a folder
    // ignoring case would find under both.
    bool atItem = existsAsNamed(summary->item);
    bool atDestination = existsAsNamed(summary->destination);
    // Only at the destination means the move took place. Only at the old place means it did not,
    // for example when a crash came right after the journal was written; the notes are then looked
    // for under their old paths. Both or neither is an error, since moving back could hit the
    // wrong item.
    if (atDestination && !atItem) {
      moved = true;
    } else if (!(atItem && !atDestination)) {
      return std::unexpected(RenameUndoError{RenameUndoError::ItemElsewhere{summary->item}});
    }
  }

  RenameUndoOutcome outcome;
  std::map<std::string, std::set<std::string>> namesByFolder;
  bool readable = internal::forEachJournalNote(*path, [&](const internal::JournalNote& entry) {
    const CanonicalFileURL note = CanonicalFileURL::fromNormalizedPath(moved ? entry.noteAfter : entry.note);
    const std::string& textFile = moved ? entry.textFileAfter : entry.textFile;
    if (entry.skipped) return;
    // Recorded before the returns below, so leftovers are also looked for beside notes that are
    // not restored in this run.
    namesByFolder[platform::path::parent(textFile)].insert(platform::path::lastComponent(textFile));
    if (OpenNote* open = editedDocument(options, note)) {
      std::vector<Replacement> replacements;
      for (const auto& edit : entry.edits) {
        // New and old change places here, so the same search turns the new text back into the old.
        replacements.push_back(
            {edit.newText, edit.oldText, edit.isWikiLink, edit.isAnchor, edit.isHeading, edit.linkTarget});
      }
      open->setText(replacedInMemory(open->text(), replacements));
      outcome.restored.push_back(note);
      return;
    }
    auto text = currentText(note, textFile);
    if (!text) {
      outcome.skipped.push_back(text.error());
      return;
    }
    // The journal's size and hash describe the text before the rename. An undo that is run again
    // therefore also passes over notes it has already restored.
    if (text->size() == entry.size && hashOfNoteText(*text) == entry.hash) return;  // never rewritten
    std::string restored;
    std::uint64_t copied = 0;
    bool matches = true;
    for (const auto& edit : entry.edits) {
      // Positions refer to the rewritten text and must ascend. For "[[New]] x" with an edit at 2
      // from "Old note" to "New", the loop copies "[[", adds "Old note" and sets copied to 5; the
      // tail "]] x" follows after the loop, giving "[[Old note]] x".
      if (edit.begin < copied || edit.begin + edit.newText.size() > text->size() ||
          std::string_view(*text).substr(edit.begin, edit.newText.size()) != edit.newText) {
        matches = false;
        break;
      }
      restored.append(*text, copied, edit.begin - copied);
      restored += edit.oldText;
      copied = edit.begin + edit.newText.size();
    }
    if (matches) restored.append(*text, copied);
    // The rebuilt text must match the recorded size and hash. A note edited elsewhere since the
    // rename fails this and is skipped, so the newer changes are not overwritten.
    if (!matches || restored.size() != entry.size || hashOfNoteText(restored) != entry.hash) {
      outcome.skipped.push_back({note, SkippedNote::Why::changed, {}});
      return;
    }
    if (auto written = platform::writeFileAtomically(textFile, restored); !written) {
      outcome.skipped.push_back({note, SkippedNote::Why::writeFailed, written.error()});
      return;
    }
    outcome.restored.push_back(note);
  });
  if (!readable) return std::unexpected(RenameUndoError{RenameUndoError::Unreadable{*path}});
  // The journal's name starts with the time it was made, in nanoseconds.
  std::int64_t since = 0;
  std::string name = platform::path::lastComponent(*path);
  // Parsing stops at the first character that is not a digit, so the rest of the name does not
  // matter.
  std::from_chars(name.data(), name.data() + name.size(), since);
  // File times come from a coarse clock that lags the one the name was taken from.
  removeInterruptedWrites(namesByFolder, since - 2'000'000'000);

  if (moved) {
    const auto destination = CanonicalFileURL::fromNormalizedPath(summary->destination);
    const auto itemURL = CanonicalFileURL::fromNormalizedPath(summary->item);
    // The tree learns of the move from file-system events; it may not have yet.
    auto entryAt = [&](const CanonicalFileURL& url) {
      // Looks once, and on a miss has the workspace handle the parent folder as changed before
      // looking again.
      auto entry = workspace.itemFor(url);
      if (!entry) {
        workspace.handleChangedURLs({url.deletingLastPathComponent()});
        entry = workspace.itemFor(url);
      }
      return entry;
    };
    // Stays in place as the result when the entry or the target folder cannot be found, because
    // then neither operation below runs.
    std::expected<CanonicalFileURL, FileOperationError> back = std::unexpected(FileOperationError::fileSystem(
        std::make_error_code(std::errc::no_such_file_or_directory), summary->destination));
    if (summary->kind == RenamePlan::Kind::rename) {
      if (auto entry = entryAt(destination)) back = workspace.renameFile(*entry, itemURL.filename());
    } else {
      auto parent = itemURL.deletingLastPathComponent();
      WorkspaceEntryPtr folder = parent == workspace.rootURL() ? nullptr : entryAt(parent);
      // A null folder means either the root or a failed lookup, so the root is tested again to
      // tell them apart.
      if (parent == workspace.rootURL() || folder) back = workspace.moveFile(destination.url(), folder.get());
    }
    // The notes are already restored at this point, and the journal is kept.
    if (!back) return std::unexpected(RenameUndoError{RenameUndoError::FileOperation{back.error()}});
    outcome.movedBack = true;
    if (options.openNotes) options.openNotes->moved(destination, itemURL);
  }
  // Last of all, so that this rename is not undone a second time.
  internal::retireJournal(*path);
  return outcome;
}

}  // namespace orvane
