// The editor as the engine's attachment configurator and as the delegate of the attachments'
// view controllers.

#include <algorithm>

#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/FileExistence.h"
#include "OrvaneCore/themes/OrvaneThemeManager.h"
#include "Platform/DataFolder.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"

namespace orvane {

using scribe::TNTextAttachment;
using scribe::TNTextAttachmentFileBackedView;
using scribe::TNTextAttachmentView;
using scribe::Utf16Range;

namespace {

constexpr std::string_view kMissingFileSymbol = "nimbo.photo.slash";
constexpr std::string_view kSecondaryTextColor = "base.text secondary color";
// Off screen until the engine lays the view out.
constexpr double kHiddenOrigin = -10000;

// The disk is looked at once, on the first call, and the answer holds for the life of the process,
// so an icon that appears later goes unnoticed. The cached answer covers kMissingFileSymbol alone,
// which is why another name gives false.
bool isShippedSymbol(std::string_view name) {
  static const bool shipped = [] {
    const std::string path = platform::DataFolder::main().path() + "/icons/" + std::string(kMissingFileSymbol) + ".svg";
    return platform::itemExistence(path) == platform::ItemExistence::file;
  }();
  return name == kMissingFileSymbol && shipped;
}

// Null when the attachment has no controller or one of another class. The pointer is borrowed:
// code that drops the attachment's reference to the controller must be done with it first.
MDAttachmentCoreViewController* coreController(TNTextAttachmentView& attachment) {
  return dynamic_cast<MDAttachmentCoreViewController*>(attachment.attachmentViewController().get());
}

}  // namespace

// A string that is no asset path, an editor without a document and a failed resolution all come
// back as nullopt. A caller that needs the error must ask the document itself, as assetsForBundle
// does.
std::optional<AssetResolution> MDEditorCoreViewController::resolveAssetOfAttachment(const std::string& filePath) {
  auto path = AssetPath::make(filePath);
  if (!path || !markdownDocument) return std::nullopt;
  auto resolved = markdownDocument->resolveAsset(*path, assetAccess.get());
  if (!resolved) return std::nullopt;
  return std::move(*resolved);
}

// ---- Configurator -------------------------------------------------------------------------

bool MDEditorCoreViewController::isTextAttachmentValid(TNTextAttachment& attachment) {
  auto* file = dynamic_cast<TNTextAttachmentFileBackedView*>(&attachment);
  if (!file) return true;
  if (!markdownDocument || !file->filePath() || file->filePath()->empty()) return false;
  const std::string& path = *file->filePath();
  // Remote images are refused outright, and a data URI counts when it decodes, so neither reaches
  // the asset lookup below. What is refused here is shown through
  // replacementAttributedStringForTextAttachment.
  auto source = AttachmentSource::fromMarkdown(path);
  if (source.foreignImage() == ForeignImage::remote) return false;
  if (source.foreignImage() == ForeignImage::embedded) return decodeEmbeddedImage(path).has_value();
  auto resolution = resolveAssetOfAttachment(path);
  if (!resolution) return false;
  // A resolution holds either a package asset or access to a file. The first is judged by its
  // presence in the package; for the second, any access other than available makes the attachment
  // invalid.
  if (const auto* bundled = resolution->bundledValue()) return bundled->present;
  return resolution->fileAccess()->kind() == FileAccess::Case::available;
}

// Builds what stands in for an invalid attachment: its own Markdown with a marker attachment put
// in front. An attachment that is not file-backed comes back as its Markdown alone.
scribe::AttributedText MDEditorCoreViewController::replacementAttributedStringForTextAttachment(
    TNTextAttachment& attachment) {
  scribe::AttributedText marked = attachment.representedAttributedText();
  auto* file = dynamic_cast<TNTextAttachmentFileBackedView*>(&attachment);
  if (!file) return marked;
  const scribe::TextAttributes attributes = marked.attributesAtIndex(0);
  const double size = scribe::fontSizeOf(attributes).value_or(15);
  std::string color = "#000000";
  // The colour stays black when the manager is gone or the theme has no such key.
  if (auto manager = themeManager.lock()) {
    if (auto themed = manager->colorForKey(kSecondaryTextColor)) color = themed->hex();
  }
  std::optional<scribe::AttachmentIcon> icon;
  if (isShippedSymbol(kMissingFileSymbol)) {
    // The symbol is drawn square at the text's size.
    icon = scribe::AttachmentIcon{std::string(kMissingFileSymbol), size, size, size, color};
  }
  // At text size 15 this leaves 2.25 on each side.
  const double margin = size * 0.15;
  // Asked before the marker goes in, while index 0 is still the first character of the Markdown.
  const double baseline = marked.baselineOffsetForAttachmentAtIndex(0, icon ? icon->height : 0);
  auto marker = scribe::MDFileNotFoundAttachment::create(icon, margin, margin, baseline);
  marker->setFilePath(file->filePath());
  marked.insert(marker->attachmentAttributedStringWithAttributes(attributes), 0);
  return marked;
}

void MDEditorCoreViewController::didAddAttachment(TNTextAttachment& attachment) {
  configure(attachment);
}

void MDEditorCoreViewController::didRemoveAttachment(TNTextAttachment& attachment) {
  tearDown(attachment);
}

// ---- Coming and going ---------------------------------------------------------------------

void MDEditorCoreViewController::configure(TNTextAttachment& attachment) {
  auto* viewAttachment = dynamic_cast<TNTextAttachmentView*>(&attachment);
  if (!viewAttachment) return;
  // File data comes first, since this step may give the attachment a wrapper and a new path; the
  // controller is then made for an attachment that is already settled.
  if (auto* file = dynamic_cast<TNTextAttachmentFileBackedView*>(viewAttachment); file && markdownDocument) {
    setupFileTextAttachment(*file);
  }
  std::shared_ptr<MDAttachmentCoreViewController> controller;
  // A table put back by undo still has its earlier controller, which is reused. A controller of a
  // foreign class is left alone, and the method stops below without adopting it.
  if (viewAttachment->attachmentViewController()) {
    auto* own = coreController(*viewAttachment);
    if (own) controller = own->shared_from_this();
  } else {
    controller = viewControllerFor(*viewAttachment);
    if (controller) {
      controller->view().translatesAutoresizingMaskIntoConstraints = false;
      viewAttachment->setAttachmentViewController(controller);
    }
  }
  if (!controller) return;
  Rect& frame = controller->view().frame;
  frame.x = kHiddenOrigin;
  frame.y = kHiddenOrigin;
  controller->view().superview = textView;
  controller->setHasParent(true);
  // An attachment can be configured again while its controller is still a child; the check keeps
  // the list free of duplicates.
  if (std::find(childViewControllers_.begin(), childViewControllers_.end(), controller) == childViewControllers_.end())
    childViewControllers_.push_back(controller);
}

std::shared_ptr<MDAttachmentCoreViewController> MDEditorCoreViewController::viewControllerFor(
    TNTextAttachmentView& attachment) {
  // No theme manager means no controller: configure then stops early, though the attachment's file
  // data is already set up.
  auto manager = themeManager.lock();
  if (!manager) return nullptr;
  auto shared = std::static_pointer_cast<TNTextAttachmentView>(attachment.shared_from_this());
  auto controller = MDAttachmentCoreViewController::viewControllerFor(
      shared, std::static_pointer_cast<MDAttachmentViewControllerDelegate>(shared_from_this()), manager);
  if (!controller) return nullptr;
  controller->setOperationQueue(attachmentsOperationQueue);
  // Only tables take the completion providers and the hide-Markdown setting. The providers are
  // copied as they are now and appended after those the table already has.
  if (auto* table = dynamic_cast<TableAttachmentViewController*>(controller.get())) {
    table->setAutoHideMarkdown(autoHideMarkdown_);
    auto& providers = table->autoCompleteItemsProviders();
    providers.insert(providers.end(), autoCompleteItemsProviders_.begin(), autoCompleteItemsProviders_.end());
  }
  return controller;
}

void MDEditorCoreViewController::tearDown(TNTextAttachment& attachment) {
  auto* viewAttachment = dynamic_cast<TNTextAttachmentView*>(&attachment);
  if (!viewAttachment) return;
  if (viewAttachment->attachmentViewController()) removeAttachmentViewController(*viewAttachment);
  if (viewAttachment->isFileBacked()) needAssetsCleanup = true;
}

void MDEditorCoreViewController::removeAttachmentViewController(TNTextAttachmentView& attachment) {
  auto* controller = coreController(attachment);
  // Read while the controller is still attached; for an image the pointer may dangle once the
  // attachment lets go of its controller below.
  const bool heldFocus = controller && controller->hasFocus();
  if (controller) {
    // The attachment still owns the controller here, which keeps the raw pointer good while the
    // child list drops its reference.
    std::erase_if(childViewControllers_, [&](const auto& child) { return child.get() == controller; });
    controller->setHasParent(false);
    controller->view().superview.reset();
  }
  // A table keeps its controller: the same table often comes back (undo, a moved block).
  if (!attachment.isTable()) attachment.setAttachmentViewController(nullptr);
  if (!heldFocus) return;
  // Focus moves on a later turn of the main executor, so the change that removed the attachment
  // can finish first. By then the editor may be gone or another view may have taken the focus,
  // hence the weak reference and the second look.
  auto self = weak_from_this();
  platform::MainExecutor::shared().post([self] {
    auto editor = self.lock();
    if (editor && editor->textView && !editor->windowHasFocusedView()) editor->makeFirstResponder(*editor->textView);
  });
}

void MDEditorCoreViewController::setupFileTextAttachment(TNTextAttachmentFileBackedView& attachment) {
  if (!markdownDocument) return;
  const std::optional<std::string>& filePath = attachment.filePath();
  const std::optional<AssetPath> assetPath = filePath ? AssetPath::make(*filePath) : std::nullopt;
  std::shared_ptr<platform::FileWrapper> stored;
  if (assetPath) {
    auto wrapper = markdownDocument->fileWrapperTo(*assetPath, assetAccess.get());
    if (wrapper) stored = std::move(*wrapper);
  }
  // Without data the attachment takes the bytes its path names, or those inside the data URI. The
  // text stays as written, and nothing is stored.
  if (!attachment.attachmentFileWrapper()) {
    if (stored) {
      attachment.setAttachmentFileWrapper(std::move(stored));
    } else if (filePath) {
      if (auto embedded = decodeEmbeddedImage(*filePath)) {
        attachment.setAttachmentFileWrapper(makeEmbeddedImageFileWrapper(embedded->second, embedded->first));
      }
    }
    return;
  }
  // Pasted, dropped or put back by undo: it carries its data.
  cleanupAssets();
  // A path that is no asset path is left as it is. An attachment with no path at all goes on and
  // is stored below.
  if (filePath && !assetPath) return;
  const bool undoRedo = textView && (textView->undoManager().isUndoing() || textView->undoManager().isRedoing());
  auto* image = dynamic_cast<scribe::MDImageTextAttachment*>(&attachment);
  // The path of a reference image sits in a definition elsewhere in the text, so the image gets no
  // file of its own here. Its data is stored again only when undo or redo brings it back and its
  // file is gone.
  if (image && image->referenceLabel()) {
    if (stored) {
      attachment.setAttachmentFileWrapper(std::move(stored));
    } else if (undoRedo) {
      storeAsset(attachment);
    }
    return;
  }
  if (!stored) {
    storeAsset(attachment);
    return;
  }
  // Undo and redo stop here: the attachment comes back with the path it had, and its file was
  // found. Going on could make a further copy each time.
  if (undoRedo || !textView || !textView->textStorage()) return;
  // A pasted copy of an image already in the note gets a file of its own, so that editing
  // one never changes the other.
  bool shared = false;
  // The attachment itself is told apart by address, not by path. Pasting a second assets/a.png
  // beside the first finds a match, and the copy becomes assets/a 2.png if that name is free.
  textView->textStorage()->enumerateFileBackedAttachmentInRange(
      {0, textView->textStorage()->length()}, scribe::EnumerationOptions::none,
      [&](const auto& other, Utf16Range, bool& stop) {
        if (other.get() != &attachment && other->filePath() == filePath) {
          shared = true;
          stop = true;
        }
      });
  if (shared) storeAsset(attachment);
}

// ---- Delegate -----------------------------------------------------------------------------

void MDEditorCoreViewController::viewControllerNeedsLayout(MDAttachmentCoreViewController&,
                                                           TNTextAttachment& attachment) {
  if (!textView || !textView->textStorage()) return;
  const Utf16Range range = textView->textStorage()->rangeOfTextAttachment(attachment);
  if (range.location == scribe::kNotFound) return;
  // Attributes only, with a length change of 0: the characters stay, but the range has to be laid
  // out anew around the view.
  textView->textStorage()->edited(scribe::EditMask::attributes, range, 0);
  textView->layoutManager().generateFoldGlyphsAroundCharacterRange(range);
  textView->setNeedsDisplay(true);
}

// Handles an edit made inside an attachment's view. The file is written first, since that may
// change the attachment's path; the text change is reported next, together with the earlier text;
// the document is updated and saved last.
void MDEditorCoreViewController::viewControllerDidUpdate(MDAttachmentCoreViewController& controller,
                                                         TNTextAttachment& attachment,
                                                         std::optional<std::string> previousRepresentedText,
                                                         bool fileChanged) {
  auto* file = dynamic_cast<TNTextAttachmentFileBackedView*>(&attachment);
  if (fileChanged && file) {
    if (!file->filePath()) {
      writeBackEditedAsset(*file, std::nullopt);
    } else {
      auto source = AttachmentSource::fromMarkdown(*file->filePath());
      if (const AssetPath* path = source.assetPath()) {
        writeBackEditedAsset(*file, *path);
      } else if (source.foreignImage() == ForeignImage::embedded) {
        // The data URI is the image: an edit cannot be kept, so the view shows it again.
        if (auto embedded = decodeEmbeddedImage(*file->filePath())) {
          file->setAttachmentFileWrapper(makeEmbeddedImageFileWrapper(embedded->second, embedded->first));
        }
        controller.refresh();
      }
    }
  }
  if (previousRepresentedText && textView) {
    editorController().textViewDidChangeAttachmentTextRepresentation(*textView, attachment, *previousRepresentedText);
  }
  updateDocument();
  autoSave();
}

bool MDEditorCoreViewController::viewControllerShouldBeginEditing(MDAttachmentCoreViewController&, TNTextAttachment&) {
  return isEditable();
}

void MDEditorCoreViewController::viewControllerWillBeginEditing(MDAttachmentCoreViewController&, TNTextAttachment&) {
  if (searchClient && searchClient->isSearchFieldVisible()) closeSearchInterface();
}

// Tables are sized from the engine's greatest container width and need no place in the text; other
// attachments are sized from the current column. With a column of 600, a paragraph indent of 10
// and a tab of 20, an image in a paragraph gets 580 and one in a list item at level 0 gets 560.
// One that is not in the text gets 0.
double MDEditorCoreViewController::maxAvailableTextContainerWidth(MDAttachmentCoreViewController& controller) {
  auto& engine = editorController();
  const double indents = 2 * engine.defaultParagraphIndent();
  if (dynamic_cast<TableAttachmentViewController*>(&controller)) return engine.textContainerMaxWidth() - indents;
  auto attachment = controller.attachment();
  if (!attachment || !textView || !textView->textStorage()) return 0;
  const Utf16Range range = textView->textStorage()->rangeOfTextAttachment(*attachment);
  if (range.location == scribe::kNotFound) return 0;
  const double width = textView->textContainer().currentColumnWidth();
  if (auto item = textView->textStorage()->listOrBlockquoteItemInfoAtIndex(range.location)) {
    return width - indents - engine.tabSize() * (item->listLevel + 1);
  }
  return width - indents;
}

// Gives a URL only for something that is on disk now as a file. A package asset counts once it has
// an on-disk place; without one the answer is nullopt, as it is for a file that is not available
// to the editor.
std::optional<platform::URL> MDEditorCoreViewController::attachmentFileURL(MDAttachmentCoreViewController& controller) {
  auto attachment = controller.attachment();
  auto* file = dynamic_cast<TNTextAttachmentFileBackedView*>(attachment.get());
  if (!markdownDocument || !file || !file->filePath()) return std::nullopt;
  auto resolution = resolveAssetOfAttachment(*file->filePath());
  if (!resolution) return std::nullopt;
  std::optional<CanonicalFileURL> location;
  if (const auto* bundled = resolution->bundledValue()) {
    location = bundled->onDiskURL;
  } else if (resolution->fileAccess()->kind() == FileAccess::Case::available) {
    location = resolution->fileAccess()->url();
  }
  if (!location || fileAtURL(*location) != FileExistence::fileExists) return std::nullopt;
  return location->url();
}

void MDEditorCoreViewController::replaceTextAttachment(TNTextAttachment& attachment,
                                                       const scribe::AttributedText& text) {
  if (!textView || !textView->textStorage()) return;
  const Utf16Range range = textView->textStorage()->rangeOfTextAttachment(attachment);
  if (range.location != scribe::kNotFound) replaceCharacters(range, text);
}

std::vector<std::shared_ptr<MDAttachmentCoreViewController>>
MDEditorCoreViewController::siblingAttachmentViewControllers(MDAttachmentCoreViewController& controller) {
  std::vector<std::shared_ptr<MDAttachmentCoreViewController>> siblings;
  if (!textView || !textView->textStorage()) return siblings;
  scribe::MDTextStorage& storage = *textView->textStorage();
  // Walks the text instead of childViewControllers_, so controllers of attachments that are no
  // longer in the text stay out.
  storage.enumerateAttachments({0, storage.length()}, [&](const auto& attachment, std::size_t, bool&) {
    auto* view = dynamic_cast<TNTextAttachmentView*>(attachment.get());
    if (!view) return;
    auto* other = coreController(*view);
    if (other && other != &controller) siblings.push_back(other->shared_from_this());
  });
  return siblings;
}

bool MDEditorCoreViewController::viewControllerDidRequestSelection(MDAttachmentCoreViewController& controller) {
  auto attachment = controller.attachment();
  if (!attachment || !textView || !textView->textStorage()) return false;
  const Utf16Range range = textView->textStorage()->rangeOfTextAttachment(*attachment);
  if (range.location == scribe::kNotFound) return false;
  // An attachment fills one character, so this selects exactly it.
  const Utf16Range selection{range.location, 1};
  if (textView->selectedRange() != selection) textView->setSelectedRange(selection);
  return true;
}

void MDEditorCoreViewController::viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect,
                                                                  std::function<void()> completion) {
  // nullopt marks the form without an animation choice: focusAttachment then skips the early
  // layout and scrolls animated.
  focusAttachment(controller, rect, std::nullopt, std::move(completion));
}

void MDEditorCoreViewController::viewControllerDidChangeFocusRect(MDAttachmentCoreViewController& controller, Rect rect,
                                                                  bool animated, std::function<void()> completion) {
  focusAttachment(controller, rect, animated, std::move(completion));
}

void MDEditorCoreViewController::focusAttachment(MDAttachmentCoreViewController& controller, Rect rect,
                                                 std::optional<bool> animated, std::function<void()> completion) {
  auto attachment = controller.attachment();
  if (!attachment || !textView || !textView->textStorage()) return;
  const Utf16Range range = textView->textStorage()->rangeOfTextAttachment(*attachment);
  if (range.location == scribe::kNotFound) return;
  // The animated form is asked before the engine has laid the attachment out.
  if (animated) editorController().rearrangeAttachmentsViewsInTextView(*textView, range);
  // While the view is being edited the selection is an empty caret before the attachment;
  // otherwise it covers the attachment.
  textView->setSelectedRange(controller.isEditing() ? Utf16Range{range.location, 0} : range);
  // Read after the rearranging above, which may move the view from its off-screen origin. The rect
  // is in the view's own coordinates: {1, 2, 3, 4} in a view at (100, 200) scrolls to {101, 202,
  // 3, 4}.
  const Rect& frame = controller.view().frame;
  textView->scrollRectToVisible({rect.x + frame.x, rect.y + frame.y, rect.width, rect.height}, animated.value_or(true),
                                std::move(completion));
}

}  // namespace orvane
