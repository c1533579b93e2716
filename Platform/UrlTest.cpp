/*
 * Checks URL parsing, resolution against a base, the trailing-slash mark of folders and percent
 * coding, using literal text and no files on disk.
 */
#include "Platform/Url.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(Url, ParsesSchemesHostsAndDecodedPaths) {
  auto file = URL::parse("file:///home/me/My%20Notes/Caf%C3%A9.md");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isFileURL());
  EXPECT_EQ(file->path(), "/home/me/My Notes/Caf\xC3\xA9.md");
  EXPECT_EQ(file->pathExtension(), "md");
  EXPECT_EQ(file->absoluteString(), "file:///home/me/My%20Notes/Caf%C3%A9.md");

  auto web = URL::parse("HTTPS://example.org/a/b?x=1#frag");
  ASSERT_TRUE(web);
  EXPECT_EQ(web->scheme(), "https");
  EXPECT_FALSE(web->isFileURL());
  EXPECT_EQ(web->host(), "example.org");
  EXPECT_EQ(web->query(), "x=1");
  EXPECT_EQ(web->fragment(), "frag");

  // In order: a cut-off escape, non-hex digits, a space, a tab, and a scheme that starts with a
  // digit.
  for (const char* bad : {"file:///a%2", "file:///a%zz", "has space", "tab\there", "1http://x"}) {
    EXPECT_FALSE(URL::parse(bad)) << bad;
  }
}

TEST(Url, RelativeReferencesResolveAgainstTheirBase) {
  URL base = URL::fileURL("/notes/daily/today.md");
  // The last segment "today.md" is dropped before ".." applies, which then removes "daily"; the
  // escape in the name is decoded.
  auto image = URL::parse("../assets/cat%201.png", base);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->isFileURL());
  EXPECT_EQ(image->path(), "/notes/assets/cat 1.png");
  // Two of the four ".." use up /notes/daily, and the other two are dropped.
  auto escaping = URL::parse("../../../../etc/passwd", base);
  ASSERT_TRUE(escaping);
  EXPECT_EQ(escaping->path(), "/etc/passwd");  // resolution stops at the root
  auto absolute = URL::parse("https://x.org/y", base);
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->scheme(), "https");
}

TEST(Url, FileURLsKeepTheDirectoryMark) {
  EXPECT_TRUE(URL::fileURL("/a/b", true).hasDirectoryPath());
  EXPECT_TRUE(URL::fileURL("/a/b/").hasDirectoryPath());
  EXPECT_FALSE(URL::fileURL("/a/b/", false).hasDirectoryPath());
  EXPECT_EQ(URL::fileURL("/a/b/").path(), "/a/b");
  // The root keeps its only slash, since stripping it would leave an empty path.
  EXPECT_EQ(URL::fileURL("/").path(), "/");
}

TEST(Url, PercentCoding) {
  EXPECT_EQ(percentEncoded("a b/c\xC3\xA9"), "a%20b/c%C3%A9");
  EXPECT_EQ(percentDecoded("a%20b"), "a b");
  EXPECT_FALSE(percentDecoded("%4"));
  EXPECT_FALSE(percentDecoded("%"));
}

}  // namespace
}  // namespace orvane::platform
