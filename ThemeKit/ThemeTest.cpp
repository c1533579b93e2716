/*
 * Checks key path lookup, writing, typed reads and the limits on what may become a theme. Most
 * tests build a theme from a JSON literal through one helper and compare items or values; the file
 * tests write real files into a temporary folder and compare the error kind. The limits are tried
 * on both sides, at the cap and one past it, for files and for parsed values.
 */
#include "ThemeKit/Theme.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace themekit {
namespace {

// The text must be valid JSON, since parse throws otherwise. A refused theme fails the test but
// still returns null, because gtest's fatal ASSERT macros cannot be used in a function that
// returns a value.
std::shared_ptr<Theme> themeOf(std::string_view json) {
  auto theme = Theme::fromJSONObject(ThemeValue::parse(json));
  EXPECT_TRUE(theme.has_value());
  return theme ? *theme : nullptr;
}

std::vector<std::string> keysOf(const std::vector<ThemeItem>& items) {
  std::vector<std::string> keys;
  for (const auto& item : items) keys.push_back(item.key);
  return keys;
}

// Builds exactly `depth` levels, the innermost one empty: nested(3) gives {"k":{"k":{}}} and
// nested(3, '[') gives [[[]]]. Both loops start at 1 because the middle line already supplies one
// level.
std::string nested(int depth, char open = '{') {
  std::string text;
  for (int i = 1; i < depth; ++i) text += open == '{' ? "{\"k\":" : "[";
  text += open == '{' ? "{}" : "[]";
  for (int i = 1; i < depth; ++i) text += open == '{' ? '}' : ']';
  return text;
}

TEST(Theme, ItemsKeepFileOrderAndKeyPathsReachIntoGroups) {
  auto theme = themeOf(R"({"z": 1, "editor": {"text size": 15, "headers": {"h2": {"weight": 700}, "h1": {}}},
                           "a": "x"})");
  EXPECT_EQ(keysOf(theme->themeItems()), (std::vector<std::string>{"z", "editor", "a"}));
  auto editor = theme->themeItemForKeyPath("editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(keysOf(editor->childItems), (std::vector<std::string>{"text size", "headers"}));
  auto headers = theme->themeItemForKeyPath("editor.headers");
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->key, "headers");
  EXPECT_EQ(keysOf(headers->childItems), (std::vector<std::string>{"h2", "h1"}));
  EXPECT_TRUE(headers->childItems[1].childItems.empty()) << "an empty object has no children";
  EXPECT_EQ(theme->themeItemForKeyPath("editor.headers.h2.weight")->value, 700);

  // In turn: no key at all, an empty key at the end, the start and the middle, a step into a
  // number, an absent key, and a key that differs only in case.
  for (const char* nowhere :
       {"", "editor.", ".editor", "editor..text size", "editor.text size.x", "missing", "editor.Text size"}) {
    SCOPED_TRACE(nowhere);
    EXPECT_EQ(theme->valueForKeyPath(nowhere), nullptr);
    EXPECT_FALSE(theme->themeItemForKeyPath(nowhere));
  }
}

TEST(Theme, SetThemeValueMakesOrReplacesTheGroupsOnTheWay) {
  auto theme = themeOf(R"({"editor": {"text size": 15, "code": "not a group"}, "meta": {}})");
  theme->setThemeValue(17, "editor.text size");
  // "code" holds a string here, so it has to become an object before the new key can go in.
  theme->setThemeValue("#ffffff", "editor.code.background color");
  theme->setThemeValue(true, "new.group.flag");
  // These three paths are empty or contain an empty key; the comparison below shows that they add
  // nothing, not even a partial group.
  theme->setThemeValue(1, "");
  theme->setThemeValue(1, "editor..x");
  theme->setThemeValue(1, "editor.");
  EXPECT_EQ(theme->json(), ThemeValue::parse(R"({"editor": {"text size": 17, "code": {"background color": "#ffffff"}},
                                                 "meta": {}, "new": {"group": {"flag": true}}})"));
  EXPECT_EQ(keysOf(theme->themeItems()), (std::vector<std::string>{"editor", "meta", "new"}))
      << "a changed value keeps its place";
}

TEST(Theme, TypedReadsAnswerNothingForAnotherType) {
  // "s" looks like a number and "bad" looks like a colour, yet both may be read only as strings.
  auto theme = themeOf(R"({"n": 15, "f": 1.5, "s": "15", "b": true, "c": "#102030", "bad": "#12", "o": {}})");
  EXPECT_EQ(theme->numberForKeyPath("n"), 15.0);
  EXPECT_EQ(theme->numberForKeyPath("f"), 1.5);
  EXPECT_EQ(theme->stringForKeyPath("s"), "15");
  EXPECT_EQ(theme->boolForKeyPath("b"), true);
  // Six hex digits set three components, and the fourth comes out as 255.
  EXPECT_EQ(theme->colorForKeyPath("c"), (Color{0x10, 0x20, 0x30, 255}));
  struct Case {
    const char* keyPath;
    bool number, string, boolean, color;
  } const kCases[] = {
      {"s", false, true, false, false},  {"b", false, false, true, false}, {"bad", false, true, false, false},
      {"o", false, false, false, false}, {"n", true, false, false, false}, {"gone", false, false, false, false},
  };
  // The expected flags show that a valid type never leaks into another getter: "b" is not a
  // number, and "n" is not a string.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keyPath);
    EXPECT_EQ(theme->numberForKeyPath(c.keyPath).has_value(), c.number);
    EXPECT_EQ(theme->stringForKeyPath(c.keyPath).has_value(), c.string);
    EXPECT_EQ(theme->boolForKeyPath(c.keyPath).has_value(), c.boolean);
    EXPECT_EQ(theme->colorForKeyPath(c.keyPath).has_value(), c.color);
  }
}

TEST(Theme, BadFilesGiveAReasonNeverATheme) {
  orvane::testing::TempDir dir;
  // The loop writes 10,000 zeros and the last line one more, so the array alone passes the value
  // cap, while the text stays far below the file size cap.
  std::string manyValues = "{\"a\":[";
  for (std::size_t i = 0; i < kMaxThemeValues; ++i) manyValues += "0,";
  manyValues += "0]}";
  std::string fifo = dir / "fifo.theme";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.mkdir("folder.theme");

  using Kind = ThemeReadError::Kind;
  // Each case is meant to trip one limit. The large file is all spaces, so reading it would give
  // notJSON; unreadable shows that size is checked first. The deep arrays take 2,000,006 bytes,
  // under the 4,194,304 allowed, so depth and not size must stop them.
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: use the path as it is
    Kind kind;
  } const kCases[] = {
      {"missing.theme", std::nullopt, Kind::unreadable},
      {"folder.theme", std::nullopt, Kind::unreadable},
      {"fifo.theme", std::nullopt, Kind::unreadable},
      {"large.theme", std::string(kMaxThemeFileSize + 1, ' '), Kind::unreadable},
      {"empty.theme", "", Kind::notJSON},
      {"truncated.theme", R"({"editor": {"text size": 15)", Kind::notJSON},
      {"latin1.theme", "{\"name\": \"caf\xe9\"}", Kind::notJSON},
      {"trailing.theme", R"({} {})", Kind::notJSON},
      {"array.theme", "[1, 2]", Kind::notAnObject},
      {"text.theme", "\"nimbo\"", Kind::notAnObject},
      {"null.theme", "null", Kind::notAnObject},
      {"deep.theme", nested(kMaxThemeDepth + 1), Kind::tooDeep},
      {"deep arrays.theme", "{\"a\":" + nested(1'000'000, '[') + "}", Kind::tooDeep},
      {"many.theme", manyValues, Kind::tooManyValues},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The folder and the FIFO already exist under these names, and the missing file is never made.
    std::string path = c.contents ? dir.write(c.name, *c.contents) : dir / c.name;
    auto theme = Theme::fromFile(path);
    // Fatal, because error() may not be called on a result that holds a theme.
    ASSERT_FALSE(theme);
    EXPECT_EQ(theme.error().kind, c.kind) << theme.error().describe();
    EXPECT_FALSE(theme.error().describe().empty());
  }
  EXPECT_TRUE(Theme::fromFile(dir.write("deepest.theme", nested(kMaxThemeDepth)))) << "the cap itself is allowed";
  EXPECT_TRUE(Theme::fromFile(dir.write("bom.theme", "\xef\xbb\xbf{}"))) << "a byte order mark is skipped";
}

TEST(Theme, ParsedValuesAreHeldToTheSameLimits) {
  EXPECT_EQ(Theme::fromJSONObject(ThemeValue::array()).error().kind, ThemeReadError::Kind::notAnObject);
  EXPECT_EQ(Theme::fromJSONObject(ThemeValue::parse(nested(kMaxThemeDepth + 1))).error().kind,
            ThemeReadError::Kind::tooDeep);
  ThemeValue many = ThemeValue::object();
  // Runs to kMaxThemeValues inclusive, giving 10,001 distinct keys, one over the cap. An ordered
  // object searches its members on each insert, so this costs about 50 million key comparisons.
  for (std::size_t i = 0; i <= kMaxThemeValues; ++i) many["k" + std::to_string(i)] = 0;
  EXPECT_EQ(Theme::fromJSONObject(std::move(many)).error().kind, ThemeReadError::Kind::tooManyValues);
  // 32 levels pass where the 33 above were refused, so the cap is inclusive for parsed values too.
  EXPECT_TRUE(Theme::fromJSONObject(ThemeValue::parse(nested(kMaxThemeDepth))));
}

}  // namespace
}  // namespace themekit
