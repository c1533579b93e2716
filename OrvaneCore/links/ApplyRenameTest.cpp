/*
 * Drives rename plans through apply and undo against a real folder tree and compares whole
 * snapshots, so a stray byte or leftover file in the workspace fails a test. The fixture tests
 * share one small set of linked notes: each makes a plan from the index, may disturb the files or
 * open documents in between, then applies and usually undoes it. The crash test instead starts a
 * separate program, kills it at random moments and checks that the journal it left is enough to
 * restore the tree.
 */
#include "OrvaneCore/links/ApplyRename.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/links/testhelper/FolderSnapshot.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/PathOps.h"
#include "testing/ScopedEnv.h"
#include "testing/WorkspaceFixture.h"

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace orvane {
namespace {

CanonicalFileURL url(const std::string& path) {
  return *CanonicalFileURL::fromFilePath(path);
}

std::string read(const std::string& path) {
  return testing::readOrMissing(path);
}
using testing::snapshot;

class ApplyRenameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CRLF, a byte-order mark and a byte that is no UTF-8: all stay, byte for byte.
    fixture.dir.write("ws/Hub.md",
                      "\xEF\xBB\xBF[[Notes/Idea]] \xff\r\n[a](Notes/Idea.md#Goals)\r\n`[[Notes/Idea]]`\r\n");
    fixture.dir.write("ws/Notes/Idea.md", "# Goals\n[up](../Hub.md)\n");
    fixture.dir.write("ws/Other.md", "[[Idea]]\n");
    fixture.dir.mkdir("ws/Projects/Deep");
    // Indexed only after the files exist. Tests that add linking notes later call fixture.settle()
    // before they plan.
    index = LinkIndex::make(fixture.open());
    // Beside ws, not inside it, so journals never show up in a snapshot of the workspace.
    options.journalFolder = fixture.dir / "journals";
  }
  // ASSERT macros return void, so a helper with a result has to use EXPECT. The message is
  // evaluated only on failure, so error() is not called on a good plan.
  RenamePlan planned(std::expected<RenamePlan, RenamePlanError> plan) {
    EXPECT_TRUE(plan) << plan.error().describe();
    return *plan;
  }

  // Declared before the index, so it is destroyed after it: the workspace outlives what was built
  // on it.
  testing::WorkspaceFixture fixture;
  std::unique_ptr<LinkIndex> index;
  RenameApplyOptions options;
};

TEST_F(ApplyRenameTest, AppliesThenUndoesByteForByte) {
  auto before = snapshot(fixture.root());
  // planMove takes the destination folder and keeps the file name, so the item ends up at
  // Projects/Deep/Idea.md; planRename takes the new name instead.
  auto plan = planned(planMove(*index, url(fixture / "Notes/Idea.md"), url(fixture / "Projects/Deep")));
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_TRUE(applied) << applied.error().describe();
  EXPECT_TRUE(applied->skipped.empty());
  // The shortest link that still finds the note; "[[Idea]]" finds it wherever it goes.
  EXPECT_EQ(applied->rewritten.size(), 2u);
  // The two rewritten notes are this one and the moved note itself. The link inside the code span
  // is text, not a link, and stays.
  EXPECT_EQ(read(fixture / "Hub.md"),
            "\xEF\xBB\xBF[[Idea]] \xff\r\n[a](Projects/Deep/Idea.md#Goals)\r\n`[[Notes/Idea]]`\r\n");
  // The note now lies one folder deeper, so its own relative link needs one more "../" to reach
  // Hub.md.
  EXPECT_EQ(read(fixture / "Projects/Deep/Idea.md"), "# Goals\n[up](../../Hub.md)\n");
  EXPECT_EQ(read(fixture / "Other.md"), "[[Idea]]\n");
  EXPECT_FALSE(std::filesystem::exists(fixture / "Notes/Idea.md"));
  auto journal = lastRenameJournal(options);
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->complete);
  EXPECT_EQ(journal->notes, 2u);

  auto undone = undoLastRename(*fixture.workspace, options);
  ASSERT_TRUE(undone) << undone.error().describe();
  EXPECT_TRUE(undone->movedBack);
  EXPECT_EQ(undone->restored.size(), 2u);
  EXPECT_EQ(snapshot(fixture.root()), before);
  // Undone once: there is nothing left to undo.
  auto again = undoLastRename(*fixture.workspace, options);
  ASSERT_FALSE(again);
  EXPECT_TRUE(std::holds_alternative<RenameUndoError::NothingToUndo>(again.error().value));
}

TEST_F(ApplyRenameTest, NeverOverwritesANoteChangedSinceThePlan) {
  auto plan = planned(planRename(*index, url(fixture / "Notes/Idea.md"), "Concept.md"));
  // The bytes the plan would replace, "[[Idea]]", still stand at the same offset, so checking
  // those alone would miss this change; the file has grown from 9 to 25 bytes.
  ASSERT_TRUE(platform::writeFileAtomically(fixture / "Other.md", "[[Idea]] typed meanwhile\n"));
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_TRUE(applied);
  ASSERT_EQ(applied->skipped.size(), 1u);
  EXPECT_EQ(applied->skipped[0].note, url(fixture / "Other.md"));
  EXPECT_EQ(applied->skipped[0].why, SkippedNote::Why::changed);
  EXPECT_EQ(read(fixture / "Other.md"), "[[Idea]] typed meanwhile\n");
  // One skipped note does not hold back the others, nor the rename itself.
  EXPECT_EQ(read(fixture / "Hub.md"),
            "\xEF\xBB\xBF[[Concept]] \xff\r\n[a](Notes/Concept.md#Goals)\r\n`[[Notes/Idea]]`\r\n");

  // Undo leaves alone what someone changed after the apply, and puts back the rest.
  ASSERT_TRUE(platform::writeFileAtomically(fixture / "Hub.md", "rewritten by hand\n"));
  auto undone = undoLastRename(*fixture.workspace, options);
  ASSERT_TRUE(undone);
  // Only Hub.md is reported: Other.md was never written by the apply, so undo has nothing to take
  // back there.
  ASSERT_EQ(undone->skipped.size(), 1u);
  EXPECT_EQ(undone->skipped[0].note, url(fixture / "Hub.md"));
  EXPECT_EQ(read(fixture / "Hub.md"), "rewritten by hand\n");
  EXPECT_EQ(read(fixture / "Notes/Idea.md"), "# Goals\n[up](../Hub.md)\n");
  EXPECT_EQ(read(fixture / "Other.md"), "[[Idea]] typed meanwhile\n");
}

TEST_F(ApplyRenameTest, RefusesWhatNoLongerHolds) {
  auto plan = planned(planRename(*index, url(fixture / "Notes/Idea.md"), "Concept.md"));
  // Takes the destination name after planning, so the conflict comes to light only in the file
  // operation.
  fixture.dir.write("ws/Notes/Concept.md", "made meanwhile");
  auto before = snapshot(fixture.root());
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(std::holds_alternative<RenameApplyError::FileOperation>(applied.error().value));
  EXPECT_EQ(snapshot(fixture.root()), before);
  // The journal is written before the file operation, so a failed operation must not leave one
  // that a later undo would pick up.
  EXPECT_FALSE(lastRenameJournal(options));

  // A journal that cannot be written stops everything before anything changed.
  fixture.dir.write("blocked", "a file where the folder should be");
  // A folder cannot be made beneath a regular file, whatever the user's permissions, so this fails
  // for root too.
  options.journalFolder = fixture.dir / "blocked/journals";
  // Frees the destination again, so that the journal is the only thing that can fail.
  std::filesystem::remove(fixture / "Notes/Concept.md");
  before = snapshot(fixture.root());
  applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(std::holds_alternative<RenameApplyError::Journal>(applied.error().value));
  EXPECT_EQ(snapshot(fixture.root()), before);
}

TEST_F(ApplyRenameTest, SkipsANoteReachedThroughASymbolicLink) {
  fixture.dir.write("elsewhere.md", "[[Notes/Idea]]\n");
  std::filesystem::create_symlink(fixture.dir / "elsewhere.md", fixture / "Linked.md");
  fixture.settle();
  auto plan = planned(planRename(*index, url(fixture / "Notes/Idea.md"), "Concept.md"));
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_TRUE(applied);
  bool skippedLink = false;
  for (const auto& skipped : applied->skipped) skippedLink |= skipped.why == SkippedNote::Why::symbolicLink;
  // The index may not list the link as a note, and then there is nothing to skip. The checks below
  // hold in both cases.
  if (index->note(url(fixture / "Linked.md"))) {
    EXPECT_TRUE(skippedLink);
  }
  // Replacing the path in one step would put a regular file where the link was and leave its
  // target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(fixture / "Linked.md"));
  EXPECT_EQ(read(fixture.dir / "elsewhere.md"), "[[Notes/Idea]]\n");
}

// An open document with unsaved changes is changed in memory; an unedited one is rewritten
// on disk; a document whose file moves follows it.
TEST_F(ApplyRenameTest, ChangesEditedDocumentsInMemory) {
  // A document opens only UTF-8 text.
  fixture.dir.write("ws/Hub.md", "[[Notes/Idea]]\r\n[a](Notes/Idea.md#Goals)\r\n`[[Notes/Idea]]`\r\n");
  fixture.settle();
  auto open = [&](const std::string& path) {
    auto document = MarkdownCoreDocument::make();
    bool read = document->readFromURL(platform::URL::fileURL(path), DocumentTypes::markdown().identifier).has_value();
    EXPECT_TRUE(read) << path;
    // Null on failure, since a lambda with a result cannot use ASSERT; the caller checks both
    // documents.
    return read ? document : nullptr;
  };
  auto hub = open(fixture / "Hub.md");
  auto idea = open(fixture / "Notes/Idea.md");
  ASSERT_TRUE(hub && idea);
  // Moves each link 13 bytes away from its place on disk, so edits applied at the on-disk offsets
  // would hit the wrong text.
  hub->setString("Typed first. " + hub->string());
  hub->setDocumentEdited(true);
  OpenNotes openNotes;
  std::vector<OpenNotes::Handle> handles;
  for (const auto& document : {hub, idea}) {
    // The callbacks do not keep the document alive. Here hub and idea are declared before the
    // handles and outlive them, so lock() succeeds.
    std::weak_ptr<MarkdownCoreDocument> weak = document;
    handles.push_back(
        openNotes.add(*document->canonicalFileURL(),
                      {.isEdited = [weak] { return weak.lock()->isDocumentEdited(); },
                       .text = [weak] { return weak.lock()->string(); },
                       .setText =
                           [weak](std::string text) {
                             weak.lock()->setString(std::move(text));
                             weak.lock()->setDocumentEdited(true);
                           },
                       .didMove = [weak](const CanonicalFileURL& to) { weak.lock()->setFileURL(to.url()); }}));
  }
  options.openNotes = &openNotes;
  const std::string hubOnDisk = read(fixture / "Hub.md");
  auto plan = planned(planMove(*index, url(fixture / "Notes/Idea.md"), url(fixture / "Projects/Deep")));
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_TRUE(applied);
  // Idea.md is open too, but unedited, so it is rewritten on disk and only told of its new place.
  EXPECT_EQ(applied->changedInMemory, (std::vector<CanonicalFileURL>{url(fixture / "Hub.md")}));
  EXPECT_EQ(read(fixture / "Hub.md"), hubOnDisk);
  EXPECT_EQ(hub->string(), "Typed first. [[Idea]]\r\n[a](Projects/Deep/Idea.md#Goals)\r\n`[[Notes/Idea]]`\r\n");
  EXPECT_EQ(idea->canonicalFileURL(), url(fixture / "Projects/Deep/Idea.md"));
  EXPECT_EQ(read(fixture / "Projects/Deep/Idea.md"), "# Goals\n[up](../../Hub.md)\n");

  auto undone = undoLastRename(*fixture.workspace, options);
  ASSERT_TRUE(undone);
  // Undo takes back the link edits alone; the text typed before the apply stays.
  EXPECT_EQ(hub->string(), "Typed first. " + hubOnDisk);
  EXPECT_EQ(idea->canonicalFileURL(), url(fixture / "Notes/Idea.md"));
}

TEST_F(ApplyRenameTest, HeadingRenameAppliesAndUndoes) {
  fixture.dir.write("ws/Reader.md", "[[Notes/Idea#Goals]] [[Idea#goals|g]]\n");
  fixture.settle();
  // Taken after Reader.md is added, or the comparison after undo would find an extra file.
  auto before = snapshot(fixture.root());
  auto plan = planned(planHeadingRename(*index, url(fixture / "Notes/Idea.md"), "Goals", "Aims"));
  auto applied = applyRenamePlan(*fixture.workspace, plan, options);
  ASSERT_TRUE(applied);
  EXPECT_EQ(read(fixture / "Notes/Idea.md"), "# Aims\n[up](../Hub.md)\n");
  // The heading matches regardless of case, so "#goals" becomes "#Aims" as well, while the alias
  // "g" is kept.
  EXPECT_EQ(read(fixture / "Reader.md"), "[[Notes/Idea#Aims]] [[Idea#Aims|g]]\n");
  ASSERT_TRUE(undoLastRename(*fixture.workspace, options));
  EXPECT_EQ(snapshot(fixture.root()), before);
}

TEST_F(ApplyRenameTest, JournalsUnderTheStateFolder) {
  testing::ScopedEnv state("XDG_STATE_HOME", (fixture.dir / "state").c_str());
  auto plan = planned(planRename(*index, url(fixture / "Notes/Idea.md"), "Concept.md"));
  // Passes no options, so the journal folder comes from the environment set above.
  auto applied = applyRenamePlan(*fixture.workspace, plan);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(applied->journal.starts_with(fixture.dir / "state/")) << applied->journal;
  EXPECT_TRUE(applied->journal.ends_with(".journal")) << applied->journal;
  EXPECT_EQ(platform::path::parent(applied->journal), defaultRenameJournalFolder());
}

// A second process applies a plan over many notes and is killed at some moment; every note
// is then as it was or as planned, never in between, and undo puts everything back.
TEST(RenameCrash, EveryNoteIsBeforeOrAfterAndUndoRestoresAll) {
  testing::WorkspaceFixture fixture;
  constexpr int kNotes = 250;
  for (int i = 0; i < kNotes; ++i) {
    fixture.dir.write(fmt::format("ws/Links/n{:03}.md", i),
                      fmt::format("Note {} links [[Target]] and [t](../Target.md#Top) and more text.\r\n", i));
  }
  fixture.dir.write("ws/Target.md", "# Top\n");
  std::string journals = fixture.dir / "journals";
  auto before = snapshot(fixture.root());
  // What each note becomes, from the same plan the child will make.
  std::map<std::string, std::string> after;
  {
    auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
    ASSERT_TRUE(workspace->activate());
    auto index = LinkIndex::make(workspace);
    auto plan = planRename(*index, url(fixture / "Target.md"), "Renamed.md");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->notes.size(), static_cast<std::size_t>(kNotes));
    for (const auto& note : plan->notes) {
      auto relative = *note.note.relativePathFrom(url(fixture.root()));
      // Both maps are keyed by the path relative to the root, so the lookup finds the note's
      // original text.
      after[relative] = applyEdits(before[relative], note.edits);
    }
  }
  // Zero lets the child run to its end. The result is the raw wait status, which is 0 only for a
  // normal exit with code 0.
  auto run = [&](std::chrono::milliseconds killAfter) -> int {
    std::vector<std::string> args{ORVANE_RENAME_APPLIER, fixture.root(), fixture / "Target.md", "Renamed.md", journals};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the child is spawned.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    if (killAfter.count() > 0) {
      // The child may have finished by now. Until waitpid collects it, its pid is not reused, so
      // the signal cannot reach another process.
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };

  auto started = std::chrono::steady_clock::now();
  // One uninterrupted run shows that the child makes the same plan as above, and gives the time
  // span from which the kill moments are drawn.
  ASSERT_EQ(run(std::chrono::milliseconds(0)), 0);
  auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  for (const auto& [relative, text] : after) ASSERT_EQ(read(fixture / relative), text) << relative;

  std::mt19937 random(20240611);
  int partial = 0;
  for (int round = 0; round < 8; ++round) {
    // Each round first takes back what the previous run left; the first round takes back the
    // complete run.
    auto undoWorkspace =
        Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
    ASSERT_TRUE(undoWorkspace->activate());
    auto undone = undoLastRename(*undoWorkspace, {.journalFolder = journals});
    // A child killed before its journal was in place leaves nothing to undo. The tree must match
    // even then, because nothing changes before the journal is written.
    ASSERT_TRUE(undone || std::holds_alternative<RenameUndoError::NothingToUndo>(undone.error().value))
        << undone.error().describe();
    ASSERT_EQ(snapshot(fixture.root()), before) << "round " << round;
    // The upper bound is at least 2, which keeps the range valid when the whole run measured 0 ms.
    // The seed is fixed, but the moments still vary with the measured time.
    auto killAfter = std::chrono::milliseconds(
        std::uniform_int_distribution<long>(1, std::max<long>(2, static_cast<long>(whole.count())))(random));
    SCOPED_TRACE(fmt::format("killed after {} of {} ms", killAfter.count(), whole.count()));
    run(killAfter);
    bool moved = std::filesystem::exists(fixture / "Renamed.md");
    int rewritten = 0;
    for (const auto& [relative, text] : after) {
      std::string now = read(fixture / relative);
      ASSERT_TRUE(now == before[relative] || now == text) << relative << ": " << now;
      rewritten += now == text;
    }
    EXPECT_TRUE(moved || rewritten == 0);  // the notes change only after the move
    // Counts rounds killed amid the rewriting: 120 of 250 notes counts, 0 or 250 does not.
    partial += rewritten > 0 && rewritten < kNotes;
  }
  // The loop undoes at the start of a round, so the last kill still has to be taken back here.
  auto last = Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
  ASSERT_TRUE(last->activate());
  (void)undoLastRename(*last, {.journalFolder = journals});
  // Temporary files of a write the kill interrupted are gone too.
  EXPECT_EQ(snapshot(fixture.root()), before);
  // Recorded, not asserted: whether a kill lands amid the rewriting depends on the machine's
  // speed.
  RecordProperty("partialRounds", partial);
}

}  // namespace
}  // namespace orvane
