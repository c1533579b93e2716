#pragma once
// A Markdown text annotated with its structure, answering in UTF-16 units, the unit in which
// the editor counts positions. Made by AST::annotatedText(); a cheap handle that keeps the
// parsed text alive and may be read from any thread.
//
// UTF-16 offsets that fall inside a character (the second half of a surrogate pair) are
// rounded down to the character's start; offsets past the end are clamped to the end.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Fennel/AST.h"

namespace fennel {

namespace internal {
struct AnnotationData;
}

enum class EnumerationOrder { forward, reverse };

class AnnotatedText {
 public:
  struct Heading {
    Utf16Range range;  // the heading's lines, marks and line end included
    int level = 1;
    NodeIndex node = kNoNode;
  };

  // The fenced-code annotation (what link opening looks for): a fenced code block.
  struct FencedCode {
    Utf16Range range;    // the whole block, fences and final line end included
    Utf16Range content;  // the code lines between the fences
    std::string info;    // the info string, e.g. "mermaid"
    NodeIndex node = kNoNode;
  };

  struct WikiLink {
    Utf16Range range;  // "[[" to "]]"
    std::string target;
    std::string anchor;  // after "#", empty when absent
    std::string label;   // after "|", empty when absent
    bool hasLabel = false;
    NodeIndex node = kNoNode;
  };

  const std::string& string() const;
  // Length in UTF-16 units.
  std::size_t length() const;

  // Headings whose range meets `range` (for an empty range: the heading holding its
  // location), in document order or reversed. Setting `stop` ends the enumeration.
  void enumerateHeadings(Utf16Range range,
                         const std::function<void(const Heading&, bool& stop)>& block,
                         EnumerationOrder order = EnumerationOrder::forward) const;

  // `range` without trailing line ends (LF, CR, U+2028, U+2029) and fold marks (U+FFFC, the
  // object replacement character an editor puts where text is folded away).
  Utf16Range rangeByTrimmingTrailingNewlineOrFold(Utf16Range range) const;

  // The readable text of a range: for a heading, its text without "#" marks, underline,
  // emphasis marks, link syntax or escapes. White space is kept as it is.
  std::string humanizedStringForRange(Utf16Range range) const;

  // The wiki link holding `index` ("[[" included, "]]" excluded from the right end), if any.
  [[nodiscard]] std::optional<Utf16Range> wikiLinkRangeAtIndex(std::size_t index) const;
  [[nodiscard]] std::optional<WikiLink> wikiLinkAtIndex(std::size_t index) const;

  // Inside a code span or code block / inside $…$, $$…$$ or a math block. An empty range is
  // inside when its location lies strictly between the construct's first and last
  // character boundaries (so a caret right before an opening backtick or after a closing
  // one is outside); a non-empty range must lie within the construct.
  bool isRangeInsideCode(Utf16Range range) const;
  bool isRangeInsideMath(Utf16Range range) const;

  // The fenced-code annotation run holding `index` (the whole block), if any.
  [[nodiscard]] std::optional<Utf16Range> fencedCodeRangeAtIndex(std::size_t index) const;
  void enumerateFencedCode(Utf16Range range,
                           const std::function<void(const FencedCode&, bool& stop)>& block) const;

  // The first heading a wiki-link anchor names (see AST::setUsesStandardWikiLinkAnchor).
  [[nodiscard]] std::optional<Heading> headingForAnchor(std::string_view anchor) const;

  // What a wiki link's "#anchor" names in this note (DIALECT.md, "Wiki links"):
  // - "^id": the paragraph or list item with that block id (AST::blockWithID);
  // - otherwise the first heading whose readable text or text as written the anchor names
  //   under the anchor setting, so "**Bold** heading" and "Bold heading" both name
  //   "# **Bold** heading";
  // - failing that, "Chapter#Section": the first heading "Section" with a heading "Chapter"
  //   somewhere above it in the outline ("A#B#C": C under B under A).
  // The headings are indexed on first use (per anchor setting), so each call after the
  // first costs about the anchor's length.
  struct AnchorTarget {
    enum class Kind { heading, block };
    Kind kind = Kind::heading;
    NodeIndex node = kNoNode;  // the heading, paragraph or list item
    Utf16Range range;          // a heading's as in Heading::range; a block's own range
  };
  [[nodiscard]] std::optional<AnchorTarget> targetForAnchor(std::string_view anchor) const;

  Utf16Range utf16Range(SourceRange range) const;
  SourceRange sourceRange(Utf16Range range) const;

 private:
  friend class AST;
  explicit AnnotatedText(std::shared_ptr<const internal::AnnotationData> data);
  std::shared_ptr<const internal::AnnotationData> data_;
};

}  // namespace fennel
