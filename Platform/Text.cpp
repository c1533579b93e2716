/*
 * Checks, normalizes, lower-cases and measures UTF-8 text. The transforming functions share one
 * walk that hands each valid run to an appender and copies the other bytes through, so the
 * appenders can count on valid input. ICU failures are not reported: composition falls back to the
 * unchanged run, lower-casing to a second ICU route.
 */
#include "Platform/Text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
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
    // In "Caf\xE9A", 0xE9 opens a sequence that 'A' cannot continue, so c is negative with before
    // = 3 and i = 4: "Caf" is transformed, the byte is copied and the next run starts at 4.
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
  // A failed status short-circuits before normalizer is used. A run that is already composed is
  // copied without building a second string.
  if (U_FAILURE(status) || (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status))) {
    out.append(run);
    return;
  }
  // ICU calls return at once when status already holds a failure, so one left by the check above
  // must be cleared.
  status = U_ZERO_ERROR;
  std::string composed;
  icu::StringByteSink<std::string> sink(&composed, static_cast<int32_t>(run.size()));
  normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
  out.append(U_SUCCESS(status) ? std::string_view(composed) : run);
}

const UCaseMap* rootCaseMap() {
  // Opened once, on first use, then shared. A failed open is remembered as null, which sends
  // appendLower straight to its UnicodeString route.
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
    // On overflow ICU reports the full length needed, so the second attempt fits. Forty "İ" are 80
    // bytes and get a capacity of 96, but each lower-cases to 3 bytes: length is 120, and the
    // retry uses that.
    capacity = static_cast<std::size_t>(length);
  }
  // Drops what the attempts wrote past start and keeps the earlier runs already in out.
  out.resize(start);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), run.size()));
  source.toLower(icu::Locale::getRoot());
  source.toUTF8String(out);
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
  // ASCII is already in NFC, so only lower-casing is left.
  if (isAscii(text)) return lowercased(text);
  return mapValidRuns(text, [](std::string_view run, std::string& out) {
    std::string composed;
    appendNfc(run, composed);
    appendLower(composed, out);
  });
}

std::size_t utf16Length(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  std::size_t units = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // An ill-formed sequence makes c negative and counts 1; U+1F600 is above 0xFFFF and counts 2.
    units += (c > 0xFFFF) ? 2 : 1;
  }
  return units;
}

}  // namespace orvane::platform
