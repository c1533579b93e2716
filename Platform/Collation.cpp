// Comparison, sort keys and search by the process's collator: apart from the case mapping and
// normalization of Text.cpp, so a program that only folds text does not load ICU's collation.

#include "Platform/Text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uiter.h>
#include <unicode/unistr.h>
#include <unicode/usearch.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

namespace orvane::platform {
namespace {

std::string processCollationLocale() {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  std::string locale = name ? name : "";
  if (locale.empty() || locale == "C" || locale == "POSIX") {
    // setlocale(LC_COLLATE, "") may never have been called; fall back to the environment.
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
      const char* value = std::getenv(var);
      if (value && *value) {
        locale = value;
        break;
      }
    }
  }
  auto dot = locale.find_first_of(".@");
  if (dot != std::string::npos) locale.resize(dot);
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";  // root
  return locale;
}

// One frozen collator for the process; ICU allows concurrent const use.
const icu::Collator* standardCollator() {
  static const icu::Collator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::string localeName = processCollationLocale();
    icu::Locale locale =
        localeName.empty() ? icu::Locale::getRoot() : icu::Locale(localeName.c_str());
    icu::Collator* made = icu::Collator::createInstance(locale, status);
    if (U_FAILURE(status) || made == nullptr) {
      status = U_ZERO_ERROR;
      made = icu::Collator::createInstance(icu::Locale::getRoot(), status);
    }
    made->setStrength(icu::Collator::SECONDARY);
    made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return made;
  }();
  return collator;
}

}  // namespace

std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = standardCollator()->compareUTF8(
      icu::StringPiece(a.data(), a.size()), icu::StringPiece(b.data(), b.size()), status);
  if (U_FAILURE(status)) {
    int raw = a.compare(b);
    return raw < 0   ? std::weak_ordering::less
           : raw > 0 ? std::weak_ordering::greater
                     : std::weak_ordering::equivalent;
  }
  switch (result) {
    case UCOL_LESS:
      return std::weak_ordering::less;
    case UCOL_GREATER:
      return std::weak_ordering::greater;
    default:
      return std::weak_ordering::equivalent;
  }
}

std::string localizedStandardSortKey(std::string_view text) {
  // ucol_nextSortKeyPart reads UTF-8 through an iterator, so no UTF-16 copy is made.
  const UCollator* collator = standardCollator()->toUCollator();
  UCharIterator iterator;
  uiter_setUTF8(&iterator, text.data(), static_cast<int32_t>(text.size()));
  uint32_t state[2] = {0, 0};
  std::string key;
  char buffer[256];
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t produced = ucol_nextSortKeyPart(
        collator, &iterator, state, reinterpret_cast<uint8_t*>(buffer), sizeof buffer, &status);
    if (U_FAILURE(status)) break;
    key.append(buffer, static_cast<size_t>(produced));
    if (produced < static_cast<int32_t>(sizeof buffer)) break;
  }
  return key;
}

// The collator's answer, taken straight from the text for the common case: a text made of
// printable ASCII and combining accents (after canonical decomposition), searched with a
// locale that tailors none of those characters, where a secondary-strength match is a
// case-insensitive match of the decomposed text that does not end inside an accented
// letter (and a primary-strength match ignores the accents altogether). A collation search
// costs about a microsecond a title; this, a few nanoseconds for an ASCII title. Searches
// that ignore accents also take other scripts and letters such as "ø" or "ß" without the
// collator, by what its weights make of each character (see AccentBlindFold).
namespace {

bool isPrintableASCII(char32_t c) {
  return c >= 0x20 && c < 0x7F;
}

// Combining accents that carry a weight of their own (the grapheme joiner is ignorable).
bool isSearchMark(char32_t c) {
  return c >= 0x300 && c <= 0x36F && c != 0x34F;
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool isPrintableASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (!isPrintableASCII(c)) return false;
  }
  return true;
}

// Whether the collator weighs any character of the shortcut's alphabet (or a letter that
// decomposes into it) otherwise than the root order does, or ignores punctuation.
bool collatorAllowsShortcut(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status)) {
    return false;
  }
  USet* tailored = ucol_getTailoredSet(collator, &status);
  if (U_FAILURE(status) || tailored == nullptr) return false;
  static const std::pair<UChar32, UChar32> kRanges[] = {
      {0x0, 0x24F}, {0x300, 0x36F}, {0x1E00, 0x1EFF}, {0x2100, 0x214F}};
  bool touches = false;
  for (auto [low, high] : kRanges) {
    USet* range = uset_open(low, high);
    touches = touches || uset_containsSome(tailored, range);
    uset_close(range);
  }
  uset_close(tailored);
  return !touches;
}

class AccentBlindFold;
bool isOpaque(AccentBlindFold& fold, UChar32 c);

// The text decomposed, ASCII letters lower-cased and, with `stripMarks`, accents left out;
// false when the text holds anything else (it is then for the collator to search). Given
// `opaque`, a character no printable ASCII text can match stands as the byte 0x01.
bool foldForSearch(std::string_view text, bool stripMarks, std::string& folded,
                   AccentBlindFold* opaque = nullptr) {
  folded.clear();
  if (isPrintableASCII(text)) {
    folded.reserve(text.size());
    for (char c : text) folded.push_back(asciiLower(c));
    return true;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !isValidUtf8(text)) return false;
  std::string decomposed;
  icu::StringByteSink<std::string> sink(&decomposed);
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                     nullptr, status);
  if (U_FAILURE(status)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(decomposed.data());
  int32_t length = static_cast<int32_t>(decomposed.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && isPrintableASCII(static_cast<char32_t>(c))) {
      folded.push_back(asciiLower(static_cast<char>(c)));
    } else if (c == 0xDF || c == 0x1E9E) {  // ß and ẞ fold to "ss"
      folded.append("ss");
    } else if (c >= 0 && isSearchMark(static_cast<char32_t>(c))) {
      if (!stripMarks)
        folded.append(decomposed, static_cast<std::size_t>(start),
                      static_cast<std::size_t>(i - start));
    } else if (c >= 0 && opaque && isOpaque(*opaque, c)) {
      folded.push_back('\x01');
    } else {
      return false;
    }
  }
  return true;
}

// Every character that takes part in a contraction of the collator (such as "l·"): the
// fold below reads characters one at a time, so texts holding these go to the collator.
const USet* contractionCharacters() {
  static const USet* characters = [] {
    USet* contractions = uset_openEmpty();
    USet* flattened = uset_openEmpty();
    UErrorCode status = U_ZERO_ERROR;
    ucol_getContractionsAndExpansions(standardCollator()->toUCollator(), contractions, nullptr, true, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < uset_getItemCount(contractions); ++i) {
      UChar32 start, end;
      UChar buffer[64];
      UErrorCode itemStatus = U_ZERO_ERROR;
      int32_t length = uset_getItem(contractions, i, &start, &end, buffer, 64, &itemStatus);
      if (length == 0) {
        uset_addRange(flattened, start, end);
      } else if (U_SUCCESS(itemStatus)) {
        for (int32_t k = 0; k < length;) {
          UChar32 c;
          U16_NEXT(buffer, k, length, c);
          uset_add(flattened, c);
        }
      } else {
        uset_addRange(flattened, 0, 0x10FFFF);  // unreadable: trust no character
      }
    }
    if (U_FAILURE(status)) uset_addRange(flattened, 0x80, 0x10FFFF);
    uset_close(contractions);
    uset_freeze(flattened);
    return flattened;
  }();
  return characters;
}

// The accent-blind fold of a text: ASCII letters lower-cased, accents left out, and the
// other characters by what the collator makes of them at primary strength. For each folded
// byte it keeps the UTF-16 range of the character it comes from, widened over the accents
// that follow (the collator's match of a letter takes its accents along), and whether it
// starts and ends its character, since a match may split a character only where case
// folding splits it ("ß" folds to "ss" and "s" matches it, as in the collator's search over
// the case-folded text; "ǆ" is one letter to case folding, and "d" does not match it).
// Not thread-safe (it learns characters as it meets them).
class AccentBlindFold {
 public:
  explicit AccentBlindFold(const UCollator* collator) : collator_(collator) {
    UErrorCode status = U_ZERO_ERROR;
    nfd_ = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd_ = nullptr;
  }

  // False when the text holds a character the fold cannot stand for.
  bool fold(std::string_view text) {
    folded_.clear();
    bytes_.clear();
    if (!nfd_ || text.size() >= UINT32_MAX / 2) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::uint32_t unit = 0;
    for (int32_t i = 0; i < length;) {
      if (isPrintableASCII(bytes[i])) {
        folded_.push_back(asciiLower(static_cast<char>(bytes[i++])));
        bytes_.push_back({unit, unit + 1, false, unit + 1});
        ++unit;
        continue;
      }
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      if (c < 0) return false;
      const Byte range{unit, unit + static_cast<std::uint32_t>(U16_LENGTH(c)), false, 0};
      unit = range.end;
      const Character& character = characterFor(c);
      if (character.kind == Character::unusable) return false;
      if (character.kind == Character::accents) {
        // Widen every byte of the character before.
        for (auto it = bytes_.rbegin(); it != bytes_.rend() && it->location == bytes_.back().location; ++it)
          it->end = unit;
        continue;
      }
      folded_.append(character.letters);
      bytes_.insert(bytes_.end(), character.letters.size(),
                    Byte{range.location, range.end, character.splittable, range.end});
    }
    return true;
  }

  // Whether no collation element of `c` can stand for any part of a printable ASCII text:
  // a search for such a text can never match across it.
  bool isOpaque(UChar32 c) {
    if (!nfd_ || uset_contains(contractionCharacters(), c)) return false;
    return classify(c).kind == Class::opaque;
  }

  // The fold made last, when each of its bytes stands for exactly one UTF-16 unit.
  std::optional<std::string_view> direct() const {
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (bytes_[i].location != i || bytes_[i].end != i + 1) return std::nullopt;
    }
    return std::string_view(folded_);
  }

  // The first occurrence of `pattern` in the folded text that starts and ends on whole
  // characters (the bytes of one character share its location), in UTF-16 units.
  std::optional<Utf16Range> find(std::string_view pattern) const {
    for (std::size_t at = folded_.find(pattern); at != std::string::npos; at = folded_.find(pattern, at + 1)) {
      const std::size_t last = at + pattern.size() - 1;
      if (at > 0 && bytes_[at - 1].location == bytes_[at].location && !bytes_[at].splittable) continue;
      // A match that ends inside a split character does not take its accents along.
      const bool endsInside = last + 1 < bytes_.size() && bytes_[last + 1].location == bytes_[last].location;
      if (endsInside && !bytes_[last].splittable) continue;
      const std::uint32_t end = endsInside ? bytes_[last].ownEnd : bytes_[last].end;
      return Utf16Range{bytes_[at].location, end - bytes_[at].location};
    }
    return std::nullopt;
  }

 private:
  // The UTF-16 range a folded byte stands for.
  struct Byte {
    std::uint32_t location;
    std::uint32_t end;
    bool splittable;  // its character folds to several letters by case folding alone
    std::uint32_t ownEnd;  // `end` before the accents that follow were taken along
  };
  struct Class {
    enum Kind : std::uint8_t { unknown, opaque, ascii } kind = unknown;
    std::string letters;
  };

  // What one character of a text folds to: accents only (which widen the character before),
  // one base (an ASCII letter, an expansion such as "ss", or the opaque byte 0x01, which no
  // pattern holds) with any accents after it, or nothing the fold can stand for.
  struct Character {
    enum Kind : std::uint8_t { unusable, accents, base } kind = unusable;
    std::string letters;
    bool splittable = false;  // case folding alone makes `letters` of it, letter by letter
  };

  const Character& characterFor(UChar32 c) {
    auto [it, added] = characters_.try_emplace(c);
    if (!added) return it->second;
    Character& character = it->second;
    if (uset_contains(contractionCharacters(), c)) return character;
    icu::UnicodeString decomposition;
    if (!nfd_->getDecomposition(c, decomposition)) decomposition.setTo(c);
    Character made{Character::accents, {}};
    for (int32_t k = 0; k < decomposition.length();) {
      UChar32 part = decomposition.char32At(k);
      k += U16_LENGTH(part);
      if (isSearchMark(static_cast<char32_t>(part))) continue;
      if (made.kind == Character::base) return character;
      made.kind = Character::base;
      if (isPrintableASCII(static_cast<char32_t>(part))) {
        made.letters.push_back(asciiLower(static_cast<char>(part)));
        continue;
      }
      if (uset_contains(contractionCharacters(), part)) return character;
      const Class& kind = classify(part);
      if (kind.kind == Class::unknown) return character;
      made.letters = kind.kind == Class::opaque ? std::string("\x01") : kind.letters;
    }
    made.splittable = made.letters.size() > 1 && caseFoldsToLetters(c, made.letters);
    character = std::move(made);
    return character;
  }

  // Whether full case folding turns `c` into exactly `letters` (ASCII), as "ß" into "ss".
  static bool caseFoldsToLetters(UChar32 c, std::string_view letters) {
    icu::UnicodeString folded(c);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    if (folded.length() != static_cast<int32_t>(letters.size())) return false;
    for (int32_t k = 0; k < folded.length(); ++k) {
      if (folded.charAt(k) != static_cast<char16_t>(static_cast<unsigned char>(letters[static_cast<std::size_t>(k)])))
        return false;
    }
    return true;
  }

  // The 16-bit primary weights of a text's collation elements, with whether any element
  // continues a longer weight.
  struct Primaries {
    std::vector<std::uint16_t> weights;
    bool continued = false;
    bool startsIgnorable = false;
  };
  Primaries primaries(UChar32 c) const {
    Primaries result;
    UChar text[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(text, length, c);
    UErrorCode status = U_ZERO_ERROR;
    UCollationElements* elements = ucol_openElements(collator_, text, length, &status);
    if (U_FAILURE(status)) {
      result.continued = true;
      return result;
    }
    bool first = true;
    for (int32_t element = ucol_next(elements, &status); U_SUCCESS(status) && element != UCOL_NULLORDER;
         element = ucol_next(elements, &status)) {
      // A continuation element carries 0xC0 in its low byte.
      if ((element & 0xC0) == 0xC0) result.continued = true;
      auto primary = static_cast<std::uint16_t>(ucol_primaryOrder(element));
      if (primary != 0) result.weights.push_back(primary);
      else if (first) result.startsIgnorable = true;
      first = false;
    }
    if (U_FAILURE(status)) result.continued = true;
    ucol_closeElements(elements);
    return result;
  }

  // What the collator makes of a character at primary strength: ASCII letters (one, or an
  // expansion such as "ss"), nothing an ASCII character has (opaque), or something else.
  // Only characters that begin a grapheme cluster of their own qualify.
  const Class& classify(UChar32 c) {
    auto [it, added] = classes_.try_emplace(c);
    if (!added) return it->second;
    Class& kind = it->second;
    if (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER) return kind;
    if (asciiByPrimary_.empty()) learnASCII();
    Primaries found = primaries(c);
    if (found.weights.empty() || found.startsIgnorable) return kind;
    std::string letters;
    bool anyASCII = false;
    for (std::uint16_t weight : found.weights) {
      auto letter = asciiByPrimary_.find(weight);
      if (letter != asciiByPrimary_.end()) {
        anyASCII = true;
        letters.push_back(letter->second);
      }
    }
    if (!anyASCII) {
      kind.kind = Class::opaque;
    } else if (!found.continued && letters.size() == found.weights.size() &&
               letters.find('\0') == std::string::npos) {
      kind.kind = Class::ascii;
      kind.letters = std::move(letters);
    }
    return kind;
  }

  // Each printable ASCII character's primary weight; a weight two characters share, or one
  // that is part of a longer weight, maps to NUL (it must not be taken for a letter).
  void learnASCII() {
    for (char32_t c = 0x20; c < 0x7F; ++c) {
      Primaries found = primaries(static_cast<UChar32>(c));
      char letter = asciiLower(static_cast<char>(c));
      bool single = found.weights.size() == 1 && !found.continued;
      for (std::uint16_t weight : found.weights) {
        auto [entry, added] = asciiByPrimary_.try_emplace(weight, single ? letter : '\0');
        if (!added && entry->second != letter) entry->second = '\0';
      }
    }
  }

  const UCollator* collator_;
  const icu::Normalizer2* nfd_;
  std::string folded_;
  std::vector<Byte> bytes_;
  std::unordered_map<std::uint16_t, char> asciiByPrimary_;
  std::unordered_map<UChar32, Class> classes_;
  std::unordered_map<UChar32, Character> characters_;
};

bool isOpaque(AccentBlindFold& fold, UChar32 c) { return fold.isOpaque(c); }

// A combining accent starts with a byte 0xCC or 0xCD (U+0300…U+036F).
bool startsWithMark(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  auto lead = static_cast<unsigned char>(text[at]);
  return lead == 0xCC || lead == 0xCD;
}

// Where the folded `pattern` first occurs in an ASCII `text`, letter case aside (no copy:
// this is the loop most titles go through).
std::optional<std::size_t> findInASCII(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return std::nullopt;
  const std::size_t last = text.size() - pattern.size();
  const char first = pattern.front();
  for (std::size_t at = 0; at <= last; ++at) {
    if (asciiLower(text[at]) != first) continue;
    std::size_t i = 1;
    while (i < pattern.size() && asciiLower(text[at + i]) == pattern[i]) ++i;
    if (i == pattern.size()) return at;
  }
  return std::nullopt;
}

// Where `pattern` first occurs in the folded `text` without ending inside an accented
// letter.
std::optional<std::size_t> findFolded(std::string_view text, std::string_view pattern) {
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + 1)) {
    if (!startsWithMark(text, at + pattern.size())) return at;
  }
  return std::nullopt;
}

// Full case folding, code point by code point (it depends on no context); `origins`, when
// given, receives for each folded unit the range of units of `text` it came from.
icu::UnicodeString caseFolded(const icu::UnicodeString& text, std::vector<Utf16Range>* origins) {
  icu::UnicodeString folded;
  if (origins) origins->clear();
  for (int32_t i = 0; i < text.length();) {
    int32_t next = text.moveIndex32(i, 1);
    UChar piece[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(piece, 8, text.getBuffer() + i, next - i, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || length > 8) {
      folded.append(text, i, next - i);
      length = next - i;
    } else {
      folded.append(piece, length);
    }
    if (origins) {
      for (int32_t unit = 0; unit < length; ++unit) {
        origins->push_back({static_cast<std::size_t>(i), static_cast<std::size_t>(next - i)});
      }
    }
    i = next;
  }
  return folded;
}

}  // namespace

struct LocalizedSearcher::State {
  icu::UnicodeString pattern;  // case-folded
  UCollator* collator = nullptr;
  UStringSearch* search = nullptr;
  icu::UnicodeString text;  // case-folded; kept alive while the search points at it
  std::vector<Utf16Range> origins;  // for each unit of `text`, where it came from
  bool ignoreDiacritics = false;
  bool shortcut = false;
  std::string foldedPattern;
  std::string foldedText;  // reused between texts
  std::unique_ptr<AccentBlindFold> accentBlindFold;  // made when first needed
};

LocalizedSearcher::LocalizedSearcher(std::string_view pattern, bool ignoreDiacritics,
                                     bool allowShortcut)
    : state_(new State) {
  state_->ignoreDiacritics = ignoreDiacritics;
  state_->pattern =
      caseFolded(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())), nullptr);
  UErrorCode status = U_ZERO_ERROR;
  state_->collator = ucol_clone(standardCollator()->toUCollator(), &status);
  if (U_FAILURE(status)) {
    state_->collator = nullptr;
    return;
  }
  ucol_setStrength(state_->collator, ignoreDiacritics ? UCOL_PRIMARY : UCOL_SECONDARY);
  // Numbers are matched as written, not by value.
  ucol_setAttribute(state_->collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
  static const UChar kPlaceholder[] = {u' ', 0};
  status = U_ZERO_ERROR;
  state_->search = usearch_openFromCollator(state_->pattern.getBuffer(), state_->pattern.length(),
                                            kPlaceholder, 1, state_->collator, nullptr, &status);
  if (U_FAILURE(status)) state_->search = nullptr;
  // The pattern must start with a letter of its own, not an accent.
  if (allowShortcut && !pattern.empty() &&
      isPrintableASCII(static_cast<unsigned char>(pattern.front())) &&
      foldForSearch(pattern, ignoreDiacritics, state_->foldedPattern) &&
      !state_->foldedPattern.empty()) {
    static const bool collatorAllows = collatorAllowsShortcut(standardCollator()->toUCollator());
    state_->shortcut = collatorAllows;
  }
}

LocalizedSearcher::~LocalizedSearcher() {
  if (state_->search) usearch_close(state_->search);
  if (state_->collator) ucol_close(state_->collator);
  delete state_;
}

std::optional<Utf16Range> LocalizedSearcher::find(std::string_view text) {
  if (state_->pattern.isEmpty()) return Utf16Range{0, 0};
  if (!state_->search || text.empty()) return std::nullopt;
  // Only an ASCII text maps folded positions straight to UTF-16 ones.
  if (state_->shortcut && isPrintableASCII(text)) {
    auto at = findInASCII(text, state_->foldedPattern);
    if (!at) return std::nullopt;
    return Utf16Range{*at, state_->foldedPattern.size()};
  }
  if (state_->shortcut && state_->ignoreDiacritics) {
    if (!state_->accentBlindFold) state_->accentBlindFold = std::make_unique<AccentBlindFold>(state_->collator);
    if (state_->accentBlindFold->fold(text)) return state_->accentBlindFold->find(state_->foldedPattern);
  }
  // The collator weighs "ß" against "ss" as more than a case difference, so both sides are
  // folded first, and the match is mapped back onto the text as written.
  state_->text = caseFolded(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())), &state_->origins);
  UErrorCode status = U_ZERO_ERROR;
  usearch_setText(state_->search, state_->text.getBuffer(), state_->text.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t at = usearch_first(state_->search, &status);
  if (U_FAILURE(status) || at == USEARCH_DONE) return std::nullopt;
  int32_t length = usearch_getMatchedLength(state_->search);
  if (length <= 0) return Utf16Range{state_->origins[static_cast<std::size_t>(at)].location, 0};
  const Utf16Range& first = state_->origins[static_cast<std::size_t>(at)];
  const Utf16Range& last = state_->origins[static_cast<std::size_t>(at + length - 1)];
  return Utf16Range{first.location, last.end() - first.location};
}

namespace {

// The collator of an accent-blind search: the standard one at primary strength, numbers as
// written.
UCollator* accentBlindCollator() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_clone(standardCollator()->toUCollator(), &status);
  if (U_FAILURE(status)) return nullptr;
  ucol_setStrength(collator, UCOL_PRIMARY);
  ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
  return collator;
}

// This thread's accent-blind fold (it learns characters as it meets them); null when the
// collator could not be made.
AccentBlindFold* threadAccentBlindFold() {
  struct Folder {
    Folder() : collator(accentBlindCollator()), fold(collator) {}
    ~Folder() {
      if (collator) ucol_close(collator);
    }
    UCollator* collator;
    AccentBlindFold fold;
  };
  thread_local Folder folder;
  return folder.collator ? &folder.fold : nullptr;
}

}  // namespace

bool LocalizedSearcher::appendAccentBlindFold(std::string_view text, std::string& out) {
  AccentBlindFold* fold = threadAccentBlindFold();
  if (!fold || !fold->fold(text)) return false;
  auto folded = fold->direct();
  if (!folded) return false;
  out.append(*folded);
  return true;
}

bool LocalizedSearcher::readsAccentBlindFolds() const {
  return state_->shortcut && state_->ignoreDiacritics && !state_->pattern.isEmpty();
}

std::optional<Utf16Range> LocalizedSearcher::findInFold(std::string_view folded) const {
  std::size_t at = folded.find(state_->foldedPattern);
  if (at == std::string_view::npos) return std::nullopt;
  return Utf16Range{at, state_->foldedPattern.size()};
}

bool LocalizedSearcher::appendSearchFold(std::string_view text, std::string& out) {
  // Characters no ASCII pattern can match (an en dash, another script) keep a title in the
  // fold rather than sending it to the collator.
  thread_local std::string folded;
  if (text.empty() || !foldForSearch(text, false, folded, threadAccentBlindFold())) return false;
  out.append(folded);
  return true;
}

bool LocalizedSearcher::readsSearchFolds() const {
  return state_->shortcut && !state_->ignoreDiacritics && !state_->pattern.isEmpty();
}

bool LocalizedSearcher::containsInSearchFold(std::string_view folded) const {
  return findFolded(folded, state_->foldedPattern).has_value();
}

bool LocalizedSearcher::contains(std::string_view text) {
  if (state_->shortcut && isPrintableASCII(text))
    return findInASCII(text, state_->foldedPattern).has_value();
  if (state_->shortcut && !text.empty() &&
      foldForSearch(text, state_->ignoreDiacritics, state_->foldedText)) {
    return findFolded(state_->foldedText, state_->foldedPattern).has_value();
  }
  return find(text).has_value();
}


}  // namespace orvane::platform
