#pragma once
// What an MDTextStorage holds: the table of blocks, the definitions they make, the folds, and
// the incremental parse that keeps them in step with edits (ENGINE.md, "Re-parsing").

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/Block.h"

namespace scribe::internal {

// An attachment that arrived with inserted text, to be kept when the parse makes the same
// construct at its place. Source bytes of the text after the edit.
struct Adoption {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::shared_ptr<TNTextAttachment> attachment;
};

// Labels (normalized) and how many definitions make each.
using LabelCounts = std::unordered_map<std::string, std::uint32_t>;

struct StorageParts {
  explicit StorageParts(MDTextStorage& owner) : owner(owner) {}

  MDTextStorage& owner;
  std::vector<Block> blocks;
  LabelCounts referenceLabels;
  LabelCounts footnoteLabels;
  // The destination of each reference label's first definition, rebuilt when definitions change.
  std::unordered_map<std::string, std::string> destinations;
  bool destinationsStale = true;
  // Fold anchors: source bytes where a folded heading or list item starts, sorted.
  std::vector<std::uint32_t> folds;
  // Blocks re-parsed since they were last decorated lie in [dirtyBegin, dirtyEnd).
  std::size_t dirtyBegin = 0;
  std::size_t dirtyEnd = 0;

  std::weak_ptr<MDTextStorageDelegate> delegate;
  std::weak_ptr<MDTextAttachmentConfigurator> configurator;
  std::vector<std::pair<std::size_t, MDTextStorage::EditObserver>> observers;
  std::size_t nextObserverToken = 1;
  std::shared_ptr<MDBlockDecorator> decorator;
  bool inParse = false;  // edits are refused while set (a configurator answering mid-parse)

  // What one change did, for the notifications that follow it.
  struct Outcome {
    std::vector<EditInfo> edits;
    std::vector<std::shared_ptr<TNTextAttachment>> removed;
    std::vector<std::shared_ptr<TNTextAttachment>> added;
  };

  // ---- positions ----
  std::uint32_t sourceSize() const;
  std::size_t utf16Size() const;
  std::size_t displaySize() const;
  // The block holding a position (the last block for the end); blocks must not be empty.
  std::size_t blockAtByte(std::uint32_t byte) const;
  std::size_t blockAtUtf16(std::size_t utf16) const;
  std::size_t blockAtDisplay(std::size_t display) const;
  std::size_t displayOfByte(std::uint32_t byte, Side side) const;
  std::uint32_t byteOfDisplay(std::size_t display) const;
  std::size_t displayOfUtf16(std::size_t utf16, Side side) const;
  std::size_t utf16OfDisplay(std::size_t display) const;
  std::size_t utf16OfByte(std::uint32_t byte) const;
  std::uint32_t byteOfUtf16(std::size_t utf16) const;
  Utf16Range displayRange(std::uint32_t begin, std::uint32_t end) const;
  // The source bytes [begin, end), whichever blocks hold them.
  std::string sourceText(std::uint32_t begin, std::uint32_t end) const;
  // Absolute source position of a parse offset of block `index`.
  std::uint32_t absolute(std::size_t index, std::uint32_t astOffset) const {
    return blocks[index].sourceStart + (astOffset - blocks[index].astStart);
  }
  // The attributed text of source bytes [begin, end) with the attachments lying wholly inside.
  AttributedText attributedSource(std::uint32_t begin, std::uint32_t end) const;

  // ---- changes ----
  Outcome load(std::string text);
  // Replaces source bytes [begin, end) with `text`.
  Outcome edit(std::uint32_t begin, std::uint32_t end, const std::string& text, std::vector<Adoption> adoptions);
  // Puts each slot standing in for an invalid attachment in the blocks back to its origin
  // when the configurator now accepts it.
  Outcome revalidate(std::size_t firstBlock, std::size_t endBlock);

  std::optional<std::string> destinationForLabel(std::string_view label);
  // Recomputes where blocks [index, end) start from the lengths before them.
  void restartFrom(std::size_t index, std::size_t end = SIZE_MAX);
  void markDirty(std::size_t begin, std::size_t end);

 private:
  struct Region;
  struct Definitions;
  // Answers where the re-parsed region ends (source bytes after the edit).
  std::uint32_t reparse(std::uint32_t begin, std::uint32_t end, const std::string& text,
                        std::vector<Adoption>& adoptions, Outcome& outcome, std::vector<std::string>& changedLabels);
  Definitions definitionsOf(std::size_t begin, std::size_t end) const;
  void reconcileAttachments(std::size_t begin, std::size_t end, std::vector<AttachmentSlot> pool,
                            std::vector<Adoption>& adoptions, Outcome& outcome);
  void keepFoldsValid(std::uint32_t begin, std::uint32_t oldEnd, std::uint32_t newEnd, std::size_t firstBlock,
                      std::size_t endBlock);
};

}  // namespace scribe::internal
