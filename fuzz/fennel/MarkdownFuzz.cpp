// Any bytes as a note: the tree must be well-formed, the annotated text's answers inside the
// text, every wiki link's anchor answered inside the text, every block id found again, and
// rewriting a link the tree found must give a text that parses again.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/TreeChecks.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fennel_markdown: %s\n", what);
    std::abort();
  }
}

void checkTree(const fennel::AST& ast) {
  auto problems = fennel::internal::treeViolations(ast);
  // All problems are printed before the check aborts, so that one failing run shows the whole
  // list.
  for (const auto& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
  check(problems.empty(), "malformed tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto ast = fennel::AST::fromMarkdown(text);
  check(ast.has_value(), "a small text was refused");
  checkTree(*ast);

  fennel::AnnotatedText annotated = ast->annotatedText();
  const std::size_t length = annotated.length();
  for (std::size_t k = 0; k < 8; ++k) {
    // The index runs from 0 to length + 1, so it can point just past the end, and the + 2 keeps
    // the divisor above zero. With a length of 5, k = 2 and a byte of 10, it is (1310 + 1954) % 7
    // = 2. Empty input uses k itself, as k % size would divide by zero.
    std::size_t index = size ? (data[k % size] * 131 + k * 977) % (length + 2) : k;
    std::size_t span = size ? data[(k + 3) % size] % 17 : 0;
    fennel::Utf16Range range{index, span};
    if (auto link = annotated.wikiLinkRangeAtIndex(index)) check(link->end() <= length, "wiki link past the end");
    if (auto fenced = annotated.fencedCodeRangeAtIndex(index)) check(fenced->end() <= length, "fence past the end");
    (void)annotated.isRangeInsideCode(range);
    (void)annotated.isRangeInsideMath(range);
    // The range may start or end past the text, as span adds up to 16 units to any index; the
    // trimmed one must still end inside it.
    fennel::Utf16Range trimmed = annotated.rangeByTrimmingTrailingNewlineOrFold(range);
    check(trimmed.end() <= length, "trimmed range past the end");
    check(annotated.humanizedStringForRange(range).size() <= text.size(), "humanized text grew");
    annotated.enumerateHeadings(range, [&](const fennel::AnnotatedText::Heading& heading, bool&) {
      check(heading.range.end() <= length, "heading past the end");
      (void)annotated.humanizedStringForRange(heading.range);
    });
  }

  for (fennel::NodeIndex i = 0; i < ast->nodes().size(); ++i) {
    const fennel::NodeDetails& details = ast->details(i);
    if (ast->node(i).kind == fennel::NodeKind::wikiLink) {
      // An anchor without a target is accepted; only a target that was found has its range
      // checked.
      if (auto target = annotated.targetForAnchor(ast->source(details.anchor))) {
        check(target->range.end() <= length, "anchor target past the end");
      }
    }
    // blockID is a range in the source, so the id's characters are read from there and looked up.
    // Only finding some block counts, not that it is this node.
    if (!details.blockID.empty()) check(ast->blockWithID(ast->source(details.blockID)).has_value(), "lost block id");
  }

  // Point the first destination the tree found somewhere else.
  for (fennel::NodeIndex i = 0; i < ast->nodes().size(); ++i) {
    fennel::NodeKind kind = ast->node(i).kind;
    if (kind != fennel::NodeKind::link && kind != fennel::NodeKind::image &&
        kind != fennel::NodeKind::referenceDefinition && kind != fennel::NodeKind::autolink)
      continue;
    std::string oldURL = ast->destination(i);
    // The new destination takes up to six bytes from the middle of the input, so it can hold
    // markup or broken UTF-8, and always ends in " x", which puts a space in it. Five bytes of
    // input give the three from offset 2.
    std::string newURL = size > 4 ? text.substr(size / 2, 6) + " x" : "new target";
    auto results = ast->updateLinks(oldURL, newURL, {0, 0});
    // The results were worked out against the text of *ast, so they are applied to a copy that
    // still has that same text.
    fennel::AST rewritten = *ast;
    check(rewritten.applyTextOperationResults(results).has_value(), "own results rejected");
    checkTree(rewritten);
    break;
  }
  return 0;
}
