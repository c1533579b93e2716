/*
 * Keeps a UTF-8 string together with two side lists, attachments and attribute runs, both in
 * ascending order of UTF-16 index. A run has no length: it holds until the next run starts, and
 * text before the first run has no attributes. Edits clamp their range, rebuild the lists in order
 * and finish with normalizeRuns, while the lookups rely on that order for their binary searches.
 * Since positions count UTF-16 units and the string holds bytes, each cut or walk through the text
 * has to convert between the two.
 */
#include "Scribe/AttributedText.h"

#include <algorithm>

#include "Scribe/TNTextAttachment.h"
#include "Scribe/internal/Utf16.h"

namespace scribe {

// A size that is stored as another type than double, or is not positive, counts as missing, so
// callers fall back to their default.
std::optional<double> fontSizeOf(const TextAttributes& attributes) {
  auto it = attributes.find(attribute::kFontSize);
  if (it == attributes.end()) return std::nullopt;
  if (const double* size = std::get_if<double>(&it->second); size && *size > 0) return *size;
  return std::nullopt;
}

double baselineOffsetForAttachment(const TextAttributes& attributes, double attachmentHeight) {
  constexpr double kCapHeightRatio = 0.7;
  const double capHeight = fontSizeOf(attributes).value_or(kDefaultFontSize) * kCapHeightRatio;
  // Centres the attachment on the height of the capitals. At font size 20 the capitals are 14
  // high, so an attachment 30 high gets (14 - 30) / 2 = -8.
  return (capHeight - attachmentHeight) / 2;
}

// length_ is computed from text_, so text_ has to be declared first in the class. Attributes given
// with an empty text are dropped, as there is nothing for a run to cover.
AttributedText::AttributedText(std::string text, TextAttributes attributes)
    : text_(std::move(text)), length_(orvane::platform::utf16Length(text_)) {
  if (!attributes.empty() && length_ > 0) runs_.push_back({0, std::move(attributes)});
}

AttributedText AttributedText::withAttachment(std::shared_ptr<TNTextAttachment> attachment, TextAttributes attributes) {
  AttributedText result(std::string(kAttachmentCharacter), std::move(attributes));
  // Without an attachment the placeholder character remains as ordinary text.
  if (attachment) result.attachments_.push_back({0, std::move(attachment)});
  return result;
}

// Accepts lists that may not fit the text and keeps what does. An attachment survives only if it
// is non-null and its index falls on a placeholder character; of two at the same index the first
// usable one wins.
AttributedText AttributedText::assemble(std::string text, std::vector<AttachmentAt> attachments,
                                        std::vector<Run> runs) {
  AttributedText result(std::move(text));
  std::size_t byte = 0, units = 0;
  auto next = attachments.begin();
  for (; byte < result.text_.size() && next != attachments.end(); byte += internal::stepAt(result.text_, byte).bytes) {
    while (next != attachments.end() && next->index < units) ++next;
    if (next != attachments.end() && next->index == units && next->attachment &&
        std::string_view(result.text_).substr(byte).starts_with(kAttachmentCharacter)) {
      result.attachments_.push_back(std::move(*next++));
    }
    units += internal::stepAt(result.text_, byte).units;
  }
  for (Run& run : runs) {
    // Ends at the first run past the text, even if later ones would fit. A run that does not start
    // after the last one kept is skipped.
    if (run.location >= result.length_) break;
    if (!result.runs_.empty() && run.location <= result.runs_.back().location) continue;
    result.runs_.push_back(std::move(run));
  }
  result.normalizeRuns();
  return result;
}

std::shared_ptr<TNTextAttachment> AttributedText::attachmentAtIndex(std::size_t index) const {
  auto it = std::lower_bound(attachments_.begin(), attachments_.end(), index,
                             [](const AttachmentAt& a, std::size_t i) { return a.index < i; });
  return it != attachments_.end() && it->index == index ? it->attachment : nullptr;
}

Utf16Range AttributedText::clamp(Utf16Range range) const {
  // Subtracting from length_ avoids the overflow that location + length could cause. With length_
  // 10, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
  std::size_t location = std::min(range.location, length_);
  return {location, std::min(range.length, length_ - location)};
}

TextAttributes AttributedText::attributesAtIndex(std::size_t index) const {
  // Finds the first run that starts after index; the one before it is in force. With runs at 0 and
  // 5, index 4 gets the first and index 5 the second. An index past the end gets the last run's
  // attributes.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                             [](std::size_t i, const Run& run) { return i < run.location; });
  if (it == runs_.begin()) return {};
  return std::prev(it)->attributes;
}

void AttributedText::normalizeRuns() {
  // Drop runs that start past the end or are emptied, then merge equal neighbours.
  std::vector<Run> merged;
  for (Run& run : runs_) {
    if (run.location >= length_) break;
    // Of two runs at one location the later wins, since the earlier covers no text. This comes
    // before the comparison below, which must see the run that really precedes.
    if (!merged.empty() && merged.back().location == run.location) merged.pop_back();
    if (!merged.empty() && merged.back().attributes == run.attributes) continue;
    merged.push_back(std::move(run));
  }
  bool anyAttributes = std::any_of(merged.begin(), merged.end(), [](const Run& r) { return !r.attributes.empty(); });
  // Text without any attributes is held as an empty list, which other methods use as a shortcut.
  if (!anyAttributes) merged.clear();
  runs_ = std::move(merged);
}

void AttributedText::setAttributes(const TextAttributes& attributes, Utf16Range range) {
  range = clamp(range);
  if (range.length == 0) return;
  // Has to be read before the runs are moved from: it is what applied just after the range and
  // must resume there. Setting B on {3, 4} in ten units of A gives A at 0, B at 3 and A at 7.
  TextAttributes after = attributesAtIndex(range.end());
  if (runs_.empty() || runs_.front().location > 0) runs_.insert(runs_.begin(), Run{0, {}});
  std::vector<Run> runs;
  for (Run& run : runs_) {
    if (run.location < range.location) runs.push_back(std::move(run));
  }
  runs.push_back({range.location, attributes});
  if (range.end() < length_) runs.push_back({range.end(), std::move(after)});
  for (Run& run : runs_) {
    // A run starting exactly at the end is left out because the resumed one above already carries
    // its attributes.
    if (run.location > range.end()) runs.push_back(std::move(run));
  }
  runs_ = std::move(runs);
  normalizeRuns();
}

void AttributedText::replaceCharacters(Utf16Range range, const AttributedText& replacement) {
  range = clamp(range);
  // Both offsets must be found in the old text, before the replacement shifts its bytes.
  const std::size_t begin = internal::byteOffsetOfUtf16(text_, range.location);
  const std::size_t end = internal::byteOffsetOfUtf16(text_, range.end());
  text_.replace(begin, end - begin, replacement.text_);
  const std::size_t oldLength = length_;
  length_ = length_ - range.length + replacement.length_;

  std::vector<AttachmentAt> attachments;
  for (const AttachmentAt& a : attachments_) {
    if (a.index < range.location) attachments.push_back(a);
  }
  for (const AttachmentAt& a : replacement.attachments_)
    attachments.push_back({a.index + range.location, a.attachment});
  for (const AttachmentAt& a : attachments_) {
    // Attachments inside the range go away with their text, and later ones shift by the change in
    // length: replacing 3 units by 1 moves index 7 to 5. Adding the three groups in this order
    // keeps the list sorted.
    if (a.index >= range.end()) attachments.push_back({a.index - range.length + replacement.length_, a.attachment});
  }
  attachments_ = std::move(attachments);

  if (runs_.empty() && replacement.runs_.empty()) return;
  std::vector<Run> runs;
  for (const Run& run : runs_) {
    if (run.location < range.location) runs.push_back(run);
  }
  if (replacement.length_ > 0) {
    // Without this empty run, unstyled text at the start of the replacement would take on the
    // attributes of the text before it.
    if (replacement.runs_.empty() || replacement.runs_.front().location > 0) runs.push_back({range.location, {}});
    for (const Run& run : replacement.runs_) runs.push_back({run.location + range.location, run.attributes});
  }
  // length_ already has its new value, so the old one decides whether a tail is left. The tail
  // gets its own run, or it would continue the replacement's last attributes; runs_ is still the
  // old list for this lookup.
  if (range.end() < oldLength) {
    runs.push_back({range.location + replacement.length_, attributesAtIndex(range.end())});
    for (const Run& run : runs_) {
      if (run.location > range.end())
        runs.push_back({run.location - range.length + replacement.length_, run.attributes});
    }
  }
  runs_ = std::move(runs);
  normalizeRuns();
}

AttributedText AttributedText::attributedSubstring(Utf16Range range) const {
  range = clamp(range);
  AttributedText result;
  const std::size_t begin = internal::byteOffsetOfUtf16(text_, range.location);
  const std::size_t end = internal::byteOffsetOfUtf16(text_, range.end());
  result.text_ = text_.substr(begin, end - begin);
  result.length_ = orvane::platform::utf16Length(result.text_);
  for (const AttachmentAt& a : attachments_) {
    if (a.index >= range.location && a.index < range.end())
      result.attachments_.push_back({a.index - range.location, a.attachment});
  }
  if (!runs_.empty() && range.length > 0) {
    // The run in force at the cut may start before it, so its attributes are restated at 0. With A
    // at 0 and B at 5, the range {3, 4} yields A at 0 and B at 2.
    result.runs_.push_back({0, attributesAtIndex(range.location)});
    for (const Run& run : runs_) {
      if (run.location > range.location && run.location < range.end()) {
        result.runs_.push_back({run.location - range.location, run.attributes});
      }
    }
    result.normalizeRuns();
  }
  return result;
}

std::string AttributedText::stringByExpandingTextAttachments() const {
  if (attachments_.empty()) return text_;
  std::string out;
  out.reserve(text_.size());
  std::size_t byte = 0, units = 0;
  auto next = attachments_.begin();
  while (byte < text_.size()) {
    internal::Step step = internal::stepAt(text_, byte);
    if (next != attachments_.end() && next->index == units) {
      // An attachment that does not replace its source contributes nothing, and its placeholder is
      // left out too. The pointer is non-null because both ways of adding an attachment check it.
      if (next->attachment->replacesSource()) out += next->attachment->representedText();
      ++next;
    } else {
      out.append(text_, byte, step.bytes);
    }
    byte += step.bytes;
    units += step.units;
  }
  return out;
}

std::string AttributedText::stringByExpandingTextAttachmentsInRange(Utf16Range range) const {
  // Cutting first shifts the attachments to the substring's own indexes, which the walk over the
  // text counts from 0.
  return attributedSubstring(range).stringByExpandingTextAttachments();
}

double AttributedText::baselineOffsetForAttachmentAtIndex(std::size_t index, double attachmentHeight) const {
  return baselineOffsetForAttachment(attributesAtIndex(index), attachmentHeight);
}

}  // namespace scribe
