// The real freedesktop.org trash, in a data folder of the test program's own.

#include "Platform/Trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/IsolatedTrash.h"
#include "testing/TempDir.h"
#include "testing/Unprivileged.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::IsolatedTrash;

// Registered during static initialization, so the environment is set up before the first test
// makes GIO read its folders. GoogleTest owns the object.
const auto* const kTrash = ::testing::AddGlobalTestEnvironment(new IsolatedTrash);

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

TEST(Trash, ItemsMoveIntoTheTrashWithTheirOriginalPathAndNeverReplaceEachOther) {
  // The tests of this program share one trash, and items left by another test would turn up in the
  // listing below.
  IsolatedTrash::empty();
  testing::TempDir dir;
  dir.write("one/Note.md", "first");
  dir.write("two/Note.md", "second");
  dir.write("Folder/inner.md", "inner");
  ASSERT_TRUE(moveToTrash(dir / "one/Note.md"));
  ASSERT_TRUE(moveToTrash(dir / "two/Note.md"));
  ASSERT_TRUE(moveToTrash(dir / "Folder"));
  EXPECT_FALSE(fs::exists(dir / "one/Note.md"));
  EXPECT_FALSE(fs::exists(dir / "Folder"));

  std::set<std::string> contents;
  // Both notes are called Note.md, so at least one gets another name in the trash. The loop
  // therefore identifies them by content, and finds each record by the name the item has now.
  for (const auto& item : fs::directory_iterator(IsolatedTrash::files())) {
    std::string name = item.path().filename();
    std::string info = read(IsolatedTrash::info() + "/" + name + ".trashinfo");
    if (fs::is_directory(item)) {
      EXPECT_NE(info.find("Path=" + dir / "Folder"), std::string::npos) << info;
      EXPECT_EQ(read(item.path() / "inner.md"), "inner");
    } else {
      contents.insert(read(item.path()));
    }
  }
  // Had the second note replaced the first, only "second" would be in the set.
  EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST(Trash, ALinkIsTrashedItselfAndAMissingItemIsReported) {
  IsolatedTrash::empty();
  testing::TempDir dir;
  dir.write("target.md", "keep");
  fs::create_symlink(dir / "target.md", dir / "link.md");
  ASSERT_TRUE(moveToTrash(dir / "link.md"));
  // symlink_status looks at the link itself; a plain exists would also answer false for a link
  // left behind without its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link.md")));
  EXPECT_EQ(read(dir / "target.md"), "keep");

  auto missing = moveToTrash(dir / "missing.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

// A volume of its own (a tmpfs in a private mount namespace) whose trash folder cannot be
// made, because something that is not a folder already has its name.
TEST(Trash, AVolumeWithoutAUsableTrashIsAnErrorAndTheItemStays) {
  testing::TempDir dir;
  std::string volume = dir.mkdir("volume");
  // The checks inside answer with numbers, 1 to 3 telling which expectation failed, and the result
  // is tested after the call.
  auto status = testing::runAsNamespaceRoot([&] {
    // unshare has to come first, so that the mount is made in the new namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", volume.c_str(), "tmpfs", 0, nullptr) != 0)
      return 77;
    // For user id 1000 the name is ".Trash-1000". The id is read inside the namespace, where
    // moveToTrash runs too. Each temporary stream closes at the end of its statement, so the
    // contents are written before the move.
    std::ofstream(volume + "/.Trash-" + std::to_string(::getuid())) << "not a folder";
    std::ofstream(volume + "/note.md") << "keep me";
    auto trashed = moveToTrash(volume + "/note.md");
    if (trashed) return 1;
    if (trashed.error() != TrashErrc::unavailable) return 2;
    if (read(volume + "/note.md") != "keep me") return 3;
    return 0;
  });
  if (!status) GTEST_SKIP() << "user namespaces are not available";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace orvane::platform
