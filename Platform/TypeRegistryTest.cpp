/*
 * Checks the shared type registry against the system's MIME database and against two types the
 * tests declare themselves. The registry is one object for the whole process, so whatever a test
 * declares stays there for the tests that run after it.
 */
#include "Platform/TypeRegistry.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(TypeRegistry, AnswersMediaFamiliesFromTheMimeDatabase) {
  auto& registry = TypeRegistry::shared();
  struct Case {
    // mp3 appears twice because audio must fail the movie family yet pass the audiovisual one;
    // "JPG" covers upper-case input.
    const char* extension;
    std::string_view supertype;
    bool conforms;
  } const kCases[] = {
      {"png", kImageType, true},    {"JPG", kImageType, true},     {"mov", kMovieType, true},
      {"mp4", kMovieType, true},    {"mp3", kMovieType, false},    {"mp3", kAudiovisualContentType, true},
      {"pdf", kImageType, false},   {"zip", kZipArchiveType, true}, {"png", kZipArchiveType, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extension);
    auto type = registry.typeForExtension(c.extension);
    ASSERT_TRUE(type);
    EXPECT_EQ(registry.conforms(*type, c.supertype), c.conforms);
  }
  EXPECT_FALSE(registry.typeForExtension("qqqzzz"));
  EXPECT_FALSE(registry.typeForExtension(""));
  EXPECT_FALSE(registry.description("image/png").empty());
}

TEST(TypeRegistry, DeclaredTypesComeFirstAndConformThroughTheirParents) {
  auto& registry = TypeRegistry::shared();
  registry.declare({"test.parent", {}, {"tparent"}, "", "Parent Kind", ""});
  registry.declare({"test.child", {"test.parent"}, {"tchild", "png2"}, "", "", ""});
  // The extension was declared in lower case, so this match needs case folding.
  EXPECT_EQ(registry.typeForExtension("TCHILD"), "test.child");
  EXPECT_TRUE(registry.conforms("test.child", "test.parent"));
  EXPECT_FALSE(registry.conforms("test.parent", "test.child"));
  EXPECT_EQ(registry.description("test.parent"), "Parent Kind");
}

}  // namespace
}  // namespace orvane::platform
