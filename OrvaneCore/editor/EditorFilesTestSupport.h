#pragma once
// A note opened in a headless editor, for the tests of files, assets and attachments: a real
// workspace folder, a temporary folder outside it, and an editor that records access requests
// and answers them when the test says so.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OrvaneCore/documents/MarkdownCoreDocument.h"
#include "OrvaneCore/editor/EditorTestSupport.h"
#include "OrvaneCore/foundations/DocumentTypes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "testing/TempDir.h"
#include "testing/WorkspaceFixture.h"

namespace orvane::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// An editor that records access requests and answers them when the test says so.
struct FilesEditor : TestEditor {
  using TestEditor::TestEditor;
  void requestAccessToStoreAssets(const CanonicalFileURL& folder, std::function<void(bool)> completion) override {
    requested.push_back(folder);
    pending = std::move(completion);
  }
  std::vector<CanonicalFileURL> requested;
  std::function<void(bool)> pending;
};

struct FilesFixture {
  testing::WorkspaceFixture ws;
  testing::TempDir outside;
  platform::UserDefaults defaults{outside / "defaults.json"};
  std::shared_ptr<FilesEditor> editor = std::make_shared<FilesEditor>(defaults);
  std::shared_ptr<EditorTextView> view = EditorTextView::create({800, 600});
  std::shared_ptr<MarkdownCoreDocument> document;

  FilesFixture() {
    editor->textView = view;
    editor->viewDidLoad();
    editor->setupScribe(*view);
  }
  // Opens the note at `path` (a Markdown file or a TextBundle) in the editor.
  void open(const std::string& path, std::string_view type = DocumentTypes::markdown().identifier) {
    document = MarkdownCoreDocument::make();
    ASSERT_TRUE(document->readFromURL(platform::URL::fileURL(path), type));
    editor->markdownDocument = document;
    ASSERT_TRUE(editor->editorController().loadString(document->string(), *view));
  }
  // Writes the package P.textbundle outside the workspace with its text and assets
  // (name, contents), and opens it.
  void openPackage(std::string_view text, const std::vector<std::pair<std::string, std::string>>& assets = {}) {
    outside.write("P.textbundle/text.md", text);
    outside.write("P.textbundle/info.json", R"({"version": 2})");
    for (const auto& [name, contents] : assets) outside.write("P.textbundle/assets/" + name, contents);
    open(outside / "P.textbundle", DocumentTypes::textBundle().identifier);
  }
  void openInWorkspace(std::string_view text) {
    ws.dir.write("ws/Note.md", text);
    editor->setWorkspace(ws.open());
    editor->assetAccess = std::shared_ptr<AssetAccess>(ws.workspace, &ws.workspace->assetAccess());
    open(ws / "Note.md");
  }
  scribe::MDTextStorage& storage() { return *view->textStorage(); }
  std::string text() { return storage().stringByExpandingTextAttachments(); }
  std::vector<std::string> assetNames() {
    std::vector<std::string> names;
    for (const auto& asset : document->assetsFileWrappers()) names.push_back(asset->filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace orvane::testing
