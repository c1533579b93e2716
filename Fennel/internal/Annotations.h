#pragma once
// What an AnnotatedText holds: the parsed text and, per annotation, its runs in UTF-16 units,
// sorted by location. Runs of one kind never overlap, so a query is a binary search.

#include <memory>
#include <vector>

#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/Document.h"

namespace fennel::internal {

struct AnnotationData {
  std::shared_ptr<const DocumentData> document;
  std::vector<AnnotatedText::Heading> headings;
  std::vector<Utf16Range> code;
  std::vector<Utf16Range> math;
  std::vector<NodeIndex> wikiLinks;
  std::vector<Utf16Range> wikiLinkRanges;
  std::vector<AnnotatedText::FencedCode> fencedCode;
};

std::shared_ptr<const AnnotationData> annotate(std::shared_ptr<const DocumentData> document);

// The readable text of a byte range (see AST::humanizedText).
std::string humanize(const DocumentData& document, SourceRange range);

// The slug a heading text takes in the standard anchor form: lower-cased, letters, digits,
// "-" and "_" kept, white space runs as one "-", everything else dropped.
std::string headingSlug(std::string_view text);

}  // namespace fennel::internal
