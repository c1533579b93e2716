/*
 * Runs AssetAccess against real files in a temporary directory, with the bookmark file stored
 * beside them. Each test builds its own Fixture, so no grant or bookmark carries over to another.
 * The tests follow the order in which access is decided: the root, no grant at all, a stored
 * bookmark, an unreadable bookmark file, and last a folder granted by the user.
 */
#include "OrvaneCore/access/AssetAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

// The directory is declared before the repository because the repository's path is built from it.
// AssetAccess takes its repository by value, so a test and the object under test meet through the
// file on disk.
struct Fixture {
  testing::TempDir dir;
  BookmarkRepository repository{url(dir / "support/bookmarks.plist")};
  Fixture() {
    dir.write("home/me/Notes/img/a.png", "png");
    dir.mkdir("home/me/Notes/img/dir");
    dir.write("home/me/Photos/a.png", "png");
    dir.write("home/me/Photos/2024/b.png", "png");
    dir.write("Downloads/n.md", "note");
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on and is still marked as
  // failed.
  void bookmark(const std::string& folder) {
    auto made = Bookmark::make(*PlainFolder::fromFilePath(dir / folder));
    ASSERT_TRUE(made);
    ASSERT_TRUE(repository.insert({*made}));
  }
};

TEST(AssetAccess, InsideTheRootTheVerdictIsByExistence) {
  Fixture f;
  AssetAccess access(AssetAccess::Scope::rooted(url(f.dir / "home/me/Notes")), f.repository);
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Notes/img/a.png")),
            FileAccess::available(url(f.dir / "home/me/Notes/img/a.png")));
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Notes/img/b.png")),
            FileAccess::missing(url(f.dir / "home/me/Notes/img/b.png")));
  // A folder counts as existing just as a file does.
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Notes/img/dir")).kind(), FileAccess::Case::available);
  EXPECT_FALSE(access.canStoreAssets(url(f.dir / "home/me/Notes/assets"))) << "not made yet: missing";
  EXPECT_TRUE(access.canStoreAssets(url(f.dir / "home/me/Notes/img")));
}

TEST(AssetAccess, WithoutAGrantItNamesTheFolderToAskFor) {
  Fixture f;
  AssetAccess rooted(AssetAccess::Scope::rooted(url(f.dir / "home/me/Notes")), f.repository);
  EXPECT_EQ(rooted.resolveAccess(url(f.dir / "home/me/Photos/a.png")),
            FileAccess::restricted(url(f.dir / "home/me")));
  AssetAccess draft(AssetAccess::Scope::draft(), f.repository);
  // The same file as above, but without a root to cover the answer is its parent, Photos, instead
  // of the shared ancestor home/me.
  EXPECT_EQ(draft.resolveAccess(url(f.dir / "home/me/Photos/a.png")),
            FileAccess::restricted(url(f.dir / "home/me/Photos")));
  // A reference no URL parser accepts is judged by the note's own place.
  EXPECT_EQ(draft.resolveAccessToAssetPath("a b.png", url(f.dir / "Downloads/n.md")),
            FileAccess::restricted(url(f.dir / "Downloads")));
  // This one does parse, but it is no file URL, so it reaches the same answer by the other branch.
  EXPECT_EQ(draft.resolveAccessToAssetPath("https://example.org/x.png", url(f.dir / "Downloads/n.md")),
            FileAccess::restricted(url(f.dir / "Downloads")));
}

TEST(AssetAccess, AStoredBookmarkOpensItsFolderOnce) {
  Fixture f;
  f.bookmark("home/me/Photos");
  f.bookmark("home/me/Photos/2024");  // stored apart: an ancestor's bookmark skips it
  AssetAccess access(AssetAccess::Scope::rooted(url(f.dir / "home/me/Notes")), f.repository);
  // The note n.md is never written in Notes; only its URL is needed as the base for the relative
  // path.
  EXPECT_EQ(access.resolveAccessToAssetPath("../Photos/a.png", url(f.dir / "home/me/Notes/n.md")),
            FileAccess::available(url(f.dir / "home/me/Photos/a.png")));
  // One scope is open although two bookmarks are stored, since only the one chosen for the request
  // is resolved.
  ASSERT_EQ(access.activeScopes().size(), 1u);
  EXPECT_TRUE(access.activeScopes().contains(url(f.dir / "home/me/Photos")));

  std::filesystem::remove(f.dir / "support/bookmarks.plist");  // no longer read
  // With the bookmark file gone, the open Photos scope is what answers for 2024/b.png. The next
  // check gives missing, not restricted, for the same reason.
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Photos/2024/b.png")).kind(), FileAccess::Case::available);
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Photos/none.png")).kind(), FileAccess::Case::missing);
}

TEST(AssetAccess, ADamagedBookmarkFileIsLoggedAndRestricts) {
  Fixture f;
  f.dir.write("support/bookmarks.plist", "not a property list");
  // Must be in place before resolveAccess runs, or the line it logs would not be captured.
  testing::ScopedLogCapture capture;
  AssetAccess access(AssetAccess::Scope::draft(), f.repository);
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Photos/a.png")).kind(), FileAccess::Case::restricted);
  // One line, because a failed lookup returns before any bookmark is resolved.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("Resolving asset access failed \u2014 "));
  // The slash binds tighter than the plus, so the path is joined first and then put after the
  // label.
  EXPECT_NE(capture.lines()[0].find("| url=" + f.dir / "home/me/Photos/a.png"), std::string::npos);
}

TEST(AssetAccess, AGrantIsRememberedOnceAndBookmarked) {
  Fixture f;
  AssetAccess access(AssetAccess::Scope::draft(), f.repository);
  // Each call starts a fresh scope on the same folder. The two stars unwrap the result and then
  // the optional inside it.
  auto granted = [&] {
    return **SecurityScoped<CanonicalFileURL>::start(url(f.dir / "home/me/Photos"))->plainFolder();
  };
  ASSERT_TRUE(access.rememberAndBookmark(granted()));
  // The folder is already a key in the active scopes, so this call returns before it makes a
  // bookmark, and the store below holds one entry.
  auto again = access.rememberAndBookmark(granted());
  ASSERT_FALSE(again);
  EXPECT_TRUE(std::holds_alternative<AssetAccessGrantFailure::ScopeExists>(again.error().value));
  auto stored = f.repository.load();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].canonicalFileURL(), url(f.dir / "home/me/Photos"));
  // A draft has no root, so this is answered by the scope that the first grant left open.
  EXPECT_EQ(access.resolveAccess(url(f.dir / "home/me/Photos/a.png")).kind(), FileAccess::Case::available);
}

}  // namespace
}  // namespace orvane
