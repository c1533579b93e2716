/*
 * Scans the joined text of one leaf block from left to right and emits a flat, unsorted list of
 * inline items with byte ranges into that text. Code spans, math, HTML, entities, autolinks and
 * wiki links are settled where they start, while brackets and emphasis runs go onto stacks until
 * something closes them. A closing bracket that makes a link settles the emphasis inside it at
 * once; the rest is settled at the end of the text. Searches that failed are remembered by
 * position, so many unclosed openers do not each cost a walk to the end. When the item budget runs
 * out, the scan stops and keeps what it has.
 */
#include "Fennel/internal/InlineScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Fennel/internal/Entities.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

constexpr std::size_t kMaxBrackets = 1 << 16;
constexpr std::size_t kMaxDelimiters = 1 << 20;
// The largest 32-bit value does two jobs: no index in the lists, and no failed search yet in the
// memos, where every real position compares as smaller.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Marks the bytes at which the main loop has to stop. The colon and full stop of bare addresses
// are left out because nextAutolinkCandidate finds those by substring search.
constexpr std::array<bool, 256> makeSpecialTable() {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\\`$<&[!]*_~\n")) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = makeSpecialTable();

bool isEmailCharacter(unsigned char c) {
  return isAsciiAlnum(c) || std::strchr(".!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

}  // namespace

// Working state of a scan, kept between texts so that its vectors can reuse their memory. Whatever
// one text leaves behind must be reset in run.
class InlineScanner::State {
 public:
  void run(std::string_view text, const InlineContext& context, InlineScan& out, std::size_t budget) {
    s_ = text;
    n_ = static_cast<std::uint32_t>(text.size());
    context_ = &context;
    out_ = &out;
    budget_ = budget;
    plainFrom_ = 0;
    // Zero is only a placeholder; the call with position 0 forces both searches whatever these
    // fields hold.
    nextColon_ = nextWwwDot_ = 0;
    refreshAutolinkCandidates(0);
    displayNoCloserFrom_ = inlineNoCloserFrom_ = commentNoEndFrom_ = cdataNoEndFrom_ = kNone;
    declarationNoEndFrom_ = instructionNoEndFrom_ = doubleQuoteNoEndFrom_ = singleQuoteNoEndFrom_ = kNone;
    titleMemo_ = TitleMemo{};
    runsIndexed_ = false;
    runs_.clear();
    brackets_.clear();
    linkFloor_ = 0;
    lastBracketCharacter_ = kNone;
    delimiters_.clear();
    lastDelimiter_ = kNone;
    delimitersFull_ = false;
    scan();
  }

 private:
  // Each handler gets the position of its special byte and returns where to go on, which is past
  // that byte even when nothing matched. That is what keeps the loop moving.
  void scan() {
    std::uint32_t i = 0;
    while (i < n_ && !out_->exhausted) {
      const std::uint32_t candidate = nextAutolinkCandidate(i);
      while (i < candidate && !kSpecial[static_cast<unsigned char>(s_[i])]) ++i;
      // Must come before the candidate test: without a candidate the value is n_, and s_[n_] must
      // not be read.
      if (i >= n_) break;
      if (i == candidate) {
        // Plain text unless it starts a bare address (which moves plainFrom_ itself).
        i = s_[i] == ':' ? urlAutolinkAt(i) : wwwAutolinkAt(i);
        continue;
      }
      switch (s_[i]) {
        case '\\': i = backslash(i); break;
        case '`': i = backticks(i); break;
        case '$': i = dollar(i); break;
        case '<': i = angle(i); break;
        case '&': i = ampersand(i); break;
        case '[':
          // On success wikiLink moves i itself through its second argument, so the bracket is
          // neither pushed nor stepped over here.
          if (i + 1 < n_ && s_[i + 1] == '[' && wikiLink(i, i)) break;
          pushBracket(i, false);
          ++i;
          break;
        case '!':
          // In "![[" the exclamation mark stays text, and the next round sees "[[" and can try a
          // wiki link.
          if (i + 1 < n_ && s_[i + 1] == '[' && !(i + 2 < n_ && s_[i + 2] == '[')) {
            pushBracket(i, true);
            i += 2;
          } else {
            ++i;
          }
          break;
        case ']': i = closeBracket(i); break;
        case '*':
        case '_':
        case '~': i = delimiterRun(i); break;
        case '\n': i = lineEnd(i); break;
        default: ++i;
      }
      // Plain text starts afresh after a special byte. The address branch above skips this, so a
      // failed candidate does not cut the stretch in two.
      plainFrom_ = i;
    }
    // Also runs after the budget is spent; emit then refuses each new item.
    processEmphasis(kNone);
  }

  // One run of emphasis characters. The entries live in a vector and form a doubly linked list by
  // index, so taking one out does not shift the others.
  struct Delimiter {
    char c;
    bool canOpen;
    bool canClose;
    // Start of the run. An opener is used up from its right end and a closer from its left, so pos
    // and length stay fixed while count falls.
    std::uint32_t pos;
    std::uint32_t length;  // of the original run
    std::uint32_t count;   // not yet used
    std::uint32_t prev;
    std::uint32_t next;
  };
  struct Bracket {
    // For an image this is the exclamation mark, so the text begins two bytes later instead of
    // one.
    std::uint32_t pos;
    bool image;
    std::uint32_t delimiterBottom;  // the last live delimiter when the bracket opened
  };

  // ---- output ----

  InlineItem* emit(NodeKind kind, std::uint32_t begin, std::uint32_t end, std::uint32_t contentBegin,
                   std::uint32_t contentEnd) {
    // Null means the budget is spent, and callers that fill in more must check for it. The pointer
    // goes into a vector, so it holds only until the next item is added.
    if (out_->items.size() >= budget_) {
      out_->exhausted = true;
      return nullptr;
    }
    out_->items.push_back({kind, 0, begin, end, contentBegin, contentEnd, -1});
    return &out_->items.back();
  }

  // Links the item to a new details entry by index. The item reference stays good because only the
  // details vector grows here.
  InlineDetails& detailsFor(InlineItem& item) {
    item.details = static_cast<std::int32_t>(out_->details.size());
    out_->details.emplace_back();
    return out_->details.back();
  }

  // ---- atoms ----

  std::uint32_t backslash(std::uint32_t i) {
    if (i + 1 < n_ && isAsciiPunctuation(static_cast<unsigned char>(s_[i + 1]))) {
      // The item covers both bytes and the content only the escaped one: a "\*" at 4 gives range 4
      // to 6 and content 5 to 6.
      emit(NodeKind::escape, i, i + 2, i + 1, i + 2);
      return i + 2;
    }
    if (i + 1 < n_ && s_[i + 1] == '\n') {
      emit(NodeKind::hardBreak, i, i + 2, i + 1, i + 2);
      return i + 2;
    }
    // Before anything else the backslash is text, and the next byte is scanned as usual.
    return i + 1;
  }

  std::uint32_t lineEnd(std::uint32_t i) {
    // Trailing spaces are counted back no further than plainFrom_, so spaces that belong to an
    // earlier item are not taken. For "a  \n" the line end is at 3 and spaces stops at 1, which
    // gives a hard break from 1 to 4.
    std::uint32_t spaces = i;
    while (spaces > plainFrom_ && s_[spaces - 1] == ' ') --spaces;
    if (i - spaces >= 2) emit(NodeKind::hardBreak, spaces, i + 1, i, i + 1);
    return i + 1;
  }

  std::uint32_t ampersand(std::uint32_t i) {
    if (auto entity = matchEntity(s_, i)) {
      auto end = static_cast<std::uint32_t>(i + entity->length);
      emit(NodeKind::entity, i, end, i, end);
      return end;
    }
    return i + 1;
  }

  // Code spans: the closer is the next run of exactly as many backticks. Runs are indexed by
  // length once per text, and each length's cursor only moves forward.
  std::uint32_t backticks(std::uint32_t i) {
    std::uint32_t run = i;
    while (run < n_ && s_[run] == '`') ++run;
    std::uint32_t length = run - i;
    std::uint32_t closer = findBacktickRun(length, run);
    // The whole run becomes text. Going on after only one backtick would let the rest pass as a
    // shorter opener.
    if (closer == kNone) return run;
    std::uint32_t contentBegin = run;
    std::uint32_t contentEnd = closer;
    bool allSpace = true;
    for (std::uint32_t k = contentBegin; k < contentEnd && allSpace; ++k) {
      allSpace = s_[k] == ' ' || s_[k] == '\n';
    }
    // One space or line end goes from each side, if both sides have one and the content is not
    // blank throughout. In "`` a`b ``" the closer is at 7, and the content shrinks from 2 to 7
    // down to 3 to 6, which allows a backtick next to the fence.
    if (!allSpace && contentEnd - contentBegin >= 2 &&
        (s_[contentBegin] == ' ' || s_[contentBegin] == '\n') &&
        (s_[contentEnd - 1] == ' ' || s_[contentEnd - 1] == '\n')) {
      ++contentBegin;
      --contentEnd;
    }
    emit(NodeKind::codeSpan, i, closer + length, contentBegin, contentEnd);
    return closer + length;
  }

  std::uint32_t findBacktickRun(std::uint32_t length, std::uint32_t from) {
    // Built at the first backtick, so texts without any pay nothing. Whole runs are recorded, and
    // a run of three is not found when two are wanted.
    if (!runsIndexed_) {
      runsIndexed_ = true;
      const char* data = s_.data();
      std::uint32_t k = 0;
      while (k < n_) {
        const void* found = std::memchr(data + k, '`', n_ - k);
        if (found == nullptr) break;
        auto start = static_cast<std::uint32_t>(static_cast<const char*>(found) - data);
        std::uint32_t end = start;
        while (end < n_ && s_[end] == '`') ++end;
        runs_[end - start].positions.push_back(start);
        k = end;
      }
    }
    // The cursor may skip positions for good because the scan asks with ever larger starts.
    auto it = runs_.find(length);
    if (it == runs_.end()) return kNone;
    RunList& list = it->second;
    while (list.cursor < list.positions.size() && list.positions[list.cursor] < from) ++list.cursor;
    return list.cursor < list.positions.size() ? list.positions[list.cursor] : kNone;
  }

  // "$…$": the opener is followed by a non-space, the closer follows a non-space, is not
  // escaped and is not followed by a digit ("$5 and $6" stays text). "$$…$$" closes at the
  // next unescaped "$$". Both closer tests look only at the closer's neighbours, so a failed
  // search is remembered for every later opener.
  std::uint32_t dollar(std::uint32_t i) {
    if (i + 1 < n_ && s_[i + 1] == '$') {
      // The search begins one byte into the content, so at least one byte lies between the fences:
      // "$$x$$" at 0 closes at 3, with content 2 to 3.
      if (i + 2 < displayNoCloserFrom_) {
        for (std::uint32_t k = i + 3; k + 1 < n_; ++k) {
          if (s_[k] == '$' && s_[k + 1] == '$' && s_[k - 1] != '\\') {
            emit(NodeKind::displayMath, i, k + 2, i + 2, k);
            return k + 2;
          }
        }
        // Later openers would search a part of the same stretch, so they can give up at once.
        displayNoCloserFrom_ = i + 2;
      }
      return i + 2;
    }
    // An opener needs a following non-space, must not come right after another dollar, and must
    // lie before the point where a search has already failed.
    if (i + 1 >= n_ || isAsciiWhitespace(static_cast<unsigned char>(s_[i + 1])) ||
        (i > 0 && s_[i - 1] == '$') || i + 1 >= inlineNoCloserFrom_) {
      return i + 1;
    }
    const char* data = s_.data();
    std::uint32_t k = i + 2;
    while (k < n_) {
      const void* found = std::memchr(data + k, '$', n_ - k);
      if (found == nullptr) break;
      k = static_cast<std::uint32_t>(static_cast<const char*>(found) - data);
      auto before = static_cast<unsigned char>(s_[k - 1]);
      bool followedByDollar = k + 1 < n_ && s_[k + 1] == '$';
      bool followedByDigit = k + 1 < n_ && isAsciiDigit(static_cast<unsigned char>(s_[k + 1]));
      // In "$5 and $6" the dollar at 7 follows a space and precedes a digit, so it cannot close.
      // The search ends without a closer, and the second dollar then fails on the memo without
      // searching.
      if (!isAsciiWhitespace(before) && before != '\\' && before != '$' && !followedByDollar &&
          !followedByDigit) {
        emit(NodeKind::inlineMath, i, k + 1, i + 1, k);
        return k + 1;
      }
      // Of two dollars in a row the second cannot close either, since a dollar stands before it,
      // so both are passed.
      k += followedByDollar ? 2 : 1;
    }
    inlineNoCloserFrom_ = i + 1;
    return i + 1;
  }

  // ---- "<": autolinks and raw HTML ----

  std::uint32_t angle(std::uint32_t i) {
    // The three matchers return the position after the match, or 0 for none. Zero is free for this
    // because a match ends after i.
    if (std::uint32_t end = uriAutolink(i)) return end;
    if (std::uint32_t end = emailAutolink(i)) return end;
    if (std::uint32_t end = rawHtml(i)) {
      // HTML has no inner text for the tree, hence the empty content range.
      emit(NodeKind::inlineHTML, i, end, i, i);
      return end;
    }
    return i + 1;
  }

  // Content and destination are both the text between the angle brackets. The end is returned even
  // if the budget refused the item, so the caller does not try the other forms.
  std::uint32_t makeAutolink(std::uint32_t i, std::uint32_t close) {
    if (InlineItem* item = emit(NodeKind::autolink, i, close + 1, i + 1, close)) {
      detailsFor(*item).destination = {i + 1, close};
    }
    return close + 1;
  }

  std::uint32_t uriAutolink(std::uint32_t i) {
    std::uint32_t k = i + 1;
    if (k >= n_ || !isAsciiAlpha(static_cast<unsigned char>(s_[k]))) return 0;
    ++k;
    // At this point k - i - 1 is the number of scheme characters read so far. A scheme of 33 stops
    // the loop at 32, and the colon test below then fails.
    while (k < n_ && k - i - 1 < 32) {
      auto c = static_cast<unsigned char>(s_[k]);
      if (!(isAsciiAlnum(c) || c == '+' || c == '.' || c == '-')) break;
      ++k;
    }
    std::uint32_t schemeLength = k - i - 1;
    if (schemeLength < 2 || schemeLength > 32 || k >= n_ || s_[k] != ':') return 0;
    // After the colon anything goes up to ">", even nothing, except spaces, control characters and
    // "<". Bytes from 0x80 up pass, so non-ASCII addresses are kept.
    for (++k; k < n_; ++k) {
      auto c = static_cast<unsigned char>(s_[k]);
      if (c == '>') return makeAutolink(i, k);
      if (c <= 0x20 || c == 0x7F || c == '<') return 0;
    }
    return 0;
  }

  std::uint32_t emailAutolink(std::uint32_t i) {
    std::uint32_t k = i + 1;
    while (k < n_ && isEmailCharacter(static_cast<unsigned char>(s_[k]))) ++k;
    if (k == i + 1 || k >= n_ || s_[k] != '@') return 0;
    ++k;
    std::uint32_t labels = 0;
    while (true) {
      std::uint32_t labelStart = k;
      // A label longer than 63 stops here in the middle, and its next character is neither a full
      // stop nor ">", so the address is refused.
      while (k < n_ && k - labelStart < 63 &&
             (isAsciiAlnum(static_cast<unsigned char>(s_[k])) || s_[k] == '-'))
        ++k;
      // Covers an empty label too, as in "a@b..c", besides a hyphen at either end.
      if (k == labelStart || s_[labelStart] == '-' || s_[k - 1] == '-') return 0;
      ++labels;
      if (k < n_ && s_[k] == '.') {
        ++k;
        continue;
      }
      break;
    }
    if (labels == 0 || k >= n_ || s_[k] != '>') return 0;
    return makeAutolink(i, k);
  }

  // Finds `needle` at or after `from`; `memo` holds a start from which it is known missing.
  std::uint32_t findFrom(std::uint32_t from, std::string_view needle, std::uint32_t& memo) {
    // The memo only moves down, to the earliest start that failed. Each needle needs its own memo,
    // and run must reset it for a new text.
    if (from >= memo) return kNone;
    std::size_t found = s_.find(needle, from);
    if (found == std::string_view::npos) {
      memo = from;
      return kNone;
    }
    return static_cast<std::uint32_t>(found);
  }

  // Returns the position after the construct, or 0 if it is malformed or not closed. An unclosed
  // comment is therefore text, not HTML up to the end.
  std::uint32_t rawHtml(std::uint32_t i) {
    std::uint32_t k = i + 1;
    if (k >= n_) return 0;
    char c = s_[k];
    if (c == '!') {
      if (hasAt(k, "!--")) {
        if (hasAt(k + 3, ">")) return k + 4;   // <!-->
        if (hasAt(k + 3, "->")) return k + 5;  // <!--->
        std::uint32_t close = findFrom(k + 3, "-->", commentNoEndFrom_);
        return close == kNone ? 0 : close + 3;
      }
      if (hasAt(k, "![CDATA[")) {
        std::uint32_t close = findFrom(k + 8, "]]>", cdataNoEndFrom_);
        return close == kNone ? 0 : close + 3;
      }
      if (k + 1 < n_ && isAsciiAlpha(static_cast<unsigned char>(s_[k + 1]))) {
        std::uint32_t close = findFrom(k + 2, ">", declarationNoEndFrom_);
        return close == kNone ? 0 : close + 1;
      }
      return 0;
    }
    if (c == '?') {
      // Starts after the question mark, so that in "<?>" the same character cannot both open and
      // close.
      std::uint32_t close = findFrom(k + 1, "?>", instructionNoEndFrom_);
      return close == kNone ? 0 : close + 2;
    }
    // A closing tag takes a name and optional white space, but no attributes.
    if (c == '/') {
      k = tagName(k + 1);
      if (k == 0) return 0;
      k = skipHtmlSpace(k);
      return k < n_ && s_[k] == '>' ? k + 1 : 0;
    }
    k = tagName(k);
    if (k == 0) return 0;
    // One round per attribute. For "<a b=c d>" k goes from 2 to 6 to 8, where ">" ends the tag at
    // 9. Since k stops before any white space, comparing it with spaced shows whether a separator
    // was there.
    while (true) {
      std::uint32_t spaced = skipHtmlSpace(k);
      if (spaced < n_ && s_[spaced] == '>') return spaced + 1;
      if (spaced + 1 < n_ && s_[spaced] == '/' && s_[spaced + 1] == '>') return spaced + 2;
      if (spaced == k || spaced >= n_) return 0;  // attributes need white space before them
      k = attribute(spaced);
      if (k == 0) return 0;
    }
  }

  // The first test guards the unsigned subtraction, which would wrap for a position past the end.
  bool hasAt(std::uint32_t pos, std::string_view word) const {
    return pos <= n_ && n_ - pos >= word.size() && s_.substr(pos, word.size()) == word;
  }

  std::uint32_t tagName(std::uint32_t k) {
    if (k >= n_ || !isAsciiAlpha(static_cast<unsigned char>(s_[k]))) return 0;
    ++k;
    while (k < n_ && (isAsciiAlnum(static_cast<unsigned char>(s_[k])) || s_[k] == '-')) ++k;
    return k;
  }

  std::uint32_t skipHtmlSpace(std::uint32_t k) {
    while (k < n_ && isAsciiWhitespace(static_cast<unsigned char>(s_[k]))) ++k;
    return k;
  }

  // The caller has checked that k is inside the text. Returns the position after the attribute, or
  // 0 if it is malformed.
  std::uint32_t attribute(std::uint32_t k) {
    auto first = static_cast<unsigned char>(s_[k]);
    if (!(isAsciiAlpha(first) || first == '_' || first == ':')) return 0;
    ++k;
    while (k < n_) {
      auto c = static_cast<unsigned char>(s_[k]);
      if (!(isAsciiAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-')) break;
      ++k;
    }
    std::uint32_t spaced = skipHtmlSpace(k);
    // An attribute without a value ends at its name, not after the white space, which the caller
    // still needs to see as a separator.
    if (spaced >= n_ || s_[spaced] != '=') return k;
    std::uint32_t v = skipHtmlSpace(spaced + 1);
    if (v >= n_) return 0;
    char quote = s_[v];
    if (quote == '"' || quote == '\'') {
      // Single and double quotes fail independently, so each kind has its own memo.
      std::uint32_t& memo = quote == '"' ? doubleQuoteNoEndFrom_ : singleQuoteNoEndFrom_;
      std::uint32_t close = findFrom(v + 1, std::string_view(&quote, 1), memo);
      return close == kNone ? 0 : close + 1;
    }
    std::uint32_t start = v;
    while (v < n_) {
      auto c = static_cast<unsigned char>(s_[v]);
      if (isAsciiWhitespace(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' ||
          c == '`')
        break;
      ++v;
    }
    // An equals sign with nothing usable after it makes the whole tag invalid.
    return v == start ? 0 : v;
  }

  // ---- GFM's bare addresses: www.… and http(s)://… ----

  // The next ":" of a "://" or "." of a "www." at or after `i`; found with substring search so
  // the byte loop does not stop at every colon and full stop.
  std::uint32_t nextAutolinkCandidate(std::uint32_t i) {
    // The found positions stay good until the scan passes them, so most calls do no searching.
    if (nextColon_ < i || nextWwwDot_ < i) refreshAutolinkCandidates(i);
    return std::min(nextColon_, nextWwwDot_);
  }

  void refreshAutolinkCandidates(std::uint32_t i) {
    // Only the candidate that was passed is looked up again. Position 0 forces both, because at
    // the start of a text the stored values mean nothing.
    if (nextColon_ < i || i == 0) {
      std::size_t found = s_.find("://", i);
      nextColon_ = found == std::string_view::npos ? n_ : static_cast<std::uint32_t>(found);
    }
    if (nextWwwDot_ < i || i == 0) {
      std::size_t found = s_.find("www.", i >= 3 ? i - 3 : 0);
      while (found != std::string_view::npos && found + 3 < i) found = s_.find("www.", found + 1);
      nextWwwDot_ = found == std::string_view::npos ? n_ : static_cast<std::uint32_t>(found + 3);
    }
  }

  bool isAutolinkBoundary(std::uint32_t start) const {
    // The head of an address is found by looking back from its colon or full stop. It must not
    // reach into bytes that an earlier item or special character has used.
    if (start < plainFrom_) return false;
    if (start == 0) return true;
    auto c = static_cast<unsigned char>(s_[start - 1]);
    return isAsciiWhitespace(c) || c == '*' || c == '_' || c == '~' || c == '(';
  }

  std::uint32_t urlAutolinkAt(std::uint32_t colon) {
    if (colon + 2 >= n_ || s_[colon + 1] != '/' || s_[colon + 2] != '/') return colon + 1;
    std::uint32_t start;
    // Failures from here on return the next position and leave plainFrom_ alone, so the text
    // before the colon still counts as one plain stretch.
    if (colon >= 5 && startsWithAsciiNoCase(s_, colon - 5, "https")) start = colon - 5;
    else if (colon >= 4 && startsWithAsciiNoCase(s_, colon - 4, "http")) start = colon - 4;
    else return colon + 1;
    if (!isAutolinkBoundary(start)) return colon + 1;
    std::uint32_t end = extendedAutolinkEnd(colon + 3);
    if (end == 0) return colon + 1;
    return makeExtendedAutolink(start, end);
  }

  std::uint32_t wwwAutolinkAt(std::uint32_t dot) {
    if (dot < 3 || !startsWithAsciiNoCase(s_, dot - 3, "www")) return dot + 1;
    std::uint32_t start = dot - 3;
    if (!isAutolinkBoundary(start)) return dot + 1;
    // The domain is read from the "www" itself, which counts as a segment, so one more segment is
    // enough.
    std::uint32_t end = extendedAutolinkEnd(start);
    if (end == 0) return dot + 1;
    return makeExtendedAutolink(start, end);
  }

  std::uint32_t makeExtendedAutolink(std::uint32_t start, std::uint32_t end) {
    if (InlineItem* item = emit(NodeKind::autolink, start, end, start, end)) {
      // TreeBuilder::appendInlines uses this flag to drop bare addresses found inside links and
      // images.
      item->flags = static_cast<std::uint16_t>(NodeFlag::extended);
      detailsFor(*item).destination = {start, end};
    }
    // Set here because the main loop goes straight on after an address and does not update it.
    plainFrom_ = end;
    return end;
  }

  // A domain of dot-separated segments (at least two, no "_" in the last two), then anything
  // up to white space, "<" or a bracket, minus trailing punctuation.
  std::uint32_t extendedAutolinkEnd(std::uint32_t domainStart) {
    std::uint32_t k = domainStart;
    int segments = 0;
    bool underscoreInLast = false, underscoreInPrevious = false;
    while (true) {
      std::uint32_t segmentStart = k;
      bool underscore = false;
      while (k < n_) {
        auto c = static_cast<unsigned char>(s_[k]);
        if (!(isAsciiAlnum(c) || c == '-' || c == '_' || c >= 0x80)) break;
        underscore |= c == '_';
        ++k;
      }
      if (k == segmentStart) break;
      ++segments;
      underscoreInPrevious = underscoreInLast;
      underscoreInLast = underscore;
      // A full stop joins segments only if a letter or digit follows, so the one that ends a
      // sentence is not part of the domain.
      if (k + 1 < n_ && s_[k] == '.' && isAsciiAlnum(static_cast<unsigned char>(s_[k + 1]))) {
        ++k;
        continue;
      }
      break;
    }
    if (segments < 2 || underscoreInLast || underscoreInPrevious) return 0;
    std::uint32_t end = k;
    while (end < n_) {
      auto c = static_cast<unsigned char>(s_[end]);
      if (isAsciiWhitespace(c) || c == '<' || c == '[' || c == ']') break;
      ++end;
    }
    int open = 0, close = 0;
    for (std::uint32_t j = domainStart; j < end; ++j) {
      if (s_[j] == '(') ++open;
      else if (s_[j] == ')') ++close;
    }
    // Trimming stops at k, so the domain itself is not shortened.
    while (end > k) {
      char c = s_[end - 1];
      if (std::strchr("?!.,:*_~'\"", c) != nullptr) {
        --end;
      } else if (c == ')' && close > open) {
        --close;
        --end;
      } else if (c == ';') {
        std::uint32_t j = end - 1;
        while (j > k && isAsciiAlnum(static_cast<unsigned char>(s_[j - 1]))) --j;
        if (j > k && s_[j - 1] == '&' && j < end - 1) end = j - 1;
        else break;
      } else {
        break;
      }
    }
    return end;
  }

  // ---- wiki links ----

  bool wikiLink(std::uint32_t i, std::uint32_t& next) {
    // The link must close on its own line with no opening bracket inside, and the first closing
    // bracket must be doubled. On failure next is untouched and the caller treats the bracket as
    // an ordinary one.
    std::uint32_t k = i + 2;
    while (k < n_) {
      char c = s_[k];
      if (c == '\n' || c == '[') return false;
      if (c == ']') break;
      ++k;
    }
    if (k + 1 >= n_ || s_[k + 1] != ']') return false;
    const std::uint32_t innerBegin = i + 2, innerEnd = k;
    std::uint32_t pipe = innerEnd;
    for (std::uint32_t j = innerBegin; j < innerEnd; ++j) {
      if (s_[j] == '|') {
        pipe = j;
        break;
      }
    }
    std::uint32_t targetPartEnd = pipe;
    if (pipe < innerEnd && pipe > innerBegin && s_[pipe - 1] == '\\') --targetPartEnd;  // "\|" in tables
    std::uint32_t hash = targetPartEnd;
    for (std::uint32_t j = innerBegin; j < targetPartEnd; ++j) {
      if (s_[j] == '#') {
        hash = j;
        break;
      }
    }
    // For "[[Note#Part|text]]" at 0 the target is 2 to 6, the anchor 7 to 11, the label 12 to 16
    // and the item 0 to 18.
    Span target = trimmed(innerBegin, hash);
    Span anchor = hash < targetPartEnd ? trimmed(hash + 1, targetPartEnd) : Span{hash, hash};
    // A target alone or an anchor alone is enough, so "[[#Part]]" is a link but "[[ ]]" is not.
    if (target.begin == target.end && anchor.begin == anchor.end) return false;
    Span label = pipe < innerEnd ? trimmed(pipe + 1, innerEnd) : Span{innerEnd, innerEnd};
    bool hasLabel = pipe < innerEnd;
    // Without a pipe the content is the whole inner text, including "#" and outer spaces; the
    // trimmed parts are only in the details.
    std::uint32_t contentBegin = hasLabel ? static_cast<std::uint32_t>(label.begin) : innerBegin;
    std::uint32_t contentEnd = hasLabel ? static_cast<std::uint32_t>(label.end) : innerEnd;
    if (InlineItem* item = emit(NodeKind::wikiLink, i, k + 2, contentBegin, contentEnd)) {
      InlineDetails& details = detailsFor(*item);
      details.destination = target;
      details.anchor = anchor;
      details.label = label;
    }
    next = k + 2;
    return true;
  }

  Span trimmed(std::uint32_t begin, std::uint32_t end) const {
    while (begin < end && isSpaceOrTab(static_cast<unsigned char>(s_[begin]))) ++begin;
    while (end > begin && isSpaceOrTab(static_cast<unsigned char>(s_[end - 1]))) --end;
    return {begin, end};
  }

  // ---- brackets: links, images, footnote references ----

  void pushBracket(std::uint32_t pos, bool image) {
    // Recorded even when the stack is full, because closeBracket relies on it to tell whether a
    // text contains brackets.
    lastBracketCharacter_ = image ? pos + 1 : pos;
    if (brackets_.size() >= kMaxBrackets) return;  // deeper ones stay text
    brackets_.push_back({pos, image, lastDelimiter_});
  }

  // Pairs "]" with the innermost open bracket and tries an inline link, a full reference, a
  // collapsed or shortcut reference, and then a footnote. If none fits, the bracket is dropped,
  // both characters stay text, and the delimiters between them remain open to later matches.
  std::uint32_t closeBracket(std::uint32_t i) {
    std::uint32_t innerBracket = lastBracketCharacter_;
    lastBracketCharacter_ = i;
    if (brackets_.empty()) return i + 1;
    const Bracket bracket = brackets_.back();
    std::size_t index = brackets_.size() - 1;
    // This bracket already has a finished link inside it, so it cannot become one. Images are
    // exempt, as their text may hold links.
    if (!bracket.image && index < linkFloor_) {
      popBracket();
      return i + 1;
    }
    const std::uint32_t textBegin = bracket.pos + (bracket.image ? 2 : 1);
    // A shortcut or collapsed reference uses the text as its label, which may not contain
    // brackets; checking that here keeps label lookups to disjoint stretches of text.
    const bool textCanBeLabel = innerBracket == kNone || innerBracket < textBegin;

    std::uint32_t end = 0;
    NodeKind kind = bracket.image ? NodeKind::image : NodeKind::link;
    std::uint16_t flags = 0;
    InlineDetails details;
    if (i + 1 < n_ && s_[i + 1] == '(') end = inlineLinkTail(i + 1, details, flags);
    if (end == 0) {
      details = {};  // a failed inline form may have filled some of it
      flags = 0;
      std::optional<std::size_t> labelEnd;
      if (i + 1 < n_ && s_[i + 1] == '[') labelEnd = scanLinkLabel(s_, i + 1);
      // A well-formed second label decides alone: if "[a][b]" has no definition for b, the text a
      // is not tried in its place.
      if (labelEnd) {
        details.label = {i + 2, *labelEnd - 1};
        if (context_->isReferenceDefined(s_.substr(details.label.begin, details.label.end - details.label.begin)))
          end = static_cast<std::uint32_t>(*labelEnd);
      } else if (textCanBeLabel && isLabel(textBegin, i)) {
        bool collapsed = i + 2 < n_ && s_[i + 1] == '[' && s_[i + 2] == ']';
        details.label = {textBegin, i};
        if (context_->isReferenceDefined(s_.substr(textBegin, i - textBegin)))
          end = collapsed ? i + 3 : i + 1;
      }
      if (end != 0) flags = static_cast<std::uint16_t>(NodeFlag::reference);
    }
    // Tried only when no link form matched. At least one character must follow the caret, and for
    // "[^1]" at 0 the label is 2 to 3, without the caret.
    if (end == 0 && !bracket.image && textCanBeLabel && i > textBegin + 1 && s_[textBegin] == '^' &&
        isLabel(textBegin, i) &&
        context_->isFootnoteDefined(s_.substr(textBegin + 1, i - textBegin - 1))) {
      kind = NodeKind::footnoteReference;
      details = {};
      details.label = {textBegin + 1, i};
      end = i + 1;
    }
    if (end == 0) {
      popBracket();
      return i + 1;
    }
    if (InlineItem* item = emit(kind, bracket.pos, end, textBegin, i)) {
      item->flags = flags;
      detailsFor(*item) = details;
    }
    // Settles emphasis inside the brackets and discards what is left over, so it cannot pair
    // across the edge: in "*[a*](b)" the inner star is dropped and the outer one stays available.
    processEmphasis(bracket.delimiterBottom);
    popBracket();
    // Must follow popBracket, so that the size counts just the enclosing brackets, which all
    // become inactive.
    if (kind == NodeKind::link) linkFloor_ = brackets_.size();  // no links inside links
    return end;
  }

  void popBracket() {
    brackets_.pop_back();
    // Without lowering the floor, a new bracket pushed at a freed index would wrongly count as
    // inactive.
    linkFloor_ = std::min(linkFloor_, brackets_.size());
  }

  // The text is wrapped in brackets and must be consumed to the last byte by scanLinkLabel. The
  // length check comes first so that long texts are not copied; the factor of 4 leaves room for
  // four-byte UTF-8 characters.
  bool isLabel(std::uint32_t begin, std::uint32_t end) const {
    if (end - begin > kMaxLabelLength * 4) return false;
    std::string probe = "[";
    probe.append(s_.substr(begin, end - begin));
    probe.push_back(']');
    auto scanned = scanLinkLabel(probe, 0);
    return scanned && *scanned == probe.size();
  }

  // Reads from the opening parenthesis and returns the position after the closing one, or 0. The
  // caller clears details and flags on failure, so partial results may be left in them.
  std::uint32_t inlineLinkTail(std::uint32_t open, InlineDetails& details, std::uint16_t& flags) {
    std::size_t j = skipSpacesAndOneLineEnd(s_, open + 1);
    if (j < n_ && s_[j] == ')') {
      details.destination = {j, j};
      return static_cast<std::uint32_t>(j + 1);
    }
    auto destination = parseLinkDestination(s_, j);
    // An empty destination is accepted only when written as "<>"; the plain "()" was handled
    // above.
    if (!destination || (!destination->pointy && destination->value.begin == destination->value.end))
      return 0;
    details.destination = destination->value;
    if (destination->pointy) flags = static_cast<std::uint16_t>(NodeFlag::pointy);
    std::size_t afterDestination = destination->raw.end;
    std::size_t k = skipSpacesAndOneLineEnd(s_, afterDestination);
    // A title needs white space between it and the destination.
    if (k < n_ && k > afterDestination && (s_[k] == '"' || s_[k] == '\'' || s_[k] == '(')) {
      auto title = parseLinkTitle(s_, k, &titleMemo_);
      if (!title) return 0;
      details.title = title->content;
      k = skipSpacesAndOneLineEnd(s_, title->raw.end);
    }
    if (k < n_ && s_[k] == ')') return static_cast<std::uint32_t>(k + 1);
    flags = 0;
    return 0;
  }

  // ---- emphasis ----

  std::uint32_t delimiterRun(std::uint32_t i) {
    char c = s_[i];
    std::uint32_t j = i;
    while (j < n_ && s_[j] == c) ++j;
    std::uint32_t length = j - i;
    if (c == '~' && length > 2) return j;
    // The edges of the text count as line ends, so a run at the very start can open and one at the
    // very end can close.
    char32_t before = i > 0 ? decodeBefore(s_, i).codePoint : U'\n';
    char32_t after = j < n_ ? decodeAt(s_, j).codePoint : U'\n';
    bool beforeSpace = isUnicodeWhitespace(before), afterSpace = isUnicodeWhitespace(after);
    bool beforePunct = isUnicodePunctuation(before), afterPunct = isUnicodePunctuation(after);
    bool left = !afterSpace && (!afterPunct || beforeSpace || beforePunct);
    bool right = !beforeSpace && (!beforePunct || afterSpace || afterPunct);
    bool canOpen = left, canClose = right;
    // Underscores inside a word neither open nor close: in "snake_case" the run is flanked on both
    // sides by letters, both flags become false, and nothing is pushed.
    if (c == '_') {
      canOpen = left && (!right || beforePunct);
      canClose = right && (!left || afterPunct);
    }
    if (canOpen || canClose) pushDelimiter(c, i, length, canOpen, canClose);
    return j;
  }

  // Appends the run at the tail of the live list. With a bracket open compaction does nothing, so
  // reaching the limit there turns the rest of the text's runs into plain text.
  void pushDelimiter(char c, std::uint32_t pos, std::uint32_t length, bool canOpen, bool canClose) {
    if (delimitersFull_) return;  // the rest of the runs stay text
    if (delimiters_.size() >= kMaxDelimiters) {
      compactDelimiters();
      // Compacting again soon would make every later run pay for the whole stack.
      if (delimiters_.size() >= kMaxDelimiters / 2) {
        delimitersFull_ = true;
        return;
      }
    }
    auto index = static_cast<std::uint32_t>(delimiters_.size());
    delimiters_.push_back({c, canOpen, canClose, pos, length, length, lastDelimiter_, kNone});
    if (lastDelimiter_ != kNone) delimiters_[lastDelimiter_].next = index;
    lastDelimiter_ = index;
  }

  // With no bracket open, closers already seen can be matched now (a closer only ever looks
  // back); what cannot open any more goes, and the survivors are renumbered.
  void compactDelimiters() {
    // Open brackets hold indexes into delimiters_, and renumbering would make them point at the
    // wrong entries.
    if (!brackets_.empty()) return;
    matchEmphasis(kNone, false);
    std::vector<Delimiter> kept;
    for (std::uint32_t d = firstAfter(kNone); d != kNone; d = delimiters_[d].next) {
      Delimiter copy = delimiters_[d];
      copy.prev = kept.empty() ? kNone : static_cast<std::uint32_t>(kept.size() - 1);
      copy.next = kNone;
      if (!kept.empty()) kept.back().next = static_cast<std::uint32_t>(kept.size());
      kept.push_back(copy);
    }
    delimiters_ = std::move(kept);
    lastDelimiter_ = delimiters_.empty() ? kNone : static_cast<std::uint32_t>(delimiters_.size() - 1);
  }

  // Walks back from the tail to the first live entry above bottom. Comparing indexes works because
  // list order and index order are the same.
  std::uint32_t firstAfter(std::uint32_t bottom) const {
    std::uint32_t d = lastDelimiter_;
    std::uint32_t first = kNone;
    while (d != kNone && (bottom == kNone || d > bottom)) {
      first = d;
      d = delimiters_[d].prev;
    }
    return first;
  }

  // Takes an entry out of the list but leaves its slot in the vector, so all other indexes stay
  // valid. Callers read next beforehand.
  void unlink(std::uint32_t d) {
    Delimiter& delimiter = delimiters_[d];
    if (delimiter.prev != kNone) delimiters_[delimiter.prev].next = delimiter.next;
    if (delimiter.next != kNone) delimiters_[delimiter.next].prev = delimiter.prev;
    if (lastDelimiter_ == d) lastDelimiter_ = delimiter.prev;
  }

  void processEmphasis(std::uint32_t bottom) { matchEmphasis(bottom, true); }

  // CommonMark's "process emphasis", with its openers_bottom table keeping it linear.
  void matchEmphasis(std::uint32_t bottom, bool dropRest) {
    std::uint32_t openersBottom[3][2][3];
    for (auto& byChar : openersBottom)
      for (auto& byOpen : byChar)
        for (auto& value : byOpen) value = bottom;
    auto inRange = [bottom](std::uint32_t d) { return d != kNone && (bottom == kNone || d > bottom); };

    std::uint32_t current = firstAfter(bottom);
    while (current != kNone) {
      Delimiter& closer = delimiters_[current];
      if (!closer.canClose) {
        current = closer.next;
        continue;
      }
      int charIndex = closer.c == '*' ? 0 : closer.c == '_' ? 1 : 2;
      // Closers of the same character, opening ability and length modulo 3 fail on the same
      // openers, so they share one floor below which no search needs to go.
      std::uint32_t& floor = openersBottom[charIndex][closer.canOpen ? 1 : 0][closer.length % 3];
      std::uint32_t opener = closer.prev;
      bool found = false;
      while (inRange(opener) && opener != floor) {
        const Delimiter& candidate = delimiters_[opener];
        if (candidate.c == closer.c && candidate.canOpen) {
          if (closer.c == '~') {
            // Tildes pair only in equal numbers, so "~a~~" gives no strikethrough.
            found = candidate.count == closer.count;
          } else {
            // If either run can both open and close, lengths that add up to a multiple of 3 do not
            // match unless both are multiples themselves. In "*foo**bar*" the middle run therefore
            // pairs with neither star, and the outer two enclose all ten bytes.
            bool oddMatch = (closer.canOpen || candidate.canClose) &&
                            (candidate.length + closer.length) % 3 == 0 &&
                            !(candidate.length % 3 == 0 && closer.length % 3 == 0);
            found = !oddMatch;
          }
          if (found) break;
        }
        opener = candidate.prev;
      }
      if (!found) {
        // Nothing up to this entry can open for a similar closer. The closer stays in the list if
        // it can still open for a later one.
        floor = closer.prev;
        std::uint32_t next = closer.next;
        if (!closer.canOpen) unlink(current);
        current = next;
        continue;
      }
      Delimiter& open = delimiters_[opener];
      std::uint32_t use = closer.c == '~' ? closer.count : (open.count >= 2 && closer.count >= 2 ? 2 : 1);
      NodeKind kind = closer.c == '~' ? NodeKind::strikethrough : use == 2 ? NodeKind::strong : NodeKind::emphasis;
      // Runs are used up from the inside. For "***a***" the first round takes two from each side,
      // strong from 1 to 6, and the second takes one, emphasis from 0 to 7.
      std::uint32_t contentBegin = open.pos + open.count;
      std::uint32_t contentEnd = closer.pos + (closer.length - closer.count);
      emit(kind, contentBegin - use, contentEnd + use, contentBegin, contentEnd);
      open.count -= use;
      closer.count -= use;
      // Runs between the pair are dropped, since a later match with one of them would cross this
      // item.
      for (std::uint32_t between = open.next; between != current;) {
        std::uint32_t next = delimiters_[between].next;
        unlink(between);
        between = next;
      }
      if (open.count == 0) unlink(opener);
      // A closer with characters left stays current and looks for a further opener in the next
      // round.
      if (closer.count == 0) {
        std::uint32_t next = closer.next;
        unlink(current);
        current = next;
      }
    }
    if (dropRest) {
      while (inRange(lastDelimiter_)) unlink(lastDelimiter_);
    }
  }

  // Only a view: the caller's text must outlive the run, as must the context and output behind the
  // pointers below.
  std::string_view s_;
  std::uint32_t n_ = 0;
  const InlineContext* context_ = nullptr;
  InlineScan* out_ = nullptr;
  std::size_t budget_ = 0;

  std::uint32_t plainFrom_ = 0;  // where the current stretch of plain text began
  // Position of the next possible bare address of each kind, or n_ when the text has no more.
  std::uint32_t nextColon_ = 0;
  std::uint32_t nextWwwDot_ = 0;
  // From the stored position on, the closer in question is known to be missing; kNone means no
  // search has failed yet.
  std::uint32_t displayNoCloserFrom_ = kNone;
  std::uint32_t inlineNoCloserFrom_ = kNone;
  std::uint32_t commentNoEndFrom_ = kNone;
  std::uint32_t cdataNoEndFrom_ = kNone;
  std::uint32_t declarationNoEndFrom_ = kNone;
  std::uint32_t instructionNoEndFrom_ = kNone;
  std::uint32_t doubleQuoteNoEndFrom_ = kNone;
  std::uint32_t singleQuoteNoEndFrom_ = kNone;
  TitleMemo titleMemo_;

  struct RunList {
    // Start positions of the runs of one length, in ascending order, which the forward-only cursor
    // depends on.
    std::vector<std::uint32_t> positions;
    std::size_t cursor = 0;
  };
  bool runsIndexed_ = false;
  std::unordered_map<std::uint32_t, RunList> runs_;

  std::vector<Bracket> brackets_;
  std::size_t linkFloor_ = 0;  // link brackets below this index are inactive
  std::uint32_t lastBracketCharacter_ = kNone;
  std::vector<Delimiter> delimiters_;
  // Tail of the live list, not of the vector; kNone when no entry is live.
  std::uint32_t lastDelimiter_ = kNone;
  bool delimitersFull_ = false;
};

InlineScanner::InlineScanner() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State type.
InlineScanner::~InlineScanner() = default;

void InlineScanner::scan(std::string_view text, const InlineContext& context, InlineScan& out,
                         std::size_t budget) {
  // State only appends, so the results of the previous text are cleared first. Clearing rather
  // than replacing lets a caller that reuses one InlineScan keep its memory.
  out.items.clear();
  out.details.clear();
  out.exhausted = false;
  state_->run(text, context, out, budget);
}

}  // namespace fennel::internal
