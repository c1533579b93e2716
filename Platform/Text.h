#pragma once
// Unicode text operations on UTF-8 strings, through ICU.
//
// The locale for comparisons is the process locale (LC_COLLATE, else LC_ALL / LANG); the
// C and POSIX locales map to ICU's root locale, because ICU's own en_US_POSIX orders
// upper case before lower case ("Banana" before "apple"), unlike a file browser.
// Every function is thread-safe.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

// A range of UTF-16 code units, the unit in which editors count text positions.
struct Utf16Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const Utf16Range&) const = default;
};

[[nodiscard]] bool isValidUtf8(std::string_view text);

// Canonical composition (NFC). Bytes that are not valid UTF-8 are kept as they are, so two
// different byte strings never become the same text.
std::string nfc(std::string_view text);

// Full Unicode lower-case mapping with the root locale (never a language-specific one).
// Invalid UTF-8 bytes are kept as they are.
std::string lowercased(std::string_view text);

// NFC, then full lower-casing: the identity form of a path or a name.
std::string identityFolded(std::string_view text);

// The comparison a file browser uses: case-insensitive, digit runs compared by numeric value,
// ordered for the process locale. Equal means "the same" for sorting, not identical bytes.
std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

// A binary key whose byte order (memcmp) equals localizedStandardCompare's order.
// Cheap to compare; meant for sorting many texts.
std::string localizedStandardSortKey(std::string_view text);

// A locale-aware search for one pattern in many texts, ignoring letter case (and, when asked,
// accents and other diacritics). Letter case is ignored by full case folding, as quick open
// ignores it: "ß" and "ss", "ﬁ" and "fi", "Σ" and "ς" are the same. Made once per pattern; not
// thread-safe.
class LocalizedSearcher {
 public:
  // `allowShortcut` false always asks the collator (tests compare the two).
  LocalizedSearcher(std::string_view pattern, bool ignoreDiacritics, bool allowShortcut = true);
  ~LocalizedSearcher();
  LocalizedSearcher(const LocalizedSearcher&) = delete;
  LocalizedSearcher& operator=(const LocalizedSearcher&) = delete;
  // The first match in `text`, in UTF-16 units of `text` (a match of part of a letter that
  // folds to several, as "s" in "ß", covers the whole letter); no value when there is none.
  [[nodiscard]] std::optional<Utf16Range> find(std::string_view text);
  bool contains(std::string_view text);

  // For many searches over the same texts: a text's accent-blind fold, made once, lets a
  // searcher that ignores accents skip folding the text again. Appends the fold of `text`
  // to `out` and answers true when its bytes stand one for one for the text's UTF-16 units;
  // answers false (appending nothing) otherwise. Any thread.
  static bool appendAccentBlindFold(std::string_view text, std::string& out);
  // Whether findInFold can answer for this searcher (it ignores accents and its pattern
  // folds); otherwise use find.
  bool readsAccentBlindFolds() const;
  // find(text), given the fold appendAccentBlindFold made of `text` (or of a run of whole
  // characters of it) and answered true for.
  [[nodiscard]] std::optional<Utf16Range> findInFold(std::string_view folded) const;

  // The same for searches that keep accents: a text's fold (decomposed, letter case folded),
  // made once. Appends it to `out` and answers true, or answers false (appending nothing)
  // when only the collator can search the text. Any thread.
  static bool appendSearchFold(std::string_view text, std::string& out);
  // Whether containsInSearchFold can answer for this searcher (it keeps accents and its
  // pattern folds); otherwise use contains.
  bool readsSearchFolds() const;
  // contains(text), given the fold appendSearchFold made of `text` and answered true for.
  bool containsInSearchFold(std::string_view folded) const;

 private:
  struct State;
  State* state_;
};

// Length of a UTF-8 text in UTF-16 code units (invalid bytes count one unit each).
std::size_t utf16Length(std::string_view text);

}  // namespace orvane::platform
