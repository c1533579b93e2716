// After any edit, the blocks the storage re-parsed on their own must say exactly what a fresh
// parse of the whole note says. Random edits made of the constructs that reach across blocks
// (fences, lists, quotes, definitions, front matter, line ends) look for the cases where
// re-parsing a few blocks is not enough.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/TreeOutline.h"
#include "Scribe/internal/Utf16.h"

namespace scribe {
namespace {

// Printable ASCII passes through; line ends and tabs get short names and every other byte two hex
// digits, so 0xC3 (12 and 3) prints as \xc3. The loop variable is unsigned because a negative char
// would index the digit table out of range.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c >= 0x7F)
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

// "" when the storage's parse is the fresh parse of `text`, else the first difference.
std::string parseMismatch(const MDTextStorage& storage, const std::string& text) {
  auto fresh = fennel::AST::fromMarkdown(text);
  auto expected = internal::outlineOf(*fresh);
  auto actual = internal::outlineOf(storage);
  // Running to the longer outline makes surplus or lacking nodes at the end fail too; the two size
  // checks also keep the indexing after them in bounds.
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    if (i >= expected.size()) return "extra node " + internal::describe(actual[i]);
    if (i >= actual.size()) return "missing node " + internal::describe(expected[i]);
    if (!(expected[i] == actual[i])) {
      return "node " + std::to_string(i) + ": want " + internal::describe(expected[i]) + ", have " +
             internal::describe(actual[i]);
    }
  }
  return "";
}

// The display text and the source agree: lengths, attachments where they say they are, and
// the display text expanding back to the source.
std::string displayMismatch(const MDTextStorage& storage, const std::string& text) {
  if (storage.stringByExpandingTextAttachments() != text) return "source differs";
  // Lengths are in UTF-16 units: an emoji of four UTF-8 bytes counts as 2.
  if (storage.length() != orvane::platform::utf16Length(storage.string())) return "display length differs";
  if (storage.sourceLength() != orvane::platform::utf16Length(text)) return "source length differs";
  AttributedText whole = storage.attributedSubstring({0, storage.length()});
  if (whole.stringByExpandingTextAttachments() != text) return "display text does not expand to the source";
  std::string problem;
  storage.enumerateAttachments({0, storage.length()}, [&](const auto& attachment, std::size_t index, bool& stop) {
    // Checked both ways, attachment to index and index to attachment; the first disagreement ends
    // the enumeration.
    if (storage.rangeOfTextAttachment(*attachment).location != index ||
        storage.attachmentAtIndex(index) != attachment) {
      problem = "attachment " + std::to_string(index) + " is not where it says";
      stop = true;
    }
  });
  return problem;
}

// The end of the text is included, so an edit can append and the result is never empty, which the
// caller's modulo by its size relies on. "€x" gives 0, 3, 4.
std::vector<std::size_t> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t byte = 0; byte < text.size(); byte += internal::stepAt(text, byte).bytes) starts.push_back(byte);
  starts.push_back(text.size());
  return starts;
}

// Many pieces are deliberately half a construct, such as an opening fence, a lone "**" or the
// single bytes C3 and 80, so that later edits complete or break what earlier ones left. No piece
// is an empty string: the one whose first char is NUL stands for a NUL byte.
const char* const kPieces[] = {
    "\n",
    "\n\n",
    "\r\n",
    "\r",
    "text ",
    "word",
    " ",
    "    ",
    "\t",
    "# ",
    "## H\n",
    "===\n",
    "---\n",
    "...\n",
    "***\n",
    "- ",
    "* ",
    "1. ",
    "2) ",
    "> ",
    ">",
    "- [ ] ",
    "[x] ",
    "```\n",
    "```mermaid\n",
    "~~~\n",
    "$$\n",
    "$x$",
    "$$y$$",
    "[a]: /u\n",
    "[A]: </v w> \"t\"\n",
    "[a]",
    "[b][a]",
    "![i][a]",
    "[^n]",
    "[^n]: note\n",
    "    more\n",
    "|a|b|\n|-|-|\n",
    "| c | d |\n",
    "<div>\n",
    "</div>\n",
    "<!--",
    "-->",
    "![i](x.png)",
    "![f](doc.pdf)",
    "`c`",
    "**",
    "*",
    "_",
    "~~",
    "[[w]]",
    "\\",
    "\xC3",
    "\x80",
    "\xE2\x82\xAC",
    "\xF0\x9F\x98\x80",
    std::string_view("\0", 1).data(),
    "\xEF\xBB\xBF",
    "<http://a.b>",
    "www.x.y ",
    "&amp;",
    "  \n",
};

// Starting points where a small edit can change distant blocks: a definition at the end used by a
// link near the top, a "---" that a second one could turn into front matter, a comment spanning a
// blank line, CRLF after a byte order mark. One note is empty and some end without a line end.
const char* const kNotes[] = {
    "",
    "# Title\n\nSome text with [a link][a].\n\n- one\n- two\n  - nested\n\n[a]: /url\n",
    "---\ntitle: x\n---\n# Head\n\ntext\n\n```\ncode\n```\n\n> quote\n> more\n\n1. a\n2. b\n",
    "para one\npara continues\n\n    code\n\n$$\nx^2\n$$\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nend",
    "- [ ] task\n- [x] done\n\n[^n]: footnote\n\nref [^n] and [b]\n\n[b]: <x y>\n",
    "---\n\nno front matter yet\n\ntext\n",
    "\xEF\xBB\xBF# BOM\r\nline\r\n\r\n- a\r\n- b\r\n",
    "<!--\ncomment\n\n-->\nafter\n\n<div>\nblock\n</div>\n\ntext",
};

struct Edit {
  std::size_t begin, end;
  std::string text;
};

// Edits pile up on one storage per note while a plain string receives the same changes, and both
// are compared after each step. Two seeds, eight notes and 400 steps make 6400 edits.
TEST(IncrementalParseTest, RandomEditsParseAsAFreshParseWould) {
  constexpr int kEditsPerNote = 400;
  // SCRIBE_SEEDS=N runs more seeds when hunting.
  const unsigned seeds =
      std::getenv("SCRIBE_SEEDS") ? static_cast<unsigned>(std::atoi(std::getenv("SCRIBE_SEEDS"))) : 2;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    for (const char* note : kNotes) {
      // The seed depends only on the loop values, so the seed and step printed by a failure lead
      // to the same edit again. Adding the note's size varies the sequence between notes.
      std::mt19937 random(seed * 7919 + static_cast<unsigned>(std::string_view(note).size()));
      auto storage = MDTextStorage::create();
      std::string text = note;
      ASSERT_TRUE(storage->setString(text));
      // The source as the edit reports tell it in UTF-16 string ranges, replayed on a copy.
      std::string reported = text;
      storage->addEditObserver([&](MDTextStorage& edited, const EditInfo& info) {
        if (info.stringRange.length == 0 && info.stringNewLength == 0) return;
        const std::string inserted = edited.sourceBytes(info.sourceBegin, info.sourceNewEnd);
        // Both ends are converted before the replacement because the reported range counts in the
        // text as it was before this edit, which is what the copy still holds.
        const std::size_t b = internal::byteOffsetOfUtf16(reported, info.stringRange.location);
        const std::size_t e = internal::byteOffsetOfUtf16(reported, info.stringRange.end());
        reported.replace(b, e - b, inserted);
      });
      for (int step = 0; step < kEditsPerNote; ++step) {
        const auto starts = characterStarts(text);
        std::size_t begin = starts[random() % starts.size()];
        std::size_t end = begin;
        if (random() % 3 == 0) {
          auto from = std::lower_bound(starts.begin(), starts.end(), begin);
          // Selects up to 11 characters, cut off at the end of the text. With starts 0, 1, 2, 3
          // and begin 2, one element remains, so end is at most 3.
          end = *(from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(random() % 12, starts.end() - from - 1)));
        }
        std::string inserted;
        // Counting down to 0 inclusive joins one to three pieces.
        for (int n = static_cast<int>(random() % 3); n >= 0; --n) {
          const char* piece = kPieces[random() % std::size(kPieces)];
          // A C string stops at its first NUL, so that piece would otherwise insert nothing.
          inserted += *piece ? std::string(piece) : std::string(1, '\0');
        }
        if (random() % 4 == 0) inserted.clear();
        const std::string before = text;
        if (random() % 2 == 0) {
          storage->replaceSourceBytes(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end),
                                      AttributedText(inserted));
        } else {
          // Through the display: the range it names in the source is what changes.
          const Utf16Range display =
              storage->displayRangeFromSourceBytes(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
          // The display range may map back to other source bytes than those drawn, so the plain
          // string must follow the mapped ones. They are read before the edit, while the mapping
          // still describes the old text.
          auto [b, e] = storage->sourceBytesFromDisplayRange(display);
          begin = b;
          end = e;
          storage->replaceCharacters(display, AttributedText(inserted));
        }
        text.replace(begin, end - begin, inserted);
        const std::string parse = parseMismatch(*storage, text);
        const std::string display = displayMismatch(*storage, text) + (reported == text ? "" : " reports differ");
        if (!parse.empty() || !display.empty()) {
          if (const char* dump = std::getenv("SCRIBE_DUMP_FAILURE")) {
            FILE* out = std::fopen(dump, "wb");
            // The third number says where the inserted bytes stop and the earlier note begins;
            // either may contain NULs and line ends, so a separator could be mistaken for content.
            std::fprintf(out, "%zu %zu %zu\n", begin, end, inserted.size());
            std::fwrite(inserted.data(), 1, inserted.size(), out);
            std::fwrite(before.data(), 1, before.size(), out);
            std::fclose(out);
          }
          FAIL() << "seed " << seed << " step " << step << ": replacing [" << begin << ", " << end << ") with \""
                 << escaped(inserted) << "\"\nin  \"" << escaped(before) << "\"\ngave \"" << escaped(text) << "\"\n"
                 << parse << " " << display;
        }
      }
    }
  }
}

}  // namespace
}  // namespace scribe
