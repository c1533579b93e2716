#include "OrvaneCore/assets/AssetFolderIndex.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/TempDir.h"

namespace orvane {
namespace {

// Stores files through one index as a drop of many files does: resolve, write, tell the index.
// The folder is listed at the first store.
struct Batch {
  testing::TempDir dir;
  CanonicalFileURL folder = *CanonicalFileURL::fromFilePath(dir.path());
  std::optional<AssetFolderIndex> index;
  int calls = 0;

  // The name the file ends up under, with "=" before it when existing bytes were reused.
  std::string store(const std::string& name, const std::string& bytes) {
    if (!index) index.emplace(folder);
    auto destination = index->resolve(name, [&]() -> std::optional<std::string> {
      ++calls;
      return bytes;
    });
    if (destination.kind() == AssetDestination::Case::alreadyStored) return "=" + destination.url().filename();
    dir.write(destination.url().filename(), bytes);
    index->didStore(destination.url().filename(), bytes);
    return destination.url().filename();
  }
};

TEST(AssetFolderIndex, ManyFilesOfOneOperationFollowTheRuleOfSingleOnes) {
  Batch b;
  b.dir.write("cat.png", "old");
  b.dir.write("Dog.PNG", "dog");
  b.dir.write("cat.jpg", "new");
  const struct {
    const char* name;
    const char* bytes;
    const char* expected;
    int calls;  // how often the new file's bytes were asked for
  } kSteps[] = {
      {"cat.png", "new", "cat 2.png", 1},     // taken, other bytes; a .jpg never counts
      {"cat.png", "newer", "cat 3.png", 1},   // numbering goes on past names stored meanwhile
      {"other.png", "new", "=cat 2.png", 1},  // stored in this operation, found by its bytes
      {"x.png", "dog", "=Dog.PNG", 1},        // listed at the start, found under any name
      {"CAT.png", "third", "CAT 4.png", 1},   // identity: "cat 4" is what is free
      {"cat.png", "fourth", "cat 5.png", 1},
      {"a/b.png", "b", "a-b.png", 1},         // a plain name first
      {"blob", "x", "blob", 0},               // nothing of its kind to compare with
      {"blob", "y", "blob 2", 1},
      {"blob", "x", "=blob", 1},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name + std::string(" ") + step.bytes);
    b.calls = 0;
    EXPECT_EQ(b.store(step.name, step.bytes), step.expected);
    EXPECT_EQ(b.calls, step.calls);
  }
}

TEST(AssetFolderIndex, WhatOtherProgramsDoMeanwhileIsNeverWrittenOverNorWronglyReused) {
  Batch b;
  b.dir.write("a.png", "aa");
  EXPECT_EQ(b.store("n.png", "bb"), "n.png");  // a.png measured and read: "aa"
  // a.png now holds other bytes of the same size: the hash remembered for it must not make
  // the index reuse it for bytes it no longer holds.
  b.dir.write("a.png", "ab");
  EXPECT_EQ(b.store("a.png", "aa"), "a 2.png");
  // A name taken after the listing is still taken, and its bytes still count.
  b.dir.write("late.png", "late");
  EXPECT_EQ(b.store("late.png", "other"), "late 2.png");
  EXPECT_EQ(b.store("again.png", "late"), "=late.png");
  // A folder with the name takes it.
  b.dir.mkdir("dir.png");
  EXPECT_EQ(b.store("dir.png", "x"), "dir 2.png");

  // A link never holds the bytes it leads to: they may lie anywhere.
  Batch c;
  c.dir.write("sub/t", "linked");
  std::filesystem::create_symlink(c.dir / "sub/t", c.dir / "ln.png");
  EXPECT_EQ(c.store("new.png", "linked"), "new.png");
}

TEST(AssetFolderIndex, GivenTheNewFilesSizeItsBytesAreReadOnlyWhenAFileOfTheKindHasThatSize) {
  testing::TempDir dir;
  dir.write("a.png", "aa");
  AssetFolderIndex index(*CanonicalFileURL::fromFilePath(dir.path()));
  int calls = 0;
  auto bytes = [&](std::string value) {
    return [&calls, value]() -> std::optional<std::string> {
      ++calls;
      return value;
    };
  };
  EXPECT_EQ(index.resolve("b.png", bytes("bbb"), 3).url().filename(), "b.png");
  EXPECT_EQ(calls, 0);
  auto same = index.resolve("c.png", bytes("aa"), 2);
  EXPECT_EQ(same.kind(), AssetDestination::Case::alreadyStored);
  EXPECT_EQ(same.url().filename(), "a.png");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(index.resolve("a.png", bytes("zzz"), 3).url().filename(), "a 2.png") << "the name is still taken";
}

}  // namespace
}  // namespace orvane
