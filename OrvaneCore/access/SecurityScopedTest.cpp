/*
 * Checks when scopes start and stop access, which derived values they allow, and how the built-in
 * folders are made. The fixture swaps in a counting layer before each test and puts the previous
 * one back afterwards, so the counts start at zero each time. Releases on the main thread happen
 * at once, while those from another thread need the executor to be run before they show up in the
 * counts.
 */
#include "OrvaneCore/access/SecurityScoped.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "Platform/MainExecutor.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

// Counts the starts and stops the scopes ask for.
class CountingAccess final : public SecurityScopeAccess {
 public:
  bool startAccessing(const CanonicalFileURL& url) override {
    // Refused attempts are counted too; the refusal depends only on the last path component being
    // "refused".
    ++starts;
    return url.filename() != "refused";
  }
  void stopAccessing(const CanonicalFileURL& url) override {
    ++stops;
    // Records which thread the release ran on, so that a test can check it after the scope is
    // gone.
    stoppedOnMain = platform::MainExecutor::shared().isCurrent();
    lastStopped = url.path();
  }
  int starts = 0, stops = 0;
  bool stoppedOnMain = false;
  std::string lastStopped;
};

class SecurityScopedTest : public ::testing::Test {
 protected:
  // The previous layer is kept so that TearDown can restore it; the fixture's own pointer keeps
  // the counting layer alive for the whole test.
  void SetUp() override { previous_ = SecurityScopeAccess::setCurrent(access_); }
  void TearDown() override { SecurityScopeAccess::setCurrent(previous_); }
  CountingAccess& access() { return *access_; }

 private:
  std::shared_ptr<CountingAccess> access_ = std::make_shared<CountingAccess>();
  std::shared_ptr<SecurityScopeAccess> previous_;
};

TEST_F(SecurityScopedTest, AccessStopsOnceAfterTheLastCopy) {
  testing::TempDir dir;
  {
    auto first = SecurityScoped<CanonicalFileURL>::start(url(dir.path()));
    ASSERT_TRUE(first);
    std::optional<SecurityScoped<CanonicalFileURL>> second = *first;
    auto folder = first->plainFolder();
    ASSERT_TRUE(folder && *folder);
    // Assigning an error destroys the value held in `first` and with it one share of the scope.
    // After the reset of `second`, only `folder` still holds the record.
    first = std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/")}});
    second.reset();
    EXPECT_EQ(access().stops, 0) << "the derived folder still holds the scope";
  }
  EXPECT_EQ(access().starts, 1);
  EXPECT_EQ(access().stops, 1);
  EXPECT_EQ(access().lastStopped, dir.path());
}

TEST_F(SecurityScopedTest, ReleaseFromAnotherThreadRunsOnTheMainThread) {
  auto scoped = SecurityScoped<CanonicalFileURL>::start(url("/notes"));
  ASSERT_TRUE(scoped);
  // Moving empties the share in `scoped`, so the last holder is `dropped`, which dies on the
  // worker thread. The join makes sure the release has been queued before the counts are read.
  std::thread([moved = std::move(*scoped)]() mutable { auto dropped = std::move(moved); }).join();
  // Replaces the moved-from value. It holds no share any more, so this triggers no release.
  scoped = std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/")}});
  EXPECT_EQ(access().stops, 0) << "queued to the main thread";
  platform::MainExecutor::shared().runUntilIdle();
  EXPECT_EQ(access().stops, 1);
  EXPECT_TRUE(access().stoppedOnMain);
}

TEST_F(SecurityScopedTest, RefusedAccessCreatesNoScope) {
  auto refused = SecurityScoped<CanonicalFileURL>::start(url("/x/refused"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/x/refused")}});
  EXPECT_EQ(access().stops, 0);
}

TEST_F(SecurityScopedTest, DerivedValuesStayInsideTheRoot) {
  testing::TempDir dir;
  for (const char* folder : {"Notes/Work/Deep", "Notes/Home", "NotesArchive"}) dir.mkdir(folder);
  dir.write("Notes/file.md", "x");
  auto scoped = SecurityScoped<CanonicalFileURL>::start(url(dir / "Notes"));
  // The first dereference takes the value out of the expected, the second out of the optional.
  auto notes = **scoped->plainFolder();
  auto work = notes.childFolder(*PlainFolder::fromFilePath(dir / "Notes/Work"));
  ASSERT_TRUE(work);
  EXPECT_TRUE(notes.deriving(url(dir / "notes/WORK/x.md"))) << "identity ignores letter case";
  // From a derived folder, any folder inside the first scope's root may be named.
  EXPECT_TRUE(work->childFolder(*PlainFolder::fromFilePath(dir / "Notes/Home")));
  // The root counts as inside its own scope, so a derived folder can lead back up to it.
  EXPECT_TRUE(work->childFolder(*PlainFolder::fromFilePath(dir / "Notes")));
  // "NotesArchive" begins with the same letters as the root "Notes" but is its sibling, so a plain
  // comparison of path prefixes would wrongly accept it.
  auto outside = work->childFolder(*PlainFolder::fromFilePath(dir / "NotesArchive"));
  ASSERT_FALSE(outside);
  EXPECT_TRUE(std::holds_alternative<SecurityScopedAccessError::ResourceNotWithinScope>(outside.error().value));

  auto file = SecurityScoped<CanonicalFileURL>::start(url(dir / "Notes/file.md"));
  auto noFolder = file->plainFolder();
  ASSERT_TRUE(noFolder);
  EXPECT_FALSE(*noFolder) << "a file is no folder, and that is not an error";

  auto everything = SecurityScoped<CanonicalFileURL>::start(url("/"));
  EXPECT_TRUE(everything->deriving(url(dir / "anything")));
}

TEST_F(SecurityScopedTest, SandboxDocumentsSubfolderIsMadeOnceAndNeedsNoAccess) {
  testing::TempDir dir;
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string oldDocs = std::getenv("XDG_DOCUMENTS_DIR") ? std::getenv("XDG_DOCUMENTS_DIR") : "";
  setenv("XDG_DOCUMENTS_DIR", (dir / "Docs").c_str(), 1);
  auto first = makeSandboxDocumentsSubfolder("Orvane");
  // The second call finds the folder already there and must succeed with an equal resource.
  auto second = makeSandboxDocumentsSubfolder("Orvane");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->resource(), second->resource());
  EXPECT_EQ(first->resource().canonicalFileURL().path(), dir / "Docs/Orvane");
  // A regular file occupies the name, so no folder can result and the helper has to fail.
  dir.write("Docs/Plain", "a file in the way");
  EXPECT_FALSE(makeSandboxDocumentsSubfolder("Plain"));
  EXPECT_FALSE(makeUbiquityDocumentsFolder("iCloud.org.orvane.Orvane"));
  oldDocs.empty() ? unsetenv("XDG_DOCUMENTS_DIR") : setenv("XDG_DOCUMENTS_DIR", oldDocs.c_str(), 1);
  // Unscoped values build their record directly, without asking the access layer.
  EXPECT_EQ(access().starts, 0);
}

}  // namespace
}  // namespace orvane
