#pragma once
// The controllers of attachments drawn by views of their own (tables, images, file previews,
// formulas, diagrams), as the editor sees them: each holds its attachment, a view model (a
// frame and the text view it sits in), the editing and focus states the editor reads, and
// asks its delegate, the editor, about layout, editing, files and selection. The GTK layer
// binds widgets to these; headless they are plain state.
//
// Main thread only; held by std::shared_ptr.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvaneCore/editor/EditorTextView.h"
#include "Platform/OperationQueue.h"
#include "Platform/Url.h"
#include "Scribe/TNTextAttachment.h"

namespace orvane {

class MDAttachmentCoreViewController;
class OrvaneThemeManager;

// What an attachment view controller asks of the editor it lives in.
class MDAttachmentViewControllerDelegate {
 public:
  virtual ~MDAttachmentViewControllerDelegate() = default;
  // The attachment's size changed: the text around it is laid out again.
  virtual void viewControllerNeedsLayout(MDAttachmentCoreViewController& controller,
                                         scribe::TNTextAttachment& attachment) = 0;
  // The attachment changed: its file (`fileChanged`) and/or its Markdown (the previous
  // Markdown given).
  virtual void viewControllerDidUpdate(MDAttachmentCoreViewController& controller, scribe::TNTextAttachment& attachment,
                                       std::optional<std::string> previousRepresentedText, bool fileChanged) = 0;
  virtual bool viewControllerShouldBeginEditing(MDAttachmentCoreViewController& controller,
                                                scribe::TNTextAttachment& attachment) = 0;
  virtual void viewControllerWillBeginEditing(MDAttachmentCoreViewController& controller,
                                              scribe::TNTextAttachment& attachment) = 0;
  // Editing ended; the editor keeps its own selection.
  virtual void viewControllerDidEndEditing(MDAttachmentCoreViewController&, scribe::TNTextAttachment&,
                                           std::optional<std::size_t> /*proposedSelectionOffset*/) {}
  virtual bool viewControllerShouldOpenLink(MDAttachmentCoreViewController&, const std::string&) { return true; }
  // The width the attachment may take, in points.
  virtual double maxAvailableTextContainerWidth(MDAttachmentCoreViewController& controller) = 0;
  // The file the attachment shows, when it is a regular file on disk.
  virtual std::optional<platform::URL> attachmentFileURL(MDAttachmentCoreViewController& controller) = 0;
  virtual void replaceTextAttachment(scribe::TNTextAttachment& attachment, const scribe::AttributedText& text) = 0;
  // The other attachments' controllers, in text order.
  virtual std::vector<std::shared_ptr<MDAttachmentCoreViewController>> siblingAttachmentViewControllers(
      MDAttachmentCoreViewController& controller) = 0;
  // Selects the attachment; false when it is not in the text.
  virtual bool viewControllerDidRequestSelection(MDAttachmentCoreViewController& controller) = 0;
  // A part of the attachment (in its view's coordinates) wants to be seen.
  virtual void viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect,
                                                std::function<void()> completion) = 0;
  virtual void viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect, bool animated,
                                                std::function<void()> completion) = 0;
  // No placeholder, no replacement text and no menu items of the editor's own.
  virtual std::optional<scribe::AttributedText> placeholderFor(MDAttachmentCoreViewController&) { return std::nullopt; }
  virtual std::optional<scribe::AttributedText> attributedStringFor(MDAttachmentCoreViewController&) {
    return std::nullopt;
  }
  virtual std::vector<std::string> contextualMenuItems(MDAttachmentCoreViewController&) { return {}; }
};

// The view an attachment controller shows: where it is and which text view holds it.
struct AttachmentViewModel {
  Rect frame;
  std::weak_ptr<EditorTextView> superview;
  bool translatesAutoresizingMaskIntoConstraints = true;
};

class MDAttachmentCoreViewController : public scribe::AttachmentViewController,
                                       public std::enable_shared_from_this<MDAttachmentCoreViewController> {
 public:
  // A controller for the attachment's kind (a table gets a TableAttachmentViewController),
  // none for kinds drawn without a view. Its view starts at the given size.
  static std::shared_ptr<MDAttachmentCoreViewController> viewControllerFor(
      const std::shared_ptr<scribe::TNTextAttachmentView>& attachment,
      std::weak_ptr<MDAttachmentViewControllerDelegate> delegate, std::shared_ptr<OrvaneThemeManager> themeManager);

  std::shared_ptr<scribe::TNTextAttachmentView> attachment() const { return attachment_.lock(); }
  std::shared_ptr<MDAttachmentViewControllerDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<OrvaneThemeManager>& themeManager() const { return themeManager_; }

  AttachmentViewModel& view() { return view_; }
  const AttachmentViewModel& view() const { return view_; }

  // Editing inside the attachment (a cell, a formula): the editor then puts a caret before it.
  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { editing_ = editing; }
  // Keyboard focus inside the attachment's view.
  bool hasFocus() const { return focus_; }
  void setFocus(bool focus) { focus_ = focus; }

  // Where background work goes (set by the editor).
  const std::shared_ptr<platform::OperationQueue>& operationQueue() const { return operationQueue_; }
  void setOperationQueue(std::shared_ptr<platform::OperationQueue> queue) { operationQueue_ = std::move(queue); }

  // The editor holding this controller as a child; none when removed.
  bool hasParent() const { return hasParent_; }
  void setHasParent(bool has) { hasParent_ = has; }

  // Shows the attachment's data again (after it was replaced); counts the refreshes.
  virtual void refresh() { ++refreshCount_; }
  int refreshCount() const { return refreshCount_; }

 protected:
  MDAttachmentCoreViewController() = default;

 private:
  std::weak_ptr<scribe::TNTextAttachmentView> attachment_;
  std::weak_ptr<MDAttachmentViewControllerDelegate> delegate_;
  std::shared_ptr<OrvaneThemeManager> themeManager_;
  std::shared_ptr<platform::OperationQueue> operationQueue_;
  AttachmentViewModel view_;
  bool editing_ = false;
  bool focus_ = false;
  bool hasParent_ = false;
  int refreshCount_ = 0;
};

}  // namespace orvane
