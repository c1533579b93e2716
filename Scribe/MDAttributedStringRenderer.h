#pragma once
// What turns blocks into styled text: the block decorator (styling and hideable syntax), the
// layout metrics the editor asks for, the link styler's preview switch and the preferred
// typing alignment. Owned by an MDEditorController.

#include <memory>
#include <string>

#include "Scribe/MDBlockDecorator.h"

namespace scribe {

// The theme values layout is derived from; the defaults are the themes' fallbacks.
struct LayoutMetrics {
  double textSize = 15;                  // "editor.text size", points
  double lineWidthMultiplier = 48;       // "editor.line width multiplier"
  double paragraphIndentMultiplier = 0;  // "editor.paragraph indent multiplier"
  double listIndentMultiplier = 1.5;     // "editor.list.indent"
  bool operator==(const LayoutMetrics&) const = default;
};

enum class TypingAlignment { natural, left, right };

class MDLinkStyler {
 public:
  // Links show no previews (the read-only editor turns them off).
  void setDisablePreview(bool disable) { disablePreview_ = disable; }
  bool disablePreview() const { return disablePreview_; }

 private:
  bool disablePreview_ = false;
};

class MDAttributedStringRenderer {
 public:
  const LayoutMetrics& metrics() const { return metrics_; }
  void setMetrics(LayoutMetrics metrics) { metrics_ = metrics; }

  // The widest text column: line width multiplier × text size.
  double textContainerMaxWidth() const { return metrics_.lineWidthMultiplier * metrics_.textSize; }
  // Paragraph indent: paragraph indent multiplier × text size (0 with the default themes).
  double defaultParagraphIndent() const { return metrics_.paragraphIndentMultiplier * metrics_.textSize; }
  // One level of list indent: list indent multiplier × text size.
  double tabSize() const { return metrics_.listIndentMultiplier * metrics_.textSize; }

  MDLinkStyler& linkStyler() { return linkStyler_; }
  const MDLinkStyler& linkStyler() const { return linkStyler_; }

  // Styles blocks; none leaves the text unstyled (every block undecorated).
  const std::shared_ptr<MDBlockDecorator>& decorator() const { return decorator_; }
  void setDecorator(std::shared_ptr<MDBlockDecorator> decorator) { decorator_ = std::move(decorator); }

  TypingAlignment preferredTypingAlignment() const { return alignment_; }
  void setPreferredTypingAlignment(TypingAlignment alignment) { alignment_ = alignment; }

 private:
  LayoutMetrics metrics_;
  MDLinkStyler linkStyler_;
  std::shared_ptr<MDBlockDecorator> decorator_;
  TypingAlignment alignment_ = TypingAlignment::natural;
};

std::string_view typingAlignmentName(TypingAlignment alignment);

}  // namespace scribe
