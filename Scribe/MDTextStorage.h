#pragma once
// The engine's text storage: a note's Markdown source, its Fennel parse, and the display text
// a view shows, in which attachments (TNTextAttachment.h) stand for source ranges.
//
// Three ways of counting positions, all in UTF-16 code units:
// - display indexes and ranges: the display text, one unit per attachment. Every operation of
//   this class takes and answers these, unless its name says "string range";
// - string ranges: the Markdown source (what stringByExpandingTextAttachments gives), the
//   coordinates of the syntax tree's answers (MDSyntaxTree);
// - internally, UTF-8 bytes of the source.
// Conversions and edits cost in proportion to the blocks they touch, not to the note: the note
// is kept as a run of top-level blocks with their own parse trees and position tables
// (ENGINE.md says how edits re-parse).
//
// Where a source position holds an accompanying attachment (one that stands for no source),
// a range that starts there starts after it and a range that ends there ends before it; a
// range reaching into a replacing attachment's source grows to the whole attachment.
//
// Main thread only. Not copyable; held by std::shared_ptr.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Fennel/AST.h"
#include "Fennel/FootnoteType.h"
#include "Scribe/AttributedText.h"
#include "Scribe/MDBlockDecorator.h"
#include "Scribe/MDSyntaxTree.h"
#include "Scribe/MDTextAttachmentConfigurator.h"
#include "Scribe/TNTextAttachment.h"

namespace scribe {

namespace internal {
struct Block;
struct StorageParts;
}  // namespace internal

class UndoManager;

enum class EditMask : unsigned { characters = 1, attributes = 2 };
inline bool hasEdit(unsigned mask, EditMask bit) {
  return (mask & static_cast<unsigned>(bit)) != 0;
}

// One processed edit, as observers hear it.
struct EditInfo {
  unsigned mask = 0;                  // EditMask bits
  Utf16Range editedRange;             // display range of what the edit left (after the edit)
  std::ptrdiff_t changeInLength = 0;  // display units
  // The same edit in source bytes: [sourceBegin, sourceOldEnd) became [sourceBegin, sourceNewEnd).
  std::uint32_t sourceBegin = 0;
  std::uint32_t sourceOldEnd = 0;
  std::uint32_t sourceNewEnd = 0;
  // And in UTF-16 units of the source (string ranges): `stringRange` became `stringNewLength`
  // units. Loading a text replaces the whole of the old one.
  Utf16Range stringRange;
  std::size_t stringNewLength = 0;
};

enum class EnumerationOptions { none, reverse };

// The attribute::kLink values of the engine's own links, which a click resolves inside the text:
// a reference-style link (also brackets that would be one but whose label has no definition
// yet, which the parser leaves as text), its label (or a reference definition's label), and a
// footnote reference or definition marker.
inline constexpr std::string_view kMDReferenceURLString = "x-scribe-internal:reference";
inline constexpr std::string_view kMDReferenceURLLabel = "x-scribe-internal:reference-label";
inline constexpr std::string_view kMDFootnoteURLString = "x-scribe-internal:footnote";

struct ReferenceInfo {    // a reference-style link or image: "[text][label]", "[label][]", "[label]"
  Utf16Range range;       // the whole link or image
  Utf16Range labelRange;  // the label's characters, without brackets
  std::string label;      // as written
  bool isImage = false;
};

struct ReferenceDefinitionInfo {  // "[label]: destination "title""
  Utf16Range range;
  Utf16Range labelRange;
  std::string label;
  Utf16Range destinationRange;  // as written (inside <…> when pointy)
  std::string destination;      // as a reader sees it
};

struct FootnoteInfo {
  Utf16Range range;  // a reference "[^label]", or a definition's marker "[^label]:"
  std::string label;
  fennel::FootnoteType type = fennel::FootnoteType::reference;
};

struct MathInfo {
  Utf16Range range;    // block math: its lines and final line end; inline: "$…$" / "$$…$$"
  Utf16Range content;  // the TeX
  bool isBlock = false;
  bool isDisplay = false;  // "$$…$$" inside a paragraph
};

struct FencedCodeInfo {
  Utf16Range range;    // fences and final line end included
  Utf16Range content;  // the code lines
  std::string info;    // e.g. "mermaid"
};

struct ListItemInfo {
  Utf16Range itemRange;    // the whole list item or quote
  Utf16Range markerRange;  // the bullet or number with its delimiter; ">" for a quote
  int listLevel = 0;       // nesting among lists and quotes, 0 for the outermost
  bool isBlockquote = false;
};

// Where a heading or list item that may be folded starts, and what folding it hides.
struct FoldInfo {
  std::size_t anchor = 0;  // display index of the heading or item's first character
  Utf16Range foldedRange;  // what folding hides (display)
  bool isHeading = false;
  bool isFolded = false;
};

class MDTextStorage : public std::enable_shared_from_this<MDTextStorage> {
 public:
  static std::shared_ptr<MDTextStorage> create();
  ~MDTextStorage();
  MDTextStorage(const MDTextStorage&) = delete;
  MDTextStorage& operator=(const MDTextStorage&) = delete;

  // ---- Collaborators ----------------------------------------------------------------------

  void setDelegate(std::weak_ptr<MDTextStorageDelegate> delegate);
  void setAttachmentConfigurator(std::weak_ptr<MDTextAttachmentConfigurator> configurator);
  // Every character edit registers its inverse here, before observers and the delegate hear
  // of it (so edits they make in turn undo in the right order). Held weakly; may be none.
  void setUndoManager(std::weak_ptr<UndoManager> undoManager) { undoManager_ = std::move(undoManager); }
  std::shared_ptr<UndoManager> undoManager() const { return undoManager_.lock(); }

  using EditObserver = std::function<void(MDTextStorage&, const EditInfo&)>;
  // Observers hear every processed edit, in the order they were added. The token removes one.
  std::size_t addEditObserver(EditObserver observer);
  void removeEditObserver(std::size_t token);

  // ---- The text ---------------------------------------------------------------------------

  // Replaces the whole text (no undo is registered). Every attachment leaves, new ones enter;
  // folds are forgotten. Notes over fennel::kMaxMarkdownBytes are refused (false).
  [[nodiscard]] bool setString(std::string markdown);

  std::size_t length() const;  // display units
  // The display text as UTF-8: each attachment is U+FFFC.
  std::string string() const;
  AttributedText attributedSubstring(Utf16Range range) const;
  std::shared_ptr<TNTextAttachment> attachmentAtIndex(std::size_t index) const;
  TextAttributes attributesAtIndex(std::size_t index) const;

  // The Markdown source, byte for byte as it was given and edited.
  std::string stringByExpandingTextAttachments() const;
  std::string stringByExpandingTextAttachmentsInRange(Utf16Range range) const;
  // The source bytes [begin, end) (clamped).
  std::string sourceBytes(std::uint32_t begin, std::uint32_t end) const;
  std::size_t sourceSize() const;    // bytes
  std::size_t sourceLength() const;  // UTF-16 units of the source

  // Conversions between display ranges and string ranges (UTF-16 of the source).
  Utf16Range attributedStringRangeFromStringRange(Utf16Range stringRange) const;
  Utf16Range stringRangeFromAttributedStringRange(Utf16Range range) const;
  // The same with source bytes.
  Utf16Range displayRangeFromSourceBytes(std::uint32_t begin, std::uint32_t end) const;
  std::pair<std::uint32_t, std::uint32_t> sourceBytesFromDisplayRange(Utf16Range range) const;

  // ---- Editing ----------------------------------------------------------------------------

  // Replaces a display range with text; attachments in `text` stand for their represented
  // text and are kept when the re-parsed Markdown makes the same construct there. Re-parses
  // the touched blocks, then tells the undo manager, the observers and the delegate.
  // Answers the display range the new text occupies. Edits made while the storage is
  // re-parsing (from a configurator's answers) are refused with a logged error.
  Utf16Range replaceCharacters(Utf16Range range, const AttributedText& text);
  Utf16Range replaceCharacters(Utf16Range range, std::string_view text) {
    return replaceCharacters(range, AttributedText(std::string(text)));
  }
  // The same on source bytes [begin, end) (clamped to the text and to character starts).
  Utf16Range replaceSourceBytes(std::uint32_t begin, std::uint32_t end, const AttributedText& text);
  // Announces an attribute change (no change in length) to the observers.
  void edited(EditMask mask, Utf16Range range, std::ptrdiff_t changeInLength);
  // Whether an edit is being processed (parsing or telling observers).
  bool isProcessingEdit() const { return editDepth_ > 0; }

  // Asks the configurator again about every attachment shown as invalid in the range: one that
  // became valid takes its place again; answers whether anything changed.
  bool revalidateAttachments(Utf16Range range);

  // ---- Attachments --------------------------------------------------------------------------

  // The display range of an attachment in the text; kNotFoundRange when it is not there.
  Utf16Range rangeOfTextAttachment(const TNTextAttachment& attachment) const;
  // In display order; `block(attachment, index, stop)`.
  void enumerateAttachments(
      Utf16Range range,
      const std::function<void(const std::shared_ptr<TNTextAttachment>&, std::size_t, bool&)>& block) const;
  void enumerateFileBackedAttachmentInRange(
      Utf16Range range, EnumerationOptions options,
      const std::function<void(const std::shared_ptr<TNTextAttachmentFileBackedView>&, Utf16Range, bool&)>& block)
      const;
  std::shared_ptr<TNTextAttachment> tableAttachmentAtIndex(std::size_t index) const;
  // Centres an attachment of that height on the text at the index (AttributedText.h).
  double baselineOffsetForAttachmentAtIndex(std::size_t index, double attachmentHeight) const;

  // ---- Structure --------------------------------------------------------------------------

  void enumerateReferenceInRange(Utf16Range range, EnumerationOptions options,
                                 const std::function<void(const ReferenceInfo&, bool&)>& block) const;
  void enumerateReferenceDefinitionInRange(
      Utf16Range range, EnumerationOptions options,
      const std::function<void(const ReferenceDefinitionInfo&, bool&)>& block) const;
  // Footnote references and definition markers; also "[^label]" outside code, math, HTML and
  // links when nothing defines the label yet (the parser reads that as text).
  void enumerateFootnotesInRange(Utf16Range range, EnumerationOptions options,
                                 const std::function<void(const FootnoteInfo&, bool&)>& block) const;
  void enumerateMathBlockInRange(Utf16Range range, EnumerationOptions options,
                                 const std::function<void(const MathInfo&, bool&)>& block) const;
  void enumerateInlineMathInRange(Utf16Range range, EnumerationOptions options,
                                  const std::function<void(const MathInfo&, bool&)>& block) const;
  void enumerateFencedCodeInRange(Utf16Range range, EnumerationOptions options,
                                  const std::function<void(const FencedCodeInfo&, bool&)>& block) const;

  // The formula holding the index, its accompanying attachment included; kNotFoundRange if none.
  Utf16Range mathRangeAtIndex(std::size_t index) const;
  // The footnote reference or definition marker holding the index; kNotFoundRange if none.
  Utf16Range footnoteRangeAtIndex(std::size_t index) const;
  // The label of the reference (or reference definition) holding the index; also of brackets
  // left as text because their label has no definition yet.
  Utf16Range referenceLabelRangeForReferenceAtIndex(std::size_t index) const;
  // Whether the range lies inside a reference-style link or image.
  bool isRangeInsideReference(Utf16Range range) const;
  // The innermost list item or block quote holding the index.
  [[nodiscard]] std::optional<ListItemInfo> listOrBlockquoteItemInfoAtIndex(std::size_t index) const;
  // The fenced code block holding the index (fences and final line end included).
  Utf16Range fencedCodeRangeAtIndex(std::size_t index) const;
  // The paragraph (line run between line ends) holding the index.
  Utf16Range paragraphRangeForIndex(std::size_t index) const;

  // The syntax tree's own operations (rules, folds and their blob, footnotes by label).
  MDSyntaxTree& ast() { return *syntaxTree_; }
  const MDSyntaxTree& ast() const { return *syntaxTree_; }

  // ---- Folding (see MDSyntaxTree for the switch and the blob) ------------------------------

  // The heading or list item whose first line holds the index, with what folding it hides.
  [[nodiscard]] std::optional<FoldInfo> foldAtIndex(std::size_t index) const;
  // Folds or unfolds it; answers the anchor's display index, none when nothing there folds.
  std::optional<std::size_t> toggleFoldingAtIndex(std::size_t index);
  // Display ranges hidden by folds, sorted and merged.
  std::vector<Utf16Range> foldedRanges() const;
  std::vector<FoldInfo> folds() const;

  // ---- Blocks, styling and hiding --------------------------------------------------------

  std::size_t blockCount() const;
  // The block holding the display index (the last block for the end of the text).
  std::size_t blockAtIndex(std::size_t index) const;
  MDBlock block(std::size_t index) const;
  Utf16Range displayRangeOfBlock(std::size_t index) const;
  // Blocks whose display range meets `range` (for an empty range: the block holding it, and
  // the one before when it sits at a block's start).
  std::pair<std::size_t, std::size_t> blocksInRange(Utf16Range range) const;

  void setDecorator(std::shared_ptr<MDBlockDecorator> decorator);
  // Decorates every block (all = true) or only those changed since they were last decorated.
  // Answers the display range that was restyled (empty when nothing was).
  Utf16Range styleBlocks(bool all);
  bool hasBlocksNeedingStyle() const;
  // Hiding, per block: the Markdown of its hiding units (MDBlockDecorator.h) shows where the
  // selection touches them and hides elsewhere. A caret touches the unit it stands in (at the
  // very end of the text, the last one); a range the units it overlaps; none, no unit.
  void setHidingSelection(std::size_t blockIndex, std::optional<Utf16Range> selection);
  // Also shows the units the range touches (and, the shown units staying one run, those
  // between them and the units already shown).
  void showMarkdownInRange(std::size_t blockIndex, Utf16Range range);
  // Every unit of the block shows (or hides) its Markdown.
  void setMarkdownShown(std::size_t blockIndex, bool shown);
  // Whether any unit of the block shows its Markdown.
  bool isMarkdownShown(std::size_t blockIndex) const;
  // Hidden display ranges meeting `range` (all of them for an empty range): the hideable syntax
  // of the units whose Markdown does not show. Attachments are never hidden: they are what a
  // view draws for the syntax they replace.
  std::vector<Utf16Range> hiddenRanges(Utf16Range range) const;
  // The attributes over the range, each run to the next (or the range's end): the decorator's,
  // and what the parse says wherever the text is styled or not (parse attributes below).
  std::vector<AttributedText::Run> attributeRuns(Utf16Range range) const;

  // ---- Parse attributes -------------------------------------------------------------------
  // attribute::kLink: an inline link or autolink carries its URL over the whole construct; a
  // reference-style link kMDReferenceURLString, its label kMDReferenceURLLabel; a reference
  // definition its label kMDReferenceURLLabel and its destination the URL; footnote references
  // and definition markers kMDFootnoteURLString. Images carry none: a click on one is a click on
  // its attachment. Wiki links carry none either: the editor resolves them (Fennel's
  // AnnotatedText). attribute::kFencedCode: a fenced code block with its final line end carries
  // its info string. The innermost construct wins.

  // The value of `key` at the index, none when the text there does not carry it. With
  // `effectiveRange`, also where that same value runs around the index, within its block.
  [[nodiscard]] std::optional<AttributeValue> attributeAtIndex(std::string_view key, std::size_t index,
                                                               Utf16Range* effectiveRange = nullptr) const;

 private:
  friend class MDSyntaxTree;
  friend struct internal::StorageParts;
  MDTextStorage();

  std::unique_ptr<internal::StorageParts> parts_;
  std::unique_ptr<MDSyntaxTree> syntaxTree_;
  std::weak_ptr<UndoManager> undoManager_;
  int editDepth_ = 0;
};

}  // namespace scribe
