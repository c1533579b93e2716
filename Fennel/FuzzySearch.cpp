/*
 * Decides whether the characters of a query occur in order in a title, and scores how well they
 * do. Both texts are first folded into units without case, accents or compatibility forms, and
 * stored in prepared objects that matching only reads. A match passes a cheap mask and subsequence
 * test, then is tried as a prefix, and otherwise goes to an alignment search; the outcome picks a
 * tier, and the alignment score ranks within it. Working buffers are thread-local and overwritten
 * by the next call on the same thread, so results are copied out of them before returning.
 */
#include "Fennel/FuzzySearch.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <limits>

#include "Fennel/FuzzyWeights.h"
#include "Fennel/internal/Utf8.h"

namespace fennel {

using namespace fuzzy;

namespace {

// A quarter of the int32 minimum, so that adding a bonus or subtracting a penalty near it does not
// wrap. It doubles as the mark of an unreachable cell.
constexpr std::int32_t kImpossible = std::numeric_limits<std::int32_t>::min() / 4;
// Shares a 32-bit value with a unit index, which must therefore stay below 2^31.
constexpr char32_t kWordStartBit = 0x80000000u;

// The class "start" stands for the place before the first character; classify does not return it.
enum class CharClass : std::uint8_t { start, separator, lower, upper, digit };

// One folded code point. A character that folds to several gives several units with the same
// source and span, of which at most the first has wordStart set.
struct Unit {
  char32_t folded;
  char32_t source;
  std::uint32_t start;
  std::uint32_t end;
  bool wordStart;
};

// Only these ASCII characters fold to a space. Other punctuation, such as ".", also separates
// words in asciiClass but stays a unit that a query can match.
constexpr bool isAsciiWordBreak(unsigned char c) {
  return c == ' ' || c == '-' || c == '_' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isWordBreak(char32_t c) {
  return c < 0x80 ? isAsciiWordBreak(static_cast<unsigned char>(c)) : internal::isUnicodeWhitespace(c);
}

constexpr CharClass asciiClass(unsigned char b) {
  if (b >= 'a' && b <= 'z') return CharClass::lower;
  if (b >= 'A' && b <= 'Z') return CharClass::upper;
  if (b >= '0' && b <= '9') return CharClass::digit;
  return CharClass::separator;
}

CharClass classify(char32_t c) {
  if (c < 0x80) return asciiClass(static_cast<unsigned char>(c));
  auto cp = static_cast<UChar32>(c);
  if (u_isdigit(cp)) return CharClass::digit;
  if (u_isupper(cp) || u_istitle(cp)) return CharClass::upper;
  if (u_isalpha(cp)) return CharClass::lower;  // caseless scripts read as one long word
  return CharClass::separator;
}

// A run of capitals stays one word: in "fooBAR" the B starts a word after a lower-case letter,
// while A and R follow capitals and do not.
constexpr bool startsWord(CharClass previous, CharClass current) {
  if (current == CharClass::separator) return false;
  if (previous == CharClass::start || previous == CharClass::separator) return true;
  if (previous == CharClass::lower && current == CharClass::upper) return true;  // camelCase
  return (previous == CharClass::digit) != (current == CharClass::digit);        // v2, 2024x
}

// Letters take bits 0 to 25, digits 26 to 35, other ASCII 36 to 43 and the rest 44 to 63.
// Characters may share a bit ("&" is 38 and "." is 46, both giving bit 42), so a set bit proves
// nothing, but a missing one proves the character absent.
constexpr std::uint64_t maskBit(char32_t c) {
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
    if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + (c - '0'));
    return std::uint64_t{1} << (36 + (c % 8));
  }
  return std::uint64_t{1} << (44 + (static_cast<std::uint32_t>(c) * 2654435761u >> 27) % 20);
}

bool isStrippedMark(UChar32 c) {
  int8_t type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Looked up once and kept. If ICU can't supply its data this is null, and fold then uses
// characters undecomposed.
const icu::Normalizer2* compatibilityDecomposition() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFKDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return normalizer;
}

// Full case folding of one code point (ß → ss).
void appendFolded(char32_t c, std::vector<char32_t>& out) {
  // Two UTF-16 units hold any code point, which matters because U16_APPEND_UNSAFE checks no
  // bounds.
  UChar input[2];
  int32_t inputLength = 0;
  U16_APPEND_UNSAFE(input, inputLength, static_cast<UChar32>(c));
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strFoldCase(folded, 8, input, inputLength, U_FOLD_CASE_DEFAULT, &status);
  // If folding fails or does not fit, the character stands for itself, so it still yields a unit
  // and can match its own kind.
  if (U_FAILURE(status) || length > 8) {
    out.push_back(c);
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(folded, i, length, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
}

// Kept between calls to reuse the allocations. Callers pass units into fold, which uses the other
// three for itself, so the members must stay separate.
struct FoldScratch {
  std::vector<Unit> units;
  std::vector<char32_t> pieces;
  std::vector<char32_t> folded;
  icu::UnicodeString decomposition;
};

FoldScratch& foldScratch() {
  thread_local FoldScratch scratch;
  return scratch;
}

// The text as folded units, each remembering the UTF-16 span of the character it came from.
void fold(std::string_view text, std::vector<Unit>& units, std::uint32_t& utf16Length) {
  FoldScratch& w = foldScratch();
  units.clear();
  units.reserve(text.size());
  CharClass previous = CharClass::start;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      CharClass current = asciiClass(byte);
      char32_t f = isAsciiWordBreak(byte) ? U' ' : internal::asciiLower(byte);
      units.push_back({f, byte, offset, offset + 1, startsWord(previous, current)});
      previous = current;
      ++offset;
      ++i;
      continue;
    }
    internal::Decoded d = internal::decodeAt(text, i);
    i += d.length;
    const std::uint32_t start = offset;
    offset += internal::utf16Units(d);
    char32_t c = d.codePoint;
    // The mark yields no unit but still advances the offset: "e" followed by U+0301 is one unit
    // with span 0 to 2. Leaving previous alone makes the next letter compare with the base letter,
    // so an accent does not split a word.
    if (d.valid && isStrippedMark(static_cast<UChar32>(c))) {
      if (!units.empty()) units.back().end = offset;  // a decomposed accent joins its letter
      continue;
    }
    CharClass current = classify(c);
    bool wordStart = startsWord(previous, current);
    previous = current;
    w.pieces.clear();
    const icu::Normalizer2* nfkd = compatibilityDecomposition();
    // "é" decomposes to "e" and an accent, and the accent is dropped; the ligature "ﬁ" gives "f"
    // and "i". Without a decomposition the character itself is the only piece.
    if (d.valid && nfkd && nfkd->getDecomposition(static_cast<UChar32>(c), w.decomposition)) {
      for (int32_t k = 0; k < w.decomposition.length();) {
        UChar32 cp = w.decomposition.char32At(k);
        k += U16_LENGTH(cp);
        if (!isStrippedMark(cp)) w.pieces.push_back(static_cast<char32_t>(cp));
      }
    } else {
      w.pieces.push_back(c);
    }
    for (char32_t piece : w.pieces) {
      w.folded.clear();
      // Tested after decomposition, so a no-break space, which decomposes to a plain one, becomes
      // a word break too.
      if (isWordBreak(piece)) w.folded.push_back(U' ');
      else appendFolded(piece, w.folded);
      for (char32_t f : w.folded) {
        units.push_back({f, c, start, offset, wordStart});
        wordStart = false;
      }
    }
  }
  utf16Length = offset;
}

// Holds the tables of bestAlignment and the positions that match passes to it. That output aliases
// this same object, so bestAlignment must not use positions as working space.
struct MatchScratch {
  // Sparse dynamic programming: for query character i, only the title units that hold it
  // (between its earliest and latest possible place) are cells. Row i is [rowStart[i],
  // rowStart[i + 1]) of the flat arrays.
  std::vector<std::uint32_t> cellAt;        // title unit of each cell
  std::vector<std::int32_t> cellScore;      // best alignment ending there (kImpossible: none)
  // An index into the cell arrays, not a title unit; cells of the first row keep the "none" value.
  std::vector<std::uint32_t> cellFrom;      // the cell of the previous query character
  std::vector<std::uint32_t> rowStart;
  std::vector<std::uint32_t> low;
  std::vector<std::uint32_t> high;
  std::vector<std::uint32_t> positions;
};

MatchScratch& matchScratch() {
  thread_local MatchScratch scratch;
  return scratch;
}

// A title and a query as the matcher reads them.
struct Sides {
  // These pointers borrow from the prepared query and candidate, which must outlive this view.
  const char32_t* query;
  const char32_t* querySources;
  std::uint32_t m;
  const char32_t* title;
  const char32_t* titleSources;
  const char32_t* word;  // word's first unit, kWordStartBit when the unit starts it
  std::uint32_t n;

  bool wordStart(std::uint32_t j) const { return (word[j] & kWordStartBit) != 0; }
  std::uint32_t wordBegin(std::uint32_t j) const { return word[j] & ~kWordStartBit; }
  // Compares the characters before folding: "É" in the query matches "e" in the title but earns no
  // bonus.
  std::int32_t bonus(std::uint32_t i, std::uint32_t j) const {
    return querySources[i] == titleSources[j] ? kExactCharacterBonus : 0;
  }
  std::int32_t entry(std::uint32_t j) const {
    return wordStart(j) ? kWordStartBonus : -kMidWordFragmentPenalty;
  }
  // A match enters its word mid-word when it neither starts the word nor follows an earlier
  // match in the same word.
  bool entersMidWord(const std::vector<std::uint32_t>& positions, std::size_t i) const {
    std::uint32_t j = positions[i];
    if (wordStart(j)) return false;
    return i == 0 || wordBegin(positions[i - 1]) != wordBegin(j);
  }
};

// Positions must ascend. For "fb" in "foo bar" they are 0 and 4: two word start bonuses and two
// exact character bonuses, less three gap penalties. bestAlignment applies the same rules step by
// step, so a change to one belongs in both.
std::int32_t scoreAlignment(const Sides& s, const std::vector<std::uint32_t>& positions) {
  std::int64_t score = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::uint32_t j = positions[i];
    score += s.bonus(static_cast<std::uint32_t>(i), j);
    if (i > 0 && j == positions[i - 1] + 1) {
      score += kConsecutiveBonus + (s.wordStart(j) ? kWordStartBonus : 0);
      continue;
    }
    if (i == 0) {
      score += s.entry(j) - kLeadingPenalty * std::min<std::int64_t>(j, kMaxLeadingPenalty);
    } else {
      score -= kGapPenalty * static_cast<std::int64_t>(j - positions[i - 1] - 1);
      if (s.wordBegin(positions[i - 1]) != s.wordBegin(j)) score += s.entry(j);
    }
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(score, kImpossible, -kImpossible));
}

// The earliest alignment: each query character at the first place it fits.
bool greedyAlignment(const Sides& s, std::vector<std::uint32_t>& positions, std::int32_t& score) {
  positions.clear();
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < s.m; ++i) {
    while (j < s.n && s.title[j] != s.query[i]) ++j;
    if (j == s.n) return false;
    positions.push_back(j++);
  }
  score = scoreAlignment(s, positions);
  return true;
}

// The best-scoring alignment, by dynamic programming over the places each query character
// can take: the title units holding it, between its earliest and its latest possible place.
// A match's predecessor is the previous character's match right before it (consecutive),
// or the best earlier one in the same word, or the best one before the word; "best" is taken
// over D(k) + gap * k, so the gap penalty needs no rescan and each row is one sweep.
bool bestAlignment(const Sides& s, std::vector<std::uint32_t>& positions, std::int32_t& score) {
  // Needs a query of at least one character, as m - 1 is unsigned and would wrap; quickTest turns
  // empty queries away.
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  MatchScratch& w = matchScratch();
  const std::uint32_t m = s.m, n = s.n;
  w.low.resize(m);
  w.high.resize(m);
  std::uint32_t j = 0;
  for (std::uint32_t i = 0; i < m; ++i) {
    while (j < n && s.title[j] != s.query[i]) ++j;
    if (j == n) return false;
    w.low[i] = j++;
  }
  // The forward pass has proved that an alignment exists, so the scan from the end finds each
  // character before running off the front. The index is signed because it drops to -1 when the
  // first match sits at unit 0.
  std::int64_t back = static_cast<std::int64_t>(n) - 1;
  for (std::int64_t i = m - 1; i >= 0; --i) {
    while (s.title[back] != s.query[i]) --back;
    w.high[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(back--);
  }
  w.cellAt.clear();
  w.rowStart.resize(m + 1);
  // For "ab" in "abab" the earliest places are 0 and 1 and the latest 2 and 3, so the first row
  // has cells 0 and 2 and the second 1 and 3. Cells ascend within a row, which the sweep below
  // relies on.
  for (std::uint32_t i = 0; i < m; ++i) {
    w.rowStart[i] = static_cast<std::uint32_t>(w.cellAt.size());
    for (std::uint32_t jj = w.low[i]; jj <= w.high[i]; ++jj) {
      if (s.title[jj] == s.query[i]) w.cellAt.push_back(jj);
    }
  }
  w.rowStart[m] = static_cast<std::uint32_t>(w.cellAt.size());
  w.cellScore.assign(w.cellAt.size(), kImpossible);
  w.cellFrom.assign(w.cellAt.size(), kNone);

  for (std::uint32_t c = w.rowStart[0]; c < w.rowStart[1]; ++c) {
    std::uint32_t jj = w.cellAt[c];
    w.cellScore[c] = s.bonus(0, jj) + s.entry(jj) -
                     kLeadingPenalty * static_cast<std::int32_t>(std::min<std::uint32_t>(jj, kMaxLeadingPenalty));
  }
  for (std::uint32_t i = 1; i < m; ++i) {
    const std::uint32_t previousEnd = w.rowStart[i];
    // Only moves forward through the previous row, so each earlier cell is taken in once per row.
    std::uint32_t p = w.rowStart[i - 1];
    std::int64_t otherBest = kImpossible, sameBest = kImpossible;  // of D(k) + gap * k
    std::uint32_t otherFrom = kNone, sameFrom = kNone;
    std::uint32_t word = kNone;
    for (std::uint32_t c = w.rowStart[i]; c < w.rowStart[i + 1]; ++c) {
      const std::uint32_t jj = w.cellAt[c];
      const std::uint32_t begin = s.wordBegin(jj);
      // On entering a new word, the best predecessor within the old one becomes a candidate from
      // outside, which has to pay the entry cost.
      if (begin != word) {
        // Everything seen so far lies before this word.
        if (sameBest > otherBest) {
          otherBest = sameBest;
          otherFrom = sameFrom;
        }
        sameBest = kImpossible;
        sameFrom = kNone;
        word = begin;
      }
      // Stops short of the unit right before jj, which is scored as consecutive below; it joins
      // the running bests when a later cell needs it.
      for (; p < previousEnd && w.cellAt[p] + 2 <= jj; ++p) {
        if (w.cellScore[p] == kImpossible) continue;
        // From k to jj the gap is jj - k - 1, so the result splits into D(k) + gap * k, which is
        // independent of jj, and -gap * (jj - 1). With k = 2 and jj = 6: 2 - 5 = -3, three skipped
        // units.
        std::int64_t key = static_cast<std::int64_t>(w.cellScore[p]) + std::int64_t{kGapPenalty} * w.cellAt[p];
        if (w.cellAt[p] < begin) {
          // On a tie the later predecessor wins, which keeps matches closer together.
          if (key >= otherBest) {
            otherBest = key;
            otherFrom = p;
          }
        } else if (key >= sameBest) {
          sameBest = key;
          sameFrom = p;
        }
      }
      std::int64_t best = kImpossible;
      std::uint32_t from = kNone;
      const std::int64_t gapBase = -std::int64_t{kGapPenalty} * (jj - 1);
      if (otherFrom != kNone) {
        best = otherBest + gapBase + s.entry(jj);
        from = otherFrom;
      }
      if (sameFrom != kNone && sameBest + gapBase > best) {
        best = sameBest + gapBase;
        from = sameFrom;
      }
      // After the sweep, p rests on the first cell not yet taken in, so this is the only place an
      // adjacent match can be.
      if (p < previousEnd && w.cellAt[p] + 1 == jj && w.cellScore[p] != kImpossible) {
        std::int64_t consecutive = std::int64_t{w.cellScore[p]} + kConsecutiveBonus + (s.wordStart(jj) ? kWordStartBonus : 0);
        if (consecutive >= best) {
          best = consecutive;
          from = p;
        }
      }
      if (from == kNone) continue;
      // The floor is one above kImpossible, so a reachable cell can't be mistaken for an
      // unreachable one, however low its score.
      w.cellScore[c] = static_cast<std::int32_t>(std::max<std::int64_t>(best + s.bonus(i, jj), kImpossible + 1));
      w.cellFrom[c] = from;
    }
  }

  std::int32_t bestScore = kImpossible;
  std::uint32_t bestCell = kNone;
  for (std::uint32_t c = w.rowStart[m - 1]; c < w.rowStart[m]; ++c) {
    // The strict comparison skips unreachable cells and keeps the earliest end among equal scores.
    if (w.cellScore[c] > bestScore) {
      bestScore = w.cellScore[c];
      bestCell = c;
    }
  }
  if (bestCell == kNone) return false;
  positions.assign(m, 0);
  score = bestScore;
  // Walks the links back from the last character. After the first one c becomes kNone, but the
  // loop ends before using it as an index.
  for (std::uint32_t i = m, c = bestCell; i-- > 0; c = w.cellFrom[c]) {
    positions[i] = w.cellAt[c];
    if (i > 0 && w.cellFrom[c] == kNone) return greedyAlignment(s, positions, score);  // not reached
  }
  return true;
}

// Whether the title, read with runs of word breaks as one space and without leading ones,
// starts with the query read the same way; [begin, end) receives the units it covers.
bool startsWith(const std::vector<char32_t>& spaced, const char32_t* title, std::uint32_t n,
                std::uint32_t& begin, std::uint32_t& end) {
  // With the query "my no" and the title "  My-Notes", begin is 2 and end is 7: the hyphen was
  // folded to a space and so matches the query's space.
  std::uint32_t k = 0;
  while (k < n && title[k] == U' ') ++k;
  begin = k;
  for (char32_t q : spaced) {
    if (k >= n) return false;
    if (q == U' ') {
      if (title[k] != U' ') return false;
      while (k < n && title[k] == U' ') ++k;
      continue;
    }
    if (title[k] != q) return false;
    ++k;
  }
  end = k;
  return true;
}

}  // namespace

struct FuzzyAccess {
  // The columns are five runs of n values in one array: folded characters, source characters, word
  // starts, span starts and span ends. prepareCandidate writes the same order.
  static Sides sides(const FuzzyQuery& q, const FuzzyCandidate& c) {
    const char32_t* columns = c.columns_.data();
    const std::uint32_t n = c.count_;
    return {q.chars_.data(), q.sources_.data(), static_cast<std::uint32_t>(q.chars_.size()),
            columns, columns + n, columns + 2 * n, n};
  }
  static const char32_t* spanStart(const FuzzyCandidate& c) { return c.columns_.data() + 3 * c.count_; }
  static const char32_t* spanEnd(const FuzzyCandidate& c) { return c.columns_.data() + 4 * c.count_; }

  // The mask rejects most cheaply, being one operation; the scan after it settles the collisions
  // and the order of the characters.
  static bool quickTest(const FuzzyQuery& query, const FuzzyCandidate& candidate) {
    if (query.chars_.empty() || (query.mask_ & ~candidate.mask_) != 0) return false;
    const char32_t* c = candidate.columns_.data();
    const std::uint32_t n = candidate.count_;
    const char32_t* q = query.chars_.data();
    const std::size_t m = query.chars_.size();
    if (m > n) return false;
    std::uint32_t j = 0;
    for (std::size_t i = 0; i < m; ++i) {
      while (j < n && c[j] != q[i]) ++j;
      if (j == n) return false;
      ++j;
    }
    return true;
  }

  // When this returns false, match may be untouched or partly cleared, so its contents mean
  // nothing.
  static bool match(const FuzzyQuery& query, const FuzzyCandidate& candidate, FuzzyMatch& match) {
    if (!quickTest(query, candidate)) return false;
    const Sides s = sides(query, candidate);
    std::vector<std::uint32_t>& positions = matchScratch().positions;
    std::int32_t score = 0;
    std::uint32_t prefixBegin = 0, prefixEnd = 0;
    const char32_t* starts = spanStart(candidate);
    const char32_t* ends = spanEnd(candidate);
    match.positions.clear();
    // Turns a unit into the UTF-16 positions of its character. Units come in ascending order, and
    // the comparison drops repeats: the "f" and "i" of one ligature share a span, which is added
    // once.
    auto highlight = [&](std::uint32_t j) {
      for (std::uint32_t u = starts[j]; u < ends[j]; ++u) {
        if (match.positions.empty() || u > match.positions.back()) match.positions.push_back(u);
      }
    };
    if (startsWith(query.spaced_, s.title, s.n, prefixBegin, prefixEnd)) {
      bool exact = true;
      // Trailing word breaks in the title don't spoil an exact match.
      for (std::uint32_t j = prefixEnd; j < s.n && exact; ++j) exact = s.title[j] == U' ';
      match.tier = exact ? FuzzyTier::exact : FuzzyTier::prefix;
      positions.clear();
      for (std::uint32_t j = prefixBegin; j < prefixEnd; ++j) {
        highlight(j);
        // Spaces inside the prefix are highlighted but not scored, since positions hold one unit
        // per query character and the query's characters have no spaces.
        if (s.title[j] != U' ') positions.push_back(j);
      }
      score = scoreAlignment(s, positions);
    } else {
      // The search can cost up to query length times title length, so beyond the limits the
      // single-pass greedy alignment is used, which may score lower.
      bool aligned = s.m <= kMaxAlignedQuery && s.n <= kMaxAlignedCandidate &&
                             std::size_t{s.m} * s.n <= kMaxAlignmentCells
                         ? bestAlignment(s, positions, score)
                         : greedyAlignment(s, positions, score);
      if (!aligned) return false;
      // One match entering mid-word is enough to demote the whole: "fb" in "foo bar" stays on word
      // starts, "ob" is scattered.
      bool midWord = false;
      for (std::size_t i = 0; i < positions.size() && !midWord; ++i) midWord = s.entersMidWord(positions, i);
      match.tier = midWord ? FuzzyTier::scattered : FuzzyTier::wordStarts;
      for (std::uint32_t j : positions) highlight(j);
    }
    // Held within 1 and kTierSpan - 1, so no alignment score can lift a match into the
    // neighbouring tier.
    std::int64_t offsetScore =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(score) + kAlignmentOffset, 1, kTierSpan - 1);
    match.score = static_cast<int>(static_cast<std::int64_t>(match.tier) * kTierSpan + offsetScore);
    // Adds at most 0.5, so it only orders equal scores, shorter titles first: 0.1 for 4 UTF-16
    // units, 0.05 for 9.
    match.floatScore = match.score + 0.5 / (1.0 + static_cast<double>(candidate.utf16Length_));
    return true;
  }

  // "  My  note " gives "my note" in spaced_, for the prefix test, and "mynote" in chars_, for
  // alignment. A query of only word breaks leaves both empty and matches nothing.
  static FuzzyQuery prepareQuery(std::string_view text) {
    FuzzyQuery prepared;
    std::vector<Unit>& units = foldScratch().units;
    std::uint32_t length = 0;
    fold(text, units, length);
    for (const Unit& unit : units) {
      if (unit.folded == U' ') {
        if (!prepared.spaced_.empty() && prepared.spaced_.back() != U' ') prepared.spaced_.push_back(U' ');
        continue;
      }
      prepared.spaced_.push_back(unit.folded);
      prepared.chars_.push_back(unit.folded);
      prepared.sources_.push_back(unit.source);
      prepared.mask_ |= maskBit(unit.folded);
    }
    if (!prepared.spaced_.empty() && prepared.spaced_.back() == U' ') prepared.spaced_.pop_back();
    return prepared;
  }

  static FuzzyCandidate prepareCandidate(std::string_view title) {
    FuzzyCandidate prepared;
    std::vector<Unit>& units = foldScratch().units;
    fold(title, units, prepared.utf16Length_);
    const auto n = static_cast<std::uint32_t>(units.size());
    prepared.count_ = n;
    // Computed in size_t, as five times the count could exceed 32 bits.
    prepared.columns_.resize(std::size_t{5} * n);
    char32_t* folded = prepared.columns_.data();
    char32_t* sources = folded + n;
    char32_t* word = folded + 2 * n;
    char32_t* spanStarts = folded + 3 * n;
    char32_t* spanEnds = folded + 4 * n;
    std::uint32_t begin = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      const Unit& unit = units[j];
      // A space begins a stretch of its own, so the word before it ends there. In "foo-Bar" the
      // begins are 0, 0, 0, 3, 4, 4, 4, with the start bit on units 0 and 4.
      if (unit.wordStart || unit.folded == U' ') begin = j;
      folded[j] = unit.folded;
      sources[j] = unit.source;
      word[j] = begin | (unit.wordStart ? kWordStartBit : 0);
      spanStarts[j] = unit.start;
      spanEnds[j] = unit.end;
      // Spaces stay out of this mask as they do out of the query's.
      if (unit.folded != U' ') prepared.mask_ |= maskBit(unit.folded);
    }
    return prepared;
  }
};

// Relies on positions being ascending and free of repeats: 0, 1, 4 become one range of length 2 at
// 0 and one of length 1 at 4.
std::vector<orvane::platform::Utf16Range> FuzzyMatch::matchedRanges() const {
  std::vector<orvane::platform::Utf16Range> ranges;
  for (std::size_t position : positions) {
    if (!ranges.empty() && ranges.back().end() == position) {
      ++ranges.back().length;
    } else {
      ranges.push_back({position, 1});
    }
  }
  return ranges;
}

FuzzyQuery FuzzyQuery::prepare(std::string_view query) { return FuzzyAccess::prepareQuery(query); }

FuzzyCandidate FuzzyCandidate::prepare(std::string_view title) {
  return FuzzyAccess::prepareCandidate(title);
}

// Runs just the test that match begins with, for callers who need no score or highlights.
bool fuzzyMatches(const FuzzyQuery& query, const FuzzyCandidate& candidate) {
  return FuzzyAccess::quickTest(query, candidate);
}

// Passing the same match object again reuses the memory of its positions.
bool fuzzyMatch(const FuzzyQuery& query, const FuzzyCandidate& candidate, FuzzyMatch& match) {
  return FuzzyAccess::match(query, candidate, match);
}

std::optional<FuzzyMatch> fuzzyMatch(const FuzzyQuery& query, const FuzzyCandidate& candidate) {
  FuzzyMatch match;
  if (!FuzzyAccess::match(query, candidate, match)) return std::nullopt;
  return match;
}

// Folds both texts on each call; to try one query on many titles, prepare it once and call
// fuzzyMatch.
std::optional<FuzzyMatch> fuzzySearch(std::string_view query, std::string_view title) {
  return fuzzyMatch(FuzzyQuery::prepare(query), FuzzyCandidate::prepare(title));
}

}  // namespace fennel
