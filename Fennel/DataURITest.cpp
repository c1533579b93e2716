/*
 * Exercises data URI parsing through its public interface: accepted texts, refused texts and the
 * size limit. The first two tests are table driven, each row carrying a name that SCOPED_TRACE
 * adds to a failure. Accepted rows go through fromString, refused ones through both parse and
 * fromString, so the two entry points are held to the same verdict. The cap test builds its
 * payloads at run time from kMaxDataURIBytes and so follows a change of that constant.
 */
#include "Fennel/DataURI.h"

#include <gtest/gtest.h>

namespace fennel {
namespace {

// Takes a string_view so the length travels with the text; the one-byte payload holding only a
// zero byte would vanish if it were read as a C string.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DataURITest, ParsesWhatNotesEmbed) {
  const struct {
    const char* name;
    std::string text;
    const char* mediaType;
    std::string data;
    bool image;
    std::optional<std::string> extension;
  } kCases[] = {
      {"PNG, base64", "data:image/png;base64,iVBORw0KGgo=", "image/png", "\x89PNG\r\n\x1A\n", true, "png"},
      {"JPEG, upper case, white space and no padding", "  DATA:Image/JPEG;BASE64,/9j/ 4A\n==  ",
       "image/jpeg", "\xFF\xD8\xFF\xE0", true, "jpg"},
      {"percent-escaped base64", "data:image/gif;base64,R0lG%4FDlh", "image/gif", "GIF89a", true, "gif"},
      {"URL-safe alphabet", "data:image/webp;base64,-_8", "image/webp", "\xFB\xFF", true, "webp"},
      {"SVG in percent encoding", "data:image/svg+xml,%3Csvg%2F%3E", "image/svg+xml", "<svg/>", true, "svg"},
      {"no media type", "data:,Hello%2C%20World", "text/plain", "Hello, World", false, "txt"},
      {"a lone percent stays", "data:text/plain,100%", "text/plain", "100%", false, "txt"},
      {"parameters", "data:text/plain;charset=UTF-8;base64,w6k=", "text/plain", "\xC3\xA9", false, "txt"},
      {"image of an unusual kind", "data:image/x-weird;base64,AA==", "image/x-weird", std::string(1, '\0'), true,
       std::nullopt},
      {"empty payload", "data:image/png;base64,", "image/png", "", true, "png"},
  };
  // The ASSERT inside the loop returns from the whole test, so the first row that fails to parse
  // hides the rows after it, while EXPECT failures let the loop go on.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto uri = DataURI::fromString(c.text);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->mediaType(), c.mediaType);
    EXPECT_EQ(uri->data(), bytes(c.data));
    EXPECT_EQ(uri->isImage(), c.image);
    EXPECT_EQ(uri->preferredFilenameExtension(), c.extension);
  }
  // The table has no column for parameters, so they are checked here: "base64" must not be counted
  // among them, and "UTF-8" keeps its case.
  auto uri = DataURI::fromString("data:text/plain;charset=UTF-8;base64,w6k=");
  ASSERT_EQ(uri->parameters().size(), 1u);
  EXPECT_EQ(uri->parameters()[0], (std::pair<std::string, std::string>{"charset", "UTF-8"}));
  EXPECT_TRUE(uri->isBase64());
}

TEST(DataURITest, SaysWhyATextIsNotOne) {
  const struct {
    const char* name;
    std::string text;
    DataURIError error;
  } kCases[] = {
      {"a path", "assets/cat.png", DataURIError::notDataURI},
      {"a web address", "https://example.com/data:x,y", DataURIError::notDataURI},
      {"no comma", "data:image/png;base64", DataURIError::notDataURI},
      {"empty", "", DataURIError::notDataURI},
      {"media type without subtype", "data:image;base64,AA==", DataURIError::malformedMediaType},
      {"media type with spaces", "data:im age/png,x", DataURIError::malformedMediaType},
      {"parameter without value", "data:text/plain;charset,x", DataURIError::malformedMediaType},
      {"invalid base64 character", "data:image/png;base64,AA*A", DataURIError::invalidBase64},
      {"impossible base64 length", "data:image/png;base64,AAAAA", DataURIError::invalidBase64},
      {"padding in the middle", "data:image/png;base64,AA==AA", DataURIError::invalidBase64},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto parsed = DataURI::parse(c.text);
    // Reading error() of an expected that holds a value is undefined, hence the ASSERT before it.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
    EXPECT_FALSE(describe(parsed.error()).empty());
    EXPECT_FALSE(DataURI::fromString(c.text));
  }
}

TEST(DataURITest, RefusesPayloadsOverTheCap) {
  // 64 MiB / 3 is 22369621 groups; two more make 67108869 decoded bytes, 5 over the cap of
  // 67108864.
  std::string payload((kMaxDataURIBytes / 3 + 2) * 4, 'A');
  auto parsed = DataURI::parse("data:image/png;base64," + payload);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), DataURIError::tooLarge);
  auto plain = DataURI::parse("data:text/plain," + std::string(kMaxDataURIBytes + 1, 'x'));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), DataURIError::tooLarge);
}

}  // namespace
}  // namespace fennel
