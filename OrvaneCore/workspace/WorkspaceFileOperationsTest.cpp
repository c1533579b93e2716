// The sidebar's file operations on real folders of an activated workspace, with real
// inotify events, the real trash, and races staged through the operations' seam.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "OrvaneCore/workspace/Workspace.h"
#include "testing/IsolatedTrash.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::WorkspaceFixture;

// Registering from a namespace-scope initializer runs before main starts the tests, so the
// environment is set up ahead of the first one. GoogleTest takes ownership of the object, so
// nothing here may delete it.
const auto* const kTrash = ::testing::AddGlobalTestEnvironment(new testing::IsolatedTrash);

using testing::url;
// The source of a move or copy is passed as a plain platform URL, while the create and duplicate
// calls take the canonical one from url().
platform::URL fileURL(const std::string& path) {
  return platform::URL::fileURL(path);
}

using testing::titles;

// A file that cannot be opened reads as an empty string, the same as an empty file. Where the
// difference matters, a test has to check existence as well.
std::string read(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Everything below `root`: relative path → "dir", "link:<target>" or the file's bytes.
std::map<std::string, std::string> disk(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string relative = item.path().lexically_relative(root).string();
    // Links have to be tested first, because is_directory() follows them and would report a link
    // to a folder as "dir". The iterator does not descend into linked folders by default, so what
    // lies behind a link is not listed under it.
    if (item.is_symlink()) {
      out[relative] = "link:" + fs::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      out[relative] = "dir";
    } else {
      out[relative] = read(item.path());
    }
  }
  return out;
}

// A result as a short text: "ok <path below root>", or the error.
std::string outcome(const std::string& root, const CanonicalFileURL& made) {
  auto relative = made.relativePathFrom(url(root));
  return "ok " + (relative ? *relative : made.path());
}
std::string outcome(const std::string& root, const FileOperationError& error) {
  return std::visit(
      [&](const auto& e) -> std::string {
        using Case = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Case, FileOperationError::InvalidName>) {
          // The number is the enumerator's position: 0 is emptyName, 1 reservedName, 2
          // invalidCharacters. Reordering RenameError::Case changes the expected texts in the
          // rename test.
          return "invalid name " + std::to_string(static_cast<int>(e.reason.value));
        } else if constexpr (std::is_same_v<Case, FileOperationError::FileSystem>) {
          auto relative = url(e.path).relativePathFrom(url(root));
          // strerrorname_np is a glibc extension that turns an errno value into its symbol, such
          // as 17 into "EEXIST". It returns null for a number it does not know, so the code has to
          // be a real errno value.
          return std::string(strerrorname_np(e.code.value())) + " " +
                 (relative ? *relative : e.path);
        } else if constexpr (std::is_same_v<Case, FileOperationError::OutsideWorkspace>) {
          return "outside";
        } else if constexpr (std::is_same_v<Case, FileOperationError::IntoItself>) {
          return "into itself";
        } else {
          // SourceKept is the one alternative left for this branch. An alternative added to the
          // variant would land here too, unless it gets a branch of its own above.
          return "source kept";
        }
      },
      error.value);
}
std::string outcome(const std::string& root,
                    const std::expected<CanonicalFileURL, FileOperationError>& result) {
  return result ? outcome(root, *result) : outcome(root, result.error());
}
// Creation can be turned down on two levels: an error in the expected, or a successful call whose
// result holds no created item. The error is looked at first, since result may not be dereferenced
// without a value.
std::string outcome(const std::string& root,
                    const std::expected<FileCreationResult, FileOperationError>& result) {
  if (!result) return outcome(root, result.error());
  if (const auto* made = result->createdURL()) return outcome(root, *made);
  if (const auto* invalid = std::get_if<FileCreationResult::InvalidDirectory>(&result->value)) {
    return "invalid directory " + invalid->url.path();
  }
  return "unsupported";
}
std::string outcome(const std::string& root,
                    const std::expected<void, FileOperationError>& result) {
  return result ? "ok" : outcome(root, result.error());
}

// Sums the added entries over all changes of all notifications, so a total of zero still allows
// notifications that report something other than additions.
std::size_t addedCount(const std::vector<WorkspaceEntryDidChange>& notifications) {
  std::size_t added = 0;
  for (const auto& n : notifications) {
    for (const auto& change : n.changes) added += change.added.size();
  }
  return added;
}

// Creation updates the tree and announces the change synchronously, unlike rename, move and copy.
// The test checks that first, then lets the file-system events arrive and checks that they add
// nothing a second time.
TEST(WorkspaceFileOperations, ANewNoteTakesTheNextFreeNameAndShowsAtOnce) {
  WorkspaceFixture f;
  f.dir.write("ws/Untitled.md");
  f.dir.write("ws/Untitled 2.md");
  f.dir.write("ws/Zebra.md");
  f.dir.write("ws/Sub/x.md");
  auto& workspace = f.open();

  // No folder means the top level of the workspace. "Untitled.md" and "Untitled 2.md" are taken,
  // so the number goes up to 3.
  auto created = workspace->createFile(std::nullopt, "Untitled", "md");
  EXPECT_EQ(outcome(f.root(), created), "ok Untitled 3.md");
  EXPECT_EQ(read(f / "Untitled 3.md"), "");
  EXPECT_EQ(titles(workspace->entries()),
            (std::vector<std::string>{"Sub", "Untitled", "Untitled 2", "Untitled 3", "Zebra"}));
  // The entry object is kept so that the end of the test can tell the same object from a new one
  // with the same path.
  auto entry = workspace->itemFor(url(f / "Untitled 3.md"));
  ASSERT_EQ(f.notifications.size(), 1u) << "announced before the call returns";
  ASSERT_EQ(f.notifications[0].changes.size(), 1u);
  // A null parent stands for the top level; a change inside a folder carries that folder's entry,
  // as the "Sub" case below shows.
  EXPECT_EQ(f.notifications[0].changes[0].parent, nullptr);
  EXPECT_EQ(f.notifications[0].changes[0].added, WorkspaceEntryList{entry});

  auto sub = workspace->itemFor(url(f / "Sub"));
  // An empty extension adds no dot, so the file is called just "Plain".
  auto bare = workspace->createFile(url(f / "Sub"), "Plain", "");
  EXPECT_EQ(outcome(f.root(), bare), "ok Sub/Plain");
  EXPECT_EQ(titles(*sub->children()), (std::vector<std::string>{"Plain", "x"}));
  ASSERT_EQ(f.notifications.size(), 2u);
  EXPECT_EQ(f.notifications[1].changes[0].parent, sub);

  auto folder = workspace->createFolder(std::nullopt, "Untitled");
  EXPECT_EQ(outcome(f.root(), folder), "ok Untitled")
      << "a folder's name has no extension to collide with";
  auto folderEntry = workspace->itemFor(url(f / "Untitled"));
  ASSERT_TRUE(folderEntry && folderEntry->children()) << "a folder the sidebar can expand";

  // The events of the new items arrive later and find them tracked already.
  f.notifications.clear();
  // The notifications are cleared before settling, so what is counted afterwards comes from the
  // events alone and not from the calls above.
  f.settle();
  EXPECT_EQ(addedCount(f.notifications), 0u);
  // Comparing pointers shows that the events kept the entries made by the calls. Entries replaced
  // by equal ones would fail here.
  EXPECT_EQ(workspace->itemFor(url(f / "Untitled 3.md")), entry);
  EXPECT_EQ(workspace->itemFor(url(f / "Untitled")), folderEntry);
}

TEST(WorkspaceFileOperations, NewItemsOutsideTheWorkspaceAreRefusedAndNothingIsWritten) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "x");
  f.dir.mkdir("outside/deeper");
  // The link's own path lies inside the workspace but its target does not. A check on the path
  // text would accept "link/deeper"; resolving the links first is what refuses it.
  fs::create_directory_symlink(f.dir / "outside", f / "link");
  auto& workspace = f.open();
  // The same file opened as a workspace of its own gives the kind that cannot take new items, for
  // the two "unsupported" cases.
  auto single = Workspace::makeFile(url(f / "a.md"), std::nullopt, f.parts());
  auto before = disk(f.dir.path());

  // Apart from the single-file cases, each refusal names the folder that was turned down. For the
  // root this is the folder that holds it, because a duplicate is placed beside its original and
  // would end up outside the workspace.
  struct Case {
    const char* name;
    std::function<std::expected<FileCreationResult, FileOperationError>()> act;
    std::string expected;
  } const kCases[] = {
      {"single-file workspace", [&] { return single->createFile(std::nullopt, "New", "md"); },
       "unsupported"},
      {"duplicate in a single-file workspace",
       [&] { return single->duplicateFile(url(f / "a.md")); }, "unsupported"},
      {"folder outside", [&] { return workspace->createFile(url(f.dir / "outside"), "New", "md"); },
       "invalid directory " + f.dir / "outside"},
      {"a file as the folder", [&] { return workspace->createFolder(url(f / "a.md"), "New"); },
       "invalid directory " + f / "a.md"},
      {"through a link leading out",
       [&] { return workspace->createFile(url(f / "link/deeper"), "New", "md"); },
       "invalid directory " + f / "link/deeper"},
      {"a missing folder", [&] { return workspace->createFile(url(f / "missing"), "New", "md"); },
       "invalid directory " + f / "missing"},
      {"duplicating the root", [&] { return workspace->duplicateFile(url(f.root())); },
       "invalid directory " + f.dir.path()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(f.root(), c.act()), c.expected);
  }
  // The snapshot covers the whole temporary folder, not just the workspace, so a file written
  // through the link or into "outside" would be noticed.
  EXPECT_EQ(disk(f.dir.path()), before);
  EXPECT_TRUE(f.notifications.empty());
}

// Linux folders keep "Note.md" and "note.md" (and NFC and NFD spellings) apart; the
// workspace identifies both as one, so no operation may make such a pair.
TEST(WorkspaceFileOperations, ANameIsTakenByAnySiblingOfTheSameIdentity) {
  // Both spellings look the same but differ in bytes: the first is "e" followed by a combining
  // accent, the second a single precomposed character. Linux treats them as two names.
  const std::string nfd = "Cafe\u0301.md";
  const std::string nfc = "Caf\u00E9.md";
  WorkspaceFixture f;
  f.dir.write("ws/NOTE.md", "note");
  f.dir.write("ws/" + nfd, "nfd");
  f.dir.write("ws/A.md", "a");
  f.dir.write("ws/a copy.md", "copy");
  f.dir.write("ws/x.md", "x");
  f.dir.mkdir("ws/Folder");
  f.dir.write("outside/Note.md", "outside note");
  f.dir.write("outside/" + nfc, "outside cafe");
  auto& workspace = f.open();

  // Creating and duplicating step past a taken name, while rename, move and copy fail. A new
  // "note.md" meets "NOTE.md" and becomes "note 2.md" in the spelling asked for; the copy of
  // "A.md" would be "A copy.md", meets "a copy.md" and becomes "A copy 2.md". The failures name
  // the sibling as it is spelled on disk, so moving in "Note.md" reports "NOTE.md".
  struct Case {
    const char* name;
    std::function<std::string()> act;
    std::string expected;
  } const kCases[] = {
      {"new note, other case",
       [&] { return outcome(f.root(), workspace->createFile(std::nullopt, "note", "md")); },
       "ok note 2.md"},
      {"new note, other normalization",
       [&] { return outcome(f.root(), workspace->createFile(std::nullopt, "Caf\u00E9", "md")); },
       "ok Caf\u00E9 2.md"},
      {"new folder, other case",
       [&] { return outcome(f.root(), workspace->createFolder(std::nullopt, "folder")); },
       "ok folder 2"},
      {"duplicate", [&] { return outcome(f.root(), workspace->duplicateFile(url(f / "A.md"))); },
       "ok A copy 2.md"},
      {"rename onto another item",
       [&] {
         return outcome(f.root(),
                        workspace->renameFile(*workspace->itemFor(url(f / "x.md")), "note.md"));
       },
       "EEXIST NOTE.md"},
      {"move in",
       [&] {
         return outcome(f.root(), workspace->moveFile(fileURL(f.dir / "outside/Note.md"), nullptr));
       },
       "EEXIST NOTE.md"},
      {"copy in",
       [&] {
         return outcome(f.root(), workspace->copyFile(fileURL(f.dir / "outside/" + nfc), nullptr));
       },
       "EEXIST " + nfd},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.act(), c.expected);
  }
  EXPECT_EQ(read(f / "NOTE.md"), "note");
  EXPECT_EQ(read(f / nfd), "nfd");
  EXPECT_EQ(read(f / "x.md"), "x");
  EXPECT_EQ(read(f.dir / "outside/Note.md"), "outside note");
  // The bytes of the two spellings differ, so this would find a second file if the refused copy
  // had been written next to the first.
  EXPECT_FALSE(fs::exists(f / nfc));

  // Another spelling of an item's own name is a rename of that item.
  EXPECT_EQ(
      outcome(f.root(), workspace->renameFile(*workspace->itemFor(url(f / "NOTE.md")), "Note.md")),
      "ok Note.md");
  EXPECT_EQ(outcome(f.root(), workspace->renameFile(*workspace->itemFor(url(f / nfd)), nfc)),
            "ok " + nfc);
  EXPECT_EQ(read(f / "Note.md"), "note");
  EXPECT_EQ(read(f / nfc), "nfd");
  EXPECT_FALSE(fs::exists(f / "NOTE.md"));
  EXPECT_FALSE(fs::exists(f / nfd));
}

TEST(WorkspaceFileOperations, DuplicatesAreNamedAfterTheItemAndCopiedWhole) {
  WorkspaceFixture f;
  f.dir.write("ws/Notes/a.md", "a");
  f.dir.write("ws/Notes/sub/b.md", "b");
  // The two names differ in the leading dot and in the case of the hexadecimal digits. The first
  // is left out of the copy and the second is kept, so the pattern for scratch files must stay
  // this narrow or users' own files would be lost from copies.
  f.dir.write("ws/Notes/.a.md.sb-0123abcd-Xy9Z01", "save scratch");
  f.dir.write("ws/Notes/keep.sb-0123ABCD-Xy9Z01", "not a save's name");
  // The target is relative, so a link copied as a link points to the copy's own "a.md" rather than
  // back into the original folder.
  fs::create_symlink("a.md", f / "Notes/link.md");
  f.dir.write("ws/Doc.textbundle/text.md", "bundle");
  f.dir.write("ws/Doc.textbundle/assets/i.png", "png");
  f.dir.write("ws/Note.md", "note");
  f.dir.mkdir("ws/v1.2");
  // Mode 0640 and a time 30 days back are unlikely for a newly created file, so the copy matches
  // them further down only if both were carried over.
  fs::permissions(f / "Note.md",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(f / "Note.md", old);
  auto& workspace = f.open();

  // The order counts: "Note.md" is duplicated twice, and the second run has to find "Note copy.md"
  // from the first and go on to 2. "copy" goes before the extension of a bundle, but a plain
  // folder's name has no extension, so "v1.2" becomes "v1.2 copy" and not "v1 copy.2".
  struct Case {
    std::string item;
    std::string expected;
  } const kCases[] = {
      {"Notes", "ok Notes copy"},     {"Doc.textbundle", "ok Doc copy.textbundle"},
      {"Note.md", "ok Note copy.md"}, {"Note.md", "ok Note copy 2.md"},
      {"v1.2", "ok v1.2 copy"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(outcome(f.root(), workspace->duplicateFile(url(f / c.item))), c.expected);
  }
  auto copy = disk(f / "Notes copy");
  EXPECT_EQ(copy,
            (std::map<std::string, std::string>{{"a.md", "a"},
                                                {"sub", "dir"},
                                                {"sub/b.md", "b"},
                                                {"keep.sb-0123ABCD-Xy9Z01", "not a save's name"},
                                                {"link.md", "link:a.md"}}));
  EXPECT_EQ(disk(f / "Doc copy.textbundle"), disk(f / "Doc.textbundle"));
  EXPECT_EQ(fs::status(f / "Note copy.md").permissions(), fs::status(f / "Note.md").permissions());
  EXPECT_EQ(fs::last_write_time(f / "Note copy.md"), old);
  // Copies are built under a temporary name in the destination folder, here the root. No item in
  // it started with a dot before, so one that does now was left by an operation.
  for (const auto& item : fs::directory_iterator(f.root())) {
    EXPECT_FALSE(item.path().filename().string().starts_with("."))
        << "left behind: " << item.path();
  }

  // Each copy is in the tree at once, a folder with its whole subtree.
  EXPECT_EQ(f.notifications.size(), std::size(kCases));
  auto notesCopy = workspace->itemFor(url(f / "Notes copy"));
  ASSERT_TRUE(notesCopy && notesCopy->children());
  // The four are the folder "sub", "a.md", "link.md" and the kept file with the odd name; the
  // scratch file is not among them.
  EXPECT_EQ(notesCopy->children()->size(), 4u);
  auto subCopy = workspace->itemFor(url(f / "Notes copy/sub"));
  ASSERT_TRUE(subCopy && subCopy->children());
  EXPECT_EQ(titles(*subCopy->children()), (std::vector<std::string>{"b"}));
  auto bundleCopy = workspace->itemFor(url(f / "Doc copy.textbundle"));
  ASSERT_TRUE(bundleCopy);
  EXPECT_FALSE(bundleCopy->children()) << "a package is one document";

  // The copy's folders are watched like every other: what appears in them later shows.
  f.dir.write("ws/Notes copy/sub/later.md", "later");
  EXPECT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Notes copy/sub/later.md")) != nullptr; }));
}

TEST(WorkspaceFileOperations, RenamesTrimTheNameAndRefuseWhatCannotNameAnItem) {
  WorkspaceFixture f;
  f.dir.write("ws/Note.md", "note");
  f.dir.write("ws/Other.md", "other");
  auto& workspace = f.open();
  auto note = workspace->itemFor(url(f / "Note.md"));
  auto before = disk(f.dir.path());

  // The number in "invalid name" is the RenameError case. Length and encoding come back as
  // file-system errors instead, with the rejected name as the path. The NUL case gives its length
  // of 6 explicitly, since a string built from the literal alone would stop after "a".
  struct Case {
    const char* name;
    std::string newName;
    std::string expected;
  } const kCases[] = {
      {"empty", "", "invalid name 0"},
      {"spaces only", " \t\n", "invalid name 0"},
      {"dot", ".", "invalid name 1"},
      {"dot dot", "..", "invalid name 1"},
      {"slash", "a/b.md", "invalid name 2"},
      {"leaving the folder", "../Note.md", "invalid name 2"},
      {"NUL", std::string("a\0b.md", 6), "invalid name 2"},
      {"line break inside", "a\nb.md", "invalid name 2"},
      {"tab inside", "a\tb.md", "invalid name 2"},
      {"terminal escape", "a\x1b[31mb.md", "invalid name 2"},
      {"DEL", "a\x7f.md", "invalid name 2"},
      {"over 255 bytes", std::string(256, 'x'), "ENAMETOOLONG " + std::string(256, 'x')},
      {"not UTF-8", "\xff.md", "EILSEQ \xff.md"},
      {"taken", "Other.md", "EEXIST Other.md"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(f.root(), workspace->renameFile(*note, c.newName)), c.expected);
  }
  // New items are named as carefully (only a name, and no trimming).
  for (const auto& c : kCases) {
    // "spaces only" counts as empty only after trimming, which new items do not get. "taken" would
    // not fail here, because creating moves on to a free name.
    if (std::string_view(c.name) == "spaces only" || std::string_view(c.name) == "taken") continue;
    SCOPED_TRACE(c.name);
    // For the file-system errors only the symbol is compared, for example "ENAMETOOLONG" without
    // the name after it; the invalid-name texts are compared in full.
    auto expected = std::string_view(c.expected).starts_with("invalid")
                        ? c.expected
                        : c.expected.substr(0, c.expected.find(' '));
    EXPECT_TRUE(
        outcome(f.root(), workspace->createFolder(std::nullopt, c.newName)).starts_with(expected));
  }
  // Checked before the rename that succeeds, so it covers both loops: none of the refused names
  // may have changed or created anything.
  EXPECT_EQ(disk(f.dir.path()), before);

  EXPECT_EQ(outcome(f.root(), workspace->renameFile(*note, "  Renamed.md \n")), "ok Renamed.md");
  EXPECT_EQ(read(f / "Renamed.md"), "note");
  // The tree follows the disk by itself, keeping the entry object.
  ASSERT_TRUE(f.waitFor([&] { return note->canonicalFileURL().path() == f / "Renamed.md"; }));
  EXPECT_EQ(workspace->itemFor(url(f / "Renamed.md")), note);
}

TEST(WorkspaceFileOperations, MovesAndCopiesNeverReplaceAndNeverGoIntoThemselves) {
  WorkspaceFixture f;
  f.dir.write("ws/A/x.md", "from A");
  f.dir.mkdir("ws/A/B");
  f.dir.write("ws/Target/x.md", "in Target");
  f.dir.write("outside/Incoming.md", "incoming");
  f.dir.write("outside/Folder/y.md", "y");
  f.dir.write("other/Sub/z.md", "z");
  auto& workspace = f.open();
  auto a = workspace->itemFor(url(f / "A"));
  auto b = workspace->itemFor(url(f / "A/B"));
  auto target = workspace->itemFor(url(f / "Target"));
  auto file = workspace->itemFor(url(f / "A/x.md"));
  // A second workspace with a tree of its own is activated so that it has an entry for "Sub". One
  // case passes that entry as the destination to the first workspace, which must refuse it
  // although it is a real folder.
  auto other =
      Workspace::makeFolder(*PlainFolder::fromFilePath(f.dir / "other"), std::nullopt, f.parts());
  ASSERT_TRUE(other->activate());
  auto before = disk(f.dir.path());

  // A null destination means the top level. Moving "A/x.md" into "A" is refused with EEXIST, as
  // the name there is taken by the item itself. The path in an error is the one in the way: the
  // existing file for EEXIST, the destination for ENOTDIR, the source for ENOENT.
  struct Case {
    const char* name;
    std::function<std::expected<CanonicalFileURL, FileOperationError>()> act;
    std::string expected;
  } const kCases[] = {
      {"onto a file of the same name",
       [&] { return workspace->moveFile(fileURL(f / "A/x.md"), target.get()); },
       "EEXIST Target/x.md"},
      {"copy onto a file of the same name",
       [&] { return workspace->copyFile(fileURL(f / "A/x.md"), target.get()); },
       "EEXIST Target/x.md"},
      {"where it already is", [&] { return workspace->moveFile(fileURL(f / "A/x.md"), a.get()); },
       "EEXIST A/x.md"},
      {"folder into its child", [&] { return workspace->moveFile(fileURL(f / "A"), b.get()); },
       "into itself"},
      {"folder copied into itself", [&] { return workspace->copyFile(fileURL(f / "A"), a.get()); },
       "into itself"},
      {"root into its child", [&] { return workspace->copyFile(fileURL(f.root()), a.get()); },
       "into itself"},
      {"into a file",
       [&] { return workspace->moveFile(fileURL(f.dir / "outside/Incoming.md"), file.get()); },
       "ENOTDIR A/x.md"},
      {"into another workspace's folder",
       [&] {
         return workspace->moveFile(fileURL(f.dir / "outside/Incoming.md"),
                                    other->entries()[0].get());
       },
       "outside"},
      {"a missing item",
       [&] { return workspace->copyFile(fileURL(f.dir / "outside/missing.md"), nullptr); },
       "ENOENT " + f.dir / "outside/missing.md"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(f.root(), c.act()), c.expected);
  }
  // Has to come before the successful operations below, which change the same folders.
  EXPECT_EQ(disk(f.dir.path()), before);

  EXPECT_EQ(outcome(f.root(), workspace->moveFile(fileURL(f.dir / "outside/Incoming.md"), nullptr)),
            "ok Incoming.md");
  EXPECT_EQ(outcome(f.root(), workspace->copyFile(fileURL(f.dir / "outside/Folder"), target.get())),
            "ok Target/Folder");
  EXPECT_EQ(outcome(f.root(), workspace->moveFile(fileURL(f / "A/x.md"), b.get())), "ok A/B/x.md");
  EXPECT_FALSE(fs::exists(f.dir / "outside/Incoming.md"));
  EXPECT_EQ(read(f / "Incoming.md"), "incoming");
  // The source folder is read again here, so this also shows that a copy, unlike a move, leaves it
  // in place.
  EXPECT_EQ(disk(f / "Target/Folder"), disk(f.dir / "outside/Folder"));
  EXPECT_EQ(read(f / "A/B/x.md"), "from A");
  for (const auto& item : fs::directory_iterator(f / "Target")) {
    EXPECT_FALSE(item.path().filename().string().starts_with("."))
        << "left behind: " << item.path();
  }
  // Moves and copies leave the tree to the events, which bring it in line.
  EXPECT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "Incoming.md")) != nullptr; }));
  EXPECT_TRUE(
      f.waitFor([&] { return workspace->itemFor(url(f / "Target/Folder/y.md")) != nullptr; }));
  EXPECT_TRUE(f.waitFor([&] { return workspace->itemFor(url(f / "A/B/x.md")) != nullptr; }));
}

// Another program takes the destination name after every check and just before the write.
class WorkspaceFileOperationsRace : public ::testing::TestWithParam<bool> {};

TEST_P(WorkspaceFileOperationsRace, ANameTakenAtTheLastMomentIsNeverOverwritten) {
  WorkspaceFixture f;
  // The hook is installed once, before the workspace opens, and forwards to this variable, which
  // the loop replaces for each case. It is empty during setup, and calling an empty std::function
  // throws, hence the check in the hook.
  std::function<void(const std::string&)> beforePlacing;
  f.hooks.noReplaceUnsupported = GetParam();
  f.hooks.beforePlacing = [&](const std::string& destination) {
    if (beforePlacing) beforePlacing(destination);
  };
  f.dir.write("ws/Note.md", "note");
  f.dir.write("ws/Folder/in.md", "in");
  f.dir.write("outside/In.md", "incoming");
  f.dir.write("outside/Dir/d.md", "d");
  auto& workspace = f.open();
  auto note = workspace->itemFor(url(f / "Note.md"));

  // Losing the race has two outcomes. Creating and duplicating pick the next name, so
  // "Untitled.md" turns into "Untitled 2.md"; rename, move and copy were given their name and fail
  // with EEXIST.
  struct Case {
    const char* name;
    std::function<std::string()> act;
    std::string expected;
    std::string intruder;  // the name the other program takes
    bool intruderIsFolder = false;
  } const kCases[] = {
      {"new note",
       [&] { return outcome(f.root(), workspace->createFile(std::nullopt, "Untitled", "md")); },
       "ok Untitled 2.md", "Untitled.md"},
      {"new folder",
       [&] { return outcome(f.root(), workspace->createFolder(std::nullopt, "New")); }, "ok New 2",
       "New", true},
      {"duplicate", [&] { return outcome(f.root(), workspace->duplicateFile(url(f / "Note.md"))); },
       "ok Note copy 2.md", "Note copy.md"},
      {"duplicate a folder",
       [&] { return outcome(f.root(), workspace->duplicateFile(url(f / "Folder"))); },
       "ok Folder copy 2", "Folder copy", true},
      {"rename", [&] { return outcome(f.root(), workspace->renameFile(*note, "Renamed.md")); },
       "EEXIST Renamed.md", "Renamed.md"},
      {"move",
       [&] {
         return outcome(f.root(), workspace->moveFile(fileURL(f.dir / "outside/In.md"), nullptr));
       },
       "EEXIST In.md", "In.md"},
      {"copy",
       [&] {
         return outcome(f.root(), workspace->copyFile(fileURL(f.dir / "outside/In.md"), nullptr));
       },
       "EEXIST In.md", "In.md"},
      {"copy a folder onto an empty folder",
       [&] {
         return outcome(f.root(), workspace->copyFile(fileURL(f.dir / "outside/Dir"), nullptr));
       },
       "EEXIST Dir", "Dir", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string intruder = f / c.intruder;
    // The intruder strikes once. A second attempt, under "Untitled 2.md" for example, must go
    // through undisturbed and would not match the expected destination either.
    bool fired = false;
    // The function refers to locals of this iteration, so it is valid only until the iteration
    // ends and has to be assigned anew in the next one.
    beforePlacing = [&](const std::string& destination) {
      if (fired) return;
      fired = true;
      EXPECT_EQ(destination, intruder);
      // Both branches are cast to void because the conditional operator needs a common type and
      // the two calls return different ones.
      c.intruderIsFolder ? (void)fs::create_directory(intruder)
                         : (void)f.dir.write("ws/" + c.intruder, "intruder");
    };
    auto before = disk(f.dir.path());
    EXPECT_EQ(c.act(), c.expected);
    EXPECT_TRUE(fired);
    // A plain rename() may replace an empty folder with another folder without an error. The
    // intruding folder must therefore still be empty, as contents in it would mean that the item
    // had been put over it.
    EXPECT_EQ(c.intruderIsFolder
                  ? (fs::is_directory(intruder) && fs::is_empty(intruder) ? "empty folder" : "?")
                  : read(intruder),
              c.intruderIsFolder ? "empty folder" : "intruder");
    // Everything that was there before is still there, unchanged.
    auto after = disk(f.dir.path());
    // Only paths from the first snapshot are compared, since the intruder and an item created
    // under the next name are expected additions.
    for (const auto& [path, contents] : before) {
      EXPECT_EQ(after[path], contents) << path;
    }
    for (const auto& item : fs::directory_iterator(f.root())) {
      EXPECT_FALSE(item.path().filename().string().starts_with("."))
          << "left behind: " << item.path();
    }
    // Frees the name for the next case: "move" and "copy" both use "In.md", and the second one
    // must find it free until its own intruder appears.
    fs::remove_all(intruder);
  }
}

// The generated names tell which way failed: "RenameFlag" runs with the hook off, "Fallback" with
// it on.
INSTANTIATE_TEST_SUITE_P(NoReplace, WorkspaceFileOperationsRace, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Fallback" : "RenameFlag"; });

TEST(WorkspaceFileOperations, AnItemThatVanishedAfterTheTreeShowedItIsReported) {
  WorkspaceFixture f;
  f.dir.write("ws/Gone.md", "x");
  f.dir.mkdir("ws/Sub");
  auto& workspace = f.open();
  auto gone = workspace->itemFor(url(f / "Gone.md"));
  auto sub = workspace->itemFor(url(f / "Sub"));
  fs::remove(f / "Gone.md");  // the tree still shows it: its events are not handled yet
  auto before = disk(f.dir.path());

  // All five have to report the vanished item itself and not the destination, even where a free
  // destination was given.
  struct Case {
    const char* name;
    std::function<std::string()> act;
  } const kCases[] = {
      {"rename", [&] { return outcome(f.root(), workspace->renameFile(*gone, "New.md")); }},
      {"duplicate",
       [&] { return outcome(f.root(), workspace->duplicateFile(gone->canonicalFileURL())); }},
      {"move", [&] { return outcome(f.root(), workspace->moveFile(gone->url(), sub.get())); }},
      {"copy", [&] { return outcome(f.root(), workspace->copyFile(gone->url(), sub.get())); }},
      {"trash", [&] { return outcome(f.root(), workspace->trashFile(*gone)); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.act(), "ENOENT Gone.md");
  }
  // The snapshot was taken after the removal, so this shows that no failed operation left a
  // partial item in the root or in "Sub".
  EXPECT_EQ(disk(f.dir.path()), before);
}

TEST(WorkspaceFileOperations, InAReadOnlyFolderEveryOperationFailsAndChangesNothing) {
  WorkspaceFixture f;
  f.dir.write("ws/a.md", "a");
  f.dir.write("outside/c.md", "c");
  // Not activated: the child process below must not inherit a monitor thread.
  auto workspace =
      Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, f.parts());
  // A workspace that is not activated has no tree to look the item up in, so the entry is made by
  // hand.
  auto a = WorkspaceEntry::make(url(f / "a.md"));
  // The child has to be able to pass through the outer folders, so that the refusals come from the
  // missing write permission on the root alone and not from an unreachable path.
  fs::permissions(f.dir.path(), fs::perms(0755));
  fs::permissions(f.dir / "outside", fs::perms(0755));
  fs::permissions(f.root(), fs::perms(0555));
  auto before = disk(f.dir.path());

  // Root is not held back by permission bits, so the operations run in a child without privileges;
  // otherwise the test could not fail as intended under root.
  auto status = testing::runUnprivileged([&] {
    // The order matches the results below. A bare "EACCES " means the workspace folder itself,
    // whose relative path is empty: duplicate and copy already fail at making their temporary item
    // in it. The move names its source, which lies outside the root and so appears with its full
    // path.
    const std::string expected[] = {"EACCES Untitled.md",
                                    "EACCES New",
                                    "EACCES ",
                                    "EACCES a.md",
                                    "EACCES " + f.dir / "outside/c.md",
                                    "EACCES "};
    const std::string results[] = {
        outcome(f.root(), workspace->createFile(std::nullopt, "Untitled", "md")),
        outcome(f.root(), workspace->createFolder(std::nullopt, "New")),
        outcome(f.root(), workspace->duplicateFile(url(f / "a.md"))),
        outcome(f.root(), workspace->renameFile(*a, "b.md")),
        outcome(f.root(), workspace->moveFile(fileURL(f.dir / "outside/c.md"), nullptr)),
        outcome(f.root(), workspace->copyFile(fileURL(f.dir / "outside/c.md"), nullptr)),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) {
      if (results[i] != expected[i]) {
        std::fprintf(stderr, "case %zu: %s\n", i, results[i].c_str());
        // The exit status is all the parent compares, so the case index is shifted by one to keep
        // 0 for success: 1 to 6 name a failed case, and 50 means that trashing went through.
        return static_cast<int>(i) + 1;
      }
    }
    return workspace->trashFile(*a) ? 50 : 0;
  });
  if (!status) GTEST_SKIP() << "user namespaces are not available";
  EXPECT_EQ(*status, 0);
  // Write permission comes back before the temporary folder is cleaned up, as its contents could
  // not be removed otherwise.
  fs::permissions(f.root(), fs::perms(0755));
  EXPECT_EQ(disk(f.dir.path()), before);
}

TEST(WorkspaceFileOperations, TrashedItemsGoToTheTrashAndLeaveTheTree) {
  // The trash is shared by the whole test program, so items left by an earlier test could already
  // hold the names looked for below.
  testing::IsolatedTrash::empty();
  WorkspaceFixture f;
  f.dir.write("ws/Old.md", "old");
  f.dir.write("ws/Folder/inner.md", "inner");
  f.dir.write("other/x.md", "x");
  auto& workspace = f.open();
  auto old = workspace->itemFor(url(f / "Old.md"));
  ASSERT_TRUE(workspace->trashFile(*old));
  ASSERT_TRUE(workspace->trashFile(*workspace->itemFor(url(f / "Folder"))));
  EXPECT_EQ(read(testing::IsolatedTrash::files() + "/Old.md"), "old");
  EXPECT_EQ(read(testing::IsolatedTrash::files() + "/Folder/inner.md"), "inner");
  // Trashing does not update the tree itself; the entries go when the events are handled.
  ASSERT_TRUE(f.waitFor([&] { return workspace->entries().empty(); }));
  EXPECT_FALSE(workspace->contains(*old));

  // This entry never belonged to the workspace. It is refused for where its file lies, and the
  // file has to stay there.
  auto stranger = WorkspaceEntry::make(url(f.dir / "other/x.md"));
  EXPECT_EQ(outcome(f.root(), workspace->trashFile(*stranger)), "outside");
  EXPECT_EQ(read(f.dir / "other/x.md"), "x");
}

// A move from another volume (a tmpfs in a private mount namespace) is a copy, flushed,
// put in place, and only then a removal of what is still as it was copied.
TEST(WorkspaceFileOperations, AMoveFromAnotherVolumeRemovesOnlyWhatItCopied) {
  WorkspaceFixture f;
  std::function<void()> beforePlacing;
  f.hooks.beforePlacing = [&](const std::string&) {
    if (beforePlacing) beforePlacing();
  };
  f.dir.mkdir("ws/Target");
  std::string volume = f.dir.mkdir("volume");
  // Left without activation, as in the read-only test, because the work is again done in a child
  // process.
  auto workspace =
      Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, f.parts());
  auto status = testing::runAsNamespaceRoot([&] {
    // The mount is made in the child's own mount namespace, so it is not seen outside and goes
    // away with the child. A tmpfs is a separate file system, which makes a rename out of it fail
    // and forces the copying path.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", volume.c_str(), "tmpfs", 0, nullptr) != 0)
      return 77;
    fs::create_directories(volume + "/Project/sub");
    std::ofstream(volume + "/Project/a.md") << "a";
    std::ofstream(volume + "/Project/sub/b.md") << "b";
    std::ofstream(volume + "/Lone.md") << "lone";
    auto moved = workspace->moveFile(fileURL(volume + "/Lone.md"), nullptr);
    if (outcome(f.root(), moved) != "ok Lone.md" || read(f / "Lone.md") != "lone" ||
        fs::exists(volume + "/Lone.md")) {
      return 1;
    }
    // A file written while the copy is on its way stays where it is, as it was written.
    // (The first call comes before the rename that finds the volumes differ.)
    int calls = 0;
    // By the second call the copy is complete but not yet in place. The edit therefore reaches
    // only the source: the destination keeps "b" while the volume holds "b, edited".
    beforePlacing = [&] {
      if (++calls == 2) std::ofstream(volume + "/Project/sub/b.md") << "b, edited";
    };
    auto project = workspace->moveFile(fileURL(volume + "/Project"), nullptr);
    beforePlacing = nullptr;
    // Requiring exactly two calls makes sure that the edit fell between copying and removing; with
    // another count the checks below would be about a different moment.
    if (outcome(f.root(), project) != "source kept" || calls != 2) return 2;
    if (read(f / "Project/a.md") != "a" || read(f / "Project/sub/b.md") != "b") return 3;
    // Removal is decided file by file: "a.md" is unchanged since it was copied and goes, while the
    // edited "b.md" stays with its new contents.
    if (fs::exists(volume + "/Project/a.md") || read(volume + "/Project/sub/b.md") != "b, edited")
      return 4;
    return 0;
  });
  if (!status) GTEST_SKIP() << "user namespaces are not available";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace orvane
