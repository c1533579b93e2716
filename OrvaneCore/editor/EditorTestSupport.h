#pragma once
// An application editor for the controller's tests: editable or not, counting how often it
// took keyboard focus; and a note on disk opened in one, as the application opens it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "Platform/MainExecutor.h"
#include "testing/TempDir.h"

namespace orvane::testing {

struct TestEditor : MDEditorCoreViewController {
  using MDEditorCoreViewController::MDEditorCoreViewController;
  bool isEditable() const override { return editable; }
  bool makeFirstResponder(EditorTextView&) override {
    ++firstResponder;
    return true;
  }
  bool editable = true;
  int firstResponder = 0;
};

// The note written to a temporary folder, read as a document and loaded into a set-up editor.
struct OpenNote {
  TempDir dir;
  platform::UserDefaults defaults{""};
  std::shared_ptr<TestEditor> editor;
  std::shared_ptr<EditorTextView> view = EditorTextView::create({800, 600});
  std::shared_ptr<MarkdownCoreDocument> document = MarkdownCoreDocument::make();

  explicit OpenNote(std::string_view text, std::shared_ptr<TestEditor> made = nullptr, bool editable = true)
      : editor(made ? std::move(made) : std::make_shared<TestEditor>(defaults)) {
    editor->textView = view;
    editor->editable = editable;
    view->setEditable(editable);
    editor->viewDidLoad();
    editor->setupScribe(*view);
    const std::string path = dir.write("Note.md", text);
    EXPECT_TRUE(document->readFromURL(platform::URL::fileURL(path), DocumentTypes::markdown().identifier));
    editor->markdownDocument = document;
    EXPECT_TRUE(editor->editorController().loadString(document->string(), *view));
  }
  scribe::MDTextStorage& storage() { return *view->textStorage(); }
  std::string text() { return storage().stringByExpandingTextAttachments(); }
  // The display index of an occurrence of `needle` in the source.
  std::size_t at(std::string_view needle, std::size_t occurrence = 0) {
    const std::string source = text();
    std::size_t byte = source.find(needle);
    while (occurrence-- > 0 && byte != std::string::npos) byte = source.find(needle, byte + 1);
    EXPECT_NE(byte, std::string::npos) << needle;
    const auto b = static_cast<std::uint32_t>(byte == std::string::npos ? 0 : byte);
    return storage().displayRangeFromSourceBytes(b, b).location;
  }
  std::string selected() { return storage().stringByExpandingTextAttachmentsInRange(view->selectedRange()); }
  void settle() { platform::MainExecutor::shared().runUntilIdle(); }
};

}  // namespace orvane::testing
