// Workspaces made inside a security scope share it: access ends once, after the last of the
// workspace and the values it was made from.

#include "OrvaneCore/workspace/ScopedWorkspace.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "OrvaneCore/workspace/WorkspacePresentation.h"
#include "Platform/MainExecutor.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::url;

using testing::WorkspaceFixture;

// Replaces the process-wide access for a test and counts the calls, so a test can tell when a
// scope was opened and closed.
class CountingAccess final : public SecurityScopeAccess {
 public:
  // Counts the call and grants it: after the increment the number is above zero, so the result is
  // true.
  bool startAccessing(const CanonicalFileURL&) override { return ++starts > 0; }
  void stopAccessing(const CanonicalFileURL&) override { ++stops; }
  int starts = 0, stops = 0;
};

class ScopedWorkspaceTest : public ::testing::Test {
 protected:
  // The access is global state. The one found here is kept and put back in TearDown, or later
  // tests would go on counting into this fixture.
  void SetUp() override { previous_ = SecurityScopeAccess::setCurrent(access); }
  void TearDown() override { SecurityScopeAccess::setCurrent(previous_); }
  // Runs the main executor's queued work before reading the counter, so that a stop still waiting
  // there is included.
  int stops() {
    platform::MainExecutor::shared().runUntilIdle();
    return access->stops;
  }

  std::shared_ptr<CountingAccess> access = std::make_shared<CountingAccess>();
  WorkspaceFixture f;

 private:
  std::shared_ptr<SecurityScopeAccess> previous_;
};

// Lets go of the holders one after another, first the scope, then the folder, the workspace and
// the child, and checks the stop count along the way. It must stay at zero until the child goes.
TEST_F(ScopedWorkspaceTest, TheWorkspaceKeepsTheScopeOfTheFolderItWasMadeFrom) {
  f.dir.mkdir("ws/Sub");
  f.dir.mkdir("elsewhere");
  auto scope = SecurityScoped<CanonicalFileURL>::start(url(f.root()));
  ASSERT_TRUE(scope);
  std::optional<SecurityScoped<PlainFolder>> folder = **scope->plainFolder();
  // Assigning an error destroys the scoped value inside, which leaves the folder as the remaining
  // holder.
  scope =
      std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/")}});

  auto made = scoped::workspace(*folder, std::nullopt, f.parts());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->scopeRoot(), url(f.root()));
  folder.reset();
  EXPECT_EQ(stops(), 0) << "the workspace still holds the scope";

  auto child = scoped::childFolder(*made, *PlainFolder::fromFilePath(f / "Sub"));
  ASSERT_TRUE(child);
  // "elsewhere" is a sibling of "ws", the scope root, so it cannot share the scope.
  auto outside = scoped::childFolder(*made, *PlainFolder::fromFilePath(f.dir / "elsewhere"));
  ASSERT_FALSE(outside);
  EXPECT_TRUE(std::holds_alternative<SecurityScopedAccessError::ResourceNotWithinScope>(
      outside.error().value));

  // A weak pointer shows that the workspace is gone without keeping it alive.
  std::weak_ptr<Workspace> weak = made->resource().shared();
  made =
      std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/")}});
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(stops(), 0) << "the child folder still holds the scope";
  child =
      std::unexpected(SecurityScopedAccessError{SecurityScopedAccessError::AccessDenied{url("/")}});
  EXPECT_EQ(stops(), 1);
  // One start served the scope, the folder, the workspace and the child: deriving a value opens no
  // second access.
  EXPECT_EQ(access->starts, 1);
}

TEST_F(ScopedWorkspaceTest, TitlesOrderAndFilterComeFromTheCallerOrTheBuiltInFolder) {
  // Points the documents folder into the test directory. As a local object it restores the
  // variable even when a failed ASSERT leaves the test early.
  struct Documents {
    explicit Documents(const std::string& path) {
      if (const char* value = std::getenv("XDG_DOCUMENTS_DIR")) old = value;
      ::setenv("XDG_DOCUMENTS_DIR", path.c_str(), 1);
    }
    ~Documents() {
      old ? ::setenv("XDG_DOCUMENTS_DIR", old->c_str(), 1) : ::unsetenv("XDG_DOCUMENTS_DIR");
    }
    // No value means the variable was not set before, and it is then unset again rather than set
    // to an empty text.
    std::optional<std::string> old;
  } documents(f.dir / "Documents");
  auto builtIn = makeSandboxDocumentsSubfolder("Orvane");
  ASSERT_TRUE(builtIn);
  f.dir.write("ws/Note.md", "x");

  WorkspacePresentation presentation;
  presentation.sortOrder = {WorkspaceSortOrder::Key::kind,
                            WorkspaceSortOrder::Direction::descending, true};
  presentation.permanentFilter = {WorkspacePermanentFilter::VisibleDocuments::markdownOnly, true};
  // Makes fresh parts for each workspace, because the makers take them by value and move them
  // onwards.
  auto parts = [&] {
    return f.parts().withSortOrder(presentation.sortOrder).withPermanentFilter(presentation.permanentFilter);
  };
  auto onBuiltIn = scoped::workspace(*builtIn, std::nullopt, parts());
  ASSERT_TRUE(onBuiltIn);
  EXPECT_EQ((*onBuiltIn->resource()).title(), "Orvane (Documents)");
  EXPECT_EQ(onBuiltIn->resource()->sortOrder(), presentation.sortOrder);
  EXPECT_EQ(onBuiltIn->resource()->permanentFilter(), presentation.permanentFilter);

  // A folder without a scope goes through the same function. It is no built-in folder, so its
  // title falls back to its name.
  auto plain = SecurityScoped<PlainFolder>::unscoped(*PlainFolder::fromFilePath(f.root()));
  auto onPlain = scoped::workspace(plain, std::nullopt, parts());
  ASSERT_TRUE(onPlain);
  EXPECT_EQ(onPlain->resource()->title(), "ws");
  EXPECT_FALSE(onPlain->resource()->isActivated());

  auto file = SecurityScoped<CanonicalFileURL>::start(url(f / "Note.md"));
  ASSERT_TRUE(file);
  auto onFile = scoped::fileWorkspace(*file, "Given", parts());
  ASSERT_TRUE(onFile);
  EXPECT_TRUE(onFile->resource()->kind().isFile());
  EXPECT_EQ(onFile->resource()->title(), "Given");
  // With a file, the scope root is the file itself and not the folder around it.
  EXPECT_EQ(onFile->scopeRoot(), url(f / "Note.md"));
}

}  // namespace
}  // namespace orvane
