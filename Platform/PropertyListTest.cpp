/*
 * Tests the property list reader and writer with round trips, limits and malformed input. Ordinary
 * binary input comes from the encoder itself, while the builders at the top lay out raw objects
 * for shapes such as cycles, shared arrays and keys holding a NUL. Each case of bad input names a
 * part of the expected reason, so a test passes only when the intended check refuses it.
 */
#include "Platform/PropertyList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

using ::testing::HasSubstr;

// A binary property list of raw objects (object 0 is the top; references are two bytes),
// built by hand so that shapes no encoder would write can be tried.
std::string binaryPlist(const std::vector<std::string>& objects) {
  // The parts follow one another as magic, objects, offset table and trailer; each offset is noted
  // just before its object is appended.
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes += object;
  }
  const std::uint64_t tableOffset = bytes.size();
  for (auto offset : offsets) {
    // Four bytes per offset, the most significant first, to match the offset size set in the
    // trailer.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((offset >> shift) & 0xFF);
  }
  std::string trailer(32, '\0');
  trailer[6] = 4;  // offset size
  trailer[7] = 2;  // reference size
  auto put = [&](int at, std::uint64_t value) {
    // Writes 64 bits with the high byte first: 300 becomes six zero bytes, then 01 and 2C.
    for (int i = 0; i < 8; ++i) trailer[at + i] = static_cast<char>((value >> (56 - 8 * i)) & 0xFF);
  };
  // The object count, the index of the top object and the start of the offset table, at the places
  // where the reader looks for them.
  put(8, objects.size());
  put(16, 0);
  put(24, tableOffset);
  return bytes + trailer;
}

// 258 becomes 01 02. The braces build the string from two characters, so the leading zero byte of
// a small index is kept.
std::string reference(std::uint16_t index) { return {static_cast<char>(index >> 8), static_cast<char>(index & 0xFF)}; }

// Arrays holding the given references.
std::string binaryArrays(const std::vector<std::vector<std::uint16_t>>& arrays) {
  std::vector<std::string> objects;
  for (const auto& references : arrays) {
    std::string object;
    // Fourteen is the largest count that fits in the low four bits, as 15 there means that a
    // separate count follows. Fifteen references therefore begin AF 11 00 0F.
    if (references.size() < 15) {
      object += static_cast<char>(0xA0 | references.size());
    } else {
      object += {static_cast<char>(0xAF), 0x11};  // a two-byte count follows
      object += reference(static_cast<std::uint16_t>(references.size()));
    }
    for (auto index : references) object += reference(index);
    objects.push_back(object);
  }
  return binaryPlist(objects);
}

// A dictionary with one key, given as a raw text object, and a data value.
std::string binaryDictionaryWithKey(const std::string& keyObject) {
  // 0xD1 is a dictionary of one pair, whose key is object 1 and whose value is object 2; 0x41 then
  // starts a data value of one byte, "x".
  return binaryPlist({"\xD1" + reference(1) + reference(2), keyObject, "\x41x"});
}

// A failure is recorded but does not stop the calling test, which then compares against an empty
// list.
PropertyListDataDictionary decodedEntries(std::string_view bytes) {
  auto decoded = decodeDataDictionary(bytes);
  EXPECT_TRUE(decoded) << (decoded ? "" : decoded.error().describe());
  if (!decoded || !std::holds_alternative<PropertyListDataDictionary>(*decoded)) {
    ADD_FAILURE() << "not a dictionary of data";
    return {};
  }
  return std::get<PropertyListDataDictionary>(*decoded);
}

// The entries are compared as a list, so a change of order would fail too. The keys with umlauts,
// an accent and an emoji cover text beyond ASCII, and the length of 70,000 does not fit in 16
// bits.
TEST(PropertyListTest, BinaryRoundTripKeepsOrderAndBytes) {
  const PropertyListDataDictionary entries = {
      {"/home/me/Notes", "\x01\x00\xff binary"},
      {"/home/me/Ärger/Café", std::string("with\0nul", 8)},
      {"/home/me/📝 emoji", ""},
      {"/a", std::string(70'000, 'x')},
  };
  auto encoded = encodeBinaryDataDictionary(entries);
  ASSERT_TRUE(encoded) << encoded.error().describe();
  EXPECT_TRUE(encoded->starts_with("bplist00"));
  EXPECT_EQ(decodedEntries(*encoded), entries);
}

TEST(PropertyListTest, RepeatedKeyKeepsTheLaterValue) {
  auto encoded = encodeBinaryDataDictionary({{"/a", "old"}, {"/b", "b"}, {"/a", "new"}});
  ASSERT_TRUE(encoded);
  // The new value stands first, in the place of the old one, not at the end where it was given.
  EXPECT_EQ(decodedEntries(*encoded), (PropertyListDataDictionary{{"/a", "new"}, {"/b", "b"}}));
}

TEST(PropertyListTest, ReadsXml) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist>
<plist version="1.0">
<dict>
  <key>/x/Notes</key>
  <data>AAEC</data>
  <key>/x/Empty</key>
  <data></data>
</dict>
</plist>)";
  // AAEC is base64 for the bytes 0, 1 and 2; the explicit length keeps the leading NUL in the
  // expected string.
  EXPECT_EQ(decodedEntries(xml), (PropertyListDataDictionary{{"/x/Notes", std::string("\0\1\2", 3)}, {"/x/Empty", ""}}));
}

// The answer must hold a value here: the list was readable, only its shape differs. In the "string
// value" case the first entry is good data, yet the second turns the whole answer into a mismatch.
TEST(PropertyListTest, OtherShapesAreMismatchesNotErrors) {
  const struct {
    const char* name;
    std::string xml;
    const char* description;
  } kCases[] = {
      {"array", "<plist><array><data>AA==</data></array></plist>", "the top level is an array"},
      {"string", "<plist><string>hi</string></plist>", "the top level is a string"},
      {"string value", "<plist><dict><key>/a</key><data>AA==</data><key>/b</key><string>x</string></dict></plist>",
       "the value of \"/b\" is a string"},
      {"nested dictionary", "<plist><dict><key>/a</key><dict/></dict></plist>", "the value of \"/a\" is a dictionary"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeDataDictionary(c.xml);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    ASSERT_TRUE(std::holds_alternative<PropertyListShapeMismatch>(*decoded));
    EXPECT_EQ(std::get<PropertyListShapeMismatch>(*decoded).description, c.description);
  }
  // An empty dictionary has no value of a wrong type, so it counts as a dictionary of data.
  auto empty = decodeDataDictionary("<plist><dict/></plist>");
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<PropertyListDataDictionary>(*empty), PropertyListDataDictionary{});
}

// The key is matched exactly, so "url" does not answer for "URL".
TEST(PropertyListTest, TextOfOneKey) {
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string> text;  // none: a shape mismatch
  } kCases[] = {
      {"xml", "<plist><dict><key>URL</key><string>https://example.org/a b</string></dict></plist>",
       "https://example.org/a b"},
      {"missing key", "<plist><dict><key>url</key><string>x</string></dict></plist>", std::nullopt},
      {"not text", "<plist><dict><key>URL</key><integer>3</integer></dict></plist>", std::nullopt},
      {"not a dictionary", "<plist><array><string>x</string></array></plist>", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodeDictionaryText(c.bytes, "URL");
    ASSERT_TRUE(decoded) << decoded.error().describe();
    if (c.text) {
      ASSERT_TRUE(std::holds_alternative<std::string>(*decoded));
      EXPECT_EQ(std::get<std::string>(*decoded), *c.text);
    } else {
      EXPECT_TRUE(std::holds_alternative<PropertyListShapeMismatch>(*decoded));
    }
  }
  EXPECT_FALSE(decodeDictionaryText("not a plist", "URL"));
  // The 64 bytes are over the limit of 16 and are refused for their size before their content is
  // looked at.
  EXPECT_FALSE(decodeDictionaryText(std::string(64, 'x'), "URL", PropertyListLimits{.maxBytes = 16}));
}

TEST(PropertyListTest, DamagedOrHostileInputIsAnErrorWithAReason) {
  auto valid = encodeBinaryDataDictionary({{"/home/me/Notes", std::string(64, 'd')}});
  ASSERT_TRUE(valid);
  std::string wrongTrailer = *valid;
  wrongTrailer[wrongTrailer.size() - 1] = '\x7f';  // offset table beyond the end

  std::string deepXml = "<plist>";
  // Forty levels are more than the default 32, so the scan stops at the 33rd opening tag.
  for (int i = 0; i < 40; ++i) deepXml += "<array>";
  for (int i = 0; i < 40; ++i) deepXml += "</array>";
  deepXml += "</plist>";

  std::vector<std::vector<std::uint16_t>> chain(40);
  // Array i refers to array i + 1, and the last one stays empty, which gives a binary list 40
  // levels deep.
  for (std::uint16_t i = 0; i + 1 < 40; ++i) chain[i] = {static_cast<std::uint16_t>(i + 1)};
  // Eight levels of fifteen references to the next level: 15^8 arrays once expanded.
  std::vector<std::vector<std::uint16_t>> shared(9);
  // The ninth array stays empty. The whole file takes only 349 bytes, so the byte limit cannot
  // catch it; counting references does.
  for (std::uint16_t i = 0; i < 8; ++i) shared[i].assign(15, static_cast<std::uint16_t>(i + 1));

  // Cutting five bytes off moves the last 32 bytes, so the reader finds the widths in the wrong
  // place and refuses them. The cycle is one array that refers to itself and runs into the depth
  // limit. In the UTF-16 key the units are 00 2F and 00 00, and only the second is a NUL. The text
  // past the end claims 127 characters but has far fewer bytes before the offset table.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } kCases[] = {
      {"empty", "", "no bytes"},
      {"text", "this is not a property list", "neither a binary nor a valid XML"},
      {"unclosed xml", "<plist><dict><key>/a</key><data>AA==</data>", "neither a binary nor a valid XML"},
      {"truncated binary", valid->substr(0, valid->size() - 5), "trailer"},
      {"binary header only", "bplist00", "too short"},
      {"bad trailer", wrongTrailer, "outside the file"},
      {"deep xml", deepXml, "nested deeper than 32 levels"},
      {"deep binary", binaryArrays(chain), "nested deeper than 32 levels"},
      {"cycle", binaryArrays({{0}}), "nested deeper than 32 levels"},
      {"shared references", binaryArrays(shared), "more than 200000 objects"},
      {"missing object", binaryArrays({{5}}), "missing object"},
      {"UTF-16 key with NUL", binaryDictionaryWithKey(std::string("\x62\0/\0\0", 5)), "NUL character"},
      {"ASCII key with NUL", binaryDictionaryWithKey(std::string("\x53/a\0b", 5)), "NUL character"},
      {"XML key with NUL", std::string("<plist><dict><key>/a\0b</key><data>AA==</data></dict></plist>", 58),
       "NUL character"},
      {"text past the end", binaryDictionaryWithKey("\x5F\x10\x7F/a"), "runs past"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto started = std::chrono::steady_clock::now();
    auto decoded = decodeDataDictionary(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_THAT(decoded.error().describe(), HasSubstr(c.reason));
    // The generous bound would be missed if the shared arrays were really expanded, but the walk
    // gives up at 200,000 objects.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "checked, not expanded";
  }
}

TEST(PropertyListTest, LimitsApplyToBothDirections) {
  // Seven objects are exactly a dictionary with three keys and three values; four entries need
  // nine.
  const PropertyListLimits small{.maxBytes = 200, .maxDepth = 32, .maxObjects = 7};
  const PropertyListDataDictionary three = {{"/a", "1"}, {"/b", "2"}, {"/c", "3"}};
  const PropertyListDataDictionary four = {{"/a", "1"}, {"/b", "2"}, {"/c", "3"}, {"/d", "4"}};
  EXPECT_TRUE(encodeBinaryDataDictionary(three, small));
  auto tooMany = encodeBinaryDataDictionary(four, small);
  ASSERT_FALSE(tooMany);
  EXPECT_THAT(tooMany.error().describe(), HasSubstr("limit of 7 objects"));
  // Written under the default limits, the four entries stay under 200 bytes, so it is the object
  // count that makes the reader refuse them.
  auto written = encodeBinaryDataDictionary(four);
  ASSERT_TRUE(written);
  EXPECT_FALSE(decodeDataDictionary(*written, small)) << "what the encoder refuses, the decoder refuses";

  // The value alone is over 200 bytes, so the encoder refuses it while adding up the entries,
  // before anything is built.
  auto tooLarge = encodeBinaryDataDictionary({{"/a", std::string(300, 'x')}}, small);
  ASSERT_FALSE(tooLarge);
  EXPECT_THAT(tooLarge.error().describe(), HasSubstr("200 bytes"));
  // One byte over the limit is enough for a refusal.
  EXPECT_FALSE(decodeDataDictionary(std::string(201, ' '), small));
}

TEST(PropertyListTest, KeysMustBeText) {
  // The explicit length keeps the NUL inside the first key; the bytes FF and FE in the second
  // never occur in UTF-8. Both keys meet the same check and the same message.
  for (const std::string& key : {std::string("/a\0b", 4), std::string("/bad\xff\xfe")}) {
    auto encoded = encodeBinaryDataDictionary({{key, "x"}});
    ASSERT_FALSE(encoded);
    EXPECT_THAT(encoded.error().describe(), HasSubstr("UTF-8"));
  }
}

}  // namespace
}  // namespace orvane::platform
