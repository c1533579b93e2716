#pragma once
// Attachments: the objects the display text shows in place of (or beside) Markdown source, each
// on one U+FFFC character. Which constructs become which kind is written down in ENGINE.md.
//
// Two placements:
// - a *replacing* attachment stands for a source range (a task box for "[ ]", an image for
//   "![alt](a.png)", a table for its rows); expanding it gives that source back;
// - an *accompanying* attachment stands for no source: it sits beside the construct it renders
//   (a formula before its "$…$", a diagram after its fenced code, the missing-file marker before
//   the image source it replaced) and expands to nothing.
//
// Reference objects (std::shared_ptr), compared by identity; main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileWrapper.h"
#include "Scribe/AttributedText.h"

namespace scribe {

enum class AttachmentKind {
  taskBox,       // "[ ]" / "[x]" of a task list item
  listMarker,    // "-", "*", "+", "1." of a list item
  heading,       // the "#" run of an ATX heading
  math,          // before "$…$", "$$…$$" or a "$$" block; accompanying
  diagram,       // after a fenced code block whose info string is "mermaid"; accompanying
  table,         // a whole table
  image,         // "![alt](path)" or "![alt][label]" of an image file, data URI or web image
  file,          // "![label](path)" of any other file or page: a preview
  fileNotFound,  // the marker shown before the source of a file-backed attachment that is not valid
};

std::string_view attachmentKindName(AttachmentKind kind);

// What the display layer puts in an attachment view's slot (a widget controller). The engine
// only keeps it; the UI layer derives from it.
class AttachmentViewController {
 public:
  virtual ~AttachmentViewController() = default;
};

class TNTextAttachment : public std::enable_shared_from_this<TNTextAttachment> {
 public:
  static std::shared_ptr<TNTextAttachment> create(AttachmentKind kind, std::string representedText);
  virtual ~TNTextAttachment() = default;
  TNTextAttachment(const TNTextAttachment&) = delete;
  TNTextAttachment& operator=(const TNTextAttachment&) = delete;

  AttachmentKind kind() const { return kind_; }
  virtual bool isViewAttachment() const { return false; }
  virtual bool isFileBacked() const { return false; }
  bool isTask() const { return kind_ == AttachmentKind::taskBox; }
  bool isMath() const { return kind_ == AttachmentKind::math; }
  bool isMermaid() const { return kind_ == AttachmentKind::diagram; }
  bool isTable() const { return kind_ == AttachmentKind::table; }
  bool isList() const { return kind_ == AttachmentKind::listMarker; }
  bool isHeader() const { return kind_ == AttachmentKind::heading; }
  // Whether the attachment stands for its represented text in the source (see above).
  bool replacesSource() const;

  // The Markdown this attachment shows: its own source for a replacing attachment, the source
  // of the construct it accompanies otherwise ("" for the missing-file marker).
  const std::string& representedText() const { return representedText_; }
  // The represented text with the attributes the attachment had where it entered the text.
  AttributedText representedAttributedText() const;
  // This attachment on its U+FFFC, with the given attributes.
  AttributedText attachmentAttributedStringWithAttributes(const TextAttributes& attributes);

  // The attributes of the text where the attachment sits (set by the engine).
  const TextAttributes& attributes() const;
  void setAttributes(TextAttributes attributes);

  // Task boxes: whether the box is ticked ("[x]" or "[X]").
  bool isChecked() const;
  // Headings: 1–6; list markers: nesting depth, 0 for a top-level list; 0 otherwise.
  int level() const { return level_; }
  void setLevel(int level) { level_ = level; }

 protected:
  TNTextAttachment(AttachmentKind kind, std::string representedText)
      : kind_(kind), representedText_(std::move(representedText)) {}
  void setRepresentedText(std::string text) { representedText_ = std::move(text); }

 private:
  AttachmentKind kind_;
  std::string representedText_;
  // Most attachments never get attributes; a large note has tens of thousands of them.
  std::unique_ptr<TextAttributes> attributes_;
  int level_ = 0;
};

// An attachment drawn by a view of its own (tables, formulas, diagrams, images, file previews).
class TNTextAttachmentView : public TNTextAttachment {
 public:
  static std::shared_ptr<TNTextAttachmentView> create(AttachmentKind kind, std::string representedText);
  bool isViewAttachment() const override { return true; }

  const std::shared_ptr<AttachmentViewController>& attachmentViewController() const { return viewController_; }
  void setAttachmentViewController(std::shared_ptr<AttachmentViewController> controller) {
    viewController_ = std::move(controller);
  }

 protected:
  using TNTextAttachment::TNTextAttachment;

 private:
  std::shared_ptr<AttachmentViewController> viewController_;
};

// An attachment showing a file: its path or address as the Markdown writes it, and the data.
class TNTextAttachmentFileBackedView : public TNTextAttachmentView {
 public:
  // `filePath` is the destination as a reader sees it; absent for an attachment made from
  // data alone (pasted or dropped), whose represented text then has an empty destination.
  static std::shared_ptr<TNTextAttachmentFileBackedView> create(std::string representedText,
                                                                std::optional<std::string> filePath);
  bool isFileBacked() const override { return true; }

  const std::optional<std::string>& filePath() const { return filePath_; }
  // Points the attachment at another path. An inline form ("![a](old)") gets its destination
  // rewritten in its represented text, in the form the text already uses (bare or <…>); a
  // reference form keeps its text (its definition holds the path: see
  // MDEditorController::repointReferenceDefinition).
  void setFilePath(std::optional<std::string> path);

  const std::shared_ptr<orvane::platform::FileWrapper>& attachmentFileWrapper() const { return fileWrapper_; }
  void setAttachmentFileWrapper(std::shared_ptr<orvane::platform::FileWrapper> wrapper) {
    fileWrapper_ = std::move(wrapper);
  }

 protected:
  TNTextAttachmentFileBackedView(AttachmentKind kind, std::string representedText, std::optional<std::string> filePath)
      : TNTextAttachmentView(kind, std::move(representedText)), filePath_(std::move(filePath)) {}
  // Whether the represented text carries the destination itself (an inline image or embed).
  virtual bool writesDestinationInline() const { return true; }

 private:
  std::optional<std::string> filePath_;
  std::shared_ptr<orvane::platform::FileWrapper> fileWrapper_;
};

class MDImageTextAttachment : public TNTextAttachmentFileBackedView {
 public:
  static std::shared_ptr<MDImageTextAttachment> create(std::string representedText, std::optional<std::string> filePath,
                                                       std::optional<std::string> referenceLabel = std::nullopt);
  // The label of a reference-style image ("![alt][label]"), as written; none for an inline one.
  const std::optional<std::string>& referenceLabel() const { return referenceLabel_; }

 protected:
  bool writesDestinationInline() const override { return !referenceLabel_; }
  MDImageTextAttachment(std::string representedText, std::optional<std::string> filePath,
                        std::optional<std::string> referenceLabel)
      : TNTextAttachmentFileBackedView(AttachmentKind::image, std::move(representedText), std::move(filePath)),
        referenceLabel_(std::move(referenceLabel)) {}

 private:
  std::optional<std::string> referenceLabel_;
};

// The picture a missing-file marker shows: a named symbol at a size, in one colour.
struct AttachmentIcon {
  std::string symbolName;  // e.g. "nimbo.photo.slash"
  double pointSize = 0;
  double width = 0;
  double height = 0;
  std::string color;  // "#rrggbb" or "#rrggbbaa"
  bool operator==(const AttachmentIcon&) const = default;
};

// Shown before the Markdown of a file-backed attachment that is not valid; stands for no source.
class MDFileNotFoundAttachment : public TNTextAttachment {
 public:
  static std::shared_ptr<MDFileNotFoundAttachment> create(std::optional<AttachmentIcon> icon, double leftMargin,
                                                          double rightMargin, double baselineOffset);
  const std::optional<AttachmentIcon>& icon() const { return icon_; }
  double leftMargin() const { return leftMargin_; }
  double rightMargin() const { return rightMargin_; }
  double baselineOffset() const { return baselineOffset_; }
  const std::optional<std::string>& filePath() const { return filePath_; }
  void setFilePath(std::optional<std::string> path) { filePath_ = std::move(path); }

 protected:
  MDFileNotFoundAttachment(std::optional<AttachmentIcon> icon, double leftMargin, double rightMargin,
                           double baselineOffset)
      : TNTextAttachment(AttachmentKind::fileNotFound, ""),
        icon_(std::move(icon)),
        leftMargin_(leftMargin),
        rightMargin_(rightMargin),
        baselineOffset_(baselineOffset) {}

 private:
  std::optional<AttachmentIcon> icon_;
  double leftMargin_;
  double rightMargin_;
  double baselineOffset_;
  std::optional<std::string> filePath_;
};

}  // namespace scribe
