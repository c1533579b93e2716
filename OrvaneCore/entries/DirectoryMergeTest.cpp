/*
 * Checks mergeChildren on small in-memory folders, with made-up paths and inode numbers in place
 * of a disk. The tests compare lists of shared pointers, so they prove that the same entry objects
 * survive and not just that equal-looking ones come back. They cover the order of the two matching
 * passes, relocation with a subtree, a reused inode number and two names sharing one inode.
 */
#include "OrvaneCore/entries/DirectoryMerge.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

WorkspaceEntryPtr entry(const std::string& path, std::uint64_t inode, bool isDirectory = false) {
  FileMetadata m;
  m.isDirectory = isDirectory;
  // An inode of 0 means no identifier, which leaves such an entry to be matched by URL; the others
  // share device 1.
  if (inode) m.fileIdentifier = platform::FileIdentifier{1, inode};
  return WorkspaceEntry::make(*CanonicalFileURL::fromFilePath(path), m);
}

TEST(DirectoryMerge, MatchesByIdentityThenByURL) {
  auto a = entry("/f/a.md", 1), b = entry("/f/b.md", 2), c = entry("/f/c.md", 3), gone = entry("/f/gone.md", 4);
  WorkspaceEntryList current{a, b, c, gone};
  // a renamed to z (same inode), b saved atomically (new inode, same name), c re-cased, new.md appeared.
  auto freshB = entry("/f/b.md", 20), freshC = entry("/f/C.md", 3), freshNew = entry("/f/new.md", 5),
       freshZ = entry("/f/z.md", 1);
  MergeEffects effects;
  auto outcome = mergeChildren({freshB, freshC, freshNew, freshZ}, current, effects);

  // Freshly read b has inode 20, which no old entry has, so it falls to the URL pass and finds b.
  // Fresh C.md and z.md find c and a by inodes 3 and 1. The kept indices are therefore 1, 2, 0,
  // and the drop to 0 sets reordered.
  EXPECT_EQ(outcome.merged, (WorkspaceEntryList{b, c, freshNew, a}));
  EXPECT_EQ(outcome.added, (WorkspaceEntryList{freshNew}));
  EXPECT_EQ(outcome.removed, (WorkspaceEntryList{gone}));
  EXPECT_TRUE(outcome.reordered) << "a, renamed to z, moved behind b and c";
  EXPECT_EQ(a->canonicalFileURL().path(), "/f/z.md");
  EXPECT_EQ(a->title(), "z");
  EXPECT_EQ(c->canonicalFileURL().path(), "/f/C.md") << "a case-only rename takes the new spelling";
  ASSERT_EQ(effects.renamed.size(), 2u);
  EXPECT_EQ(effects.renamed[0].first.path(), "/f/c.md");
  EXPECT_EQ(effects.renamed[1].second.path(), "/f/z.md");
  // Touched entries come in fresh order, so c precedes a; b is absent because its path did not
  // change.
  EXPECT_EQ(effects.updated, (WorkspaceEntryList{c, a}));
}

TEST(DirectoryMerge, ReportsReorderingAndRelocatesSubtrees) {
  auto dir = entry("/f/Dir", 1, true), x = entry("/f/x.md", 2);
  auto inner = entry("/f/Dir/inner.md", 3);
  dir->setChildren(WorkspaceEntryList{inner});
  MergeEffects effects;
  auto outcome = mergeChildren({entry("/f/x.md", 2), entry("/f/Zdir", 1, true)}, {dir, x}, effects);
  EXPECT_TRUE(outcome.reordered);
  EXPECT_EQ(inner->canonicalFileURL().path(), "/f/Zdir/inner.md");
  // The inner note was never passed to the merge; it is listed because relocating its folder
  // re-roots it and answers it after the folder.
  EXPECT_EQ(effects.updated, (WorkspaceEntryList{dir, inner}));
}

TEST(DirectoryMerge, AReusedInodeNumberIsANewItem) {
  // A folder deleted and another made at once may get the same inode number, never the same
  // birth time: it must not inherit the old folder's entry and children.
  FileMetadata old;
  old.isDirectory = true;
  old.fileIdentifier = platform::FileIdentifier{1, 9, 1000};
  auto gone = WorkspaceEntry::make(*CanonicalFileURL::fromFilePath("/f/Start"), old);
  gone->setChildren(WorkspaceEntryList{entry("/f/Start/old.md", 3)});
  FileMetadata made = old;
  made.fileIdentifier = platform::FileIdentifier{1, 9, 2000};
  auto fresh = WorkspaceEntry::make(*CanonicalFileURL::fromFilePath("/f/New"), made);
  MergeEffects effects;
  // The paths differ as well, so the URL pass cannot pair the two after their identifiers fail to
  // match.
  auto outcome = mergeChildren({fresh}, {gone}, effects);
  EXPECT_EQ(outcome.added, (WorkspaceEntryList{fresh}));
  EXPECT_EQ(outcome.removed, (WorkspaceEntryList{gone}));
  EXPECT_TRUE(effects.renamed.empty());
}

TEST(DirectoryMerge, SharedIdentifiersMatchTheFirstEntryThenFallBackToURLs) {
  // Hard links: two names, one inode.
  auto first = entry("/f/one.md", 7), second = entry("/f/two.md", 7);
  MergeEffects effects;
  auto outcome = mergeChildren({entry("/f/one.md", 7), entry("/f/two.md", 7)}, {first, second}, effects);
  // Both fresh entries look up inode 7 and find the first old entry. The fresh one.md claims it,
  // the claim by two.md fails, and the URL pass then gives two.md its own old entry.
  EXPECT_EQ(outcome.merged, (WorkspaceEntryList{first, second}));
  EXPECT_TRUE(outcome.added.empty());
  EXPECT_TRUE(effects.renamed.empty());
}

}  // namespace
}  // namespace orvane
