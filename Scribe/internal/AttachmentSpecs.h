#pragma once
// Which constructs of a parse become attachments, and where (ENGINE.md has the table).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"
#include "Scribe/TNTextAttachment.h"

namespace scribe::internal {

struct AttachmentSpec {
  AttachmentKind kind = AttachmentKind::taskBox;
  std::uint32_t begin = 0;  // bytes of the parse's text; begin == end for an accompanying one
  std::uint32_t end = 0;
  std::string text;  // represented text
  std::optional<std::string> filePath;
  std::optional<std::string> referenceLabel;
  int level = 0;
};

// The attachments of the nodes [first, last) of `ast`, ordered by (begin, end). Reference-style
// images take their path from `destinationForLabel` (none when the label is not defined).
std::vector<AttachmentSpec> attachmentSpecs(
    const fennel::AST& ast, fennel::NodeIndex first, fennel::NodeIndex last,
    const std::function<std::optional<std::string>(std::string_view label)>& destinationForLabel);

// Whether an image embed's destination shows a picture (by data URI type or file extension);
// other embeds preview a file or page.
bool isImageDestination(std::string_view destination);

}  // namespace scribe::internal
