#pragma once
// Scans of raw Markdown the incremental parse needs before Fennel sees the text: bracket labels
// that may name a definition elsewhere in the note, the note's lead (byte order mark and front
// matter, read exactly as Fennel reads them), and line structure. All linear in the text.

#include <cstdint>
#include <functional>
#include <string_view>

namespace scribe::internal {

struct LabelCandidate {
  std::string_view label;  // normalized
  bool footnote = false;   // "[^label]"
  bool colon = false;      // followed by ":", as a definition is
};

// Calls `found` for every "[label]" and "[^label]" that could be a reference, a footnote
// reference or a definition (no brackets inside, at most 999 characters). Multi-line labels
// are also offered with quote marks stripped from their continuation lines. The same label
// may come more than once; extra labels are harmless to the caller.
void forEachLabelCandidate(std::string_view text, const std::function<void(const LabelCandidate&)>& found);

struct Lead {
  std::uint32_t byteOrderMarkEnd = 0;  // 3 after a UTF-8 byte order mark, else 0
  bool opensFrontMatter = false;       // the first line (after the mark) is "---"
  std::uint32_t frontMatterEnd = 0;    // start of the line after the closing fence; 0 if none
  std::uint32_t end() const { return frontMatterEnd ? frontMatterEnd : byteOrderMarkEnd; }
};
Lead scanLead(std::string_view text);

// A line of only "---" (or "..." when `dots`), then spaces or tabs: a front matter fence.
bool isFrontMatterFence(std::string_view line, bool dots);

// Line structure: "\n", "\r\n" and a lone "\r" end lines, as CommonMark counts them.
std::uint32_t lineStartAt(std::string_view text, std::uint32_t offset);
// The end of the line's content holding `offset` (where its line end starts).
std::uint32_t lineContentEnd(std::string_view text, std::uint32_t offset);
// The start of the next line (the text's end for the last line).
std::uint32_t nextLineStart(std::string_view text, std::uint32_t offset);
bool isLineStart(std::string_view text, std::uint32_t offset);
// How many line ends lie in [begin, end) (a "\r\n" counts once).
std::uint32_t countLineEnds(std::string_view text, std::uint32_t begin, std::uint32_t end);

}  // namespace scribe::internal
