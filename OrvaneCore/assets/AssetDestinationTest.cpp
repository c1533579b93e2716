/*
 * Exercises the choice of an asset's place against files written into a temporary folder. The
 * first test runs a table: each row lays out its files, resolves a name, and checks the kind of
 * answer, the file name, the parent folder and how often the bytes were asked for. The second
 * resolves names that would climb out of the folder or name nothing, then checks the cleaned names
 * directly.
 */
#include "OrvaneCore/assets/AssetDestination.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace orvane {
namespace {

struct Fixture {
  testing::TempDir dir;
  CanonicalFileURL folder = *CanonicalFileURL::fromFilePath(dir.path());
  int calls = 0;
  // The callback keeps a pointer to this fixture to count its calls, so the fixture must outlive
  // it.
  std::function<std::optional<std::string>()> bytes(std::optional<std::string> value) {
    return [this, value] {
      ++calls;
      return value;
    };
  }
};

TEST(AssetDestination, FirstFreeNameOrAFileWithTheSameBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> existing;  // file → contents
    std::optional<std::string> newBytes;
    AssetDestination::Case kind;
    const char* expected;
    int calls;
  } const kCases[] = {
      {"free first name", {}, "png", AssetDestination::Case::free, "cat.png", 0},
      {"other bytes", {{"cat.png", "other"}}, "png", AssetDestination::Case::free, "cat 2.png", 1},
      {"reused", {{"cat.png", "other"}, {"cat 2.png", "png"}}, "png", AssetDestination::Case::alreadyStored,
       "cat 2.png", 1},
      {"no extension", {{"notes", "x"}}, "y", AssetDestination::Case::free, "notes 2", 1},
      {"unknown bytes never match", {{"cat.png", "png"}}, std::nullopt, AssetDestination::Case::free, "cat 2.png", 1},
      {"same identity taken", {{"CAT.PNG", "other"}}, "png", AssetDestination::Case::free, "cat 2.png", 1},
      {"same bytes under another spelling", {{"Cat.png", "png"}}, "png", AssetDestination::Case::alreadyStored,
       "Cat.png", 1},
      {"a folder takes the name", {{"cat.png/inner", "x"}}, "png", AssetDestination::Case::free, "cat 2.png", 1},
      {"same bytes under another name", {{"dog.png", "other"}, {"pic 2.PNG", "png"}}, "png",
       AssetDestination::Case::alreadyStored, "pic 2.PNG", 1},
      {"other bytes under another name", {{"dog.png", "other"}}, "png", AssetDestination::Case::free, "cat.png", 1},
      {"another extension is not read", {{"cat.jpg", "png"}, {"notes", "png"}}, "png", AssetDestination::Case::free,
       "cat.png", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The row's label picks the wanted name, so renaming "no extension" would make that row ask
    // for cat.png.
    std::string filename = std::string(c.name) == "no extension" ? "notes" : "cat.png";
    Fixture f;
    // Written before resolving, because the folder is listed once, when the index is built inside
    // resolve.
    for (const auto& [file, content] : c.existing) f.dir.write(file, content);
    auto destination = AssetDestination::resolve(filename, f.folder, f.bytes(c.newBytes));
    EXPECT_EQ(destination.kind(), c.kind);
    EXPECT_EQ(destination.url().filename(), c.expected);
    EXPECT_EQ(destination.url().deletingLastPathComponent(), f.folder);
    EXPECT_EQ(f.calls, c.calls) << "the bytes are asked for at most once";
  }
}

TEST(AssetDestination, NamesThatCouldLeaveTheFolderStayInside) {
  Fixture f;
  // "../../etc/passwd" becomes "..-..-etc-passwd", while ".." and "" become "asset".
  for (const char* hostile : {"../../etc/passwd", "..", ".", "", "a/b.png"}) {
    SCOPED_TRACE(hostile);
    auto destination = AssetDestination::resolve(hostile, f.folder, f.bytes("x"));
    EXPECT_EQ(destination.url().deletingLastPathComponent(), f.folder);
  }
  EXPECT_EQ(AssetDestination::safeFilename("a/b.png"), "a-b.png");
  // The length is passed because a C string would stop at the NUL; 8 counts it and the seven other
  // bytes.
  EXPECT_EQ(AssetDestination::safeFilename(std::string("n\0ul.png", 8)), "nul.png");
}

}  // namespace
}  // namespace orvane
