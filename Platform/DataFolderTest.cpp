/*
 * Checks the folder queries against a temporary folder full of near misses, and the choice of
 * folder against a changed environment. The second test alters process-wide state, the variable
 * and the working folder, so its order matters: the build tree case runs first in its own scope,
 * and the working folder is put back at the end.
 */
#include "Platform/DataFolder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/PathOps.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace orvane::platform {
namespace {

TEST(DataFolder, ListsTopLevelFilesWithTheExtensionInNameOrder) {
  testing::TempDir dir;
  for (const char* name : {"b.theme", "a.theme", "B.theme", ".hidden.theme", ".theme", "notes.txt", "x.THEME", "theme",
                           "sub/inner.theme"}) {
    dir.write(name, "{}");
  }
  dir.mkdir("folder.theme");
  ASSERT_EQ(::symlink("a.theme", (dir / "link.theme").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.theme", (dir / "dangling.theme").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "linked folder.theme").c_str()), 0);

  DataFolder folder(dir.path());
  // Byte order puts B (0x42) before a (0x61). The links to nothing and to a folder are absent
  // although their names match.
  EXPECT_EQ(folder.resources("theme"),
            (std::vector<std::string>{dir / "B.theme", dir / "a.theme", dir / "b.theme", dir / "link.theme"}));
  EXPECT_EQ(folder.resource("a", "theme"), dir / "a.theme");
  EXPECT_EQ(folder.resource("link", "theme"), dir / "link.theme");
  // "folder" is a directory and "dangling" has no target, whereas sub/inner and .hidden do exist
  // as files and are refused by name.
  for (const char* refused : {"folder", "dangling", "missing", "", "../a", "sub/inner", ".hidden"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(folder.resource(refused, "theme"));
  }
  EXPECT_TRUE(DataFolder(dir / "missing").resources("theme").empty());
}

TEST(DataFolder, TheEnvironmentOverridesTheBuildTreeFolder) {
  {
    testing::ScopedEnv unset("ORVANE_DATA_DIR", nullptr);
    DataFolder uninstalled = DataFolder::main();
    EXPECT_TRUE(uninstalled.resource("nimbo", "theme"))
        << "a test program runs from the build tree: " << uninstalled.path();
    EXPECT_TRUE(uninstalled.resource("fonts", "conf"));
  }
  testing::TempDir dir;
  testing::ScopedEnv set("ORVANE_DATA_DIR", dir.path().c_str());
  EXPECT_EQ(DataFolder::main().path(), dir.path());

  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  {
    // Nothing creates share/data: an override is taken even when the folder does not exist.
    testing::ScopedEnv relative("ORVANE_DATA_DIR", "share/./data/");
    EXPECT_EQ(DataFolder::main().path(), dir / "share/data");
  }
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);
}

}  // namespace
}  // namespace orvane::platform
