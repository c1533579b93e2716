/*
 * Builds the controller that matches an attachment's kind and fills in its shared starting state,
 * so callers get either a complete controller or null.
 */
#include "OrvaneCore/editor/MDAttachmentCoreViewController.h"

#include "OrvaneCore/editor/EditorCompanions.h"

namespace orvane {
namespace {

// The size a view starts at before the engine lays it out.
constexpr Rect kInitialFrame{0, 0, 100, 100};

// The base constructor is protected, so std::make_shared needs a derived type even though this one
// adds nothing.
struct ViewAttachmentController final : MDAttachmentCoreViewController {};

}  // namespace

std::shared_ptr<MDAttachmentCoreViewController> MDAttachmentCoreViewController::viewControllerFor(
    const std::shared_ptr<scribe::TNTextAttachmentView>& attachment,
    std::weak_ptr<MDAttachmentViewControllerDelegate> delegate, std::shared_ptr<OrvaneThemeManager> themeManager) {
  if (!attachment) return nullptr;
  std::shared_ptr<MDAttachmentCoreViewController> controller;
  switch (attachment->kind()) {
    case scribe::AttachmentKind::table:
      controller = std::make_shared<TableAttachmentViewController>();
      break;
    case scribe::AttachmentKind::image:
    case scribe::AttachmentKind::file:
    case scribe::AttachmentKind::math:
    case scribe::AttachmentKind::diagram:
      controller = std::make_shared<ViewAttachmentController>();
      break;
    // Other kinds get no controller, so callers must handle null.
    default:
      return nullptr;
  }
  // Attachment and delegate are kept as weak references, so the controller extends the life of
  // neither.
  controller->attachment_ = attachment;
  controller->delegate_ = std::move(delegate);
  controller->themeManager_ = std::move(themeManager);
  controller->view_.frame = kInitialFrame;
  return controller;
}

}  // namespace orvane
