#pragma once
// A note loaded into the editor without a display, as the application's editor holds it, for
// the commands that change a note the way the editor does: orvane insert and orvane assets
// --cleanup. The note is judged in a workspace (--workspace, else its own folder) that is not
// activated.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "OrvaneCore/editor/MDEditorCoreViewController.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// An editor whose request for access to an asset folder records a grant when the command line
// allows it (--grant), and refuses otherwise.
class CommandLineEditor final : public MDEditorCoreViewController {
 public:
  CommandLineEditor(platform::UserDefaults& defaults, bool grants)
      : MDEditorCoreViewController(defaults), grants_(grants) {}
  bool makeFirstResponder(EditorTextView&) override { return true; }
  void requestAccessToStoreAssets(const CanonicalFileURL& folder, std::function<void(bool)> completion) override;

  // The folder access was asked for, and whether a grant of it was recorded.
  const std::optional<CanonicalFileURL>& requestedFolder() const { return requested_; }
  bool recordedGrant() const { return recorded_; }
  // Why no grant was recorded although --grant was given.
  const std::optional<std::string>& grantProblem() const { return grantProblem_; }

 private:
  bool grants_;
  std::optional<CanonicalFileURL> requested_;
  bool recorded_ = false;
  std::optional<std::string> grantProblem_;
};

struct NoteEditor {
  std::shared_ptr<MarkdownCoreDocument> document;
  std::shared_ptr<Workspace> workspace;
  platform::UserDefaults defaults{""};
  std::shared_ptr<CommandLineEditor> editor;
  std::shared_ptr<EditorTextView> view;
};

// Opens the note (a Markdown file or a package) in a new editor.
std::expected<std::unique_ptr<NoteEditor>, Failure> openInEditor(const std::string& note, const std::string& workspace,
                                                                 bool grants);

// Saves the note as the editor's autosave does; the failure says why it could not.
std::optional<Failure> saveNote(NoteEditor& note);

// orvane assets NOTE --cleanup [--yes]: the package assets no text uses, removed with --yes.
int runAssetsCleanup(const std::string& note, bool yes, Session& session);

}  // namespace orvane::cli
