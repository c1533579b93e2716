/*
 * Builds styled text, breaks it into lines and writes those lines with escape sequences. Text goes
 * into a Flow, where looks are kept as offsets at which the ink changes; wrapFlow or cutVerbatim
 * then describes lines as byte ranges into that same text, so the Flow must stay unchanged until
 * its lines are written. TerminalWriter follows both, tracks the look now in force and looks up
 * inks in the shared InkTable.
 */
#include "Scribe/TerminalFlow.h"

#include <algorithm>

#include "Scribe/TerminalText.h"

namespace scribe {

// Equal looks share one id, so comparing ids is enough to see a change of look. Entries are only
// added, so an id stays valid as the table grows.
InkId InkTable::intern(const Ink& ink) {
  for (InkId id = 0; id < inks_.size(); ++id) {
    if (inks_[id] == ink) return id;
  }
  inks_.push_back(ink);
  return static_cast<InkId>(inks_.size() - 1);
}

void Flow::append(std::string_view safeText, InkId ink) {
  if (safeText.empty()) return;
  // The change is recorded before the text goes in, so that its offset is where the new stretch
  // starts. Text in the look already in force adds no entry.
  if (inks.empty() || inks.back().ink != ink) inks.push_back({static_cast<std::uint32_t>(text.size()), ink});
  text.append(safeText);
}

void Flow::append(const Flow& other) {
  for (std::size_t i = 0; i < other.inks.size(); ++i) {
    std::uint32_t end =
        i + 1 < other.inks.size() ? other.inks[i + 1].offset : static_cast<std::uint32_t>(other.text.size());
    // Going through append shifts the offsets to this flow and merges a first stretch that has the
    // look this flow ends in.
    append(std::string_view(other.text).substr(other.inks[i].offset, end - other.inks[i].offset), other.inks[i].ink);
  }
}

int Flow::appendUnsafe(std::string_view unsafe, InkId ink, bool utf8, int column) {
  if (unsafe.empty()) return 0;
  if (inks.empty() || inks.back().ink != ink) inks.push_back({static_cast<std::uint32_t>(text.size()), ink});
  return appendTerminalSafe(text, unsafe, utf8, column);
}

InkId Flow::inkAt(std::uint32_t offset) const {
  // Finds the first change after the offset and steps back one: with changes at 0 and 5, offset 4
  // has the first look and 5 the second.
  auto it = std::upper_bound(inks.begin(), inks.end(), offset,
                             [](std::uint32_t o, const InkChange& change) { return o < change.offset; });
  return it == inks.begin() ? kPlainInk : std::prev(it)->ink;
}

int Wrapped::lineWidth(std::size_t line) const {
  int width = 0;
  // The comparison adds 1 for each word but the first, for the space before it.
  for (std::size_t i = lineBegin(line); i < lineEnd(line); ++i) width += words[i].width + (i > lineBegin(line));
  return width;
}

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int widthOf(std::string_view text) {
  // Plain ASCII is counted by bytes, which spares it the full measurement.
  return isAscii(text) ? static_cast<int>(text.size()) : displayWidth(text);
}

// Cuts a word wider than the line into pieces of at most `width` columns (a character wider
// than the whole line still makes a piece of its own).
void appendCut(std::vector<Word>& out, std::string_view text, Word word, int width) {
  while (word.begin < word.end) {
    int taken = 0;
    std::size_t length = fittingPrefix(text.substr(word.begin, word.end - word.begin), width, taken);
    // Nothing fits when the first character is wider than the line. One whole character is taken
    // then, with its UTF-8 continuation bytes (10xxxxxx), so that the loop moves on and no
    // character is split.
    if (length == 0) {
      length = 1;
      while (word.begin + length < word.end && (static_cast<unsigned char>(text[word.begin + length]) & 0xC0) == 0x80) {
        ++length;
      }
      taken = displayWidth(text.substr(word.begin, length));
    }
    out.push_back(Word{word.begin, static_cast<std::uint32_t>(word.begin + length), taken});
    word.begin += static_cast<std::uint32_t>(length);
  }
}

}  // namespace

Wrapped wrapFlow(const Flow& flow, int width) {
  Wrapped wrapped;
  const std::string& text = flow.text;
  int lineWidth = 0;
  bool lineOpen = false;
  auto startLine = [&] {
    // A line starts at the index the next word will get. If no word follows before the next start,
    // the line is empty.
    wrapped.lineStarts.push_back(static_cast<std::uint32_t>(wrapped.words.size()));
    lineWidth = 0;
    lineOpen = true;
  };
  std::uint32_t i = 0;
  const auto size = static_cast<std::uint32_t>(text.size());
  while (i < size) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text[i] == '\n') {
      // A break after words merely closes their line, while one with no line open makes an empty
      // line: "a\n\nb" gives three lines, "a\n" one.
      if (!lineOpen) startLine();
      lineOpen = false;
      ++i;
      continue;
    }
    std::uint32_t end = i;
    while (end < size && text[end] != ' ' && text[end] != '\n') ++end;
    Word word{i, end, widthOf(std::string_view(text).substr(i, end - i))};
    i = end;
    if (!lineOpen) startLine();
    bool first = wrapped.lineStarts.back() == wrapped.words.size();
    int needed = word.width + (first ? 0 : 1);
    // At width 5, "ab cd efg" puts "ab" (2) and "cd" (1 + 2) on one line; "efg" would need 4 more
    // and moves to the next.
    if (lineWidth + needed <= width) {
      wrapped.words.push_back(word);
      lineWidth += needed;
      continue;
    }
    // A line still without words is reused, or an empty line would come before the long word.
    if (!first) startLine();
    if (word.width <= width) {
      wrapped.words.push_back(word);
      lineWidth = word.width;
      continue;
    }
    // Too long for any line: full pieces on lines of their own, the rest opens the next.
    std::size_t firstPiece = wrapped.words.size();
    appendCut(wrapped.words, text, word, width);
    // The first piece is on the line already open, so starts are added from the second on. At
    // width 4, "abcdefghij k" gives "abcd", "efgh" and "ij k".
    for (std::size_t piece = firstPiece + 1; piece < wrapped.words.size(); ++piece) {
      wrapped.lineStarts.push_back(static_cast<std::uint32_t>(piece));
    }
    lineWidth = wrapped.words.back().width;
  }
  return wrapped;
}

Wrapped cutVerbatim(const Flow& flow, int width) {
  Wrapped wrapped;
  const std::string& text = flow.text;
  std::uint32_t begin = 0;
  const auto size = static_cast<std::uint32_t>(text.size());
  // The end is tested after a line is added, so empty text still gives a line, and "a\n" gives "a"
  // and an empty one. An empty line holds a word of width 0, so each line has a word to look at.
  while (true) {
    std::uint32_t end = begin;
    while (end < size && text[end] != '\n') ++end;
    Word line{begin, end, widthOf(std::string_view(text).substr(begin, end - begin))};
    wrapped.lineStarts.push_back(static_cast<std::uint32_t>(wrapped.words.size()));
    if (line.width <= width) {
      wrapped.words.push_back(line);
    } else {
      std::size_t firstPiece = wrapped.words.size();
      appendCut(wrapped.words, text, line, width);
      for (std::size_t piece = firstPiece + 1; piece < wrapped.words.size(); ++piece) {
        wrapped.lineStarts.push_back(static_cast<std::uint32_t>(piece));
      }
    }
    if (end >= size) break;
    begin = end + 1;
  }
  return wrapped;
}

// The table and the output are held by reference and must outlive the writer.
TerminalWriter::TerminalWriter(const InkTable& inks, ColorMode mode, std::string& out)
    : inks_(inks), mode_(mode), out_(out) {}

void TerminalWriter::use(InkId ink) {
  // In ColorMode::none the current look stays plain, so endLine writes no reset either.
  if (ink == current_ || mode_ == ColorMode::none) return;
  // A sequence is built from the default look, so the old look has to be cleared first; otherwise
  // its bold or background would carry over.
  if (current_ != kPlainInk) out_.append(sgrReset(mode_));
  // Inks may have been added to the table since the last call, so the cache grows to the table's
  // present size.
  if (ink >= sequences_.size()) sequences_.resize(inks_.size());
  if (sequences_[ink].empty() && ink != kPlainInk) sequences_[ink] = sgr(inks_[ink], mode_);
  out_.append(sequences_[ink]);
  current_ = ink;
}

void TerminalWriter::text(std::string_view safeText, InkId ink) {
  if (safeText.empty()) return;
  use(ink);
  out_.append(safeText);
}

void TerminalWriter::spaces(int count, InkId ink) {
  if (count <= 0) return;
  use(ink);
  out_.append(static_cast<std::size_t>(count), ' ');
}

void TerminalWriter::slice(const Flow& flow, std::uint32_t begin, std::uint32_t end) {
  auto change = std::upper_bound(flow.inks.begin(), flow.inks.end(), begin,
                                 [](std::uint32_t o, const Flow::InkChange& c) { return o < c.offset; });
  // `ink` is the look in force at `begin`, and `change` the next place where it changes.
  InkId ink = change == flow.inks.begin() ? kPlainInk : std::prev(change)->ink;
  while (begin < end) {
    std::uint32_t stop = change == flow.inks.end() ? end : std::min(end, change->offset);
    text(std::string_view(flow.text).substr(begin, stop - begin), ink);
    begin = stop;
    // Once the change is reached, its look takes over and the iterator moves to the one after.
    if (change != flow.inks.end() && begin >= change->offset) ink = (change++)->ink;
  }
}

void TerminalWriter::line(const Flow& flow, const Wrapped& wrapped, std::size_t line) {
  for (std::size_t i = wrapped.lineBegin(line); i < wrapped.lineEnd(line); ++i) {
    const Word& word = wrapped.words[i];
    if (i > wrapped.lineBegin(line)) {
      // The space takes the look of the text it stood in (an underlined link keeps its line).
      bool spaceBefore = word.begin > 0 && flow.text[word.begin - 1] == ' ';
      spaces(1, spaceBefore ? flow.inkAt(word.begin - 1) : kPlainInk);
    }
    slice(flow, word.begin, word.end);
  }
}

void TerminalWriter::endLine() {
  // Resetting before the line break keeps a background or underline from running into the next
  // line, whose first text then sets its look anew.
  if (current_ != kPlainInk) out_.append(sgrReset(mode_));
  current_ = kPlainInk;
  out_.push_back('\n');
}

}  // namespace scribe
