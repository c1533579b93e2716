#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace orvane::platform {
namespace {

TEST(Text, IdentityFoldingComposesAndLowersButKeepsInvalidBytes) {
  const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
  const std::string precomposed = "CAF\xC3\x89";  // É
  EXPECT_EQ(identityFolded(decomposed), "caf\xC3\xA9");
  EXPECT_EQ(identityFolded(decomposed), identityFolded(precomposed));
  // Full case mapping, not a language's: "İ" lower-cases to "i" + combining dot.
  EXPECT_EQ(lowercased("\xC4\xB0"), "i\xCC\x87");
  // Invalid bytes stay as they are, so two different byte names never fold together.
  const std::string latin1a = std::string("Caf\xE9") + "A";
  const std::string latin1b = std::string("Caf\xE8") + "A";
  EXPECT_EQ(identityFolded(latin1a), std::string("caf\xE9") + "a");
  EXPECT_NE(identityFolded(latin1a), identityFolded(latin1b));
  EXPECT_FALSE(isValidUtf8(latin1a));
  EXPECT_TRUE(isValidUtf8(precomposed));
}

TEST(Text, LocalizedStandardOrderIsNaturalAndCaseInsensitive) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  } const kCases[] = {
      {"Note 2", "Note 10", -1},
      {"apple", "Banana", -1},
      {"Banana", "apple", 1},
      {"readme", "README", 0},
      {"file9.md", "file10.md", -1},
      {"cafe", "caf\xC3\xA9", -1},  // accents still order, after the base letter
      {"a", "a b", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto order = localizedStandardCompare(c.a, c.b);
    int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.expected);
    std::string ka = localizedStandardSortKey(c.a), kb = localizedStandardSortKey(c.b);
    int keySign = ka < kb ? -1 : ka > kb ? 1 : 0;
    EXPECT_EQ(keySign, c.expected) << "sort keys must order like the comparison";
  }
}

TEST(Text, LocalizedSearchIgnoresCaseAndOptionallyAccents) {
  LocalizedSearcher caseOnly("caf\xC3\xA9", false);
  EXPECT_EQ(caseOnly.find("My Caf\xC3\x89 Notes"), (Utf16Range{3, 4}));
  EXPECT_TRUE(caseOnly.contains("CAFE\xCC\x81"));  // decomposed
  EXPECT_FALSE(caseOnly.contains("Cafe"));
  LocalizedSearcher folded("cafe", true);
  EXPECT_TRUE(folded.contains("Le Caf\xC3\xA9"));
  EXPECT_FALSE(folded.contains("coffee"));
  LocalizedSearcher digits("2", false);
  EXPECT_FALSE(digits.contains("Note 10"));
  EXPECT_TRUE(LocalizedSearcher("", false).contains("anything"));
}

// Letters whose case folding is more than lower-casing: the same as quick open's folding.
TEST(Text, LocalizedSearchFoldsCaseFully) {
  struct Case {
    const char* pattern;
    const char* text;
    std::optional<Utf16Range> found;
  } const kCases[] = {
      {"FUSSNOTEN", "Fu\xC3\x9Fnoten", Utf16Range{0, 8}},
      {"fu\xC3\x9F", "FUSS", Utf16Range{0, 4}},
      {"s", "Fu\xC3\x9F", Utf16Range{2, 1}},
      {"STRASSE", "Stra\xE1\xBA\x9E" "e", Utf16Range{0, 6}},           // capital sharp s
      {"file", "\xEF\xAC\x81le", Utf16Range{0, 3}},                       // fi ligature
      {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", Utf16Range{0, 5}},  // final sigma
      {"\xF0\x9D\x90\x80x", "a\xF0\x9D\x90\x80X", Utf16Range{1, 3}},  // a surrogate pair keeps both halves
      {"fuss", "Fu\xC3\x9F\xCC\x81", std::nullopt},  // an accent on the last letter still counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " in " + c.text);
    for (bool allowShortcut : {true, false}) {
      LocalizedSearcher searcher(c.pattern, false, allowShortcut);
      EXPECT_EQ(searcher.find(c.text), c.found);
      EXPECT_EQ(searcher.contains(c.text), c.found.has_value());
    }
  }
}

// Most texts are searched without the collator; its answer must be the same either way.
TEST(Text, LocalizedSearchShortcutAnswersAsTheCollatorDoes) {
  const std::vector<std::string> letters = {"a",
                                            "A",
                                            "b",
                                            "E",
                                            "e",
                                            "s",
                                            " ",
                                            "-",
                                            ".",
                                            "0",
                                            "1",
                                            "[",
                                            "\t",
                                            "\xC3\xA9" /* é */,
                                            "\xC3\x89" /* É */,
                                            "e\xCC\x81" /* e + acute */,
                                            "\xCC\xA3" /* dot below */,
                                            "\xCC\x80" /* grave */,
                                            "\xC3\x9F" /* ß */,
                                            "\xE1\xBA\x9E" /* capital sharp s */,
                                            "\xC5\xBF" /* long s */,
                                            "S",
                                            "\xEF\xAC\x81" /* fi ligature */,
                                            "\xCD\x8F" /* grapheme joiner */,
                                            "\xC3\xBC" /* ü */,
                                            "\xE2\x84\xAA" /* Kelvin sign */,
                                            "\xCD\x84" /* combining diaeresis with acute */,
                                            "\xCD\xBE" /* Greek question mark */,
                                            "\xC3\x85" /* Å */,
                                            "\xF0\x9F\x98\x80" /* an emoji */,
                                            "\xC3\x9F" /* ß */,
                                            "\xC3\xA6" /* æ */,
                                            "\xC3\xB8" /* ø */,
                                            "\xC5\x81" /* Ł */,
                                            "\xE2\x80\x93" /* en dash */,
                                            "\xD0\xB0" /* Cyrillic a */,
                                            "\xE4\xBC\x9A" /* a Han ideograph */,
                                            "\xC2\xB7" /* middle dot */,
                                            "l",
                                            "\xC2\xAD" /* soft hyphen */,
                                            "\xE0\xA5\x87" /* a Devanagari vowel sign */,
                                            "\xFF" /* invalid */};
  const std::vector<std::string> patterns = {
      "a",  "Ab",  "e", "E",   "\xC3\xA9",          "e\xCC\x81", "es", "ss",
      "fi", "a b", "[", "0.1", "e\xCC\x81\xCC\xA3", "\xC3\xBC",  "ue", "r\xC3\xA9sum\xC3\xA9",
      "SS", "s\xC3\x9F", "Es", "\xC3\x9F" "e",
      "k",  ";",   "ea", "e e", "s", "sss", "o", "l", "-", "l-", "ael", "ol"};
  // Characters no ASCII pattern matches keep a title in the fold, and are what the
  // random texts below put there to check it.
  for (const char* text : {"Plan \xE2\x80\x93 draft", "\xE6\x97\xA5 notes"}) {
    std::string folded;
    EXPECT_TRUE(LocalizedSearcher::appendSearchFold(text, folded)) << text;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 9);
    for (int i = 0; i < length; ++i) text += letters[random() % letters.size()];
    if (round % 50 == 0) text = "R\xC3\xA9sume\xCC\x81 draft";
    for (const auto& pattern : patterns) {
      for (bool ignoreDiacritics : {false, true}) {
        LocalizedSearcher fast(pattern, ignoreDiacritics),
            collator(pattern, ignoreDiacritics, false);
        EXPECT_EQ(fast.contains(text), collator.contains(text))
            << "\"" << pattern << "\" in \"" << text << "\", ignoring accents " << ignoreDiacritics;
        EXPECT_EQ(fast.find(text), collator.find(text))
            << "\"" << pattern << "\" in \"" << text << "\"";
        std::string folded;
        if (fast.readsAccentBlindFolds() && LocalizedSearcher::appendAccentBlindFold(text, folded)) {
          EXPECT_EQ(fast.findInFold(folded), collator.find(text)) << "\"" << pattern << "\" in the fold of \"" << text << "\"";
        }
        folded.clear();
        if (fast.readsSearchFolds() && LocalizedSearcher::appendSearchFold(text, folded)) {
          EXPECT_EQ(fast.containsInSearchFold(folded), collator.contains(text))
              << "\"" << pattern << "\" in the search fold of \"" << text << "\"";
        }
      }
    }
  }
}

TEST(Text, Utf16LengthCountsSurrogatePairsAndInvalidBytes) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("\xC3\xA9"), 1u);
  EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);  // an emoji
  EXPECT_EQ(utf16Length("a\xFF"), 2u);
}

}  // namespace
}  // namespace orvane::platform
