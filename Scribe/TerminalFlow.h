#pragma once
// The pieces the terminal renderer lays out with: text made safe with the look of each
// stretch (a Flow), word wrapping, and a writer that turns looks into escape sequences only
// where they change.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Scribe/TerminalColor.h"

namespace scribe {

using InkId = std::uint32_t;
inline constexpr InkId kPlainInk = 0;

// Distinct looks, by index; [0] is the terminal's own.
class InkTable {
 public:
  InkTable() : inks_{Ink{}} {}
  InkId intern(const Ink& ink);
  const Ink& operator[](InkId id) const { return inks_[id]; }
  std::size_t size() const { return inks_.size(); }

 private:
  std::vector<Ink> inks_;
};

// Safe text (see TerminalText.h) with the look of each stretch. In flowing text ' ' separates
// words and '\n' is a hard line break; in verbatim text '\n' ends a line and spaces count.
struct Flow {
  struct InkChange {
    std::uint32_t offset;
    InkId ink;
  };
  std::string text;
  std::vector<InkChange> inks;  // by offset; the first at 0

  // Appends text already made safe, in a look.
  void append(std::string_view safeText, InkId ink);
  // Appends another flow, its looks kept.
  void append(const Flow& other);
  // Appends note text, made safe; `column` is where it starts on its line (for tabs).
  // Answers the columns appended.
  int appendUnsafe(std::string_view text, InkId ink, bool utf8, int column = 0);
  InkId inkAt(std::uint32_t offset) const;
  bool empty() const { return text.empty(); }
  void clear() {
    text.clear();
    inks.clear();
  }
};

// A stretch of a line: bytes of a Flow and their columns.
struct Word {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  int width = 0;
};

// Lines of words; line i is words[lineStarts[i] .. lineStarts[i + 1]).
struct Wrapped {
  std::vector<Word> words;
  std::vector<std::uint32_t> lineStarts;

  std::size_t lineCount() const { return lineStarts.size(); }
  std::size_t lineBegin(std::size_t line) const { return lineStarts[line]; }
  std::size_t lineEnd(std::size_t line) const {
    return line + 1 < lineStarts.size() ? lineStarts[line + 1] : words.size();
  }
  int lineWidth(std::size_t line) const;  // words joined by single spaces
};

// Greedy word wrap to `width` columns: words are separated by one space whatever the
// spaces between them, hard breaks start a new line, and a word wider than the line is cut.
// Empty text gives no lines.
[[nodiscard]] Wrapped wrapFlow(const Flow& flow, int width);

// Verbatim text cut into lines at '\n' and wherever a line is wider than `width`. An empty
// text gives one empty line.
[[nodiscard]] Wrapped cutVerbatim(const Flow& flow, int width);

// Writes lines for a terminal: escape sequences only where the look changes, and every line
// ends in the default look.
class TerminalWriter {
 public:
  TerminalWriter(const InkTable& inks, ColorMode mode, std::string& out);

  void text(std::string_view safeText, InkId ink);
  void spaces(int count, InkId ink);
  void slice(const Flow& flow, std::uint32_t begin, std::uint32_t end);
  // A wrapped line's words, joined by single spaces in the look of the space they stand for.
  void line(const Flow& flow, const Wrapped& wrapped, std::size_t line);
  void endLine();

 private:
  void use(InkId ink);

  const InkTable& inks_;
  ColorMode mode_;
  std::string& out_;
  std::vector<std::string> sequences_;  // by ink; filled as met
  InkId current_ = kPlainInk;
};

}  // namespace scribe
