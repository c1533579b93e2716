#include "Platform/Text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/unistr.h>
#include <unicode/usearch.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

namespace orvane::platform {
namespace {

// Runs `transform` over each maximal valid UTF-8 run and copies invalid bytes unchanged.
template <class Transform>
std::string mapValidRuns(std::string_view text, Transform transform) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t runStart = 0;
  int32_t i = 0;
  while (i < length) {
    int32_t before = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      if (runStart < before) transform(text.substr(runStart, before - runStart), out);
      out.append(text.substr(before, i - before));
      runStart = i;
    }
  }
  if (runStart < length) transform(text.substr(runStart), out);
  return out;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Both work on UTF-8 directly: no conversion to UTF-16 and back for every name.
void appendNfc(std::string_view run, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  icu::StringPiece piece(run.data(), static_cast<int32_t>(run.size()));
  if (U_FAILURE(status) || (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))) {
    out.append(run);
    return;
  }
  status = U_ZERO_ERROR;
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(run.size()));
  normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
  out.append(U_SUCCESS(status) ? std::string_view(composed) : run);
}

const UCaseMap* rootCaseMap() {
  static const UCaseMap* map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* made = ucasemap_open("", 0, &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return map;
}

void appendLower(std::string_view run, std::string& out) {
  if (isAscii(run)) {
    for (char c : run) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return;
  }
  const UCaseMap* map = rootCaseMap();
  std::size_t start = out.size();
  std::size_t capacity = run.size() + 16;
  for (int attempt = 0; map && attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map, out.data() + start, static_cast<int32_t>(capacity),
                                          run.data(), static_cast<int32_t>(run.size()), &status);
    if (U_SUCCESS(status)) {
      out.resize(start + static_cast<std::size_t>(length));
      return;
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    capacity = static_cast<std::size_t>(length);
  }
  out.resize(start);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), run.size()));
  source.toLower(icu::Locale::getRoot());
  source.toUTF8String(out);
}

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

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  return mapValidRuns(text, appendNfc);
}

std::string lowercased(std::string_view text) {
  return mapValidRuns(text, appendLower);
}

std::string identityFolded(std::string_view text) {
  if (isAscii(text)) return lowercased(text);
  return mapValidRuns(text, [](std::string_view run, std::string& out) {
    std::string composed;
    appendNfc(run, composed);
    appendLower(composed, out);
  });
}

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
// costs about a microsecond a title; this, a few nanoseconds for an ASCII title.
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

// The text decomposed, ASCII letters lower-cased and, with `stripMarks`, accents left out;
// false when the text holds anything else (it is then for the collator to search).
bool foldForSearch(std::string_view text, bool stripMarks, std::string& folded) {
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
    } else if (c >= 0 && isSearchMark(static_cast<char32_t>(c))) {
      if (!stripMarks)
        folded.append(decomposed, static_cast<std::size_t>(start),
                      static_cast<std::size_t>(i - start));
    } else {
      return false;
    }
  }
  return true;
}

// The accent-blind fold of `text` with, for each folded byte, the UTF-16 range of the text
// it stands for: its character, widened over the accents that follow it (the collator's
// match of a letter takes its accents along). Each character decomposes (NFD) into at most
// one ASCII letter and accents, so one character gives at most one byte. False when the
// text holds anything else.
bool foldAccentBlind(std::string_view text, std::string& folded, std::vector<Utf16Range>& ranges) {
  folded.clear();
  ranges.clear();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::size_t unit = 0;
  icu::UnicodeString decomposition;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
    const std::size_t units = c > 0xFFFF ? 2 : 1;
    if (isPrintableASCII(static_cast<char32_t>(c))) {
      folded.push_back(asciiLower(static_cast<char>(c)));
      ranges.push_back({unit, units});
    } else {
      if (!nfd->getDecomposition(c, decomposition)) decomposition.setTo(c);
      bool gaveLetter = false;
      for (int32_t k = 0; k < decomposition.length();) {
        UChar32 part = decomposition.char32At(k);
        k += U16_LENGTH(part);
        if (isPrintableASCII(static_cast<char32_t>(part)) && !gaveLetter) {
          gaveLetter = true;
          folded.push_back(asciiLower(static_cast<char>(part)));
          ranges.push_back({unit, units});
        } else if (isSearchMark(static_cast<char32_t>(part))) {
          if (!ranges.empty()) ranges.back().length = unit + units - ranges.back().location;
        } else {
          return false;
        }
      }
    }
    unit += units;
  }
  return true;
}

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

}  // namespace

struct LocalizedSearcher::State {
  icu::UnicodeString pattern;
  UCollator* collator = nullptr;
  UStringSearch* search = nullptr;
  icu::UnicodeString text;  // kept alive while the search points at it
  bool ignoreDiacritics = false;
  bool shortcut = false;
  std::string foldedPattern;
  std::string foldedText;  // reused between texts
  std::vector<Utf16Range> foldedRanges;
};

LocalizedSearcher::LocalizedSearcher(std::string_view pattern, bool ignoreDiacritics,
                                     bool allowShortcut)
    : state_(new State) {
  state_->ignoreDiacritics = ignoreDiacritics;
  state_->pattern = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size()));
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
  if (state_->shortcut && state_->ignoreDiacritics && foldAccentBlind(text, state_->foldedText, state_->foldedRanges)) {
    std::size_t at = state_->foldedText.find(state_->foldedPattern);
    if (at == std::string::npos) return std::nullopt;
    const Utf16Range first = state_->foldedRanges[at];
    const Utf16Range last = state_->foldedRanges[at + state_->foldedPattern.size() - 1];
    return Utf16Range{first.location, last.end() - first.location};
  }
  state_->text = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  UErrorCode status = U_ZERO_ERROR;
  usearch_setText(state_->search, state_->text.getBuffer(), state_->text.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t at = usearch_first(state_->search, &status);
  if (U_FAILURE(status) || at == USEARCH_DONE) return std::nullopt;
  return Utf16Range{static_cast<std::size_t>(at),
                    static_cast<std::size_t>(usearch_getMatchedLength(state_->search))};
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

std::size_t utf16Length(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  std::size_t units = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    units += (c > 0xFFFF) ? 2 : 1;
  }
  return units;
}

}  // namespace orvane::platform
