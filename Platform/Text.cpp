#include "Platform/Text.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/bytestream.h>
#include <unicode/ucasemap.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/unistr.h>
#include <unicode/usearch.h>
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
    int32_t length = ucasemap_utf8ToLower(map, out.data() + start, static_cast<int32_t>(capacity), run.data(),
                                          static_cast<int32_t>(run.size()), &status);
    if (U_SUCCESS(status)) {
      out.resize(start + static_cast<std::size_t>(length));
      return;
    }
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    capacity = static_cast<std::size_t>(length);
  }
  out.resize(start);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), run.size()));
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
    icu::Locale locale = localeName.empty() ? icu::Locale::getRoot() : icu::Locale(localeName.c_str());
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

std::string lowercased(std::string_view text) { return mapValidRuns(text, appendLower); }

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
    return raw < 0 ? std::weak_ordering::less
                   : raw > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
  }
  switch (result) {
    case UCOL_LESS: return std::weak_ordering::less;
    case UCOL_GREATER: return std::weak_ordering::greater;
    default: return std::weak_ordering::equivalent;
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
    int32_t produced = ucol_nextSortKeyPart(collator, &iterator, state,
                                            reinterpret_cast<uint8_t*>(buffer), sizeof buffer, &status);
    if (U_FAILURE(status)) break;
    key.append(buffer, static_cast<size_t>(produced));
    if (produced < static_cast<int32_t>(sizeof buffer)) break;
  }
  return key;
}

struct LocalizedSearcher::State {
  icu::UnicodeString pattern;
  UCollator* collator = nullptr;
  UStringSearch* search = nullptr;
  icu::UnicodeString text;  // kept alive while the search points at it
};

LocalizedSearcher::LocalizedSearcher(std::string_view pattern, bool ignoreDiacritics) : state_(new State) {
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
  state_->search = usearch_openFromCollator(state_->pattern.getBuffer(), state_->pattern.length(), kPlaceholder, 1,
                                            state_->collator, nullptr, &status);
  if (U_FAILURE(status)) state_->search = nullptr;
}

LocalizedSearcher::~LocalizedSearcher() {
  if (state_->search) usearch_close(state_->search);
  if (state_->collator) ucol_close(state_->collator);
  delete state_;
}

std::optional<Utf16Range> LocalizedSearcher::find(std::string_view text) {
  if (state_->pattern.isEmpty()) return Utf16Range{0, 0};
  if (!state_->search || text.empty()) return std::nullopt;
  state_->text = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  UErrorCode status = U_ZERO_ERROR;
  usearch_setText(state_->search, state_->text.getBuffer(), state_->text.length(), &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t at = usearch_first(state_->search, &status);
  if (U_FAILURE(status) || at == USEARCH_DONE) return std::nullopt;
  return Utf16Range{static_cast<std::size_t>(at), static_cast<std::size_t>(usearch_getMatchedLength(state_->search))};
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
