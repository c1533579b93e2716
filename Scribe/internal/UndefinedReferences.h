#pragma once
// Reference-style brackets whose label has no definition — "[text][label]", "[label][]",
// "[label]", and the same after "!" — which the parser leaves as plain text. The editor still
// treats them as references, so that a click can write the missing definition. Found from the
// current parse and definitions on every query, so an edit that adds or removes a definition
// (which re-parses the blocks naming its label) is followed without state of their own.

#include <cstddef>
#include <functional>

#include "Fennel/Node.h"
#include "Scribe/internal/StorageParts.h"

namespace scribe::internal {

struct UndefinedReference {
  fennel::SourceRange range;  // parse offsets of the block: the brackets, with the "!" of an image
  fennel::SourceRange label;  // the label's characters
  bool isImage = false;
};

// The undefined references of block `k`, in text order: only in paragraphs, headings and table
// cells, never inside code, math, HTML, links, wiki links, footnotes or a task's box. Linear in
// the block's text.
void forEachUndefinedReference(const StorageParts& parts, std::size_t k,
                               const std::function<void(const UndefinedReference&)>& found);

}  // namespace scribe::internal
