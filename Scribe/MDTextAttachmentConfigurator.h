#pragma once
// The callbacks the editor implements for the engine's attachments. Main thread only.

#include <memory>

#include "Scribe/AttributedText.h"

namespace scribe {

class MDTextStorage;
class TNTextAttachment;

// Consulted as attachments made from Markdown enter the text, and told when they come and go.
class MDTextAttachmentConfigurator {
 public:
  virtual ~MDTextAttachmentConfigurator() = default;
  // Whether the attachment may be shown. Attachments that arrive with pasted or restored text
  // are not asked: they carry what they show.
  virtual bool isTextAttachmentValid(TNTextAttachment& attachment) = 0;
  // What the display shows instead of an attachment that is not valid. Its expanded text must
  // be the attachment's represented text (the missing-file marker followed by the Markdown);
  // anything else is ignored and the Markdown is shown as text.
  virtual AttributedText replacementAttributedStringForTextAttachment(TNTextAttachment& attachment) = 0;
  virtual void didAddAttachment(TNTextAttachment& attachment) = 0;
  virtual void didRemoveAttachment(TNTextAttachment& attachment) = 0;
};

// Told after every edit in which attachments entered or left the display text, removals first.
class MDTextStorageDelegate {
 public:
  virtual ~MDTextStorageDelegate() = default;
  virtual void textStorageDidAddAttachment(MDTextStorage& storage, TNTextAttachment& attachment) = 0;
  virtual void textStorageDidRemoveAttachment(MDTextStorage& storage, TNTextAttachment& attachment) = 0;
};

}  // namespace scribe
