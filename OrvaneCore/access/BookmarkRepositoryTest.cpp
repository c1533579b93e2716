/*
 * Exercises BookmarkRepository against a real property list file in a temporary folder: what
 * insert, replace and remove leave in the file, what lookups answer, and how failures are
 * reported. The fixture turns short texts into bookmarks and back, so a test states file contents
 * and reported changes as plain strings. It can also write the file behind the repository's back,
 * which is how lists that insert would not produce, foreign files and damaged files come about.
 * The last two tests start a separate writer program on the same file, to show that concurrent
 * transactions keep each other's entries and that a killed save leaves a readable list.
 */
#include "OrvaneCore/access/BookmarkRepository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "OrvaneCore/access/testhelper/BookmarkWriterData.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

// Handed to posix_spawn below, so that the writer runs with the environment of the test.
extern char** environ;

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using LoadingError = BookmarkRepository::LoadingError;
using SavingError = BookmarkRepository::SavingError;
using TransactionError = BookmarkRepository::TransactionError;
using InsertionChange = BookmarkRepository::InsertionChange;

// A file that cannot be opened reads as an empty string, because the iterator over a failed stream
// equals the end iterator at once. Callers that must tell missing from empty have to check that
// themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folders in a temporary folder, named by paths relative to it; bookmarks written as
// "<folder>#<data>" ("Notes/Work#1"), with "/" for the root folder.
class BookmarkRepositoryTest : public ::testing::Test {
 protected:
  // Creates the folder as a side effect, so a bookmark built here points at something that exists
  // on disk. The text must contain a '#': "Notes/Work#1" splits into folder "Notes/Work" and data
  // "1".
  Bookmark bm(const std::string& text) {
    auto hash = text.find('#');
    std::string folder = text.substr(0, hash);
    std::string path = folder == "/" ? "/" : dir.mkdir(folder);
    return Bookmark(*PlainFolder::fromFilePath(path), text.substr(hash + 1));
  }
  std::vector<Bookmark> bms(const std::vector<std::string>& texts) {
    std::vector<Bookmark> out;
    for (const auto& text : texts) out.push_back(bm(text));
    return out;
  }
  // Undoes bm(): cuts the temporary folder's path and the slash after it, so only "/" and folders
  // below dir can be labelled.
  std::string label(const Bookmark& bookmark) const {
    const std::string& path = bookmark.canonicalFileURL().path();
    // With dir at "/tmp/t", the path "/tmp/t/Notes/Work" is cut after 6 + 1 characters and leaves
    // "Notes/Work".
    return (path == "/" ? "/" : path.substr(dir.path().size() + 1)) + "#" + bookmark.data();
  }
  // Turns a change into one sentence, so that a failed comparison of whole lists is readable. A
  // further alternative in the variant needs its own branch here, or the lambda would run off its
  // end without returning a string.
  std::string label(const InsertionChange& change) const {
    return std::visit(
        [&](const auto& c) -> std::string {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, InsertionChange::Inserted>) return "inserted " + label(c.bookmark);
          if constexpr (std::is_same_v<T, InsertionChange::Replaced>) {
            return "replaced " + label(c.bookmark) + " with " + label(c.with);
          }
          if constexpr (std::is_same_v<T, InsertionChange::Skipped>) {
            return "skipped " + label(c.bookmark) + " due to " + label(c.dueToAncestor);
          }
          if constexpr (std::is_same_v<T, InsertionChange::RemovedDescendant>) {
            return "removed " + label(c.bookmark) + " for " + label(c.replacedByAncestor);
          }
        },
        change.value);
  }
  // Writes the file directly, with keys as given (any spelling, any combination).
  // "/" is the root folder itself.
  void writeStored(const std::vector<std::pair<std::string, std::string>>& keysAndData) {
    platform::PropertyListDataDictionary entries;
    for (const auto& [relative, data] : keysAndData) {
      // A spelling such as "x/../Notes" goes into the file as it stands, but no folder is made for
      // it. The folder it leads to has to come from another entry, as "Notes" does in the lookup
      // table.
      if (relative != "/" && relative.find("..") == std::string::npos) dir.mkdir(relative);
      entries.push_back({relative == "/" ? "/" : dir / relative, data});
    }
    // Goes straight to the file without the repository, so the list is not made minimal: a folder
    // and its own ancestor can both be stored.
    dir.write("support/bookmarks.plist", *platform::encodeBinaryDataDictionary(entries));
  }
  // A loading failure becomes a one-element list holding its description, so a comparison with
  // expected labels fails and shows the reason instead of passing as an empty list.
  std::vector<std::string> stored() {
    auto loaded = repository.load();
    if (!loaded) return {"error: " + loaded.error().describe()};
    std::vector<std::string> out;
    for (const auto& bookmark : *loaded) out.push_back(label(bookmark));
    return out;
  }
  // Unlike bm(), this creates nothing on disk, so it can name files and folders that do not exist.
  CanonicalFileURL url(const std::string& relative) const { return *CanonicalFileURL::fromFilePath(dir / relative); }

  // Must stay declared before filePath and repository: members are initialised in declaration
  // order, and both of those take their path from dir.
  testing::TempDir dir;
  const std::string filePath = dir / "support/bookmarks.plist";
  BookmarkRepository repository{*CanonicalFileURL::fromFilePath(filePath)};
};

TEST_F(BookmarkRepositoryTest, InsertionKeepsTheSetMinimalAndReportsEveryChange) {
  // The order of changes is part of the contract. In the case with "Keep", the skipped Keep/Sub#1
  // comes first although it is second in the input; then Old/Work#1 and Old#1 follow in stored
  // order; New#1, which touches nothing stored, comes last. In the resulting list a replaced
  // folder keeps its position, while a newly inserted one goes to the end.
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> input;
    std::vector<std::string> changes;
    std::vector<std::string> after;
  } kCases[] = {
      {"into a missing file", {}, {"Notes#1"}, {"inserted Notes#1"}, {"Notes#1"}},
      {"an ancestor replaces its descendants",
       {"Notes/Work#1", "Other#1", "Notes/Home#1"},
       {"Notes#2"},
       {"removed Notes/Work#1 for Notes#2", "removed Notes/Home#1 for Notes#2", "inserted Notes#2"},
       {"Other#1", "Notes#2"}},
      {"a descendant of a stored folder is skipped", {"Notes#1"}, {"Notes/Work#2"},
       {"skipped Notes/Work#2 due to Notes#1"}, {"Notes#1"}},
      {"the same folder is replaced", {"Notes#1"}, {"Notes#2"}, {"replaced Notes#1 with Notes#2"}, {"Notes#2"}},
      {"an ancestor earlier in the call", {}, {"A#1", "A/B#1"}, {"skipped A/B#1 due to A#1", "inserted A#1"}, {"A#1"}},
      {"an ancestor later in the call", {}, {"A/B#1", "A#1"}, {"skipped A/B#1 due to A#1", "inserted A#1"}, {"A#1"}},
      {"a longer name is no descendant", {"Notes#1"}, {"Notesbook#1"}, {"inserted Notesbook#1"},
       {"Notes#1", "Notesbook#1"}},
      {"the same folder twice in a call", {}, {"N#1", "N#2"}, {"inserted N#1", "replaced N#1 with N#2"}, {"N#2"}},
      {"skips first, then per stored bookmark",
       {"Keep#1", "Old/Work#1", "Old#1"},
       {"Old#2", "Keep/Sub#1", "New#1"},
       {"skipped Keep/Sub#1 due to Keep#1", "removed Old/Work#1 for Old#2", "replaced Old#1 with Old#2",
        "inserted New#1"},
       {"Keep#1", "Old#2", "New#1"}},
      {"the root contains everything", {"Notes#1"}, {"/#1"}, {"removed Notes#1 for /#1", "inserted /#1"}, {"/#1"}},
      {"everything is under the root", {"/#1"}, {"Notes#1"}, {"skipped Notes#1 due to /#1"}, {"/#1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the whole table, so the previous case's file has to go. A case with
    // an empty "before" then runs against a missing file, not an empty list.
    std::filesystem::remove_all(dir / "support");
    if (!c.before.empty()) {
      std::vector<std::pair<std::string, std::string>> entries;
      for (const auto& text : c.before) {
        // Split by hand because writeStored() takes pairs and keeps the list as given. Inserting
        // these through the repository would already drop "Old/Work#1" in favour of "Old#1" and
        // spoil the starting point.
        auto hash = text.find('#');
        entries.push_back({text.substr(0, hash), text.substr(hash + 1)});
      }
      writeStored(entries);
    }
    // bms() creates the input folders before insert() runs.
    auto changes = repository.insert(bms(c.input));
    ASSERT_TRUE(changes) << changes.error().describe();
    std::vector<std::string> labels;
    for (const auto& change : *changes) labels.push_back(label(change));
    EXPECT_EQ(labels, c.changes);
    EXPECT_EQ(stored(), c.after);
  }
}

TEST_F(BookmarkRepositoryTest, LookupPrefersTheOwnFolderOrTheOutermostAncestor) {
  // For the tie, "x/../Notes" and "Notes" lead to the same folder, so both would be labelled
  // "Notes"; the data, 1 or 2, tells which entry won. The "Café" row asks with a differently cased
  // name for a folder that exists on disk only in the stored spelling.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;
    const char* resource;
    std::optional<std::string> closest;    // favorAncestorOverExactMatch false
    std::optional<std::string> outermost;  // true
    // Belongs to the closest match only: true when the resource is the bookmarked folder itself,
    // false when the bookmark sits above it. It is not looked at when nothing matches.
    bool closestIsExact = false;
  } kCases[] = {
      {"a file below two", {{"Notes", "1"}, {"Notes/Work", "1"}}, "Notes/Work/a.md", "Notes/Work#1", "Notes#1"},
      {"the folder itself", {{"Notes", "1"}, {"Notes/Work", "1"}}, "Notes/Work", "Notes/Work#1", "Notes#1", true},
      {"only its own", {{"Notes/Work", "1"}}, "Notes/Work", "Notes/Work#1", "Notes/Work#1", true},
      {"nothing above", {{"Notes", "1"}}, "Other/a.md", std::nullopt, std::nullopt},
      {"a longer name is no ancestor", {{"Notes", "1"}}, "Notesbook/a.md", std::nullopt, std::nullopt},
      {"letter case and accents do not matter", {{"Café", "1"}}, "CAFÉ/a.md", "Café#1", "Café#1"},
      {"ties go to the earlier stored", {{"Notes", "1"}, {"x/../Notes", "2"}}, "Notes/a.md", "Notes#1", "Notes#1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    writeStored(c.stored);
    for (bool favorAncestor : {false, true}) {
      auto found = repository.bookmarkGrantingAccessTo(url(c.resource), favorAncestor);
      ASSERT_TRUE(found) << found.error().describe();
      // With Notes and Notes/Work stored, a request for "Notes/Work/a.md" gives "Notes/Work#1"
      // when the flag is false and "Notes#1" when it is true.
      auto expected = favorAncestor ? c.outermost : c.closest;
      // There are two layers: the outer result says whether the lookup worked, the inner optional
      // whether a bookmark was found. The inner one is turned into an optional label to compare
      // with the table.
      EXPECT_EQ(*found ? std::optional(label(**found)) : std::nullopt, expected) << "favorAncestor " << favorAncestor;
    }
    auto match = repository.matchGrantingAccessTo(url(c.resource), false);
    ASSERT_TRUE(match);
    if (*match) {
      EXPECT_EQ((*match)->isExact(), c.closestIsExact);
    }
  }
}

// Two kinds of entry disappear here: "Gone", whose folder is deleted, and "Bundle.textbundle",
// which exists but does not count as a plain folder.
TEST_F(BookmarkRepositoryTest, FoldersThatAreGoneAreLeftOutAndDroppedWithAWarning) {
  writeStored({{"Notes", "1"}, {"Gone", "1"}, {"Bundle.textbundle", "1"}});
  // Has to come after writeStored(), which creates a folder for the entries it writes.
  std::filesystem::remove(dir / "Gone");
  testing::ScopedLogCapture capture;
  EXPECT_THAT(stored(), ElementsAre("Notes#1"));
  auto lookup = repository.bookmarkGrantingAccessTo(url("Gone/a.md"), false);
  ASSERT_TRUE(lookup);
  EXPECT_FALSE(*lookup);
  EXPECT_TRUE(capture.lines().empty()) << "reading leaves the file alone and says nothing";

  // The first write since the entries went stale. Until here they were merely hidden from readers;
  // this transaction rewrites the list without them.
  ASSERT_TRUE(repository.insert({bm("New#1")}));
  EXPECT_THAT(stored(), ElementsAre("Notes#1", "New#1"));
  auto file = platform::decodeDataDictionary(readFile(filePath));
  ASSERT_TRUE(file);
  // Counts the raw entries, because load() hides unusable ones and stored() alone could not show
  // that they left the file. Three were written, two dropped and one added, which makes two.
  EXPECT_EQ(std::get<platform::PropertyListDataDictionary>(*file).size(), 2u) << "dropped from the file too";
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], HasSubstr("Dropping stored bookmarks"));
  EXPECT_THAT(capture.lines()[0], HasSubstr("Gone"));
}

TEST_F(BookmarkRepositoryTest, RemoveTakesOutOneFolderByIdentityOrAll) {
  writeStored({{"A", "1"}, {"Café", "1"}, {"C", "1"}});
  auto labels = [&](const std::vector<Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(label(b));
    return out;
  };
  // An E followed by a combining acute accent, in capitals, against the stored "Café": the names
  // differ in both case and composition and must still be matched.
  auto removed = repository.remove(url("CAFE\u0301"));
  ASSERT_TRUE(removed);
  EXPECT_THAT(labels(*removed), ElementsAre("Café#1")) << "another spelling of the same name";
  EXPECT_THAT(stored(), ElementsAre("A#1", "C#1"));
  // An ancestor that would grant access to this folder is not enough for removal, in contrast to a
  // lookup. The call succeeds with an empty list.
  removed = repository.remove(url("A/inner"));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty()) << "a folder inside a grant is not the grant";
  // Without a URL the whole list is taken out, and the removed bookmarks come back in stored
  // order.
  removed = repository.remove(std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_THAT(labels(*removed), ElementsAre("A#1", "C#1"));
  EXPECT_TRUE(stored().empty());
}

TEST_F(BookmarkRepositoryTest, ReplaceWorksInPlaceOnlyOnAnEqualBookmark) {
  writeStored({{"A", "1"}, {"B", "1"}, {"C", "1"}});
  ASSERT_TRUE(repository.replace(bm("B#1"), bm("B#2")));
  EXPECT_THAT(stored(), ElementsAre("A#1", "B#2", "C#1"));

  // The whole file is compared byte for byte afterwards, so even a rewrite with different bytes
  // for the same list would be noticed.
  const std::string before = readFile(filePath);
  // The folder B is still stored, but with data 2 since the first replacement. Equality covers
  // folder and data, so B#1 is out of date, and the error names the bookmark that was looked for,
  // not its replacement.
  auto stale = repository.replace(bm("B#1"), bm("B#3"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), (TransactionError{TransactionError::BookmarkNotFound{bm("B#1")}}));
  EXPECT_EQ(readFile(filePath), before);
}

// Every way the file can be unusable, through each operation: loading says why, a lookup
// passes it on (a missing file is no bookmark), and an insertion starts afresh only over
// a missing or empty file, never over one it cannot read.
TEST_F(BookmarkRepositoryTest, LoadingErrorsThroughEveryOperation) {
  // The order must match the alternatives of LoadingError's variant, because the test compares
  // these numbers with index().
  enum Kind { kDirectory, kMissing, kEmpty, kDecoding };
  const struct {
    const char* name;
    std::function<void()> prepare;
    Kind kind;
    // A part of the expected description. An empty string is found in any text, so those cases
    // check the kind alone.
    const char* reason;
  } kCases[] = {
      {"missing", [] {}, kMissing, ""},
      {"empty", [&] { dir.write("support/bookmarks.plist", ""); }, kEmpty, ""},
      {"a directory", [&] { dir.mkdir("support/bookmarks.plist"); }, kDirectory, ""},
      {"text", [&] { dir.write("support/bookmarks.plist", "not a property list\n"); }, kDecoding, "neither"},
      {"truncated binary",
       [&] {
         // Half of the bytes are kept. The start still marks the file as a binary property list,
         // but the trailer at its end, which a reader needs to find the objects, is gone.
         auto bytes = *platform::encodeBinaryDataDictionary({{dir.mkdir("Notes"), std::string(100, 'd')}});
         dir.write("support/bookmarks.plist", bytes.substr(0, bytes.size() / 2));
       },
       kDecoding, "binary property list"},
      {"huge",
       [&] {
         // The file must exist before truncate() can stretch it to 17 << 20 = 17825792 bytes. The
         // added part reads as zeros, so no such amount has to be written here.
         dir.write("support/bookmarks.plist", "x");
         ::truncate(filePath.c_str(), 17 << 20);
       },
       kDecoding, "large"},
      {"a pipe",
       [&] {
         // mkfifo() does not create parent folders. Opening a pipe for reading in the ordinary
         // blocking way waits for a writer, and none exists here, so the case also shows that
         // load() returns at all.
         dir.mkdir("support");
         ::mkfifo(filePath.c_str(), 0600);
       },
       kDecoding, "Invalid argument"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "support");
    c.prepare();
    auto loaded = repository.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().value.index(), static_cast<std::size_t>(c.kind)) << loaded.error().describe();
    EXPECT_THAT(loaded.error().describe(), HasSubstr(c.reason));

    // A missing file is the one failure that a lookup turns into success without a bookmark. An
    // empty file is an error here, although the insertion below accepts it.
    auto lookup = repository.bookmarkGrantingAccessTo(url("Notes/a.md"), false);
    EXPECT_EQ(lookup.has_value(), c.kind == kMissing);
    if (lookup) {
      EXPECT_FALSE(*lookup);
    }

    // Restricted to regular files, since reading the pipe here would block the test itself.
    const auto before = std::filesystem::is_regular_file(filePath) ? readFile(filePath) : "";
    auto inserted = repository.insert({bm("Notes#1")});
    if (c.kind == kMissing || c.kind == kEmpty) {
      ASSERT_TRUE(inserted) << inserted.error().describe();
      EXPECT_THAT(stored(), ElementsAre("Notes#1"));
    } else {
      ASSERT_FALSE(inserted);
      // The loading error is passed on unchanged inside the transaction error, so a caller sees
      // the same reason that load() gives.
      EXPECT_EQ(inserted.error(), TransactionError{loaded.error()});
      if (std::filesystem::is_regular_file(filePath)) {
        EXPECT_EQ(readFile(filePath), before) << "left untouched";
      }
    }
  }
}

TEST_F(BookmarkRepositoryTest, UnreadableFileIsADecodingFailure) {
  ASSERT_TRUE(repository.insert({bm("Notes#1")}));
  ::chmod(filePath.c_str(), 0);
  // Root ignores permission bits, so the read is done in a child without privileges. It reports 0
  // for the expected error, 1 if loading succeeded and 2 for a different failure.
  auto result = testing::runUnprivileged([&] {
    auto loaded = repository.load();
    if (loaded) return 1;
    const auto* failed = std::get_if<LoadingError::DecodingFailed>(&loaded.error().value);
    return failed && std::get<std::error_code>(failed->error) == std::errc::permission_denied ? 0 : 2;
  });
  if (!result) GTEST_SKIP() << "no user namespaces: root reads any file";
  EXPECT_EQ(*result, 0);
}

TEST_F(BookmarkRepositoryTest, AnotherShapeReadsAsEmptyAndIsReplacedWithOneWarningEach) {
  // A valid property list of the wrong shape. In contrast to undecodable text, this reads as an
  // empty list with a warning and may be overwritten by an insertion.
  const std::string foreign = "<plist><array><string>someone else's</string></array></plist>";
  dir.write("support/bookmarks.plist", foreign);
  testing::ScopedLogCapture capture;
  EXPECT_TRUE(stored().empty());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], HasSubstr("the top level is an array"));

  // Reading the foreign file inside the transaction logs a second warning, counted below.
  EXPECT_FALSE(repository.replace(bm("Notes#1"), bm("Notes#2"))) << "nothing stored to replace";
  EXPECT_EQ(readFile(filePath), foreign) << "a failed transaction writes nothing";
  ASSERT_EQ(capture.lines().size(), 2u);

  ASSERT_TRUE(repository.insert({bm("Notes#1")}));
  // The insertion adds a single line, about the replacement, and not a further one about the shape
  // it found.
  ASSERT_EQ(capture.lines().size(), 3u);
  EXPECT_THAT(capture.lines()[2], HasSubstr("Replacing a bookmark file that held no bookmark list"));
  EXPECT_THAT(capture.lines()[2], HasSubstr(filePath));
  EXPECT_THAT(stored(), ElementsAre("Notes#1"));

  // The top level is a dictionary this time, but the value is a string where data is expected.
  dir.write("support/bookmarks.plist",
            "<plist><dict><key>" + dir.mkdir("Notes") + "</key><string>not data</string></dict></plist>");
  EXPECT_TRUE(stored().empty());
  EXPECT_THAT(capture.lines().back(), HasSubstr("is a string"));
}

TEST_F(BookmarkRepositoryTest, SavingAndPlatformErrorsLeaveTheFileAlone) {
  // A regular file in the place of a parent folder: "support" cannot be created beneath it, which
  // gives not_a_directory before there is a file to load or save.
  dir.write("blocker", "a file where a folder should be");
  BookmarkRepository blocked(*CanonicalFileURL::fromFilePath(dir / "blocker/support/bookmarks.plist"));
  auto noFolder = blocked.insert({bm("Notes#1")});
  ASSERT_FALSE(noFolder);
  const auto* platformError = std::get_if<TransactionError::PlatformError>(&noFolder.error().value);
  ASSERT_TRUE(platformError) << noFolder.error().describe();
  EXPECT_EQ(platformError->error, std::errc::not_a_directory);

  ASSERT_TRUE(repository.insert({bm("Notes#1")}));
  const std::string before = readFile(filePath);
  // One bookmark carries 17 << 20 bytes of data, so the new list is refused on saving. The old
  // file must survive the attempt.
  auto tooLarge = repository.insert({bm("Big#" + std::string(17 << 20, 'x'))});
  ASSERT_FALSE(tooLarge);
  ASSERT_TRUE(tooLarge.error().is<SavingError>()) << tooLarge.error().describe();
  EXPECT_TRUE(std::get<SavingError>(tooLarge.error().value).is<SavingError::EncodingFailed>());
  EXPECT_EQ(readFile(filePath), before);

  ::chmod((dir / "support").c_str(), 0500);
  // Mode 0500 lets the child list and enter the folder but create nothing in it: loading works and
  // saving cannot. The child answers 0 for the expected error, 1 if the insertion succeeded, 2 for
  // another kind of error and 3 for another error code.
  auto readOnly = testing::runUnprivileged([&] {
    // Built directly to avoid the mkdir in bm(); Notes exists since the earlier insertion. Data 2
    // differs from the stored 1, so there is a change to save.
    auto inserted = repository.insert({Bookmark(*PlainFolder::fromFilePath(dir / "Notes"), "2")});
    if (inserted) return 1;
    const auto* saving = std::get_if<SavingError>(&inserted.error().value);
    if (!saving || !saving->is<SavingError::EncodingFailed>()) return 2;
    return std::get<std::error_code>(std::get<SavingError::EncodingFailed>(saving->value).error) ==
                   std::errc::permission_denied
               ? 0
               : 3;
  });
  ::chmod((dir / "support").c_str(), 0700);
  // The folder is writable again by now, so leaving the test here does not leave a read-only
  // folder behind.
  if (!readOnly) GTEST_SKIP() << "no user namespaces: root writes into any folder";
  EXPECT_EQ(*readOnly, 0);
  EXPECT_EQ(readFile(filePath), before);
}

TEST_F(BookmarkRepositoryTest, ALinkInTheFilesPlaceStaysALink) {
  dir.mkdir("support");
  dir.mkdir("dotfiles");
  // The link dangles at first, so the first insertion has to create the target through it. The
  // second has to read and save through it; renaming a new file onto the link's own path would
  // turn it into a regular file.
  std::filesystem::create_symlink(dir / "dotfiles/bookmarks.plist", filePath);
  ASSERT_TRUE(repository.insert({bm("Notes#1")}));
  ASSERT_TRUE(repository.insert({bm("Other#1")}));
  EXPECT_TRUE(std::filesystem::is_symlink(filePath));
  EXPECT_THAT(stored(), ElementsAre("Notes#1", "Other#1"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "dotfiles/bookmarks.plist"));
  // The lock lies beside the target and not beside the link.
  EXPECT_TRUE(std::filesystem::exists(dir / "dotfiles/bookmarks.plist.lock"))
      << "one lock, whichever name of the file a process uses";
}

// The writer process: inserts bookmarks for <parent>/<first ...> one transaction each.
pid_t startWriter(const std::string& file, const std::string& parent, long first, long count, std::size_t dataBytes) {
  std::vector<std::string> args = {ORVANE_BOOKMARK_WRITER, file, parent, std::to_string(first), std::to_string(count),
                                   std::to_string(dataBytes)};
  // The pointers lead into the strings of args, so args must stay alive and unchanged until the
  // spawn. The list must end with a null pointer, as for any argv.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn() returns an error number instead of setting errno, and takes argv[0] as a path
  // without searching PATH. Callers see a failed start as -1.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Kills the writers a failed assertion leaves behind.
class Reaper {
 public:
  void add(pid_t pid) { pids_.push_back(pid); }
  // Must follow each successful waitpid(). After that the system may give the number to another
  // process, which the destructor would then kill.
  void reaped(pid_t pid) { std::erase(pids_, pid); }
  ~Reaper() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> pids_;
};

// Blocks until the process ends and returns the raw wait status, which still needs macros such as
// WIFSIGNALED to be read.
int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(BookmarkRepositoryTest, TwoProcessesInsertingConcurrentlyLoseNothing) {
  constexpr long kEach = 200;
  // The 400 folders must exist beforehand, because loading leaves out bookmarks whose folder is
  // missing and they would look like lost insertions.
  for (long i = 0; i < 2 * kEach; ++i) dir.mkdir("f/" + std::to_string(i));
  // The ranges do not overlap: the first writer takes 0 to 199, the second 200 to 399. An index
  // absent at the end is therefore a lost insertion and not one replaced by the other process.
  pid_t first = startWriter(filePath, dir / "f", 0, kEach, 64);
  pid_t second = startWriter(filePath, dir / "f", kEach, kEach, 64);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  Reaper reaper;
  reaper.add(first);
  reaper.add(second);

  // Meanwhile, lookups read without the lock: every read must decode.
  int reads = 0, statusFirst = -1, statusSecond = -1;
  // A status of -1 means still running. The loop keeps reading until both writers have been waited
  // for.
  while (statusFirst < 0 || statusSecond < 0) {
    auto loaded = repository.load();
    if (!loaded) {
      // A missing file is acceptable only before the first successful read. Later it would mean
      // that saving leaves a moment without a file.
      ASSERT_TRUE(loaded.error().is<LoadingError::FileDoesNotExist>()) << loaded.error().describe();
      ASSERT_EQ(reads, 0) << "the file vanished once it existed";
    } else {
      ++reads;
    }
    int status = 0;
    // With WNOHANG the call returns 0 while the writer runs. The check on the status keeps a
    // writer that was already waited for from being asked about again.
    if (statusFirst < 0 && ::waitpid(first, &status, WNOHANG) == first) {
      statusFirst = status;
      reaper.reaped(first);
    }
    if (statusSecond < 0 && ::waitpid(second, &status, WNOHANG) == second) {
      statusSecond = status;
      reaper.reaped(second);
    }
  }
  EXPECT_EQ(statusFirst, 0);
  EXPECT_EQ(statusSecond, 0);
  // Guards against a run in which the writers finished before the reads overlapped with them.
  EXPECT_GT(reads, 10);

  auto loaded = repository.load();
  ASSERT_TRUE(loaded) << loaded.error().describe();
  std::set<long> found;
  for (const auto& bookmark : *loaded) {
    // The folder name is the index, from which the expected data is computed again, so a mixed-up
    // or damaged entry shows as well as a missing one.
    long index = std::stol(bookmark.canonicalFileURL().filename());
    EXPECT_EQ(bookmark.data(), testhelper::writerData(index, 64));
    found.insert(index);
  }
  EXPECT_EQ(found.size(), static_cast<std::size_t>(2 * kEach)) << "no insertion lost";
}

// Kills a writer with SIGKILL while it saves: after the first, second, ... change the
// writer makes in the file's folder. Whatever moment the kill lands on, the next reader
// finds the old or the new list, whole.
TEST_F(BookmarkRepositoryTest, AWriterKilledWhileSavingLeavesAReadableFile) {
  constexpr long kBase = 150, kPerRound = 40, kRounds = 8;
  constexpr std::size_t kData = 16 << 10;  // a file of a few megabytes: saving takes a while
  std::vector<Bookmark> base;
  for (long i = 0; i < kBase; ++i) {
    base.emplace_back(*PlainFolder::fromFilePath(dir.mkdir("f/" + std::to_string(i))),
                      testhelper::writerData(i, kData));
  }
  // Stored before the watch below exists, so this save produces no events. It also creates
  // "support", which has to be there to be watched.
  ASSERT_TRUE(repository.insert(base));
  // Indexes 1000 to 1319 cover all 8 rounds of 40 insertions, even if no writer is cut short.
  for (long i = 1000; i < 1000 + kRounds * kPerRound; ++i) dir.mkdir("f/" + std::to_string(i));

  // Non-blocking, so that the draining loop at the end of a round stops when the queue is empty.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir / "support").c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO), 0);
  const std::string tempPrefix = ".bookmarks.plist.";

  int killedMidSave = 0;
  // Kept across rounds, because temporaries of killed writers stay in the folder and each should
  // be counted once.
  std::set<std::string> leftTemporaries;
  long expectedNext = 1000;  // every round continues the sequence where the file ends
  for (long round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t writer = startWriter(filePath, dir / "f", expectedNext, kPerRound, kData);
    ASSERT_GT(writer, 0);
    Reaper reaper;
    reaper.add(writer);
    // Gives 1, 3, 5, 7 and then the same again for rounds 4 to 7, so the kills land at different
    // steps of a save.
    const int killAfter = 1 + static_cast<int>(round % 4) * 2;
    int events = 0;
    bool killed = false;
    while (!killed) {
      pollfd ready{watch, POLLIN, 0};
      // The timeout of 100 ms lets the loop notice a writer that ended on its own, after which no
      // more events would come.
      if (::poll(&ready, 1, 100) <= 0) {
        int status = 0;
        if (::waitpid(writer, &status, WNOHANG) == writer) {  // finished before the kill
          reaper.reaped(writer);
          break;
        }
        continue;
      }
      alignas(inotify_event) char buffer[4096];
      ssize_t length = ::read(watch, buffer, sizeof buffer);
      // One read can deliver several events of different lengths: each is a header followed by len
      // bytes of name. The position moves on before the lock check, so that its continue cannot
      // stall the loop.
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Changes to the lock file are not steps of saving the list and would use up the count too
        // early.
        if (event->len && std::string_view(event->name).ends_with(".lock")) continue;
        if (!killed && ++events >= killAfter) {
          ::kill(writer, SIGKILL);
          killed = true;
        }
      }
    }
    // The writer is waited for before the folder is inspected, so it can change nothing more while
    // the test looks.
    if (killed) {
      int status = waitFor(writer);
      reaper.reaped(writer);
      EXPECT_TRUE(WIFSIGNALED(status));
      // A new temporary left behind shows the kill landed between its creation and its rename.
      for (const auto& entry : std::filesystem::directory_iterator(dir / "support")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(tempPrefix) && leftTemporaries.insert(name).second) ++killedMidSave;
      }
    }
    // Drain what the kill left queued.
    char drain[4096];
    // Events left over from this writer would otherwise count towards the next round and trigger
    // its kill too soon.
    while (::read(watch, drain, sizeof drain) > 0) {
    }

    auto loaded = repository.load();
    ASSERT_TRUE(loaded) << loaded.error().describe();
    // A set, so the indexes come out in ascending order for the check below, whatever their order
    // in the file.
    std::set<long> indexes;
    for (const auto& bookmark : *loaded) {
      long index = std::stol(bookmark.canonicalFileURL().filename());
      ASSERT_EQ(bookmark.data(), testhelper::writerData(index, kData)) << "bookmark " << index << " written whole";
      indexes.insert(index);
    }
    ASSERT_GE(indexes.size(), static_cast<std::size_t>(kBase));
    // The base, then an unbroken run of the writers' sequence.
    long next = 1000;
    // If the file holds 1000 to 1006, next ends at 1007 and the following round starts there. A
    // writer uses one transaction per bookmark in ascending order, so a gap would mean that a
    // finished insertion was lost.
    for (long index : indexes) {
      if (index < kBase) continue;
      ASSERT_EQ(index, next) << "a gap in the inserted sequence";
      ++next;
    }
    expectedNext = next;
  }
  ::close(watch);
  EXPECT_GT(killedMidSave, 0) << "no kill landed during a save; the test proved nothing";

  // The temporaries of killed saves are in nobody's way.
  ASSERT_TRUE(repository.insert({bm("After#1")}));
  // Both the transaction and the list work with the leftover temporaries still in the folder, and
  // the new bookmark lands at the end.
  EXPECT_EQ(stored().back(), "After#1");
}

}  // namespace
}  // namespace orvane
