/*
 * Checks entries against the metadata they are built from, the trees they form and the mutation
 * functions that change them. Most tests make entries from invented metadata through two local
 * helpers, so their paths need not exist; the disk test works in a temporary directory instead.
 * Trees are put together with setChildren, which also sets the parent links that the later
 * lookups, enumerations and relocations rely on. Expected titles and kinds depend on whether an
 * entry counts as a folder, so that flag matters in nearly every test.
 */
#include "OrvaneCore/entries/WorkspaceEntry.h"

#include <gtest/gtest.h>

#include "OrvaneCore/entries/SidebarIcon.h"
#include "OrvaneCore/entries/EntryMutation.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using internal::EntryMutation;

using testing::url;

// Both dates get the same value, so a test that must tell them apart changes them afterwards.
FileMetadata fileMetadata(bool isDirectory = false, int seconds = 100) {
  FileMetadata m;
  m.isDirectory = isDirectory;
  m.modificationDate = Date(std::chrono::seconds(seconds));
  m.creationDate = Date(std::chrono::seconds(seconds));
  m.kindDescription = isDirectory ? "Folder" : "Markdown document";
  return m;
}

// Uses the overload that takes metadata already read, so the folder flag comes from the argument
// and not from the item on disk.
WorkspaceEntryPtr entry(const std::string& path, bool isDirectory = false) {
  return WorkspaceEntry::make(url(path), fileMetadata(isDirectory));
}

// The table mixes letter cases on purpose: "README.TXT" and "b.NIMBO" must be recognised like
// their lower-case forms. An unknown extension and a missing one both end as genericDocument.
TEST(DocumentKind, ComesFromTheExtensionThenTheTypeRegistry) {
  struct Case {
    const char* path;
    bool isDirectory;
    DocumentKind kind;
  } const kCases[] = {
      {"/n/README.TXT", false, DocumentKind::plainTextDocument},
      {"/n/notes.Markdown", false, DocumentKind::plainTextDocument},
      {"/n/a.mdtext", false, DocumentKind::plainTextDocument},
      {"/n/Notes.textbundle", false, DocumentKind::textbundleDocument},
      {"/n/b.NIMBO", false, DocumentKind::textbundleDocument},
      {"/n/archive.zip", false, DocumentKind::zipArchive},
      {"/n/clip.mov", false, DocumentKind::video},
      {"/n/song.mp3", false, DocumentKind::video},  // audiovisual content counts as video
      {"/n/cat.PNG", false, DocumentKind::image},
      {"/n/doc.pdf", false, DocumentKind::genericDocument},
      {"/n/thing.qqqzzz", false, DocumentKind::genericDocument},
      {"/n/Makefile", false, DocumentKind::genericDocument},
      {"/n/folder.md", true, DocumentKind::folder},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // The folder flag outranks the extension: "/n/folder.md" with the flag set is a folder, not a
    // text document.
    EXPECT_EQ(DocumentKinds::kindFor(c.path, c.isDirectory), c.kind);
  }
  EXPECT_EQ(DocumentKinds::editableDocumentExtensions().size(), 15u);
  // Pins the order of the list as well as its content: "txt" has to stay last.
  EXPECT_EQ(DocumentKinds::plainTextDocumentExtensions().back(), "txt");
  EXPECT_EQ(SidebarIcon::imageFor(DocumentKind::textbundleDocument).symbolName, "text.rectangle.page");
}

TEST(WorkspaceEntry, ReadsMetadataFromDisk) {
  testing::TempDir dir;
  // On disk this is a directory, yet the entry must present it as a single document with its
  // extension removed from the title.
  dir.mkdir("Notes.textbundle");
  dir.mkdir("v1.2");
  dir.write("v1.2.md", "x");
  dir.write("Draft.md", "x");

  auto bundle = WorkspaceEntry::make(url(dir / "Notes.textbundle"));
  EXPECT_FALSE(bundle->isDirectory());
  EXPECT_EQ(bundle->documentKind(), DocumentKind::textbundleDocument);
  EXPECT_EQ(bundle->title(), "Notes");
  EXPECT_EQ(bundle->kindDescription(), "Text Bundle");

  // A folder keeps its whole name as title while a file loses only its last extension, so "v1.2"
  // and "v1.2.md" both read "v1.2".
  EXPECT_EQ(WorkspaceEntry::make(url(dir / "v1.2"))->title(), "v1.2");
  EXPECT_EQ(WorkspaceEntry::make(url(dir / "v1.2.md"))->title(), "v1.2");
  auto note = WorkspaceEntry::make(url(dir / "Draft.md"));
  EXPECT_FALSE(note->isDirectory());
  EXPECT_FALSE(note->kindDescription().empty());
  EXPECT_TRUE(note->fileIdentifier());
  EXPECT_FALSE(note->isOffloaded());
  EXPECT_EQ(note->closestDirectoryURL(), std::nullopt) << "no parent";

  // The fallback metadata calls the item a folder, which is why the title below keeps its ".md".
  auto missing = WorkspaceEntry::make(url(dir / "missing.md"));
  EXPECT_TRUE(missing->isDirectory()) << "the fallback metadata";
  EXPECT_EQ(missing->modificationDate(), Date{});
  EXPECT_EQ(missing->title(), "missing.md");
}

TEST(FileMetadata, CreationDateFallsBackWhenTheKernelGivesNoBirthTime) {
  // Some file systems and older kernels report no birth time; statx then leaves it out.
  platform::ResourceValues values;
  // The values are filled by hand with no creation date, so the result must take over the
  // modification date, 42 seconds. Once a creation date of 7 is set below, that one wins.
  values.type = platform::FileType::regular;
  values.modificationDate = Date(std::chrono::seconds(42));
  auto url = *CanonicalFileURL::fromFilePath("/n/a.md");
  EXPECT_EQ(FileMetadata::fromResourceValues(url, values).creationDate, values.modificationDate);
  values.creationDate = Date(std::chrono::seconds(7));
  EXPECT_EQ(FileMetadata::fromResourceValues(url, values).creationDate, Date(std::chrono::seconds(7)));
  values.type = platform::FileType::directory;
  EXPECT_TRUE(FileMetadata::fromResourceValues(url, values).isDirectory);
  // The type in the values is still a directory here; the upper-case package extension alone turns
  // the answer to false.
  auto bundle = *CanonicalFileURL::fromFilePath("/n/B.TEXTBUNDLE");
  EXPECT_FALSE(FileMetadata::fromResourceValues(bundle, values).isDirectory) << "a package is a file";
}

// The extension is compared as a whole ending: "Draft.MD" already ends in ".md" and stays as
// typed, while "Draft.txt" does not and becomes "Draft.txt.md". The folder "Folder.d" adds nothing
// although its name contains a dot.
TEST(WorkspaceEntry, CommittedFilenameKeepsOrAddsTheExtension) {
  auto note = entry("/n/Note.md");
  EXPECT_EQ(note->committedFilenameForEditedTitle("Draft"), "Draft.md");
  EXPECT_EQ(note->committedFilenameForEditedTitle("Draft.MD"), "Draft.MD");
  EXPECT_EQ(note->committedFilenameForEditedTitle("Draft.txt"), "Draft.txt.md");
  EXPECT_EQ(entry("/n/Folder.d", true)->committedFilenameForEditedTitle("X"), "X");
  EXPECT_EQ(entry("/n/README")->committedFilenameForEditedTitle("Read me"), "Read me");
}

TEST(WorkspaceEntry, ChildrenSetterKeepsParentLinksTrue) {
  auto folder = entry("/n", true);
  auto kept = entry("/n/kept.md"), dropped = entry("/n/dropped.md"), added = entry("/n/added.md");
  folder->setChildren(WorkspaceEntryList{kept, dropped});
  EXPECT_EQ(kept->parent(), folder);
  // One child is in both the old and the new list. Its link must survive the swap, whatever order
  // the setter uses to clear old links and set new ones.
  folder->setChildren(WorkspaceEntryList{kept, added});
  EXPECT_EQ(kept->parent(), folder);
  EXPECT_EQ(added->parent(), folder);
  EXPECT_EQ(dropped->parent(), nullptr);
  EXPECT_EQ(added->closestDirectoryURL(), url("/n"));
  EXPECT_TRUE(added->isDescendantOf(*folder));
  // An entry is not its own descendant, because the search starts at the parent.
  EXPECT_FALSE(folder->isDescendantOf(*folder));
  // This is the last strong reference, since children point back only weakly. The folder is
  // destroyed here and its destructor has to clear the links of the children that live on.
  folder.reset();
  EXPECT_EQ(kept->parent(), nullptr) << "a child outliving its parent sees none";
}

TEST(WorkspaceEntry, LookupAndEnumeration) {
  auto root = entry("/r", true);
  // The unloaded folder below gets no child list at all, which differs from an empty one: nothing
  // under it can be found.
  auto a = entry("/r/a", true), b = entry("/r/b.md"), a1 = entry("/r/a/1.md"), a2 = entry("/r/a/2.md");
  auto unloaded = entry("/r/u", true);
  a->setChildren(WorkspaceEntryList{a1, a2});
  root->setChildren(WorkspaceEntryList{a, unloaded, b});

  // Lookup compares folded ids, so a path in other letter case finds the same entry.
  EXPECT_EQ(root->itemFor(url("/R/A/2.MD")), a2);
  EXPECT_EQ(root->itemFor(url("/r/u")), unloaded);
  EXPECT_EQ(root->itemFor(url("/r/u/x.md")), nullptr) << "children of an unloaded folder are not known";
  EXPECT_EQ(root->itemFor(url("/elsewhere")), nullptr);

  std::vector<std::string> visited;
  // Pre-order means a folder comes before its children and these before its next sibling: a, then
  // 1.md and 2.md, then u.
  root->enumerateChildren([&](WorkspaceEntry& e, bool&) { visited.push_back(e.filename()); });
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "1.md", "2.md", "u", "b.md"}));

  visited.clear();
  root->enumerateChildren([&](WorkspaceEntry& e, bool& stop) {
    visited.push_back(e.filename());
    if (e.filename() == "1.md") stop = true;  // skips 2.md only; the outer list goes on
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "1.md", "u", "b.md"}));

  visited.clear();
  root->enumerateChildren([&](WorkspaceEntry& e, bool& stop) {
    visited.push_back(e.filename());
    // The first visited entry is "a", so the walk ends after one visit.
    stop = e.filename() == "a";  // skips a's subtree and the rest of the top list
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"a"}));
}

// The result is a bit set naming what changed, so each expectation also proves that nothing else
// was reported.
TEST(WorkspaceEntry, ApplyingMetadataRaisesOneFlagPerChange) {
  auto note = entry("/n/Note.md");
  FileMetadata same = fileMetadata();
  EXPECT_EQ(EntryMutation::applyMetadata(*note, same), 0);

  FileMetadata changed = same;
  // Moves the dates from 100 to 101 and 102 seconds, so that each differs from the entry's own
  // value.
  changed.modificationDate += std::chrono::seconds(1);
  changed.creationDate += std::chrono::seconds(2);
  changed.kindDescription = "Other";
  changed.isOffloaded = true;
  EXPECT_EQ(EntryMutation::applyMetadata(*note, changed),
            internal::kModificationDateChanged | internal::kCreationDateChanged |
                internal::kKindDescriptionChanged | internal::kOffloadedChanged);
  // Sets up a running download, so that the arrival of the content can be seen to end it. Only the
  // offloaded flag is reported for that; the cleared download state raises none of its own.
  note->markAsDownloading();
  changed.isOffloaded = false;
  EXPECT_EQ(EntryMutation::applyMetadata(*note, changed), internal::kOffloadedChanged);
  EXPECT_FALSE(note->isDownloading()) << "present again: the download is over";

  // As a folder the entry shows its full name, so the title goes from "Note" to "Note.md" and
  // raises a second flag. The document kind changes too, but without a flag.
  changed.isDirectory = true;  // a file replaced by a folder of the same name
  EXPECT_EQ(EntryMutation::applyMetadata(*note, changed), internal::kIsDirectoryChanged | internal::kTitleChanged);
  EXPECT_EQ(note->title(), "Note.md");
  EXPECT_EQ(note->documentKind(), DocumentKind::folder);
}

TEST(WorkspaceEntry, RelocateReRootsTheSubtreeInOrder) {
  auto folder = entry("/r/Old", true);
  auto sub = entry("/r/Old/Sub", true), deep = entry("/r/Old/Sub/deep.md"), top = entry("/r/Old/top.md");
  sub->setChildren(WorkspaceEntryList{deep});
  folder->setChildren(WorkspaceEntryList{sub, top});

  // The returned list starts with the moved folder itself and goes on in pre-order, so a caller
  // can handle a parent before its children.
  auto touched = EntryMutation::relocate(*folder, url("/r/New"), fileMetadata(true));
  std::vector<std::string> paths;
  for (const auto& e : touched) paths.push_back(e->canonicalFileURL().path());
  EXPECT_EQ(paths, (std::vector<std::string>{"/r/New", "/r/New/Sub", "/r/New/Sub/deep.md", "/r/New/top.md"}));
  // The title follows the new name, not just the path.
  EXPECT_EQ(folder->title(), "New");
}

}  // namespace
}  // namespace orvane
