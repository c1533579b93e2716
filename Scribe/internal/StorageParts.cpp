// The block table and the incremental parse. ENGINE.md ("Re-parsing") tells the story; in
// short: an edit re-parses the blocks it touches plus one before and one after, with the
// definitions those blocks name from elsewhere written in front as context, and keeps the new
// parse once a top-level block starts, from a neutral state, where the old next block started.

#include "Scribe/internal/StorageParts.h"

#include <algorithm>
#include <unordered_set>

#include "Fennel/Labels.h"
#include "Scribe/internal/AttachmentSpecs.h"
#include "Scribe/internal/Log.h"
#include "Scribe/internal/SourceScan.h"

namespace scribe::internal {

using fennel::NodeIndex;
using fennel::NodeKind;

namespace {

// Needs astStart and length to be final. Both ends are converted as empty ranges in the parse's
// text, and their difference is the block's UTF-16 length.
void measure(Block& block) {
  const fennel::AnnotatedText& text = block.parsed->text;
  block.astUtf16Start =
      static_cast<std::uint32_t>(text.utf16Range(fennel::SourceRange{block.astStart, block.astStart}).location);
  const std::uint32_t end = block.astStart + block.length;
  block.utf16Length =
      static_cast<std::uint32_t>(text.utf16Range(fennel::SourceRange{end, end}).location) - block.astUtf16Start;
  // Right while the block has no attachments; layoutSlots replaces it once the slots are known.
  block.displayLength = block.utf16Length;
}

// Only raises flags and lowers the heading level, so it expects a block still at its defaults, and
// one with a node. The walk takes in descendants, so a definition or heading nested in another
// construct counts too.
void summarize(Block& block) {
  const fennel::AST& ast = block.ast();
  for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
    const fennel::Node& node = ast.node(i);
    if (node.kind == NodeKind::referenceDefinition || node.kind == NodeKind::footnoteDefinition) {
      block.hasDefinitions = true;
    } else if (node.kind == NodeKind::heading) {
      block.minHeadingLevel = std::min(block.minHeadingLevel, node.level);
    }
  }
}

// The blocks of one parse. The parse's text is lead + context + body: the lead (a byte order
// mark, front matter) makes a block of its own, the context is left out, and the body's
// top-level nodes each start a block on their line.
std::vector<Block> blocksOf(const std::shared_ptr<const Parsed>& parsed, std::uint32_t leadLength,
                            std::uint32_t bodyStart) {
  const fennel::AST& ast = parsed->ast;
  const std::string_view text = ast.markdown();
  const auto size = static_cast<std::uint32_t>(text.size());
  std::vector<Block> out;
  const std::vector<NodeIndex> top = ast.children(0);
  out.reserve(top.size() + 2);
  std::size_t t = 0;
  // A block's nodes are the index range from its top-level node to that node's end, which covers
  // the descendants because a parent comes before them.
  auto startRun = [&](Block& block, NodeIndex node) {
    block.node = block.lastNode = node;
    block.nodesEnd = ast.node(node).end;
  };
  if (leadLength > 0) {
    Block lead;
    lead.parsed = parsed;
    lead.length = leadLength;
    // Front matter has a node and gives it to the lead block; a lead that is just a byte order
    // mark has none. Moving `t` on keeps the front matter from starting a body block as well.
    if (!top.empty() && ast.node(top[0]).kind == NodeKind::frontMatter && ast.node(top[0]).range.begin < leadLength) {
      startRun(lead, top[0]);
      t = 1;
    }
    out.push_back(std::move(lead));
  }
  while (t < top.size() && ast.node(top[t]).range.begin < bodyStart) ++t;
  // Marks where body blocks begin in `out`, so that the lead block is not taken for a previous
  // body block and stretched.
  const std::size_t firstBody = out.size();
  for (; t < top.size(); ++t) {
    const NodeIndex node = top[t];
    // A node may begin after indentation, so the block goes back to the start of the line, but not
    // in front of the body, where the context lies.
    const std::uint32_t lineStart = std::max(lineStartAt(text, ast.node(node).range.begin), bodyStart);
    if (out.size() > firstBody) {
      Block& previous = out.back();
      if (lineStart < ast.node(previous.lastNode).range.end || lineStart <= previous.astStart) {
        // Two top-level nodes on one line cannot start two blocks: they share one.
        previous.lastNode = node;
        previous.nodesEnd = ast.node(node).end;
        continue;
      }
      // A block runs up to the next one's line, so blank lines belong to the block before them and
      // no byte is left between blocks.
      previous.length = lineStart - previous.astStart;
    }
    Block block;
    block.parsed = parsed;
    // The first body block also takes the blank lines in front of it. For the body "\n# A\n\ntext"
    // starting at 0, the heading's block is [0, 6) and the paragraph's is [6, 10).
    block.astStart = out.size() > firstBody ? lineStart : bodyStart;
    startRun(block, node);
    out.push_back(std::move(block));
  }
  if (out.size() > firstBody) {
    out.back().length = size - out.back().astStart;
  } else if (size > bodyStart) {
    // A body without nodes still needs a block to hold its bytes, or the sizes summed over the
    // table would come up short.
    Block blank;
    blank.parsed = parsed;
    blank.astStart = bodyStart;
    blank.length = size - bodyStart;
    out.push_back(std::move(blank));
  }
  for (Block& block : out) {
    measure(block);
    if (block.node != fennel::kNoNode) summarize(block);
  }
  return out;
}

// Whether two neighbouring blocks came from one paragraph of cmark's, which Fennel splits into
// the reference definitions at its start, the paragraph, and a table its lines end in. The
// boundary between such blocks is no place to begin or end a re-parse: cmark was still inside
// the paragraph there.
bool sharesParagraph(const Block& before, const Block& after) {
  if (before.lastNode == fennel::kNoNode || after.node == fennel::kNoNode) return false;
  const fennel::Node& last = before.ast().node(before.lastNode);
  const fennel::Node& next = after.ast().node(after.node);
  const bool split =
      last.kind == NodeKind::referenceDefinition || (last.kind == NodeKind::paragraph && next.kind == NodeKind::table);
  // One line end merely finishes the last line; a second one means a blank line, which ends a
  // paragraph. So "[a]: x" followed directly by "text" shares a paragraph, and with a blank line
  // between them it does not.
  return split && countLineEnds(before.ast().markdown(), last.range.end, before.astStart + before.length) <= 1;
}

// Picks the class that fits the kind. The level is set afterwards because the create functions do
// not take it.
std::shared_ptr<TNTextAttachment> makeAttachment(const AttachmentSpec& spec) {
  std::shared_ptr<TNTextAttachment> attachment;
  switch (spec.kind) {
    case AttachmentKind::image:
      attachment = MDImageTextAttachment::create(spec.text, spec.filePath, spec.referenceLabel);
      break;
    case AttachmentKind::file:
      attachment = TNTextAttachmentFileBackedView::create(spec.text, spec.filePath);
      break;
    case AttachmentKind::table:
    case AttachmentKind::math:
    case AttachmentKind::diagram:
      attachment = TNTextAttachmentView::create(spec.kind, spec.text);
      break;
    default:
      attachment = TNTextAttachment::create(spec.kind, spec.text);
      break;
  }
  attachment->setLevel(spec.level);
  return attachment;
}

bool isFileBackedKind(AttachmentKind kind) {
  return kind == AttachmentKind::image || kind == AttachmentKind::file;
}

// Null means the attachment is not file-backed; a pointer to an empty optional means it is, but
// has no path. The cast relies on the isFileBacked test before it.
const std::optional<std::string>* filePathOf(const TNTextAttachment& attachment) {
  if (!attachment.isFileBacked()) return nullptr;
  return &static_cast<const TNTextAttachmentFileBackedView&>(attachment).filePath();
}

// Whether an attachment that is already there may stand for this construct.
bool matches(const TNTextAttachment& attachment, const AttachmentSpec& spec) {
  // The text must agree byte for byte, since the attachment stands for exactly those bytes. Kinds
  // must agree too, except that image and file may stand for one another. Paths are not compared
  // here; reconcileAttachments does that when it reuses an old attachment.
  if (attachment.representedText() != spec.text) return false;
  if (attachment.kind() != spec.kind && !(isFileBackedKind(attachment.kind()) && isFileBackedKind(spec.kind))) {
    return false;
  }
  if (const auto* path = filePathOf(attachment); path && !isFileBackedKind(spec.kind)) return false;
  return true;
}

// Files and images share one kind name in the key, in line with what matches() accepts. This
// overload and the one for a spec must build the same key, or the lookup in reconcileAttachments
// finds nothing.
std::string reuseKey(const TNTextAttachment& attachment) {
  std::string key(attachmentKindName(isFileBackedKind(attachment.kind()) ? AttachmentKind::image : attachment.kind()));
  key.push_back('\0');
  key += attachment.representedText();
  return key;
}

std::string reuseKey(const AttachmentSpec& spec) {
  std::string key(attachmentKindName(isFileBackedKind(spec.kind) ? AttachmentKind::image : spec.kind));
  key.push_back('\0');
  key += spec.text;
  return key;
}

}  // namespace

// ---- positions --------------------------------------------------------------------------

std::uint32_t StorageParts::sourceSize() const {
  // The last block's start plus its length is the whole size, so this and the two sizes below hold
  // only when restartFrom has brought the starts up to date.
  return blocks.empty() ? 0 : blocks.back().sourceStart + blocks.back().length;
}

std::size_t StorageParts::utf16Size() const {
  return blocks.empty() ? 0 : blocks.back().utf16Start + blocks.back().utf16Length;
}

std::size_t StorageParts::displaySize() const {
  return blocks.empty() ? 0 : blocks.back().displayStart + blocks.back().displayLength;
}

// Finds the last block that starts at or before the byte, so a boundary belongs to the block after
// it. With starts 0, 10 and 25, byte 9 gives 0, byte 10 gives 1 and byte 100 gives 2. An empty
// table also gives 0, so callers must check for that before indexing.
std::size_t StorageParts::blockAtByte(std::uint32_t byte) const {
  auto it =
      std::partition_point(blocks.begin(), blocks.end(), [byte](const Block& b) { return b.sourceStart <= byte; });
  return it == blocks.begin() ? 0 : static_cast<std::size_t>(it - blocks.begin()) - 1;
}

std::size_t StorageParts::blockAtUtf16(std::size_t utf16) const {
  auto it =
      std::partition_point(blocks.begin(), blocks.end(), [utf16](const Block& b) { return b.utf16Start <= utf16; });
  return it == blocks.begin() ? 0 : static_cast<std::size_t>(it - blocks.begin()) - 1;
}

std::size_t StorageParts::blockAtDisplay(std::size_t display) const {
  auto it = std::partition_point(blocks.begin(), blocks.end(),
                                 [display](const Block& b) { return b.displayStart <= display; });
  return it == blocks.begin() ? 0 : static_cast<std::size_t>(it - blocks.begin()) - 1;
}

std::size_t StorageParts::displayOfByte(std::uint32_t byte, Side side) const {
  if (blocks.empty()) return 0;
  // Clamping lets the text's end map to the end of the last block.
  byte = std::min(byte, sourceSize());
  const Block& block = blocks[blockAtByte(byte)];
  // The member function of the same name hides the free one, hence the qualifier here and in the
  // conversions below.
  return block.displayStart + internal::displayOfByte(block, byte - block.sourceStart, side);
}

std::uint32_t StorageParts::byteOfDisplay(std::size_t display) const {
  if (blocks.empty()) return 0;
  display = std::min(display, displaySize());
  const Block& block = blocks[blockAtDisplay(display)];
  return block.sourceStart + internal::byteOfDisplay(block, static_cast<std::uint32_t>(display - block.displayStart));
}

std::size_t StorageParts::displayOfUtf16(std::size_t utf16, Side side) const {
  if (blocks.empty()) return 0;
  utf16 = std::min(utf16, utf16Size());
  const Block& block = blocks[blockAtUtf16(utf16)];
  return block.displayStart +
         internal::displayOfUtf16(block, static_cast<std::uint32_t>(utf16 - block.utf16Start), side);
}

std::size_t StorageParts::utf16OfDisplay(std::size_t display) const {
  if (blocks.empty()) return 0;
  display = std::min(display, displaySize());
  const Block& block = blocks[blockAtDisplay(display)];
  return block.utf16Start + internal::utf16OfDisplay(block, static_cast<std::uint32_t>(display - block.displayStart));
}

std::size_t StorageParts::utf16OfByte(std::uint32_t byte) const {
  if (blocks.empty()) return 0;
  byte = std::min(byte, sourceSize());
  const Block& block = blocks[blockAtByte(byte)];
  return block.utf16Start + internal::utf16OfByte(block, byte - block.sourceStart);
}

std::uint32_t StorageParts::byteOfUtf16(std::size_t utf16) const {
  if (blocks.empty()) return 0;
  utf16 = std::min(utf16, utf16Size());
  const Block& block = blocks[blockAtUtf16(utf16)];
  return block.sourceStart + internal::byteOfUtf16(block, static_cast<std::uint32_t>(utf16 - block.utf16Start));
}

Utf16Range StorageParts::displayRange(std::uint32_t begin, std::uint32_t end) const {
  // An empty or reversed range becomes an empty one at `begin`, after the accompanying attachments
  // there.
  if (end <= begin) return {displayOfByte(begin, Side::start), 0};
  const std::size_t location = displayOfByte(begin, Side::start);
  // Side::end leaves out accompanying attachments that sit at `end`, as they belong to what
  // follows, and takes in the whole of a replacing attachment that `end` cuts through.
  const std::size_t last = displayOfByte(end, Side::end);
  return {location, last > location ? last - location : 0};
}

std::string StorageParts::sourceText(std::uint32_t begin, std::uint32_t end) const {
  std::string out;
  end = std::min(end, sourceSize());
  if (end <= begin) return out;
  out.reserve(end - begin);
  // Blocks may come from different parses, so the text is pieced together from each block's own
  // slice, cut to the part that lies in [begin, end).
  for (std::size_t k = blockAtByte(begin); k < blocks.size() && blocks[k].sourceStart < end; ++k) {
    const Block& block = blocks[k];
    const std::uint32_t from = std::max(begin, block.sourceStart) - block.sourceStart;
    const std::uint32_t to = std::min(end, block.sourceStart + block.length) - block.sourceStart;
    out.append(block.source().substr(from, to - from));
  }
  return out;
}

AttributedText StorageParts::attributedSource(std::uint32_t begin, std::uint32_t end) const {
  AttributedText out;
  end = std::min(end, sourceSize());
  if (end <= begin) return out;
  std::uint32_t copied = begin;
  // Appends the plain text from `copied` up to `to`, and does nothing when that is already
  // written.
  auto copyTo = [&](std::uint32_t to) {
    if (to > copied) out.append(AttributedText(sourceText(copied, to)));
    copied = std::max(copied, to);
  };
  for (std::size_t k = blockAtByte(begin); k < blocks.size() && blocks[k].sourceStart < end; ++k) {
    const Block& block = blocks[k];
    for (const AttachmentSlot& slot : block.attachments) {
      const std::uint32_t slotBegin = block.sourceStart + slot.begin;
      const std::uint32_t slotEnd = block.sourceStart + slot.end;
      // An accompanying attachment at `begin` is included and one at `end` is not, so two
      // adjoining ranges do not both give it. A replacing attachment must lie wholly inside; one
      // that is cut goes out as the text it covers.
      const bool inside =
          slotBegin == slotEnd ? (slotBegin >= begin && slotBegin < end) : (slotBegin >= begin && slotEnd <= end);
      if (!inside) continue;
      // An attachment whose text was changed ahead of the source (a new path about to be
      // written) no longer stands for the bytes there: those bytes are kept as text.
      if (slotBegin != slotEnd &&
          slot.attachment->representedText() != block.source().substr(slot.begin, slot.end - slot.begin)) {
        continue;
      }
      copyTo(slotBegin);
      out.append(AttributedText::withAttachment(slot.attachment, slot.attachment->attributes()));
      // Skips the bytes the attachment stands for. For an accompanying one slotEnd equals
      // slotBegin, so no text is lost.
      copied = slotEnd;
    }
  }
  copyTo(end);
  return out;
}

// Recomputes the running starts of blocks [index, end) from the block before them; with lengths 5
// and 3 from the top, the starts are 0 and 5. Blocks from `end` on keep their old starts, so a
// caller that changed a length must call again without that limit before positions behind it are
// used.
void StorageParts::restartFrom(std::size_t index, std::size_t end) {
  std::uint32_t source = 0, utf16 = 0, display = 0;
  if (index > 0 && index <= blocks.size()) {
    const Block& previous = blocks[index - 1];
    source = previous.sourceStart + previous.length;
    utf16 = previous.utf16Start + previous.utf16Length;
    display = previous.displayStart + previous.displayLength;
  }
  for (std::size_t k = index; k < std::min(end, blocks.size()); ++k) {
    Block& block = blocks[k];
    block.sourceStart = source;
    block.utf16Start = utf16;
    block.displayStart = display;
    source += block.length;
    utf16 += block.utf16Length;
    display += block.displayLength;
  }
}

void StorageParts::markDirty(std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) blocks[k].needsStyling = true;
  // One range covers the dirty blocks and may take in others lying between them; needsStyling
  // tells which of them need the work. An empty range is replaced rather than widened, or its old
  // bounds would stretch the new one.
  if (dirtyBegin >= dirtyEnd) {
    dirtyBegin = begin;
    dirtyEnd = end;
  } else {
    dirtyBegin = std::min(dirtyBegin, begin);
    dirtyEnd = std::max(dirtyEnd, end);
  }
}

// ---- definitions ------------------------------------------------------------------------

struct StorageParts::Definitions {
  std::vector<std::pair<std::string, std::string>> references;  // (label, destination)
  std::vector<std::string> footnotes;
};

StorageParts::Definitions StorageParts::definitionsOf(std::size_t begin, std::size_t end) const {
  Definitions out;
  for (std::size_t k = begin; k < end; ++k) {
    const Block& block = blocks[k];
    // The flag from summarize() saves walking the nodes of blocks without definitions.
    if (!block.hasDefinitions) continue;
    const fennel::AST& ast = block.ast();
    for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
      const fennel::Node& node = ast.node(i);
      if (node.kind == NodeKind::referenceDefinition) {
        out.references.emplace_back(fennel::normalizedLabel(ast.source(ast.details(i).label)), ast.destination(i));
      } else if (node.kind == NodeKind::footnoteDefinition && !ast.details(i).label.empty()) {
        out.footnotes.push_back(fennel::normalizedLabel(ast.source(ast.details(i).label)));
      }
    }
  }
  // Sorted because reparse compares the lists and feeds them to set_symmetric_difference, which
  // needs ordered input. Repeated definitions stay in, so that the label counts match the number
  // of definitions.
  std::sort(out.references.begin(), out.references.end());
  std::sort(out.footnotes.begin(), out.footnotes.end());
  return out;
}

std::optional<std::string> StorageParts::destinationForLabel(std::string_view label) {
  // The map is rebuilt on the first question after a change rather than on each edit, so whoever
  // changes a definition has to set destinationsStale.
  if (destinationsStale) {
    destinations.clear();
    for (const Block& block : blocks) {
      if (!block.hasDefinitions) continue;
      const fennel::AST& ast = block.ast();
      for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
        if (ast.node(i).kind != NodeKind::referenceDefinition) continue;
        // Blocks and nodes are read in document order and emplace does not replace an entry, so
        // the first definition of a label wins.
        destinations.emplace(fennel::normalizedLabel(ast.source(ast.details(i).label)), ast.destination(i));
      }
    }
    destinationsStale = false;
  }
  auto it = destinations.find(fennel::normalizedLabel(label));
  if (it == destinations.end()) return std::nullopt;
  return it->second;
}

// ---- changes ----------------------------------------------------------------------------

StorageParts::Outcome StorageParts::load(std::string text) {
  Outcome outcome;
  // The old sizes are taken before the table is cleared, because the edit reported at the end
  // describes the change from the old text to the new.
  const std::size_t oldDisplay = displaySize();
  const std::uint32_t oldSource = sourceSize();
  const std::size_t oldUtf16 = utf16Size();
  // A load reuses nothing: the old attachments are reported as removed even when the new text has
  // the same constructs.
  for (const Block& block : blocks) {
    for (const AttachmentSlot& slot : block.attachments) outcome.removed.push_back(slot.attachment);
  }
  blocks.clear();
  referenceLabels.clear();
  footnoteLabels.clear();
  folds.clear();
  destinationsStale = true;
  dirtyBegin = dirtyEnd = 0;
  // Read before `text` is moved into the parser, since the final edit needs it too.
  const auto size = static_cast<std::uint32_t>(text.size());
  if (!text.empty()) {
    const Lead lead = scanLead(text);
    auto parsed = std::make_shared<const Parsed>(*fennel::AST::fromMarkdown(std::move(text)));
    // There is no context in a full parse, so the body starts right where the lead ends.
    blocks = blocksOf(parsed, lead.end(), lead.end());
    // reconcileAttachments reads the blocks' source starts, so they must be set first. It then
    // changes display lengths through layoutSlots, which is why the starts are computed again
    // after it.
    restartFrom(0);
    Definitions all = definitionsOf(0, blocks.size());
    for (const auto& [label, destination] : all.references) ++referenceLabels[label];
    for (const std::string& label : all.footnotes) ++footnoteLabels[label];
    std::vector<Adoption> none;
    // With no pool and no adoptions, the constructs found here get newly made attachments or a
    // configurator's replacements.
    reconcileAttachments(0, blocks.size(), {}, none, outcome);
    restartFrom(0);
    markDirty(0, blocks.size());
  }
  EditInfo info;
  info.mask = static_cast<unsigned>(EditMask::characters);
  info.editedRange = {0, displaySize()};
  // A note that went from 10 display units to 4 reports -6; the subtraction is done in signed
  // numbers for that reason.
  info.changeInLength = static_cast<std::ptrdiff_t>(displaySize()) - static_cast<std::ptrdiff_t>(oldDisplay);
  info.sourceOldEnd = oldSource;
  info.sourceNewEnd = size;
  info.stringRange = {0, oldUtf16};
  info.stringNewLength = utf16Size();
  outcome.edits.push_back(info);
  return outcome;
}

// Replaces the source bytes [begin, end) with `text` by way of reparse, then re-parses blocks
// elsewhere whose brackets may have changed meaning. The outcome gathers one EditInfo per
// re-parse, in the order they were made, and each is in the coordinates left by those before it.
StorageParts::Outcome StorageParts::edit(std::uint32_t begin, std::uint32_t end, const std::string& text,
                                         std::vector<Adoption> adoptions) {
  Outcome outcome;
  std::vector<std::string> changedLabels;
  reparse(begin, end, text, adoptions, outcome, changedLabels);
  if (changedLabels.empty()) return outcome;

  // A definition came, went or changed its destination: blocks that name its label may read
  // their brackets differently now. A footnote definition that appears may in turn make a
  // later one of the same label vanish (or reappear), so this runs until nothing changes.
  for (int round = 0; round < 4 && !changedLabels.empty(); ++round) {
    std::unordered_set<std::string> changed(changedLabels.begin(), changedLabels.end());
    // Emptied so that the re-parses below can fill it with the labels whose definitions they
    // change in turn. Those are what the next round looks for, up to four rounds in total.
    changedLabels.clear();
    std::vector<std::uint32_t> affected;
    for (const Block& block : blocks) {
      bool names = false;
      // Footnote and reference labels are not told apart here; a match of the wrong sort costs a
      // needless re-parse and changes nothing else.
      forEachLabelCandidate(block.source(), [&](const LabelCandidate& candidate) {
        if (!names && changed.contains(std::string(candidate.label))) names = true;
      });
      if (names) affected.push_back(block.sourceStart);
    }
    // Re-parsing changes no source, so the starts stay where they are; in document order, so
    // that a definition is seen before what comes after it.
    std::vector<Adoption> none;
    std::uint32_t coveredEnd = 0;  // a re-parse may take in the next affected blocks too
    for (std::uint32_t start : affected) {
      // If the last re-parse reached byte 120, an affected block starting at 90 was already part
      // of it.
      if (start < coveredEnd) continue;
      // Replacing nothing with nothing at the block's start parses its region again in place.
      coveredEnd = reparse(start, start, "", none, outcome, changedLabels);
    }
  }
  return outcome;
}

// Re-parses a region of blocks [s, e) around the edit and swaps the result into the table. It
// picks the region, builds its new text, writes in front the definitions it may need, parses, and
// checks that the parse agrees with the old blocks after it. If so, it updates label counts,
// attachments, folds and starts in that order; if not, it tries a larger region. Returns the
// source position where the re-parsed blocks end.
std::uint32_t StorageParts::reparse(std::uint32_t begin, std::uint32_t end, const std::string& text,
                                    std::vector<Adoption>& adoptions, Outcome& outcome,
                                    std::vector<std::string>& changedLabels) {
  const std::size_t n = blocks.size();
  const auto inserted = static_cast<std::uint32_t>(text.size());
  // Signed, because an edit may shrink the text: 5 bytes in place of 3 give +2, and deleting 4
  // gives -4.
  const std::int64_t delta = static_cast<std::int64_t>(inserted) - static_cast<std::int64_t>(end - begin);
  std::size_t s = 0, e = 0;
  if (n > 0) {
    const std::size_t k0 = blockAtByte(begin);
    // Looks at the last replaced byte rather than at `end`, so an edit that stops at a block
    // boundary does not count the next block as touched.
    const std::size_t k1 = end > begin ? blockAtByte(end - 1) : k0;
    s = k0 > 0 ? k0 - 1 : 0;
    // A region may not begin right after a block without nodes, nor inside what was one paragraph,
    // so the start moves back past both.
    while (s > 0 && (blocks[s - 1].node == fennel::kNoNode || sharesParagraph(blocks[s - 1], blocks[s]))) {
      --s;
    }
    // Right after front matter is where cmark's input starts: that too is the note's start.
    const bool leadBlock = blocks[0].node == fennel::kNoNode
                               ? blocks[0].source() == "\xEF\xBB\xBF"
                               : blocks[0].ast().node(blocks[0].node).kind == NodeKind::frontMatter;
    if (s == 1 && leadBlock) s = 0;
    // Whether cmark skips a byte order mark where its input starts depends on footnote
    // definitions anywhere in the note: a note whose body starts with one re-parses whole.
    if (leadBlock && sourceText(blocks[0].length, blocks[0].length + 3) == "\xEF\xBB\xBF") {
      s = 0;
      e = n;
    }
    // `e` is exclusive, so this takes one block past the last touched one: an edit inside block 5
    // of 10 gives s = 4 and e = 7. The maximum keeps a region already widened to the whole note.
    e = std::max(e, std::min(k1 + 2, n));
  }
  // The region must not end inside a paragraph of cmark's either: its last block is parsed
  // without what follows.
  auto endAtBoundary = [&] {
    while (e < n && sharesParagraph(blocks[e - 1], blocks[e])) ++e;
  };
  endAtBoundary();

  // Whether the note opens with "---" and has no front matter yet: then a fence line typed
  // anywhere closes front matter over everything before it.
  auto frontMatterMayClose = [&]() {
    if (blocks.empty()) return false;
    if (blocks[0].node != fennel::kNoNode && blocks[0].ast().node(blocks[0].node).kind == NodeKind::frontMatter) {
      return false;
    }
    // Only the first line is copied out and scanned, which is enough to see whether it opens front
    // matter. It is sought through the blocks in case a block has no line end.
    std::uint32_t firstLineEnd = 0;
    for (const Block& block : blocks) {
      std::string_view source = block.source();
      std::size_t found = source.find_first_of("\r\n");
      if (found != std::string_view::npos) {
        firstLineEnd = block.sourceStart + static_cast<std::uint32_t>(found);
        break;
      }
      firstLineEnd = block.sourceStart + block.length;
    }
    return scanLead(sourceText(0, firstLineEnd)).opensFrontMatter;
  };

  // Asked once, before the loop, and only for a region that starts inside the note; a region from
  // the top is read by scanLead itself.
  const bool frontMatterOpen = s > 0 && frontMatterMayClose();
  // Each turn tries one region. A turn that cannot be kept moves `s` to 0 or `e` further on and
  // starts over, so the loop ends at the latest with the whole note, where nothing is left behind
  // the region to disagree.
  for (;;) {
    const std::uint32_t regionStart = n > 0 ? blocks[s].sourceStart : 0;
    const std::uint32_t regionEnd = n > 0 ? blocks[e - 1].sourceStart + blocks[e - 1].length : 0;
    // The blocks still hold the old source here; the region is that source with the edit applied.
    std::string region = sourceText(regionStart, begin);
    region += text;
    region += sourceText(end, regionEnd);
    const std::uint32_t editAt = begin - regionStart;

    if (s > 0 && frontMatterOpen) {
      // Looks at the lines the edit touched, from the one where it starts to the one where the
      // inserted text ends. Deleted text matters as well: taking the "x" out of "---x" leaves a
      // fence.
      const std::uint32_t from = lineStartAt(region, editAt);
      const std::uint32_t to = lineContentEnd(region, editAt + inserted);
      bool fence = false;
      for (std::uint32_t line = from; line <= to && !fence;) {
        const std::uint32_t lineEnd = lineContentEnd(region, line);
        std::string_view content = std::string_view(region).substr(line, lineEnd - line);
        fence = isFrontMatterFence(content, false) || isFrontMatterFence(content, true);
        const std::uint32_t next = nextLineStart(region, line);
        // At the region's end nextLineStart makes no headway, so the loop must stop here.
        if (next == line || next > to) break;
        line = next;
      }
      if (fence) {
        s = 0;
        continue;
      }
    }

    // Only a region at the top of the note has a lead. Elsewhere the default one, whose end is 0,
    // keeps a "---" line from being read as front matter.
    const Lead lead = s == 0 ? scanLead(region) : Lead{};
    if (lead.opensFrontMatter && lead.frontMatterEnd == 0 && e < n) {
      // Front matter opened and not closed in the region runs to the first fence line after it.
      std::size_t closing = e;
      for (; closing < n; ++closing) {
        std::string_view source = blocks[closing].source();
        bool fence = false;
        for (std::uint32_t line = 0; line < source.size() && !fence; line = nextLineStart(source, line)) {
          std::string_view content = source.substr(line, lineContentEnd(source, line) - line);
          fence = isFrontMatterFence(content, false) || isFrontMatterFence(content, true);
        }
        if (fence) break;
      }
      if (closing < n) {
        // Takes in the block with the closing fence and one after it, against which the new parse
        // can be checked.
        e = std::min(n, closing + 2);
        endAtBoundary();
        continue;
      }
    }

    if (s == 0 && e < n && std::string_view(region).substr(lead.end()).starts_with("\xEF\xBB\xBF")) {
      // cmark skips a byte order mark at the start of what it is fed, so one right after the
      // lead is skipped or not depending on what Fennel feeds before it: only the whole note
      // parses as the whole note does.
      e = n;
      continue;
    }

    // Definitions made outside the region are what its brackets may name.
    Definitions old = definitionsOf(s, e);
    for (const auto& [label, destination] : old.references) --referenceLabels[label];
    for (const std::string& label : old.footnotes) --footnoteLabels[label];
    std::vector<std::string> references, footnotes;
    std::vector<std::string> deferredFootnotes;  // left out for now: the region may define them first
    {
      // References resolve against definitions anywhere. A footnote definition, though,
      // vanishes when its label was defined earlier: a label the region itself defines goes
      // in front only when it is defined before the region.
      std::unordered_set<std::string> seenReferences, seenFootnotes, footnotesDefinedHere;
      forEachLabelCandidate(region, [&](const LabelCandidate& candidate) {
        std::string key(candidate.label);
        if (candidate.footnote && candidate.colon) footnotesDefinedHere.insert(key);
        const LabelCounts& counts = candidate.footnote ? footnoteLabels : referenceLabels;
        auto it = counts.find(key);
        // A zero count means the label was defined in the region alone; such entries stay until
        // the clean-up after the new definitions are counted.
        if (it == counts.end() || it->second == 0) return;
        auto& seen = candidate.footnote ? seenFootnotes : seenReferences;
        // Puts each label in the context once, however often the region names it.
        if (seen.insert(key).second) (candidate.footnote ? footnotes : references).push_back(std::move(key));
      });
      std::unordered_set<std::string> definedBefore;
      std::size_t wanted = 0;
      // The number of labels worth looking for, so that the search through earlier blocks can stop
      // as soon as it has found them.
      for (const std::string& label : footnotes) wanted += footnotesDefinedHere.contains(label);
      for (std::size_t k = 0; k < s && definedBefore.size() < wanted; ++k) {
        const Block& block = blocks[k];
        if (!block.hasDefinitions) continue;
        for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
          if (block.ast().node(i).kind != NodeKind::footnoteDefinition) continue;
          std::string label = fennel::normalizedLabel(block.ast().source(block.ast().details(i).label));
          if (footnotesDefinedHere.contains(label)) definedBefore.insert(std::move(label));
        }
      }
      std::erase_if(footnotes, [&](const std::string& label) {
        // If the region writes "[^n]:" and the note's other definition of "n" comes later, "n" is
        // held back, or the region's own definition would vanish. If the other one comes before
        // the region it stays in front, as in the whole note.
        const bool regionFirst = footnotesDefinedHere.contains(label) && !definedBefore.contains(label);
        if (regionFirst) deferredFootnotes.push_back(label);
        return regionFirst;
      });
    }
    const std::uint32_t leadLength = lead.end();
    std::shared_ptr<const Parsed> parsed;
    std::vector<Block> fresh;
    std::string context;
    // The second pass runs only when a label held back in the first turned out not to be defined
    // by the region.
    for (int pass = 0; pass < 2; ++pass) {
      context.clear();
      // The line end keeps a region from the middle of the note off the first line, where "---"
      // would open front matter. For references "a" and "^n" and footnote "m", the context is
      // "\n[a]: x\n[ ^n]: x\n\n[^m]: x\n\n***\n\n". The destination "x" only makes the brackets
      // resolve; real ones come from destinationForLabel.
      if (s > 0 || !references.empty() || !footnotes.empty()) context = "\n";
      // A label starting with "^" gets a space in front, or it would open a footnote.
      for (const std::string& label : references) context += (label.front() == '^' ? "[ " : "[") + label + "]: x\n";
      if (!references.empty()) context += "\n";
      for (const std::string& label : footnotes) context += "[^" + label + "]: x\n";
      // The break closes the last footnote definition, so that an indented first line of the
      // region is not read as its continuation.
      if (!footnotes.empty()) context += "\n***\n\n";
      std::string astText;
      astText.reserve(region.size() + context.size());
      // The lead has to stay at the very top to be read as such, so the context goes between it
      // and the body.
      astText.append(region, 0, leadLength);
      astText += context;
      astText.append(region, leadLength, std::string::npos);
      const auto bodyStart = static_cast<std::uint32_t>(leadLength + context.size());
      parsed = std::make_shared<const Parsed>(*fennel::AST::fromMarkdown(std::move(astText)));
      fresh = blocksOf(parsed, leadLength, bodyStart);
      if (deferredFootnotes.empty()) break;
      // "[^label]:" in the region that did not make a definition (in code, in a heading)
      // leaves its references to the definitions elsewhere: parse again with those in front.
      std::unordered_set<std::string> defined;
      for (const Block& block : fresh) {
        for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
          if (block.ast().node(i).kind == NodeKind::footnoteDefinition) {
            defined.insert(fennel::normalizedLabel(block.ast().source(block.ast().details(i).label)));
          }
        }
      }
      const std::size_t before = footnotes.size();
      for (std::string& label : deferredFootnotes) {
        if (!defined.contains(label)) footnotes.push_back(std::move(label));
      }
      // Cleared so that the second pass ends right after its parse.
      deferredFootnotes.clear();
      if (footnotes.size() == before) break;
    }

    bool accepted = e >= n;
    if (!accepted) {
      // The old last block of the region must start a block of the new parse, from a neutral
      // state: then everything after it parses as it did.
      const auto boundary = static_cast<std::uint32_t>(blocks[e - 1].sourceStart - regionStart + delta);
      const std::uint32_t boundaryInAst =
          boundary < leadLength ? boundary : boundary + static_cast<std::uint32_t>(context.size());
      if (boundary >= region.size()) {
        accepted = true;
      } else if (isLineStart(region, boundary)) {
        for (std::size_t j = 0; j < fresh.size(); ++j) {
          // It is not enough that the position is a line start: a new block has to begin at that
          // very byte. If none does, `accepted` stays false.
          if (fresh[j].astStart != boundaryInAst) continue;
          accepted = fresh[j].node != fennel::kNoNode && (j == 0 || !sharesParagraph(fresh[j - 1], fresh[j]));
          break;
        }
      }
    }
    if (!accepted) {
      // Put back before the next turn, which takes out the definitions of its larger region again.
      for (const auto& [label, destination] : old.references) ++referenceLabels[label];
      for (const std::string& label : old.footnotes) ++footnoteLabels[label];
      // Doubles the number of blocks, from 3 to 6 to 12 and so on, so that the failed tries
      // together cost about as much as the last parse.
      e = std::min(n, e + std::max<std::size_t>(1, e - s));
      endAtBoundary();
      continue;
    }

    // Keep the attachments of the old blocks, in the coordinates of the new text.
    std::vector<AttachmentSlot> pool;
    // Read while the old blocks are still in the table; the length change reported at the end
    // needs them.
    std::size_t oldDisplayStart = 0, oldDisplayEnd = 0;
    if (e > s) {
      oldDisplayStart = blocks[s].displayStart;
      oldDisplayEnd = blocks[e - 1].displayStart + blocks[e - 1].displayLength;
    }
    for (std::size_t k = s; k < e; ++k) {
      for (AttachmentSlot slot : blocks[k].attachments) {
        std::int64_t at = blocks[k].sourceStart + slot.begin;
        std::int64_t atEnd = blocks[k].sourceStart + slot.end;
        // An accompanying attachment at `begin` stays put when text is inserted there, but loses
        // its position when bytes after it are replaced. For a deletion of [10, 14), a slot over
        // [6, 10) stays, one over [14, 18) moves to [10, 14), and an accompanying one at 10 is
        // kept by its text alone.
        if (atEnd <= begin && !(at == atEnd && at == begin && end > begin)) {
          // before the edit: stays
        } else if (at >= end) {
          at += delta;
          atEnd += delta;
        } else {
          at = atEnd = -1;  // overlapped by the edit: kept only by its text
        }
        // UINT32_MAX marks a slot without a position, which reconcileAttachments leaves out of its
        // search by place.
        slot.begin = at < 0 ? UINT32_MAX : static_cast<std::uint32_t>(at);
        slot.end = at < 0 ? UINT32_MAX : static_cast<std::uint32_t>(atEnd);
        pool.push_back(std::move(slot));
      }
    }

    const std::size_t count = fresh.size();
    // Replace in place as far as the counts agree, so that the blocks after the region move
    // only when the region grew or shrank (a keystroke usually does neither).
    const std::size_t common = std::min(count, e - s);
    std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(common),
              blocks.begin() + static_cast<std::ptrdiff_t>(s));
    if (count > common) {
      blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(s + common),
                    std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(common)),
                    std::make_move_iterator(fresh.end()));
    } else if (e - s > common) {
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(s + common),
                   blocks.begin() + static_cast<std::ptrdiff_t>(e));
    }
    if (dirtyBegin < dirtyEnd) {
      // The dirty range counts blocks of the old table. With s = 4, e = 7 and 5 new blocks, index
      // 9 becomes 11, while an index inside the region stays, cut to the region's new end.
      auto shift = [&](std::size_t index) {
        if (index >= e) return index + count - (e - s);
        return std::min(index, s + count);
      };
      dirtyBegin = shift(dirtyBegin);
      dirtyEnd = shift(dirtyEnd);
    }
    restartFrom(s, s + count);  // the region's own starts; the rest moves once, below

    Definitions made = definitionsOf(s, s + count);
    for (const auto& [label, destination] : made.references) ++referenceLabels[label];
    for (const std::string& label : made.footnotes) ++footnoteLabels[label];
    // The reference lists hold destinations too, so a definition that only changed its destination
    // also counts as changed.
    if (old.references != made.references || old.footnotes != made.footnotes) {
      // Set before reconcileAttachments below, which asks destinationForLabel for the paths of
      // reference-style images.
      destinationsStale = true;
      std::vector<std::pair<std::string, std::string>> differ;
      std::set_symmetric_difference(old.references.begin(), old.references.end(), made.references.begin(),
                                    made.references.end(), std::back_inserter(differ));
      // A changed destination shows up here twice, as the old pair and the new one; edit() puts
      // the labels in a set, which removes the repeat.
      for (auto& [label, destination] : differ) changedLabels.push_back(label);
      std::vector<std::string> notes;
      std::set_symmetric_difference(old.footnotes.begin(), old.footnotes.end(), made.footnotes.begin(),
                                    made.footnotes.end(), std::back_inserter(notes));
      for (std::string& label : notes) changedLabels.push_back(std::move(label));
    }
    // Drops labels whose count fell to zero, so that the tables do not gather labels no longer
    // defined. It must come after the new definitions are counted, or a label made again would be
    // lost and found anew.
    for (const auto& [label, destination] : old.references) {
      if (auto it = referenceLabels.find(label); it != referenceLabels.end() && it->second == 0)
        referenceLabels.erase(it);
    }
    for (const std::string& label : old.footnotes) {
      if (auto it = footnoteLabels.find(label); it != footnoteLabels.end() && it->second == 0) footnoteLabels.erase(it);
    }

    reconcileAttachments(s, s + count, std::move(pool), adoptions, outcome);
    // The attachments have settled the display lengths by now, so the starts of the region and of
    // the blocks behind it can be made final. Folds are checked after this because they compare
    // absolute positions.
    restartFrom(s);
    keepFoldsValid(begin, end, begin + inserted, s, s + count);
    markDirty(s, s + count);

    EditInfo info;
    info.mask = static_cast<unsigned>(EditMask::characters);
    // An edit that leaves no block reports an empty range where the old region was displayed.
    const std::size_t newDisplayStart = count > 0 ? blocks[s].displayStart : oldDisplayStart;
    const std::size_t newDisplayEnd =
        count > 0 ? blocks[s + count - 1].displayStart + blocks[s + count - 1].displayLength : newDisplayStart;
    info.editedRange = {newDisplayStart, newDisplayEnd - newDisplayStart};
    info.changeInLength = static_cast<std::ptrdiff_t>(newDisplayEnd - newDisplayStart) -
                          static_cast<std::ptrdiff_t>(oldDisplayEnd - oldDisplayStart);
    // The source fields describe the edit itself, while editedRange above covers the whole
    // re-parsed region.
    info.sourceBegin = begin;
    info.sourceOldEnd = end;
    info.sourceNewEnd = begin + inserted;
    outcome.edits.push_back(info);
    return count > 0 ? blocks[s + count - 1].sourceStart + blocks[s + count - 1].length : begin + inserted;
  }
}

// Gives the constructs of blocks [first, last) their attachments: one that came with the inserted
// text, else one from the pool, else a new one. Pool slots that are not taken are reported as
// removed. The blocks' source starts must be current on entry; on return their display lengths
// have changed, so the caller has to run restartFrom.
void StorageParts::reconcileAttachments(std::size_t first, std::size_t last, std::vector<AttachmentSlot> pool,
                                        std::vector<Adoption>& adoptions, Outcome& outcome) {
  // The pool by position (where an attachment sat, moved with the edit) and by what it is.
  std::unordered_map<std::uint64_t, std::size_t> byPosition;
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  std::vector<bool> taken(pool.size(), false);
  std::unordered_map<const TNTextAttachment*, std::vector<std::size_t>> groups;  // origin -> its slots
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const AttachmentSlot& slot = pool[i];
    if (slot.origin) {
      auto& members = groups[slot.origin.get()];
      members.push_back(i);
      // Only the first slot of a group is indexed, because a group is reused as a whole through
      // its origin.
      if (members.size() > 1) continue;
    }
    const TNTextAttachment& stands = slot.origin ? *slot.origin : *slot.attachment;
    // The place of the origin rather than of this slot: a slot at 26 with offset 6 belongs to an
    // origin at 20.
    const std::uint32_t at = slot.begin == UINT32_MAX ? UINT32_MAX : slot.begin - slot.originOffset;
    // The position fills the upper 32 bits and the lowest bit says whether source is replaced, so
    // an accompanying and a replacing attachment at the same byte have different keys.
    if (at != UINT32_MAX) byPosition.emplace((std::uint64_t{at} << 32) | stands.replacesSource(), i);
    byKey[reuseKey(stands)].push_back(i);
  }
  // Where the search in each key's list goes on, so that constructs with the same text take the
  // old attachments in turn and a list is not read from its start again.
  std::unordered_map<std::string, std::size_t> cursor;

  auto configurator = this->configurator.lock();
  for (std::size_t k = first; k < last; ++k) {
    Block& block = blocks[k];
    std::vector<AttachmentSlot> slots;
    if (block.node != fennel::kNoNode) {
      auto specs = attachmentSpecs(block.ast(), block.node, block.nodesEnd,
                                   [this](std::string_view label) { return destinationForLabel(label); });
      for (const AttachmentSpec& spec : specs) {
        // Spec offsets count from the start of the parse's text, with its lead and context. They
        // become relative to the block first, then absolute in the note, which is how adoptions
        // and the pool give their positions.
        const std::uint32_t relBegin = spec.begin - block.astStart;
        const std::uint32_t relEnd = spec.end - block.astStart;
        const std::uint32_t absBegin = block.sourceStart + relBegin;
        const std::uint32_t absEnd = block.sourceStart + relEnd;

        // 1. An attachment that came with the inserted text.
        auto adopted = std::find_if(adoptions.begin(), adoptions.end(), [&](const Adoption& a) {
          return a.begin == absBegin && a.end == absEnd && a.attachment && matches(*a.attachment, spec);
        });
        if (adopted != adoptions.end()) {
          AttachmentSlot slot;
          slot.begin = relBegin;
          slot.end = relEnd;
          // Moved out and erased from the list, so that an adoption serves one construct.
          slot.attachment = std::move(adopted->attachment);
          outcome.added.push_back(slot.attachment);
          adoptions.erase(adopted);
          slots.push_back(std::move(slot));
          continue;
        }

        // 2. The one that stood for the same construct before.
        std::size_t found = SIZE_MAX;
        auto candidate = [&](std::size_t i) {
          if (taken[i]) return false;
          const AttachmentSlot& slot = pool[i];
          const TNTextAttachment& stands = slot.origin ? *slot.origin : *slot.attachment;
          if (!matches(stands, spec)) return false;
          const auto* path = filePathOf(stands);
          // An image or file whose path changed gets a new attachment even if its text is the
          // same, as happens when the definition behind a reference-style image is edited.
          return !path || !isFileBackedKind(spec.kind) || *path == spec.filePath;
        };
        // Position comes first, so that of several equal constructs each keeps the attachment it
        // had. The key decides when nothing suitable sat at this place, for example after the edit
        // overlapped it.
        if (auto it = byPosition.find((std::uint64_t{absBegin} << 32) | (spec.begin != spec.end));
            it != byPosition.end() && candidate(it->second)) {
          found = it->second;
        } else if (auto keyed = byKey.find(reuseKey(spec)); keyed != byKey.end()) {
          std::size_t& next = cursor[keyed->first];
          while (next < keyed->second.size() && !candidate(keyed->second[next])) ++next;
          if (next < keyed->second.size()) found = keyed->second[next];
        }
        if (found != SIZE_MAX) {
          const AttachmentSlot& reused = pool[found];
          if (reused.origin) {
            for (std::size_t i : groups[reused.origin.get()]) {
              taken[i] = true;
              AttachmentSlot slot = pool[i];
              // The slots of a group keep their distances from the origin, whose represented text
              // is unchanged. Their widths are computed anew, because the pool may have lost their
              // ends to the edit.
              slot.begin = relBegin + slot.originOffset;
              slot.end = slot.begin + (slot.attachment->replacesSource()
                                           ? static_cast<std::uint32_t>(slot.attachment->representedText().size())
                                           : 0u);
              slots.push_back(std::move(slot));
            }
          } else {
            taken[found] = true;
            AttachmentSlot slot = reused;
            slot.begin = relBegin;
            slot.end = relEnd;
            slot.origin.reset();
            slots.push_back(std::move(slot));
          }
          continue;
        }

        // 3. A new attachment, if the configurator lets it in.
        std::shared_ptr<TNTextAttachment> attachment = makeAttachment(spec);
        // Without a configurator, new attachments are accepted as they are.
        if (!configurator || configurator->isTextAttachmentValid(*attachment)) {
          AttachmentSlot slot;
          slot.begin = relBegin;
          slot.end = relEnd;
          slot.attachment = attachment;
          outcome.added.push_back(attachment);
          slots.push_back(std::move(slot));
          continue;
        }
        AttributedText replacement = configurator->replacementAttributedStringForTextAttachment(*attachment);
        // Slots point at bytes of the source, so a replacement that spells anything else would put
        // them in the wrong place. The construct then gets no slot and shows as text.
        if (replacement.stringByExpandingTextAttachments() != spec.text) {
          logError("An attachment's replacement does not spell its Markdown; the Markdown is shown as text");
          continue;
        }
        // `offset` counts source bytes and `units` counts positions in the replacement. For "ab",
        // an attachment for "[x]", "c" and a second attachment, the first slot is at offset 2 with
        // width 3, and the second at 2 + 3 + 1 = 6.
        std::uint32_t offset = 0;
        std::size_t units = 0;
        for (const AttributedText::AttachmentAt& at : replacement.attachments()) {
          offset += static_cast<std::uint32_t>(
              replacement.attributedSubstring({units, at.index - units}).stringByExpandingTextAttachments().size());
          units = at.index + 1;
          AttachmentSlot slot;
          slot.begin = relBegin + offset;
          const auto width = at.attachment->replacesSource()
                                 ? static_cast<std::uint32_t>(at.attachment->representedText().size())
                                 : 0u;
          slot.end = slot.begin + width;
          slot.attachment = at.attachment;
          // The refused attachment lives on in its replacements' slots, where revalidate can find
          // it. A replacement of plain text has no slots, so nothing of the refused one is kept.
          slot.origin = attachment;
          slot.originOffset = offset;
          offset += width;
          outcome.added.push_back(at.attachment);
          slots.push_back(std::move(slot));
        }
      }
    }
    // The binary searches in the position conversions need this order. At the same start, an
    // accompanying attachment comes before a replacing one because its end is smaller.
    std::stable_sort(slots.begin(), slots.end(), [](const AttachmentSlot& a, const AttachmentSlot& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    slots.shrink_to_fit();  // kept for as long as the block: no room to spare
    block.attachments = std::move(slots);
    layoutSlots(block);
  }
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (!taken[i]) outcome.removed.push_back(pool[i].attachment);
  }
}

// Moves the folds, kept as source bytes, along with the edit and drops those in the re-parsed
// blocks that no longer sit at the start of a heading or list item. Needs the new blocks and their
// starts in place.
void StorageParts::keepFoldsValid(std::uint32_t begin, std::uint32_t oldEnd, std::uint32_t newEnd,
                                  std::size_t firstBlock, std::size_t endBlock) {
  if (folds.empty()) return;
  const std::int64_t delta = static_cast<std::int64_t>(newEnd) - static_cast<std::int64_t>(oldEnd);
  // Where heading and list item nodes start in the re-parsed blocks.
  std::vector<std::uint32_t> anchors;
  for (std::size_t k = firstBlock; k < endBlock; ++k) {
    const Block& block = blocks[k];
    for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::Node& node = block.ast().node(i);
      if (node.kind == NodeKind::heading || node.kind == NodeKind::listItem)
        anchors.push_back(absolute(k, node.range.begin));
    }
  }
  std::sort(anchors.begin(), anchors.end());
  const std::uint32_t regionBegin = firstBlock < blocks.size() ? blocks[firstBlock].sourceStart : 0;
  const std::uint32_t regionEnd =
      endBlock > firstBlock ? blocks[endBlock - 1].sourceStart + blocks[endBlock - 1].length : regionBegin;
  auto isAnchor = [&](std::int64_t p) {
    return std::binary_search(anchors.begin(), anchors.end(), static_cast<std::uint32_t>(p));
  };
  std::vector<std::uint32_t> kept;
  for (std::uint32_t p : folds) {
    std::vector<std::int64_t> tries;
    // A fold strictly inside the replaced bytes matches none of these cases, gets no position to
    // try and is dropped.
    if (p < begin) {
      tries = {p};
    } else if (p == begin) {
      // The first position that holds wins: after 5 bytes are inserted at 20, a fold at 20 tries
      // 20 and then 25.
      tries = {p};
      if (delta > 0) tries.push_back(p + delta);  // a line typed in front of a folded one keeps it folded
    } else if (p >= oldEnd) {
      tries = {p + delta};
    }
    for (std::int64_t at : tries) {
      // Outside the region nothing was parsed again, so a fold there is kept without a check.
      const bool inRegion = at >= regionBegin && at < regionEnd;
      if (!inRegion || isAnchor(at)) {
        kept.push_back(static_cast<std::uint32_t>(at));
        break;
      }
    }
  }
  std::sort(kept.begin(), kept.end());
  // Two folds can end up on one byte: deleting [10, 14) moves a fold at 14 onto one at 10.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  folds = std::move(kept);
}

// Asks the configurator again about attachments it refused earlier and puts back those it now
// accepts, in place of their replacements. Slots without an origin are kept without asking.
// Nothing is parsed, and the source stays as it is.
StorageParts::Outcome StorageParts::revalidate(std::size_t firstBlock, std::size_t endBlock) {
  Outcome outcome;
  auto configurator = this->configurator.lock();
  if (!configurator) return outcome;
  for (std::size_t k = firstBlock; k < endBlock && k < blocks.size(); ++k) {
    Block& block = blocks[k];
    bool changed = false;
    std::vector<AttachmentSlot> slots;
    for (std::size_t i = 0; i < block.attachments.size();) {
      AttachmentSlot& slot = block.attachments[i];
      if (!slot.origin) {
        slots.push_back(std::move(slot));
        ++i;
        continue;
      }
      std::shared_ptr<TNTextAttachment> origin = slot.origin;
      const std::uint32_t groupBegin = slot.begin - slot.originOffset;
      // A group is the run of neighbouring slots that share an origin; `j` ends up just past it.
      std::size_t j = i;
      while (j < block.attachments.size() && block.attachments[j].origin == origin) ++j;
      if (configurator->isTextAttachmentValid(*origin)) {
        for (std::size_t g = i; g < j; ++g) outcome.removed.push_back(block.attachments[g].attachment);
        // Its origin stays null, which makes it an ordinary slot that later calls pass over.
        AttachmentSlot restored;
        restored.begin = groupBegin;
        restored.end =
            groupBegin + (origin->replacesSource() ? static_cast<std::uint32_t>(origin->representedText().size()) : 0);
        restored.attachment = origin;
        outcome.added.push_back(origin);
        slots.push_back(std::move(restored));
        changed = true;
      } else {
        for (std::size_t g = i; g < j; ++g) slots.push_back(std::move(block.attachments[g]));
      }
      i = j;
    }
    if (!changed) {
      // The slots were moved out one by one above, so they must go back even when nothing changed.
      block.attachments = std::move(slots);
      continue;
    }
    const std::uint32_t oldDisplay = block.displayLength;
    block.attachments = std::move(slots);
    layoutSlots(block);
    // Done before the next block is looked at, so that its edit is reported in display positions
    // that already include this change.
    restartFrom(k);
    EditInfo info;
    info.mask = static_cast<unsigned>(EditMask::characters);
    info.editedRange = {block.displayStart, block.displayLength};
    info.changeInLength = static_cast<std::ptrdiff_t>(block.displayLength) - static_cast<std::ptrdiff_t>(oldDisplay);
    // An empty source range says that only the display changed.
    info.sourceBegin = info.sourceOldEnd = info.sourceNewEnd = block.sourceStart;
    outcome.edits.push_back(info);
  }
  return outcome;
}

}  // namespace scribe::internal
