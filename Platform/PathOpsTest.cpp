/*
 * Checks the path text operations on literal strings, so nothing has to exist on disk. The first
 * test holds the light and the full standardization against each other for the same input; the
 * second covers splitting, naming and joining.
 */
#include "Platform/PathOps.h"

#include <gtest/gtest.h>

namespace orvane::platform::path {
namespace {

// In "/a/b/../../.." the first two ".." use up b and a, which leaves one directly below the root:
// light keeps it as "/..", full drops it.
TEST(PathOps, Standardization) {
  struct Case {
    const char* input;
    const char* light;
    const char* full;
  } const kCases[] = {
      {"/a/./b/../c.md", "/a/c.md", "/a/c.md"},
      {"/a//b", "/a//b", "/a/b"},
      {"/a/b/", "/a/b/", "/a/b"},
      {"/../a", "/../a", "/a"},
      {"/a/b/../../..", "/..", "/"},
      {"/", "/", "/"},
      {"/a/..", "/", "/"},
      {"/a/b/./", "/a/b/", "/a/b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(lightStandardized(c.input), c.light);
    EXPECT_EQ(fullStandardized(c.input), c.full);
  }
}

TEST(PathOps, ComponentsAndNames) {
  EXPECT_EQ(components("/a//b/"), (std::vector<std::string>{"/", "a", "b"}));
  EXPECT_EQ(components("/"), (std::vector<std::string>{"/"}));
  EXPECT_EQ(componentCount("/a//b/"), 3u);
  EXPECT_EQ(componentCount("/"), 1u);

  // A dot at either end of the name yields no extension, so ".hidden" and "trailing." stay whole
  // in the stem.
  struct Case {
    const char* path;
    const char* last;
    const char* extension;
    const char* stem;
    const char* parent;
  } const kCases[] = {
      {"/n/Note.md", "Note.md", "md", "Note", "/n"},
      {"/n/archive.tar.gz", "archive.tar.gz", "gz", "archive.tar", "/n"},
      {"/n/.hidden", ".hidden", "", ".hidden", "/n"},
      {"/n/v1.2", "v1.2", "2", "v1", "/n"},
      {"/n/trailing.", "trailing.", "", "trailing.", "/n"},
      {"/top", "top", "", "top", "/"},
      {"/n/dir/", "dir", "", "dir", "/n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lastComponent(c.path), c.last);
    EXPECT_EQ(extension(c.path), c.extension);
    EXPECT_EQ(stem(c.path), c.stem);
    EXPECT_EQ(parent(c.path), c.parent);
  }
  EXPECT_EQ(appending("/a/", "/b"), "/a/b");
  EXPECT_EQ(appending("/", "b"), "/b");
}

}  // namespace
}  // namespace orvane::platform::path
