// The stored forms of a folder's sort order and permanent filter.

#include <gtest/gtest.h>

#include "OrvaneCore/entries/SortOrderPayload.h"

namespace orvane {
namespace {

// Building the view from a C string leaves out its terminating zero, so the empty string becomes a
// span of no bytes.
std::vector<std::uint8_t> bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }
std::string text(const std::vector<std::uint8_t>& value) { return std::string(value.begin(), value.end()); }

// Compares the exact text, so a change in key order, spacing or value names fails here even if the
// decoder would still read the result.
TEST(SettingPayloadTest, EncodesCompactSortedJson) {
  EXPECT_EQ(text(encodeSortOrderPayload({WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::ascending, true})),
            R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":1})");
  // The size is checked on the raw bytes: the 76 characters of the text above and nothing after
  // them, such as a line end or a zero.
  EXPECT_EQ(encodeSortOrderPayload({WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Direction::ascending, true}).size(),
            76u);
  EXPECT_EQ(text(encodePermanentFilterPayload({WorkspacePermanentFilter::VisibleDocuments::markdownAndImages, false})),
            R"({"includesHiddenFiles":false,"version":1,"visibleDocuments":"markdownAndImages"})");
}

// Goes through 4 keys, 2 directions and 2 flags, 16 sort orders, and then 3 visibilities and 2
// flags, 6 filters. A new enumerator has to be added to these lists by hand to be covered.
TEST(SettingPayloadTest, EveryValueSurvivesTheRoundTrip) {
  using Key = WorkspaceSortOrder::Key;
  using Direction = WorkspaceSortOrder::Direction;
  for (Key key : {Key::name, Key::creationDate, Key::modificationDate, Key::kind}) {
    for (Direction direction : {Direction::ascending, Direction::descending}) {
      for (bool groups : {false, true}) {
        WorkspaceSortOrder order{key, direction, groups};
        // Compares the whole expected with the order, so a failed decode counts as unequal and
        // fails the check without its value being read.
        EXPECT_EQ(decodeSortOrderPayload(encodeSortOrderPayload(order)), order);
      }
    }
  }
  using Visible = WorkspacePermanentFilter::VisibleDocuments;
  for (Visible visible : {Visible::everything, Visible::markdownOnly, Visible::markdownAndImages}) {
    for (bool hidden : {false, true}) {
      WorkspacePermanentFilter filter{visible, hidden};
      EXPECT_EQ(decodePermanentFilterPayload(encodePermanentFilterPayload(filter)), filter);
    }
  }
}

// Each row differs from a readable payload in one respect, so the expected kind can be traced to a
// single check in the decoder.
TEST(SettingPayloadTest, DecodingChecksKeysTypesVersionAndNames) {
  using Kind = SettingPayloadError::Kind;
  // The rows mark the line between the two kinds: version 2 and the key "size" are well-typed but
  // unknown, hence corrupt, while version "1" and version 1.9 are not whole numbers and give
  // invalidJSON. An empty failure means the payload must decode; the values it decodes to are not
  // compared here.
  const struct {
    const char* name;
    const char* json;
    std::optional<Kind> failure;  // none: decodes
  } kSortOrders[] = {
      {"other key order, extra keys, white space",
       R"( { "version": 1, "key": "kind", "extra": [1], "direction": "descending", "groupsFoldersFirst": false } )",
       std::nullopt},
      {"version written as 1.0", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":1.0})",
       std::nullopt},
      {"version 2", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":2})", Kind::corrupt},
      {"direction up", R"({"direction":"up","groupsFoldersFirst":true,"key":"name","version":1})", Kind::corrupt},
      {"unknown key", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"size","version":1})", Kind::corrupt},
      {"no groupsFoldersFirst", R"({"direction":"ascending","key":"name","version":1})", Kind::invalidJSON},
      {"no version", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name"})", Kind::invalidJSON},
      {"boolean as text", R"({"direction":"ascending","groupsFoldersFirst":"true","key":"name","version":1})",
       Kind::invalidJSON},
      {"version as text", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":"1"})",
       Kind::invalidJSON},
      {"version 1.9", R"({"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":1.9})",
       Kind::invalidJSON},
      {"key as number", R"({"direction":"ascending","groupsFoldersFirst":true,"key":0,"version":1})", Kind::invalidJSON},
      {"an array", R"(["name"])", Kind::invalidJSON},
      {"not JSON", "sortOrder=name", Kind::invalidJSON},
      {"empty", "", Kind::invalidJSON},
      {"cut short", R"({"direction":"ascending","groupsFoldersFirst":tr)", Kind::invalidJSON},
  };
  for (const auto& c : kSortOrders) {
    // Adds the row's name to any failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto decoded = decodeSortOrderPayload(bytes(c.json));
    if (!c.failure) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful decode.
      EXPECT_TRUE(decoded) << decoded.error().describe();
    } else {
      // This must be an ASSERT: it leaves the test before the next line could ask a successful
      // result for its error.
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind, *c.failure) << decoded.error().describe();
    }
  }

  // The filter decoder has its own keys, so its rows are separate. Version 0 is a whole number and
  // therefore corrupt, and a hidden flag of 1 is not taken as true.
  const struct {
    const char* name;
    const char* json;
    std::optional<Kind> failure;
  } kFilters[] = {
      {"valid", R"({"includesHiddenFiles":true,"version":1,"visibleDocuments":"markdownOnly"})", std::nullopt},
      {"unknown documents", R"({"includesHiddenFiles":true,"version":1,"visibleDocuments":"images"})", Kind::corrupt},
      {"version 0", R"({"includesHiddenFiles":true,"version":0,"visibleDocuments":"everything"})", Kind::corrupt},
      {"no includesHiddenFiles", R"({"version":1,"visibleDocuments":"everything"})", Kind::invalidJSON},
      {"hidden as number", R"({"includesHiddenFiles":1,"version":1,"visibleDocuments":"everything"})",
       Kind::invalidJSON},
  };
  // Runs the same checks as the loop above, through the filter decoder.
  for (const auto& c : kFilters) {
    SCOPED_TRACE(c.name);
    auto decoded = decodePermanentFilterPayload(bytes(c.json));
    if (!c.failure) {
      EXPECT_TRUE(decoded) << decoded.error().describe();
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().kind, *c.failure) << decoded.error().describe();
    }
  }
  // Bytes that are not UTF-8 are not JSON text.
  EXPECT_FALSE(decodeSortOrderPayload(std::vector<std::uint8_t>{'{', '"', 0xff, '"', ':', '1', '}'}));
}

}  // namespace
}  // namespace orvane
