// orvane backlinks, rename-heading and undo-last; rename and move with --update-links.

#include "tools/orvane/commands/Renames.h"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "OrvaneCore/links/AnchorCheck.h"
#include "OrvaneCore/links/ApplyRename.h"
#include "OrvaneCore/links/Backlinks.h"
#include "OrvaneCore/links/RenamePlan.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "tools/orvane/CommandLine.h"
#include "tools/orvane/EntryJson.h"
#include "tools/orvane/Notes.h"
#include "tools/orvane/Paths.h"

namespace orvane::cli {
namespace {

// What a link command works on, made by openIndexFor in one go so that the index, the workspace
// and the item belong together. A plan is computed from `index` and then applied to `workspace`.
// Members are destroyed in reverse order, so the index goes before this reference to the workspace
// it was made from.
struct Opened {
  std::shared_ptr<Workspace> workspace;
  std::unique_ptr<LinkIndex> index;
  CanonicalFileURL item;
};

// The item and an index of the workspace its links live in: --workspace, else the folder
// the item's links are resolved in.
std::expected<Opened, Failure> openIndexFor(const std::string& argument, const std::string& workspaceArgument) {
  auto path = existingItem(argument);
  if (!path) return std::unexpected(path.error());
  auto item = CanonicalFileURL::fromFilePath(*path);
  if (!item) return std::unexpected(Failure{ErrorCode::notFound, "not a usable path: " + *path, *path});
  // An explicit --workspace wins, even over a folder that the item's links would normally be
  // resolved in. Both choices pass through existingFolder, so a missing folder fails here, before
  // anything is indexed.
  auto folder = existingFolder(workspaceArgument.empty() ? resolutionFolder(*item) : workspaceArgument);
  if (!folder) return std::unexpected(folder.error());
  // Falling back to the item's own folder leaves out every note beside it: say so, or a
  // rename would report success while links from elsewhere break.
  if (workspaceArgument.empty() && *folder == std::filesystem::path(*path).parent_path().string()) {
    std::cerr << "orvane: links are looked for in " << *folder
              << " only (no granted or default notes folder holds it; --workspace DIR looks further)\n";
  }
  auto workspace = openWorkspace(*folder);
  if (!workspace) return std::unexpected(workspace.error());
  // The second test refuses the workspace's own folder, whatever contains() answers for it: an
  // item has to lie below the root to be renamed or moved within it.
  if (!(*workspace)->rootURL().contains(*item) || (*workspace)->rootURL() == *item) {
    return std::unexpected(
        Failure{ErrorCode::outsideWorkspace, *path + ": not inside the workspace " + *folder, *path});
  }
  auto index = LinkIndex::make(*workspace);
  return Opened{*workspace, std::move(index), *item};
}

// Turns a planning error into the code the command fails with. The variant holds one alternative
// at a time, so at most one of these tests changes the code and their order does not matter. An
// alternative not named here stays `refused`, which is also what a newly added one would get.
Failure failureOf(const RenamePlanError& error, const std::string& path) {
  ErrorCode code = ErrorCode::refused;
  if (std::holds_alternative<RenamePlanError::NotInWorkspace>(error.value)) code = ErrorCode::outsideWorkspace;
  if (std::holds_alternative<RenamePlanError::InvalidName>(error.value) ||
      std::holds_alternative<RenamePlanError::InvalidHeading>(error.value))
    code = ErrorCode::invalidName;
  if (std::holds_alternative<RenamePlanError::NotAFolder>(error.value)) code = ErrorCode::notAFolder;
  if (std::holds_alternative<RenamePlanError::HeadingNotFound>(error.value)) code = ErrorCode::noMatch;
  if (std::holds_alternative<RenamePlanError::UnreadableNote>(error.value)) code = ErrorCode::notANote;
  return Failure{code, error.describe(), path};
}

Json skippedJson(const std::vector<SkippedNote>& skipped) {
  Json list = Json::array();
  for (const auto& s : skipped) {
    Json item{{"note", s.note.path()}, {"why", std::string(describe(s.why))}};
    // Present only when a system error lies behind the skip; otherwise `why` is the whole reason.
    if (s.error) item["error"] = s.error.message();
    list.push_back(std::move(item));
  }
  return list;
}

// Prints the plan (text mode: one line per change, "file:line: old → new") and answers it
// as JSON.
Json planJson(const RenamePlan& plan, bool text) {
  // The JSON and the text lines are made in the same pass, so both list the same changes in the
  // plan's order. The text leaves out the column and the reason, which only the JSON carries.
  Json edits = Json::array();
  for (const NoteEdits& note : plan.notes) {
    for (const TextEdit& edit : note.edits) {
      edits.push_back({{"note", note.note.path()},
                       {"line", edit.line},
                       {"column", edit.column},
                       {"old", edit.oldText},
                       {"new", edit.newText},
                       {"reason", std::string(describe(edit.reason))}});
      if (text) std::cout << fmt::format("{}:{}: {} → {}\n", note.note.path(), edit.line, edit.oldText, edit.newText);
    }
  }
  Json reported = Json::array();
  // Links the plan knows of but does not rewrite. They are listed with the reason and the notes
  // they might mean, so the user can settle them by hand.
  for (const ReportedLink& link : plan.reported) {
    Json candidates = Json::array();
    for (const auto& c : link.candidates) candidates.push_back(c.path());
    reported.push_back({{"note", link.note.path()},
                        {"line", link.line},
                        {"column", link.column},
                        {"link", link.written},
                        {"why", std::string(describe(link.why))},
                        {"candidates", candidates}});
    if (text) {
      std::cout << fmt::format("{}:{}: {} left as it is: {}\n", link.note.path(), link.line, link.written,
                               describe(link.why));
    }
  }
  Json unread = Json::array();
  for (const auto& note : plan.unreadNotes) unread.push_back(note.path());
  Json json{{"item", plan.item.path()}, {"edits", edits}, {"reported", reported}, {"unreadNotes", unread}};
  // A heading rename leaves the item where it is, so it has headings to report and no destination;
  // the other kinds have a destination and no headings.
  if (plan.kind == RenamePlan::Kind::renameHeading) {
    json["heading"] = plan.oldHeading;
    json["newHeading"] = plan.newHeading;
  } else {
    json["destination"] = plan.destination.path();
  }
  return json;
}

// Prints and applies a plan; `dryRun` stops after printing.
int carryOut(Opened& opened, const RenamePlan& plan, bool dryRun, Session& session) {
  // The plan is printed and put in the document before anything is changed. `applied` stays false
  // through a dry run or a failure and turns true only after applyRenamePlan has succeeded.
  Json document{{"plan", planJson(plan, !session.json)}, {"applied", false}};
  if (dryRun) {
    session.answer(std::move(document));
    return kExitOK;
  }
  auto applied = applyRenamePlan(*opened.workspace, plan);
  if (!applied) {
    // The plan is answered even though applying it failed, so the caller can see what was
    // attempted; the failure follows it.
    session.answer(std::move(document));
    ErrorCode code = ErrorCode::refused;
    // A file operation that failed over the name is reported as an invalid name, and other file
    // operation failures as file system errors. A journal failure counts as a file system error
    // too, and whatever is left stays `refused`.
    if (const auto* failed = std::get_if<RenameApplyError::FileOperation>(&applied.error().value)) {
      code = std::holds_alternative<FileOperationError::InvalidName>(failed->error.value) ? ErrorCode::invalidName
                                                                                          : ErrorCode::fileSystem;
    } else if (std::holds_alternative<RenameApplyError::Journal>(applied.error().value)) {
      code = ErrorCode::fileSystem;
    }
    return session.fail(code, applied.error().describe(), plan.item.path());
  }
  document["applied"] = true;
  // The item's new path, given only when the path changed; a heading rename has none to give.
  if (plan.kind != RenamePlan::Kind::renameHeading) document["paths"] = Json::array({plan.destination.path()});
  Json rewritten = Json::array();
  for (const auto& note : applied->rewritten) rewritten.push_back(note.path());
  document["rewritten"] = rewritten;
  document["skipped"] = skippedJson(applied->skipped);
  document["journal"] = applied->journal;
  if (!session.json) {
    if (plan.kind != RenamePlan::Kind::renameHeading) std::cout << plan.destination.path() << '\n';
    std::cout << fmt::format("{} note{} rewritten\n", applied->rewritten.size(),
                             applied->rewritten.size() == 1 ? "" : "s");
    for (const auto& s : applied->skipped) {
      std::cerr << "orvane: " << s.note.path() << ": left alone, " << describe(s.why) << '\n';
    }
  }
  session.answer(std::move(document));
  // The rename itself has been done by now. The command still fails when a linking note was left
  // alone, since links in that note may not have been updated and a script would otherwise take
  // the exit status for full success. With two such notes the message says "2 linking notes left
  // alone" and names the first.
  if (!applied->skipped.empty()) {
    return session.fail(Failure{ErrorCode::refused,
                                fmt::format("{} linking note{} left alone", applied->skipped.size(),
                                            applied->skipped.size() == 1 ? "" : "s"),
                                applied->skipped.front().note.path()},
                        !session.json);
  }
  return kExitOK;
}

// Filled in by the parser. An empty `workspace` means that openIndexFor picks the folder. `check`
// changes only the exit status, and `mentions` only adds a list.
struct BacklinksCommand {
  std::string note;
  std::string workspace;
  bool check = false;
  bool mentions = false;
};

int runBacklinks(const BacklinksCommand& command, Session& session) {
  auto opened = openIndexFor(command.note, command.workspace);
  if (!opened) return session.fail(opened.error());
  const CanonicalFileURL& item = opened->item;
  Json list = Json::array();
  std::size_t broken = 0;
  // Each link is printed as it is met and also collected for the JSON answer. Flaws are noted
  // along the way but acted on only at the end, so --check still shows the full list before it
  // fails.
  for (const Backlink& link : backlinks(*opened->index, item)) {
    Json json{{"note", link.note.path()}, {"line", link.line},
              {"column", link.column},    {"kind", std::string(describe(link.kind))},
              {"link", link.target},      {"target", link.resolvesTo.path()},
              {"context", link.context}};
    if (link.isEmbed) json["embed"] = true;
    if (!link.anchor.empty()) {
      json["anchor"] = link.anchor;
      // Markdown fragments are not wiki anchors: only wiki links' anchors are checked.
      if (link.kind == NoteLinkKind::wikiLink) {
        auto checked = checkAnchor(link.resolvesTo, link.anchor);
        // A check that could not be carried out counts as not found, so --check does not pass on
        // an anchor nobody could confirm.
        bool found = checked && checked->found;
        json["anchorFound"] = found;
        broken += !found;
      }
    }
    std::string_view flaw;
    // The default of true covers links that have no anchor, or whose anchor was not checked: for
    // those the field is absent and there is no flaw to show.
    if (json.value("anchorFound", true) == false) flaw = " (no such heading or block)";
    if (link.isAmbiguous) {
      json["ambiguous"] = true;
      ++broken;
      // Tested last, so an ambiguous link is marked as such in the text even if its anchor is
      // missing too. The JSON keeps both facts.
      flaw = " (ambiguous)";
    }
    // Columns set apart two links on one line; the form editors jump to.
    if (!session.json) {
      std::cout << fmt::format("{}:{}:{}: {}{}\n", link.note.path(), link.line, link.column, link.context, flaw);
    }
    list.push_back(std::move(json));
  }
  Json document{{"note", item.path()}, {"workspace", opened->workspace->rootURL().path()}, {"backlinks", list}};
  if (command.mentions) {
    Json mentions = Json::array();
    // Mentions are plain text, not links. They go in a list of their own and have no say in
    // --check.
    for (const auto& mention : unlinkedMentions(*opened->index, item)) {
      mentions.push_back({{"note", mention.note.path()},
                          {"line", mention.line},
                          {"column", mention.column},
                          {"context", mention.context}});
      if (!session.json) {
        std::cout << fmt::format("{}:{}:{}: (unlinked) {}\n", mention.note.path(), mention.line, mention.column,
                                 mention.context);
      }
    }
    document["unlinkedMentions"] = mentions;
  }
  // Looks at the links alone: a note that is mentioned but not linked still fails --check.
  bool none = list.empty();
  session.answer(std::move(document));
  // No links at all and flawed links fail with different codes, so a script can tell them apart.
  // Without --check both cases end in success.
  if (command.check && none) {
    return session.fail(ErrorCode::noMatch, "no note links to " + item.path(), item.path());
  }
  if (command.check && broken > 0) {
    return session.fail(ErrorCode::linksBroken,
                        fmt::format("{} link{} to the note name a missing heading or block, or are ambiguous", broken,
                                    broken == 1 ? "" : "s"),
                        item.path());
  }
  return kExitOK;
}

// `oldHeading` is passed to the planner as typed, so it may be a path of headings such as
// "Plan#Goals" as well as a single one.
struct HeadingCommand {
  std::string note;
  std::string oldHeading;
  std::string newHeading;
  std::string workspace;
  bool dryRun = false;
};

int runRenameHeading(const HeadingCommand& command, Session& session) {
  auto opened = openIndexFor(command.note, command.workspace);
  if (!opened) return session.fail(opened.error());
  // Planning and carrying out are separate steps: a heading that cannot be found or a name that
  // will not do is refused here, before carryOut prints or changes anything.
  auto plan = planHeadingRename(*opened->index, opened->item, command.oldHeading, command.newHeading);
  if (!plan) return session.fail(failureOf(plan.error(), opened->item.path()));
  return carryOut(*opened, *plan, command.dryRun, session);
}

struct UndoCommand {
  std::string workspace;
};

int runUndoLast(const UndoCommand& command, Session& session) {
  if (!command.workspace.empty()) {
    // Checked ahead of the journal, so a mistyped --workspace is reported even when there is
    // nothing to undo.
    if (auto folder = existingFolder(command.workspace); !folder) return session.fail(folder.error());
  }
  auto last = lastRenameJournal();
  if (!last) return session.fail(ErrorCode::noMatch, "nothing to undo", defaultRenameJournalFolder());
  // An empty root marks a journal that exists but could not be read. It has to be caught here,
  // because the root serves as the default folder just below.
  if (last->root.empty()) return session.fail(ErrorCode::refused, "the undo journal cannot be read", last->path);
  // The root recorded in the journal is the default; --workspace replaces it, for instance when
  // the folder has since been moved.
  auto folder = existingFolder(command.workspace.empty() ? last->root : command.workspace);
  if (!folder) return session.fail(folder.error());
  auto workspace = openWorkspace(*folder);
  if (!workspace) return session.fail(workspace.error());
  // `last` was read before this call, so the item and destination are still at hand for the
  // answer, whatever the undo does with the journal.
  auto undone = undoLastRename(**workspace);
  if (!undone) return session.fail(ErrorCode::refused, undone.error().describe(), last->item);
  Json restored = Json::array();
  for (const auto& note : undone->restored) restored.push_back(note.path());
  session.answer(Json{{"item", last->item},
                      {"destination", last->destination},
                      {"movedBack", undone->movedBack},
                      {"restored", restored},
                      {"skipped", skippedJson(undone->skipped)}});
  if (!session.json) {
    // The item's former path is printed only if the item was moved back; otherwise the count of
    // restored notes stands alone.
    if (undone->movedBack) std::cout << last->item << '\n';
    std::cout << fmt::format("{} note{} restored\n", undone->restored.size(), undone->restored.size() == 1 ? "" : "s");
    for (const auto& s : undone->skipped)
      std::cerr << "orvane: " << s.note.path() << ": left alone, " << describe(s.why) << '\n';
  }
  // As in carryOut, a partial result is a failure: the other notes have been restored, but those
  // left alone still need the user's attention.
  if (!undone->skipped.empty()) {
    return session.fail(
        Failure{ErrorCode::refused,
                fmt::format("{} note{} left alone", undone->skipped.size(), undone->skipped.size() == 1 ? "" : "s"),
                undone->skipped.front().note.path()},
        !session.json);
  }
  return kExitOK;
}

}  // namespace

int renameUpdatingLinks(const std::string& path, const std::string& name, bool exact, const LinkUpdate& update,
                        Session& session) {
  auto opened = openIndexFor(path, update.workspace);
  if (!opened) return session.fail(opened.error());
  // The entry is needed below to turn a title into a file name. An item that exists on disk but is
  // not in the workspace's tree stops here.
  auto entry = opened->workspace->itemFor(opened->item);
  if (!entry) return session.fail(ErrorCode::notFound, "not in the workspace's tree", opened->item.path());
  // As rename without --update-links: a title keeps the item's extension.
  std::string newName = fileoperations::trimmedName(name);
  // Only a name without a problem is completed. One with a problem goes to planRename as it is, so
  // the refusal is about what the user typed.
  if (!exact && !fileoperations::nameProblem(newName)) newName = entry->committedFilenameForEditedTitle(newName);
  auto plan = planRename(*opened->index, opened->item, newName);
  if (!plan) return session.fail(failureOf(plan.error(), opened->item.path()));
  return carryOut(*opened, *plan, update.dryRun, session);
}

int moveUpdatingLinks(const std::string& path, const std::string& destination, const LinkUpdate& update,
                      Session& session) {
  // The destination is checked first, as that is cheap next to opening the workspace and making an
  // index.
  auto folder = existingFolder(destination);
  if (!folder) return session.fail(folder.error());
  auto opened = openIndexFor(path, update.workspace);
  if (!opened) return session.fail(opened.error());
  // openIndexFor has tested only the item against the workspace. Whether the destination will do
  // is left to planMove, and failureOf turns its refusal into an error code.
  auto plan = planMove(*opened->index, opened->item, *CanonicalFileURL::fromFilePath(*folder));
  if (!plan) return session.fail(failureOf(plan.error(), opened->item.path()));
  return carryOut(*opened, *plan, update.dryRun, session);
}

// Each command's options live in a shared object that its callback also holds, so they outlast
// this function and are filled in by the time the callback runs.
void addRenameCommands(CommandLine& cli) {
  auto backlinksCommand = std::make_shared<BacklinksCommand>();
  CLI::App* command =
      cli.add(cli.root(), "backlinks", "The links to a note (or into a folder), each with its line.",
              [backlinksCommand](Session& session) { return runBacklinks(*backlinksCommand, session); });
  command->add_option("NOTE", backlinksCommand->note, "The note, package or folder")->required();
  command->add_flag("--check", backlinksCommand->check,
                    "Fail when no note links to it, or a link names a heading or block it lacks, or is ambiguous");
  command->add_flag("--mentions", backlinksCommand->mentions,
                    "Also list unlinked mentions of the note's title (whole words, any case and accents)");
  command->add_option("--workspace", backlinksCommand->workspace, "The folder whose notes are searched")
      ->type_name("DIR");

  auto heading = std::make_shared<HeadingCommand>();
  // `command` is reused from here on, so options for backlinks have to be added above this line
  // and those for rename-heading below it.
  command = cli.add(cli.root(), "rename-heading", "Rename a heading of a note and every link to it.",
                    [heading](Session& session) { return runRenameHeading(*heading, session); });
  command->add_option("NOTE", heading->note, "The note")->required();
  command->add_option("OLD", heading->oldHeading, "The heading as a link names it (\"Goals\", \"Plan#Goals\")")
      ->required();
  command->add_option("NEW", heading->newHeading, "Its new text")->required();
  command->add_flag("--dry-run", heading->dryRun, "Print the changes, make none");
  command->add_option("--workspace", heading->workspace, "The folder whose notes are updated")->type_name("DIR");

  auto undo = std::make_shared<UndoCommand>();
  command = cli.add(cli.root(), "undo-last",
                    "Undo the last rename, move or heading rename made with its links: notes changed since stay.",
                    [undo](Session& session) { return runUndoLast(*undo, session); });
  command->add_option("--workspace", undo->workspace, "The folder the rename was made in (default: as recorded)")
      ->type_name("DIR");
}

}  // namespace orvane::cli
