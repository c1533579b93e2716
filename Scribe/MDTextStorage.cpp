/*
 * Turns edits given in display positions into edits of the Markdown source bytes, and reports what
 * came of them. A display edit is converted to bytes, its attachments are written out as Markdown,
 * and StorageParts applies and re-parses it. The inverse is then registered for undo, and
 * observers and the delegate are told last. editDepth_ covers both the parse and the telling,
 * while inParse covers the parse alone, so an observer may edit in turn but a callback during the
 * parse may not.
 */
#include "Scribe/MDTextStorage.h"

#include <algorithm>

#include "Scribe/UndoManager.h"
#include "Scribe/internal/Log.h"
#include "Scribe/internal/StorageParts.h"
#include "Scribe/internal/Utf16.h"

namespace scribe {

using internal::Side;

// The constructor is private, out of reach of std::make_shared. Shared ownership matters because
// undo actions hold the storage through weak_from_this().
std::shared_ptr<MDTextStorage> MDTextStorage::create() {
  return std::shared_ptr<MDTextStorage>(new MDTextStorage());
}

MDTextStorage::MDTextStorage()
    : parts_(std::make_unique<internal::StorageParts>(*this)), syntaxTree_(new MDSyntaxTree(*this)) {}

// Defined here, where StorageParts is complete, as the std::unique_ptr holding it requires for
// deletion.
MDTextStorage::~MDTextStorage() = default;

void MDTextStorage::setDelegate(std::weak_ptr<MDTextStorageDelegate> delegate) {
  parts_->delegate = std::move(delegate);
}

void MDTextStorage::setAttachmentConfigurator(std::weak_ptr<MDTextAttachmentConfigurator> configurator) {
  parts_->configurator = std::move(configurator);
}

std::size_t MDTextStorage::addEditObserver(EditObserver observer) {
  const std::size_t token = parts_->nextObserverToken++;
  parts_->observers.emplace_back(token, std::move(observer));
  return token;
}

// An unknown or already removed token changes nothing.
void MDTextStorage::removeEditObserver(std::size_t token) {
  std::erase_if(parts_->observers, [token](const auto& entry) { return entry.first == token; });
}

namespace {

// Tells the observers, then the delegate, what a change did. Observers are copied first: one
// may remove itself (or add another) while it is told.
void announce(MDTextStorage& storage, internal::StorageParts& parts, const internal::StorageParts::Outcome& outcome) {
  // Because of the copy, an observer removed meanwhile still hears the rest of this change, and
  // one added meanwhile does not hear it.
  auto observers = parts.observers;
  for (const EditInfo& info : outcome.edits) {
    for (const auto& [token, observer] : observers) observer(storage, info);
  }
  if (auto delegate = parts.delegate.lock()) {
    for (const auto& attachment : outcome.removed) delegate->textStorageDidRemoveAttachment(storage, *attachment);
    for (const auto& attachment : outcome.added) delegate->textStorageDidAddAttachment(storage, *attachment);
  }
}

}  // namespace

bool MDTextStorage::setString(std::string markdown) {
  // Checked before anything is touched, so a refused text leaves the old one in place.
  if (markdown.size() > fennel::kMaxMarkdownBytes) {
    internal::logError("A note larger than the engine reads was not loaded");
    return false;
  }
  ++editDepth_;
  auto outcome = parts_->load(std::move(markdown));
  announce(*this, *parts_, outcome);
  --editDepth_;
  return true;
}

std::size_t MDTextStorage::length() const {
  return parts_->displaySize();
}
std::size_t MDTextStorage::sourceSize() const {
  return parts_->sourceSize();
}
std::size_t MDTextStorage::sourceLength() const {
  return parts_->utf16Size();
}

std::string MDTextStorage::stringByExpandingTextAttachments() const {
  return parts_->sourceText(0, parts_->sourceSize());
}

std::string MDTextStorage::sourceBytes(std::uint32_t begin, std::uint32_t end) const {
  return parts_->sourceText(begin, end);
}

std::string MDTextStorage::stringByExpandingTextAttachmentsInRange(Utf16Range range) const {
  auto [begin, end] = sourceBytesFromDisplayRange(range);
  return parts_->sourceText(begin, end);
}

Utf16Range MDTextStorage::attributedStringRangeFromStringRange(Utf16Range stringRange) const {
  const std::size_t size = parts_->utf16Size();
  const std::size_t begin = std::min(stringRange.location, size);
  const std::size_t end = std::min(stringRange.end(), size);
  const std::size_t location = parts_->displayOfUtf16(begin, Side::start);
  // An empty range is answered early: with an accompanying attachment at that position,
  // Side::start lies after it and Side::end before it, and the two would cross.
  if (end <= begin) return {location, 0};
  const std::size_t last = parts_->displayOfUtf16(end, Side::end);
  return {location, last > location ? last - location : 0};
}

Utf16Range MDTextStorage::stringRangeFromAttributedStringRange(Utf16Range range) const {
  const std::size_t size = parts_->displaySize();
  const std::size_t begin = parts_->utf16OfDisplay(std::min(range.location, size));
  const std::size_t end = parts_->utf16OfDisplay(std::min(range.end(), size));
  return {begin, end > begin ? end - begin : 0};
}

Utf16Range MDTextStorage::displayRangeFromSourceBytes(std::uint32_t begin, std::uint32_t end) const {
  return parts_->displayRange(begin, end);
}

std::pair<std::uint32_t, std::uint32_t> MDTextStorage::sourceBytesFromDisplayRange(Utf16Range range) const {
  const std::size_t size = parts_->displaySize();
  const std::size_t location = std::min(range.location, size);
  // Capping the length first keeps a huge one from wrapping: location 5 in a text of 20 gives 5 +
  // 20, then 20.
  const std::size_t last = std::min(range.location + std::min(range.length, size), size);
  const std::uint32_t begin = parts_->byteOfDisplay(location);
  const std::uint32_t end = parts_->byteOfDisplay(last);
  return {begin, std::max(begin, end)};
}

// ---- Editing ----------------------------------------------------------------------------

Utf16Range MDTextStorage::replaceCharacters(Utf16Range range, const AttributedText& text) {
  auto [begin, end] = sourceBytesFromDisplayRange(range);
  return replaceSourceBytes(begin, end, text);
}

Utf16Range MDTextStorage::replaceSourceBytes(std::uint32_t begin, std::uint32_t end, const AttributedText& text) {
  if (editDepth_ > 0 && parts_->inParse) {
    internal::logError("An edit asked for while the engine was re-parsing was refused");
    return kNotFoundRange;
  }
  // Character starts only: the display conversions round into characters the same way.
  const std::uint32_t size = parts_->sourceSize();
  begin = parts_->byteOfUtf16(parts_->utf16OfByte(std::min(begin, size)));
  // A reversed range becomes an insertion at begin: in ASCII text, 9 to 4 turns into 9 to 9.
  end = std::max(begin, parts_->byteOfUtf16(parts_->utf16OfByte(std::min(end, size))));

  // The text as Markdown, and the attachments it brings for the constructs they stand for.
  std::string inserted;
  std::vector<internal::Adoption> adoptions;
  {
    const std::string& string = text.string();
    std::size_t byte = 0, units = 0;
    auto next = text.attachments().begin();
    // Bytes and UTF-16 units advance together because attachments are indexed in units; their
    // order must be ascending. With begin 10, "a", an attachment for "![](x)" and "b" insert
    // "a![](x)b", and the adoption covers bytes 11 to 17. An attachment that replaces no source
    // adds no text and gets an empty range.
    while (byte < string.size()) {
      internal::Step step = internal::stepAt(string, byte);
      if (next != text.attachments().end() && next->index == units) {
        const auto at = static_cast<std::uint32_t>(begin + inserted.size());
        if (next->attachment->replacesSource()) inserted += next->attachment->representedText();
        adoptions.push_back({at, static_cast<std::uint32_t>(begin + inserted.size()), next->attachment});
        ++next;
      } else {
        inserted.append(string, byte, step.bytes);
      }
      byte += step.bytes;
      units += step.units;
    }
  }
  // Nothing changes, so no undo is registered and nobody is told.
  if (begin == end && inserted.empty()) return {parts_->displayOfByte(begin, Side::start), 0};
  // Computed in std::size_t, since the sum could overflow 32 bits.
  if (std::size_t{size} - (end - begin) + inserted.size() > fennel::kMaxMarkdownBytes) {
    internal::logError("An edit that would make the note larger than the engine reads was refused");
    return kNotFoundRange;
  }

  // The old text with its attachments, and its string range, must be read before the edit replaces
  // the tables they come from.
  AttributedText removed = parts_->attributedSource(begin, end);
  const std::size_t utf16Begin = parts_->utf16OfByte(begin);
  const Utf16Range stringRange{utf16Begin, parts_->utf16OfByte(end) - utf16Begin};
  ++editDepth_;
  parts_->inParse = true;
  auto outcome = parts_->edit(begin, end, inserted, std::move(adoptions));
  parts_->inParse = false;
  const auto newEnd = static_cast<std::uint32_t>(begin + inserted.size());
  // The one report that changed the source (re-parses for changed definitions change none).
  for (EditInfo& info : outcome.edits) {
    // The new string length can be measured only now, with the new text in place.
    if (info.sourceBegin == begin && info.sourceOldEnd == end && info.sourceNewEnd == newEnd) {
      info.stringRange = stringRange;
      info.stringNewLength = parts_->utf16OfByte(newEnd) - utf16Begin;
      break;
    }
  }
  // Taken before anyone is told, as an observer may edit again and move these positions.
  const Utf16Range result = parts_->displayRange(begin, newEnd);
  if (auto undoManager = undoManager_.lock()) {
    std::weak_ptr<MDTextStorage> weak = weak_from_this();
    // Undoing goes through the same method and so registers its own inverse, which serves redo.
    // Replacing bytes 4 to 7 with five bytes registers 4 to 9 as the range to put the old three
    // back into. If the storage is gone, the action does nothing.
    undoManager->registerUndo([weak, begin, newEnd, removed] {
      if (auto storage = weak.lock()) storage->replaceSourceBytes(begin, newEnd, removed);
    });
  }
  announce(*this, *parts_, outcome);
  --editDepth_;
  return result;
}

// Only announces: no parse, no undo. The old and new source ends are equal and the string range is
// empty, so observers that follow the source see no change there.
void MDTextStorage::edited(EditMask mask, Utf16Range range, std::ptrdiff_t changeInLength) {
  internal::StorageParts::Outcome outcome;
  EditInfo info;
  info.mask = static_cast<unsigned>(mask);
  info.editedRange = range;
  info.changeInLength = changeInLength;
  auto [begin, end] = sourceBytesFromDisplayRange(range);
  info.sourceBegin = begin;
  info.sourceOldEnd = info.sourceNewEnd = end;
  info.stringRange = {parts_->utf16OfByte(end), 0};
  outcome.edits.push_back(info);
  ++editDepth_;
  announce(*this, *parts_, outcome);
  --editDepth_;
}

bool MDTextStorage::revalidateAttachments(Utf16Range range) {
  if (parts_->blocks.empty()) return false;
  auto [first, last] = blocksInRange(range);
  ++editDepth_;
  // Raised because the configurator is asked during this call; an edit it tries to make is refused
  // in replaceSourceBytes().
  parts_->inParse = true;
  auto outcome = parts_->revalidate(first, last);
  parts_->inParse = false;
  announce(*this, *parts_, outcome);
  --editDepth_;
  return !outcome.edits.empty();
}

}  // namespace scribe
