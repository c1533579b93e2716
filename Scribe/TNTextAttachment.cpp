/*
 * Creates the attachment objects and implements the behaviour that depends on their kind or their
 * Markdown. The create functions go through makeShared, so the objects are owned by a shared_ptr
 * from the start, which handing an attachment to a text relies on. Changing the path of a
 * file-backed attachment may also rewrite its represented text, which keeps the two in step.
 */
#include "Scribe/TNTextAttachment.h"

#include "Fennel/AST.h"

namespace scribe {

// The switch has no default, so a compiler can warn when a new kind is not handled. "unknown" is
// reached only by a value outside the enumerators.
std::string_view attachmentKindName(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::taskBox:
      return "taskBox";
    case AttachmentKind::listMarker:
      return "listMarker";
    case AttachmentKind::heading:
      return "heading";
    case AttachmentKind::math:
      return "math";
    case AttachmentKind::diagram:
      return "diagram";
    case AttachmentKind::table:
      return "table";
    case AttachmentKind::image:
      return "image";
    case AttachmentKind::file:
      return "file";
    case AttachmentKind::fileNotFound:
      return "fileNotFound";
  }
  return "unknown";
}

namespace {

// One allocation for the object and its count, though the constructors are not public.
template <typename T, typename... Args>
std::shared_ptr<T> makeShared(Args&&... args) {
  // make_shared needs a constructor it can call, and those of T are protected. A derived type may
  // call them and offers a public one. It inherits publicly, so the result converts to
  // shared_ptr<T> and shared_from_this works on the object.
  struct Made final : T {
    explicit Made(Args&&... made) : T(std::forward<Args>(made)...) {}
  };
  return std::make_shared<Made>(std::forward<Args>(args)...);
}

}  // namespace

std::shared_ptr<TNTextAttachment> TNTextAttachment::create(AttachmentKind kind, std::string representedText) {
  return makeShared<TNTextAttachment>(std::move(kind), std::move(representedText));
}

const TextAttributes& TNTextAttachment::attributes() const {
  // One empty set shared by all attachments without attributes, so callers can hold a reference in
  // either case. A reference to an attachment's own set ends with the next setAttributes.
  static const TextAttributes kNone;
  return attributes_ ? *attributes_ : kNone;
}

void TNTextAttachment::setAttributes(TextAttributes attributes) {
  // A null pointer is the only form in which "no attributes" is stored, so an empty set also frees
  // an earlier allocation.
  if (attributes.empty()) {
    attributes_.reset();
  } else {
    attributes_ = std::make_unique<TextAttributes>(std::move(attributes));
  }
}

// Lists the accompanying kinds, so a newly added kind counts as replacing unless it is named here.
bool TNTextAttachment::replacesSource() const {
  return kind_ != AttachmentKind::math && kind_ != AttachmentKind::diagram && kind_ != AttachmentKind::fileNotFound;
}

AttributedText TNTextAttachment::representedAttributedText() const {
  return AttributedText(representedText_, attributes());
}

AttributedText TNTextAttachment::attachmentAttributedStringWithAttributes(const TextAttributes& attributes) {
  // shared_from_this needs an owning shared_ptr and throws std::bad_weak_ptr without one, so this
  // must not be called from a constructor.
  return AttributedText::withAttachment(shared_from_this(), attributes);
}

bool TNTextAttachment::isChecked() const {
  // The size is tested before the character is indexed. "[x]" and "[X]" are checked, "[ ]" is not;
  // the brackets themselves are not compared.
  return kind_ == AttachmentKind::taskBox && representedText_.size() == 3 &&
         (representedText_[1] == 'x' || representedText_[1] == 'X');
}

std::shared_ptr<TNTextAttachmentView> TNTextAttachmentView::create(AttachmentKind kind, std::string representedText) {
  return makeShared<TNTextAttachmentView>(std::move(kind), std::move(representedText));
}

std::shared_ptr<TNTextAttachmentFileBackedView> TNTextAttachmentFileBackedView::create(
    std::string representedText, std::optional<std::string> filePath) {
  return makeShared<TNTextAttachmentFileBackedView>(AttachmentKind::file, std::move(representedText),
                                                    std::move(filePath));
}

void TNTextAttachmentFileBackedView::setFilePath(std::optional<std::string> path) {
  if (path == filePath_) return;
  // False for an image with a reference label: its text names the label and not the path, so only
  // filePath_ changes.
  if (writesDestinationInline()) {
    // The parser rewrites the destination in the form the text uses, so the alternative text,
    // the title and the spelling of everything else stay as they were.
    if (auto ast = fennel::AST::fromMarkdown(representedText())) {
      // Needs the old path to find the link, which is why filePath_ is assigned last. An absent
      // path is passed as "", the destination written by an attachment made from data alone.
      auto results = ast->updateLinks(filePath_.value_or(""), path.value_or(""), {0, 0});
      // If no link matched or the edit did not apply, the represented text stays as it was, but
      // filePath_ still takes the new path.
      if (!results.empty() && ast->applyTextOperationResults(results)) setRepresentedText(ast->markdown());
    }
  }
  filePath_ = std::move(path);
}

std::shared_ptr<MDImageTextAttachment> MDImageTextAttachment::create(std::string representedText,
                                                                     std::optional<std::string> filePath,
                                                                     std::optional<std::string> referenceLabel) {
  return makeShared<MDImageTextAttachment>(std::move(representedText), std::move(filePath), std::move(referenceLabel));
}

// The marker starts without a file path; setFilePath supplies it afterwards. Its represented text
// is empty.
std::shared_ptr<MDFileNotFoundAttachment> MDFileNotFoundAttachment::create(std::optional<AttachmentIcon> icon,
                                                                           double leftMargin, double rightMargin,
                                                                           double baselineOffset) {
  return makeShared<MDFileNotFoundAttachment>(std::move(icon), std::move(leftMargin), std::move(rightMargin),
                                              std::move(baselineOffset));
}

}  // namespace scribe
