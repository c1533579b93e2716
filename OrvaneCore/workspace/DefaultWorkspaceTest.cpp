/*
 * Runs the default folder logic against real directories in a temporary folder, with the documents
 * location redirected there through the environment. The tests cover resolving with and without a
 * choice, the reasons for falling back, recording a choice, and recognising built-in folders. The
 * fixture supplies a bookmark store and user defaults, and its `bookmark` helper sets up the
 * grants that `resolve` looks for.
 */
#include "OrvaneCore/workspace/DefaultWorkspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "OrvaneCore/settings/Settings.h"
#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

class DefaultWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before it is overwritten. A variable that was not set leaves `oldDocuments_` empty,
    // which tells `TearDown` to unset it instead of restoring a value.
    if (const char* old = std::getenv("XDG_DOCUMENTS_DIR")) oldDocuments_ = old;
    setenv("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str(), 1);
  }
  void TearDown() override {
    oldDocuments_ ? setenv("XDG_DOCUMENTS_DIR", oldDocuments_->c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");
  }
  // The folder must already be on disk, so tests call `mkdir` first.
  void bookmark(const std::string& folder) {
    ASSERT_TRUE(repository.insert({*Bookmark::make(*PlainFolder::fromFilePath(dir / folder))}));
  }
  // Declared before `repository`, whose path is built from it: members are initialized in
  // declaration order.
  testing::TempDir dir;
  BookmarkRepository repository{url(dir / "support/bookmarks.plist")};
  platform::UserDefaults defaults{""};

 private:
  std::optional<std::string> oldDocuments_;
};

TEST_F(DefaultWorkspaceTest, WithoutAChoiceTheBuiltInFolderIsMadeAndTitled) {
  auto resolution = DefaultWorkspace::resolve(std::nullopt, repository);
  ASSERT_TRUE(resolution);
  ASSERT_TRUE(std::holds_alternative<DefaultWorkspace::Resolution::BuiltIn>(resolution->value));
  EXPECT_EQ(resolution->folder().canonicalFileURL().path(), dir / "Documents/Orvane");
  EXPECT_EQ(DefaultWorkspace::builtInFolderTitle(*resolution), "Orvane (Documents)");
  // The folder made above is "Documents/Orvane"; the lower-case spelling must be recognised too.
  EXPECT_TRUE(DefaultWorkspace::isDefaultFolder(url(dir / "documents/orvane"), std::nullopt));
}

TEST_F(DefaultWorkspaceTest, AChosenFolderOpensThroughItsOwnOrAnAncestorsGrant) {
  dir.mkdir("Notes/Work");
  // Only the parent is bookmarked, so opening Notes/Work has to go through an ancestor's grant.
  bookmark("Notes");
  auto resolution = DefaultWorkspace::resolve(url(dir / "Notes/Work"), repository);
  ASSERT_TRUE(resolution);
  ASSERT_TRUE(std::holds_alternative<DefaultWorkspace::Resolution::Chosen>(resolution->value));
  EXPECT_EQ(resolution->folder().canonicalFileURL().path(), dir / "Notes/Work");
  EXPECT_EQ(resolution->scopedFolder().scopeRoot().path(), dir / "Notes") << "inside the parent's grant";
  EXPECT_FALSE(resolution->builtInFolder());
  // The title is that of the built-in folder, not of the chosen one; the default maker creates it
  // under the redirected documents folder.
  EXPECT_EQ(DefaultWorkspace::builtInFolderTitle(*resolution), "Orvane (Documents)");
}

TEST_F(DefaultWorkspaceTest, AnUnavailableChoiceFallsBackWithTheReasonAndALogLine) {
  dir.mkdir("Notes/Gone");
  dir.mkdir("Elsewhere");
  bookmark("Notes");
  // Removed after its parent was bookmarked: the grant for Notes still covers the path, so the
  // reason is a missing folder and not missing access. Elsewhere exists but was never bookmarked,
  // which gives the opposite case.
  std::filesystem::remove(dir / "Notes/Gone");
  struct Case {
    std::string chosen;
    DefaultWorkspace::Unavailability reason;
  } const kCases[] = {
      {dir / "Notes/Gone", {DefaultWorkspace::Unavailability::FolderMissing{}}},
      {dir / "Elsewhere", {DefaultWorkspace::Unavailability::NoStoredAccess{}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chosen);
    // A new capture for each case, so the comparison below sees the lines of one `resolve` call
    // and also proves that nothing else was logged.
    testing::ScopedLogCapture capture;
    auto resolution = DefaultWorkspace::resolve(url(c.chosen), repository);
    ASSERT_TRUE(resolution);
    const auto* fallback = std::get_if<DefaultWorkspace::Resolution::BuiltInAfterChosenUnavailable>(&resolution->value);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->chosenFolder, url(c.chosen));
    EXPECT_EQ(fallback->reason, c.reason);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                   "Chosen default folder unavailable, falling back to the built-in one: " + c.chosen});
  }
  testing::ScopedLogCapture quiet;
  // Overwriting the store makes the lookup itself fail. Notes was bookmarked above, yet the reason
  // is now `AccessDenied`.
  dir.write("support/bookmarks.plist", "");
  auto denied = DefaultWorkspace::resolve(url(dir / "Notes"), repository);
  ASSERT_TRUE(denied);
  const auto& reason = std::get<DefaultWorkspace::Resolution::BuiltInAfterChosenUnavailable>(denied->value).reason;
  EXPECT_TRUE(std::holds_alternative<DefaultWorkspace::Unavailability::AccessDenied>(reason.value));

  // With the choice and the built-in folder both unavailable, the maker's error is what comes
  // back, not the reason the choice failed.
  auto failing = DefaultWorkspace::resolve(url(dir / "Elsewhere"), repository, [] {
    return std::expected<SecurityScoped<PlainFolder>, std::error_code>(
        std::unexpected(std::make_error_code(std::errc::read_only_file_system)));
  });
  EXPECT_EQ(failing.error(), std::errc::read_only_file_system);
}

TEST_F(DefaultWorkspaceTest, ChoosingRecordsTheFolderAndRefusesFilesAndPackages) {
  dir.mkdir("Notes");
  dir.write("note.md", "x");
  dir.mkdir("Bundle.textbundle");
  auto chosen = DefaultWorkspace::choose(platform::URL::fileURL(dir / "Notes"), repository, defaults);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(Settings::defaultWorkspaceFolder(defaults), url(dir / "Notes"));
  EXPECT_EQ(Settings::lastChosenDefaultWorkspaceFolder(defaults), url(dir / "Notes"));
  // `value()` unwraps the lookup result, so the expectation is about the bookmark inside: a lookup
  // that merely succeeds with nothing found would not pass.
  EXPECT_TRUE(repository.bookmarkGrantingAccessTo(url(dir / "Notes"), false).value());

  // A file, a package and a path with nothing there are all refused as `NotAFolder`, before a
  // bookmark is attempted.
  for (const char* refused : {"note.md", "Bundle.textbundle", "missing"}) {
    auto failure = DefaultWorkspace::choose(platform::URL::fileURL(dir / refused), repository, defaults);
    ASSERT_FALSE(failure);
    const auto& notAFolder = std::get<DefaultWorkspace::NotAFolder>(failure.error());
    EXPECT_EQ(notAFolder.describe(), std::string("\u201C") + refused + "\u201D can't be used as the default folder.");
  }
  EXPECT_EQ(DefaultWorkspace::NotAFolder::recoverySuggestion(), "Choose a folder to keep your notes in.");

  // Switching to the built-in folder clears the current choice but not the last one, so the next
  // call can restore Notes.
  DefaultWorkspace::useBuiltInFolder(defaults);
  EXPECT_FALSE(Settings::defaultWorkspaceFolder(defaults));
  DefaultWorkspace::useLastChosenFolder(defaults);
  EXPECT_EQ(Settings::defaultWorkspaceFolder(defaults), url(dir / "Notes"));
}

TEST_F(DefaultWorkspaceTest, RecognisesBuiltInFoldersByName) {
  std::string container = DefaultWorkspace::cloudContainerIdentifier();
  std::replace(container.begin(), container.end(), '.', '~');
  // Nothing exists at this path: the cloud folder is recognised by its last two names alone, here
  // with "documents" in lower case.
  auto cloud = url("/home/x/cloud/" + container + "/documents");
  // The cloud folder counts as default although a different folder is chosen.
  EXPECT_TRUE(DefaultWorkspace::isDefaultFolder(cloud, url("/elsewhere")));
  EXPECT_EQ(DefaultWorkspace::builtInFolderTitle(cloud), "Orvane (iCloud)");
  EXPECT_FALSE(DefaultWorkspace::builtInFolderTitle(url(dir / "Notes")));
  // The chosen folder is matched despite the different case; without a choice, the same folder is
  // no default.
  EXPECT_TRUE(DefaultWorkspace::isDefaultFolder(url(dir / "Notes"), url(dir / "notes")));
  EXPECT_FALSE(DefaultWorkspace::isDefaultFolder(url(dir / "Notes"), std::nullopt));
}

}  // namespace
}  // namespace orvane
