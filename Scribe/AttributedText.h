#pragma once
// Text with attachments and attributes: the value that replacing text, copying and pasting pass
// around in the engine. The text is UTF-8; each attachment sits on one U+FFFC character of it.
// Positions and ranges are UTF-16 code units, as the editor counts them.
//
// A value type: copies share their attachments (reference objects) but nothing else.

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Text.h"

namespace scribe {

using Utf16Range = orvane::platform::Utf16Range;

// The location of a range that was not found.
inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();
inline constexpr Utf16Range kNotFoundRange{kNotFound, 0};

// U+FFFC OBJECT REPLACEMENT CHARACTER, the character an attachment occupies.
inline constexpr std::string_view kAttachmentCharacter = "\xEF\xBF\xBC";

class TNTextAttachment;

using AttributeValue = std::variant<bool, double, std::string>;
using TextAttributes = std::map<std::string, AttributeValue, std::less<>>;

// Attribute keys the engine itself reads or writes; stylers may add their own.
namespace attribute {
inline constexpr std::string_view kFontSize = "font size";      // double, points
inline constexpr std::string_view kFontName = "font name";      // text
inline constexpr std::string_view kAlignment = "alignment";     // text: "natural", "left", "right"
inline constexpr std::string_view kLink = "link";               // text: the URL a click opens
inline constexpr std::string_view kFencedCode = "fenced code";  // text: the block's info string
}  // namespace attribute

// The text size the engine assumes where no attribute gives one (the themes' body size).
inline constexpr double kDefaultFontSize = 15;

[[nodiscard]] std::optional<double> fontSizeOf(const TextAttributes& attributes);

// The baseline offset that centres an attachment `attachmentHeight` points tall on the capital
// letters of text with these attributes. Without font metrics, the cap height is taken as 0.7
// of the font size (the default size when the attributes name none).
double baselineOffsetForAttachment(const TextAttributes& attributes, double attachmentHeight);

class AttributedText {
 public:
  struct AttachmentAt {
    std::size_t index = 0;  // of its U+FFFC
    std::shared_ptr<TNTextAttachment> attachment;
    bool operator==(const AttachmentAt&) const = default;
  };
  struct Run {
    std::size_t location = 0;  // the run reaches to the next run's location, or the end
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  AttributedText() = default;
  // Plain text; U+FFFC characters in it are characters like any other, not attachments.
  explicit AttributedText(std::string text, TextAttributes attributes = {});
  // Assembled in one go (an edit per piece costs the whole text each time). Attachments that
  // do not sit on a U+FFFC, or come out of index order, are dropped; runs past the end or out of
  // location order too.
  static AttributedText assemble(std::string text, std::vector<AttachmentAt> attachments, std::vector<Run> runs);
  // One U+FFFC holding `attachment`.
  static AttributedText withAttachment(std::shared_ptr<TNTextAttachment> attachment, TextAttributes attributes = {});

  const std::string& string() const { return text_; }
  std::size_t length() const { return length_; }
  bool empty() const { return text_.empty(); }

  // In index order.
  const std::vector<AttachmentAt>& attachments() const { return attachments_; }
  std::shared_ptr<TNTextAttachment> attachmentAtIndex(std::size_t index) const;

  // In location order; empty when the text carries no attributes at all.
  const std::vector<Run>& runs() const { return runs_; }
  TextAttributes attributesAtIndex(std::size_t index) const;
  void setAttributes(const TextAttributes& attributes, Utf16Range range);

  // Ranges are clamped to the text.
  void replaceCharacters(Utf16Range range, const AttributedText& replacement);
  void insert(const AttributedText& text, std::size_t index) { replaceCharacters({index, 0}, text); }
  void append(const AttributedText& text) { replaceCharacters({length_, 0}, text); }
  AttributedText attributedSubstring(Utf16Range range) const;

  // The Markdown: each attachment written back as the source it stands for (nothing for the
  // attachments that only accompany source, such as a formula's rendering).
  std::string stringByExpandingTextAttachments() const;
  std::string stringByExpandingTextAttachmentsInRange(Utf16Range range) const;

  double baselineOffsetForAttachmentAtIndex(std::size_t index, double attachmentHeight) const;

  // Same text, same attachment objects at the same places, same attributes.
  bool operator==(const AttributedText&) const = default;

 private:
  Utf16Range clamp(Utf16Range range) const;
  void normalizeRuns();

  std::string text_;
  std::size_t length_ = 0;
  std::vector<AttachmentAt> attachments_;
  std::vector<Run> runs_;
};

}  // namespace scribe
