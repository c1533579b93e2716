/*
 * Reads raw Markdown bytes without parsing them: finds bracket labels, line boundaries, and the
 * byte order mark and front matter at the start of a text. Label scanning reports normalized
 * candidates through a callback, while the lead scan steps from line to line with lineContentEnd
 * and nextLineStart. Nothing is kept between calls.
 */
#include "Scribe/internal/SourceScan.h"

#include <algorithm>
#include <string>

#include "Fennel/Labels.h"

namespace scribe::internal {

namespace {

constexpr std::size_t kMaxLabelLength = 999;

bool isSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

// Reports up to three readings of one bracket's content. The labels are views of local strings, so
// `found` must copy what it keeps.
void offer(std::string_view content, bool colon, const std::function<void(const LabelCandidate&)>& found) {
  const bool footnote = !content.empty() && content.front() == '^';
  if (footnote) {
    // "[^n]" is also a reference link when something defines the label "^n" ("[ ^n]: …").
    std::string reference = fennel::normalizedLabel(content);
    found({reference, false, colon});
    content.remove_prefix(1);
  }
  std::string label = fennel::normalizedLabel(content);
  if (!label.empty()) found({label, footnote, colon});
  if (content.find_first_of("\r\n") == std::string_view::npos) return;
  // A label written across lines of a quote reaches the parser without its "> " marks.
  std::string stripped;
  bool lineStart = false;
  for (char c : content) {
    if (c == '\n' || c == '\r') {
      lineStart = true;
      stripped.push_back(' ');
      continue;
    }
    // Quote marks and blanks are dropped only up to the line's first other character, so "a", a
    // line end and "> b" become "a b".
    if (lineStart && (isSpaceOrTab(c) || c == '>')) continue;
    lineStart = false;
    stripped.push_back(c);
  }
  std::string strippedLabel = fennel::normalizedLabel(stripped);
  if (!strippedLabel.empty() && strippedLabel != label) found({strippedLabel, footnote, colon});
}

}  // namespace

void forEachLabelCandidate(std::string_view text, const std::function<void(const LabelCandidate&)>& found) {
  // Each byte is looked at once: a label that fails resumes the search where it failed.
  std::size_t open = text.find('[');
  while (open != std::string_view::npos) {
    std::size_t k = open + 1;
    std::size_t next = std::string_view::npos;
    while (k < text.size()) {
      // Here the content already has over 999 characters, so the search moves on to the next
      // bracket.
      if (k - open > kMaxLabelLength + 1) {
        next = text.find('[', k);
        break;
      }
      const char c = text[k];
      if (c == '\\') {
        // An escaped bracket neither opens nor closes a label; a step past the text's end just
        // ends the loop.
        k += 2;
        continue;
      }
      if (c == '[') {
        // The inner bracket starts over, so "[a [b]" offers "b" alone.
        next = k;
        break;
      }
      if (c == ']') {
        offer(text.substr(open + 1, k - open - 1), k + 1 < text.size() && text[k + 1] == ':', found);
        next = text.find('[', k + 1);
        break;
      }
      ++k;
    }
    open = next;
  }
}

bool isFrontMatterFence(std::string_view line, bool dots) {
  const char mark = dots ? '.' : '-';
  if (line.size() < 3 || line[0] != mark || line[1] != mark || line[2] != mark) return false;
  // "----" fails here because its fourth character is neither a space nor a tab.
  return std::all_of(line.begin() + 3, line.end(), isSpaceOrTab);
}

std::uint32_t lineStartAt(std::string_view text, std::uint32_t offset) {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text.size()));
  while (offset > 0 && text[offset - 1] != '\n' && text[offset - 1] != '\r') --offset;
  return offset;
}

std::uint32_t lineContentEnd(std::string_view text, std::uint32_t offset) {
  std::size_t end = offset;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return static_cast<std::uint32_t>(end);
}

std::uint32_t nextLineStart(std::string_view text, std::uint32_t offset) {
  std::uint32_t end = lineContentEnd(text, offset);
  if (end >= text.size()) return end;
  if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

bool isLineStart(std::string_view text, std::uint32_t offset) {
  // A position at or past the text's end counts as a line start, whereas the middle of a "\r\n"
  // does not.
  if (offset == 0 || offset >= text.size()) return true;
  const char before = text[offset - 1];
  if (before == '\n') return true;
  return before == '\r' && text[offset] != '\n';
}

std::uint32_t countLineEnds(std::string_view text, std::uint32_t begin, std::uint32_t end) {
  std::uint32_t count = 0;
  // A "\r" followed by "\n" inside the range is left for the "\n" to count.
  for (std::uint32_t k = begin; k < end && k < text.size(); ++k) {
    if (text[k] == '\n')
      ++count;
    else if (text[k] == '\r' && !(k + 1 < end && text[k + 1] == '\n'))
      ++count;
  }
  return count;
}

Lead scanLead(std::string_view text) {
  Lead lead;
  if (text.starts_with("\xEF\xBB\xBF")) lead.byteOrderMarkEnd = 3;
  const std::uint32_t first = lead.byteOrderMarkEnd;
  const std::uint32_t firstEnd = lineContentEnd(text, first);
  if (!isFrontMatterFence(text.substr(first, firstEnd - first), false)) return lead;
  lead.opensFrontMatter = true;
  std::uint32_t line = nextLineStart(text, first);
  if (line == firstEnd) return lead;  // a single line: nothing can close it
  while (line < text.size()) {
    const std::uint32_t end = lineContentEnd(text, line);
    std::string_view content = text.substr(line, end - line);
    if (isFrontMatterFence(content, false) || isFrontMatterFence(content, true)) {
      // For "---\na: 1\n---\nx" this is 13, the start of "x". Without a closing fence it stays 0
      // and only opensFrontMatter is set.
      lead.frontMatterEnd = nextLineStart(text, line);
      return lead;
    }
    line = nextLineStart(text, line);
    if (line == end) break;
  }
  return lead;
}

}  // namespace scribe::internal
