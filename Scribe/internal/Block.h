#pragma once
// A top-level block of a note: a slice of one Fennel parse, its attachments, its decoration.
// Positions inside a block are relative to its start; the table of blocks (StorageParts)
// keeps where each block starts in the note.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"
#include "Fennel/AnnotatedText.h"
#include "Scribe/MDBlockDecorator.h"
#include "Scribe/TNTextAttachment.h"
#include "Scribe/internal/PackedDecoration.h"

namespace scribe::internal {

// One parse: the tree and its annotated text (the UTF-16 checkpoints every conversion uses).
struct Parsed {
  explicit Parsed(fennel::AST tree) : ast(std::move(tree)), text(ast.annotatedText()) {}
  fennel::AST ast;
  fennel::AnnotatedText text;
};

struct AttachmentSlot {
  std::uint32_t begin = 0;  // source bytes, block-relative; begin == end for an accompanying one
  std::uint32_t end = 0;
  std::uint32_t utf16Begin = 0;  // the same in UTF-16 units of the source
  std::uint32_t utf16End = 0;
  std::uint32_t display = 0;  // display offset of its U+FFFC, block-relative
  std::shared_ptr<TNTextAttachment> attachment;
  // For the attachments a configurator gave in place of an invalid one: that one, kept so
  // that it returns when it becomes valid and is not made again by every re-parse.
  std::shared_ptr<TNTextAttachment> origin;
  std::uint32_t originOffset = 0;  // where this slot sits in the origin's represented text
};

struct Block {
  std::shared_ptr<const Parsed> parsed;
  // Its top-level nodes: `node` … `lastNode`, with their descendants [node, nodesEnd). One node
  // normally; kNoNode for a block of blank lines (or a byte order mark).
  fennel::NodeIndex node = fennel::kNoNode;
  fennel::NodeIndex lastNode = fennel::kNoNode;
  fennel::NodeIndex nodesEnd = fennel::kNoNode;
  bool hasDefinitions = false;       // reference or footnote definitions among its nodes
  std::uint8_t minHeadingLevel = 7;  // of the headings among its nodes; 7 when there are none
  std::uint32_t astStart = 0;        // where the block's source starts in the parse's text
  std::uint32_t astUtf16Start = 0;   // the same in UTF-16 units
  std::uint32_t length = 0;          // source bytes
  std::uint32_t utf16Length = 0;
  std::uint32_t displayLength = 0;
  // Where the block starts in the note (kept by the block table).
  std::uint32_t sourceStart = 0;
  std::uint32_t utf16Start = 0;
  std::uint32_t displayStart = 0;

  std::vector<AttachmentSlot> attachments;  // ordered by (begin, end)
  PackedDecoration decoration;              // empty until decorated
  bool needsStyling = true;
  // The hiding units whose Markdown shows: [shownBegin, shownEnd) of the decoration's units
  // (without a decoration, a non-empty range means the block shows its Markdown).
  std::uint32_t shownBegin = 0;
  std::uint32_t shownEnd = 0;

  const fennel::AST& ast() const { return parsed->ast; }
  std::string_view source() const { return std::string_view(parsed->ast.markdown()).substr(astStart, length); }
  bool contains(fennel::SourceRange astRange) const {
    return astRange.begin >= astStart && astRange.end <= astStart + length;
  }
};

// Which side of accompanying attachments a source position maps to, and which way a
// position inside a replacing attachment's source rounds.
enum class Side {
  start,  // after accompanying attachments there; down to a replacing attachment's start
  end,    // before accompanying attachments there; up past a replacing attachment
};

// Block-relative conversions.
std::uint32_t utf16OfByte(const Block& block, std::uint32_t byte);
std::uint32_t byteOfUtf16(const Block& block, std::uint32_t utf16);
std::uint32_t displayOfByte(const Block& block, std::uint32_t byte, Side side);
std::uint32_t displayOfUtf16(const Block& block, std::uint32_t utf16, Side side);
std::uint32_t byteOfDisplay(const Block& block, std::uint32_t display);
std::uint32_t utf16OfDisplay(const Block& block, std::uint32_t display);
// The slot whose U+FFFC is at this block-relative display offset.
const AttachmentSlot* slotAtDisplay(const Block& block, std::uint32_t display);

// Fills the slots' UTF-16 and display offsets and the block's display length.
void layoutSlots(Block& block);

}  // namespace scribe::internal
