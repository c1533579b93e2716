// Any bytes as a note, with carets taken from the bytes: a wiki-link completion proposal must
// lie inside the text, start at an opening, end at or after the caret, and carry as typed
// text exactly what lies between the opening and the caret.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/editor/WikiLinkCompletionProposal.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "editor_completion_proposal: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto ast = fennel::AST::fromMarkdown(text);
  check(ast.has_value(), "a small text was refused");
  fennel::AnnotatedText annotated = ast->annotatedText();
  const std::size_t length = annotated.length();
  for (std::size_t k = 0; k < 12; ++k) {
    // The end (where typing happens), past it, and places the bytes pick.
    std::size_t caret = k == 0   ? length
                        : k == 1 ? length + 7
                                 : (size ? (data[k % size] * 257 + k * 31) % (length + 1) : 0);
    std::size_t span = k < 6 ? 0 : (size ? data[(k * 5) % size] % 9 : 0);
    auto proposal = orvane::wikiLinkCompletionRange(annotated, {caret, span});
    if (!proposal) continue;
    const auto range = proposal->completionRange;
    check(range.end() <= length, "completion range past the end");
    const auto bytes = annotated.sourceRange(range);
    std::string_view replaced = std::string_view(annotated.string()).substr(bytes.begin, bytes.length());
    check(replaced.starts_with("[[") || replaced.starts_with("\u3010\u3010"), "range does not start at an opening");
    const std::size_t opening = replaced.starts_with("[[") ? 2 : 6;
    check(!proposal->typedText.empty(), "nothing typed");
    check(replaced.substr(opening).starts_with(proposal->typedText), "typed text is not what follows the opening");
    check(proposal->typedText.find("]]") == std::string::npos, "typed text closes the link");
    // The caret stands at the end of the typed text (or right after it, when it pointed
    // into the middle of a surrogate pair).
    const auto typedEndByte = static_cast<std::uint32_t>(bytes.begin + opening + proposal->typedText.size());
    const std::size_t typedEnd = annotated.utf16Range({typedEndByte, typedEndByte}).location;
    const std::size_t clamped = std::min(caret, length);
    check(typedEnd == clamped || typedEnd + 1 == clamped, "typed text does not reach the caret");
  }
  return 0;
}
