/*
 * Turns a note's headings into single-line texts a link can name and keeps those that hold the
 * query. A note is read from its file and parsed into annotated text first; a note already in
 * memory can go straight to the matching. The walk stops early once the list is full or the cap on
 * headings is reached.
 */
#include "OrvaneCore/editor/internal/WikiLinkHeadings.h"

#include "Fennel/AST.h"
#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneCore/workspace/WorkspaceFileOperations.h"

namespace orvane::internal {
namespace {

const OrvaneLogger& logger() {
  static const OrvaneLogger instance(LogCategory::editor);
  return instance;
}

// The byte length of the line break starting at `at` (LF, CR, NEL, LS, PS); 0 if none.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
  // Reads the byte directly, so `at` must lie inside the text.
  char c = text[at];
  if (c == '\n' || c == '\r') return 1;
  if (text.substr(at, 2) == "\u0085") return 2;
  if (text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029") return 3;
  return 0;
}

// Trims first, so breaks at the ends vanish instead of becoming spaces. A run of breaks gives one
// space, which makes "a\r\nb" into "a b"; spaces already in the text stay.
std::string onOneLine(std::string_view text) {
  std::string line = fileoperations::trimmedName(text);
  std::string out;
  out.reserve(line.size());
  bool inBreak = false;
  for (std::size_t i = 0; i < line.size();) {
    if (std::size_t length = lineBreakAt(line, i)) {
      if (!inBreak) out.push_back(' ');
      inBreak = true;
      i += length;
    } else {
      inBreak = false;
      out.push_back(line[i++]);
    }
  }
  return out;
}

}  // namespace

std::vector<HeadingMatch> matchingHeadings(const fennel::AnnotatedText& text, std::string_view query,
                                           std::size_t limit) {
  std::vector<HeadingMatch> found;
  if (limit == 0) return found;
  std::optional<platform::LocalizedSearcher> searcher;
  if (!query.empty()) searcher.emplace(query, /*ignoreDiacritics=*/true);
  std::size_t read = 0;
  text.enumerateHeadings({0, text.length()}, [&](const fennel::AnnotatedText::Heading& heading, bool& stop) {
    // Each heading's readable text costs a walk over the blocks before it, so a note of
    // endless headings would take minutes: past the cap the rest goes unread.
    if (++read > kMaxHeadingsRead) {
      logger().info("Heading completion read only the first headings of a long note",
                    LogContext{{"headings", ctx(kMaxHeadingsRead)}});
      stop = true;
      return;
    }
    platform::Utf16Range range = text.rangeByTrimmingTrailingNewlineOrFold(heading.range);
    HeadingMatch match{onOneLine(text.humanizedStringForRange(range)), heading.level, std::nullopt};
    // Left out before the search, so an empty query does not list it either.
    if (match.text.empty()) return;
    if (searcher) {
      match.highlight = searcher->find(match.text);
      if (!match.highlight) return;
    }
    found.push_back(std::move(match));
    if (found.size() >= limit) stop = true;
  });
  return found;
}

std::optional<fennel::AnnotatedText> readNote(const CanonicalFileURL& url) {
  auto document = MarkdownCoreDocument::make();
  // A failed read and a failed parse give the same empty result, so callers cannot tell them
  // apart.
  if (!document->coreRead(url.url())) return std::nullopt;
  auto ast = fennel::AST::fromMarkdown(document->string());
  if (!ast) return std::nullopt;
  return ast->annotatedText();
}

}  // namespace orvane::internal
