/*
 * Parses a note's Markdown and walks its headings, filling a JSON list and, when session.json is
 * off, also printing each heading as it is met.
 */
#include "tools/orvane/Headings.h"

#include <iostream>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"

namespace orvane::cli {

int answerHeadings(const std::string& path, std::string text, Session& session) {
  auto ast = fennel::AST::fromMarkdown(std::move(text));
  if (!ast) return session.fail(ErrorCode::notANote, path + ": too large to read as a note", path);
  auto annotated = ast->annotatedText();
  Json list = Json::array();
  annotated.enumerateHeadings({0, annotated.length()}, [&](const fennel::AnnotatedText::Heading& heading, bool&) {
    // Only the title uses the trimmed range; the range answered is the heading's full one.
    auto trimmed = annotated.rangeByTrimmingTrailingNewlineOrFold(heading.range);
    std::string title = annotated.humanizedStringForRange(trimmed);
    list.push_back(
        {{"level", heading.level}, {"title", title}, {"range", {heading.range.location, heading.range.length}}});
    if (!session.json) {
      // Levels count from 1, so level 3 prints four spaces and ### before the title.
      std::cout << std::string(static_cast<std::size_t>(heading.level - 1) * 2, ' ')
                << std::string(static_cast<std::size_t>(heading.level), '#') << ' ' << title << "  ("
                << heading.range.location << '+' << heading.range.length << ")\n";
    }
  });
  session.answer(Json{{"note", path}, {"headings", list}});
  return kExitOK;
}

}  // namespace orvane::cli
